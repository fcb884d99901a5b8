// The configuration's file names and the file operations its load and its
// save worker use. The platform's operations (config_file_win32.cpp,
// config_file_posix.cpp) are the default.
#pragma once

#include <cstdint>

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
    bool (*replace)(const char* from, const char* to); // one step, one attempt
    void (*remove)(const char* path);
    bool (*exists)(const char* path);       // something is there (a load may still fail)
    void (*sleep_ms)(uint32_t milliseconds);
    // Runs work(context) on another thread, soon; false when it cannot.
    bool (*start_worker)(void (*work)(void*), void* context);
};
extern const ConfigFileOps kPlatformConfigFileOps;
extern const ConfigFileOps* config_file_ops;
