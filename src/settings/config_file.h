// Configuration file: "OrvelConsoleConfig.txt" next to the DLL, read once at
// start-up into an index parsed in place, and rewritten from every mod's
// ConfigCallback at each save.
//
// Format: one setting per line, "mod name:key!value". The last '!' of a line
// separates key and value; white space around both is ignored; lines without
// '!', with an empty key or value, or whose key begins with '#' are ignored;
// a zero byte ends the data; CRLF reads like LF.
#pragma once

#include "orvel_console.h"

#include <cstdint>
#include <vector>

struct ConfigKey {
    uint64_t hash;         // FNV-1a 64 of the key text
    uint32_t key_offset;   // zero-terminated key in file_buffer
    uint32_t value_offset; // zero-terminated value in file_buffer
};

struct ConfigFile {
    char* file_buffer;               // the file's bytes, edited by the parser; null: no file
    uint64_t buffer_size;            // file size + 2, rounded up to 4096
    std::vector<ConfigKey> key_table; // sorted by hash
    void* out_file;                  // the file being written during a save, else null
    const char* mod_name;            // prefixed to every key looked up or written
    char path[280];                  // full path of "OrvelConsoleConfig.txt"
};

// The loaded configuration; null until LoadSettingsRegistry.
extern ConfigFile* OrvelConsoleConfig;

// The FNV-1a 64 hash of a zero-terminated text.
uint64_t ConfigHash(const char* text);

// Parses file_buffer in place (it must end in a line feed and a zero byte)
// into key_table, in file order. Pure: bytes in, index out.
void ConfigParse(ConfigFile* file);
// Sorts key_table by hash, for the lookups' bisection.
void ConfigSortIndex(ConfigFile* file);

ConfigFile* ConfigLoadFile();
void LoadSettingsRegistry();
void SaveSettingsRegistry();
bool ConfigOpen();
void ConfigSetMod(const char* mod_name);
const char* ConfigLookupKey(const char* key);
void ConfigWriteText(const char* text);
// Writes the current mod's lines of the loaded file unchanged (a save of a
// mod that is switched off).
void ConfigWriteLoadedSection();

// The name of the file a save writes before it replaces the configuration.
inline constexpr const char* kConfigFileName = "OrvelConsoleConfig.txt";
inline constexpr const char* kConfigTempSuffix = ".saving";

// The file operations of a save and a load. The platform's are the default;
// tests put failing ones in their place to kill a save at any step.
struct ConfigFileOps {
    void* (*open_read)(const char* path);   // null when it cannot be opened
    bool (*size)(void* file, uint64_t* size);
    bool (*read)(void* file, void* data, uint32_t bytes);
    void* (*create)(const char* path);      // created or truncated; null on failure
    bool (*write)(void* file, const void* data, uint32_t bytes);
    bool (*flush)(void* file);              // to disk
    void (*close)(void* file);
    bool (*replace)(const char* from, const char* to); // one step, retried briefly
    void (*remove)(const char* path);
};
extern const ConfigFileOps kPlatformConfigFileOps;
extern const ConfigFileOps* config_file_ops;
