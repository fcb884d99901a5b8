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
#include "settings/config_file_ops.h"
#include "settings/config_save_worker.h"

#include <cstdint>
#include <vector>

struct ConfigKey {
    uint64_t hash;         // FNV-1a 64 of the key text
    uint32_t key_offset;   // zero-terminated key in file_buffer
    uint32_t value_offset; // zero-terminated value in file_buffer
};

// A slot of the lookup index: where a key and its value are.
struct ConfigSlot {
    uint32_t key_offset;   // zero-terminated key in file_buffer
    uint32_t value_offset; // zero-terminated value in file_buffer; zero: an empty slot
};

struct ConfigFile {
    char* file_buffer;               // the file's bytes, edited by the parser; null: no file
    uint64_t buffer_size;            // file size + 2, rounded up to 4096
    std::vector<ConfigKey> key_table; // in file order
    // Where each entry of key_table goes in the index: the ConfigSlotHash of
    // its key, one per entry, filled by ConfigParse.
    std::vector<uint64_t> key_places;
    // The lookup index: a power-of-two table of key_table's keys placed by
    // key_places, at most half full; a zero value_offset marks an empty slot
    // (a value always follows a key and its '!').
    std::vector<ConfigSlot> key_slots;
    bool not_saved;                  // the file could not be read: never saved over
    void* out_file;                  // the file being written during a save, else null
    const char* mod_name;            // prefixed to every key looked up or written
    char path[280];                  // full path of "OrvelConsoleConfig.txt"
};

// The loaded configuration; null until LoadSettingsRegistry.
extern ConfigFile* OrvelConsoleConfig;

// Whether a name (a mod's or a key) begins or ends with white space, which
// the file's reader drops: such a setting would be written but never found.
bool ConfigNameHasOuterBlank(const char* name);

// The FNV-1a 64 hash of a zero-terminated text.
uint64_t ConfigHash(const char* text);
// The index's own hash of a zero-terminated "mod name:key": its bytes read
// eight at a time at fixed places, so that a lookup takes a few instructions
// instead of a multiplication per byte, and reads them where the mod name and
// the key stand. It places keys in the index only; ConfigKey.hash stays the
// key's FNV-1a.
uint64_t ConfigSlotHash(const char* text);

// Parses file_buffer in place (it must end in a line feed and a zero byte)
// into key_table and key_places, in file order. Pure: bytes in, index out.
void ConfigParse(ConfigFile* file);
// Builds the lookup index (key_slots) of key_table, each entry placed by its
// key_places.
void ConfigBuildIndex(ConfigFile* file);

ConfigFile* ConfigLoadFile();
void LoadSettingsRegistry();
void SaveSettingsRegistry();
void ConfigSetMod(const char* mod_name);
const char* ConfigLookupKey(const char* key);
void ConfigWriteText(const char* text);
// Whether the save under way may write the line of "mod name:key" (given as
// its two parts): true the first time, false when a mod (of the same name)
// wrote it already, so a key is never written twice.
bool ConfigClaimKey(const char* mod_name, const char* key);
// Writes the current mod's lines of the loaded file unchanged (a save of a
// mod that is switched off).
void ConfigWriteLoadedSection();
