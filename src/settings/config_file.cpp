// Configuration file.
//
// [SECTION] Parser and index
// [SECTION] Load
// [SECTION] Lookups
// [SECTION] Save
#include "settings/config_file.h"

#include "callback/callback.h"
#include "debug_log/debug_log.h"
#include "log_buffer/log_buffer.h"
#include "main/dll_dir.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#ifndef TRUE
#define TRUE 1
#endif

ConfigFile* OrvelConsoleConfig = nullptr;
const ConfigFileOps* config_file_ops = &kPlatformConfigFileOps;

namespace {

// The write buffer of a save: the file is written in blocks of this size.
constexpr uint32_t kWriteBufferSize = 4096;
char g_write_buffer[kWriteBufferSize];
uint32_t g_write_buffer_count = 0;
// Set when a write of the save under way failed: the old file then stays.
bool g_write_failed = false;

bool IsSpace(char c) {
    return ::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Parser and index
//-----------------------------------------------------------------------------

uint64_t ConfigHash(const char* text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        hash ^= *p;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

void ConfigParse(ConfigFile* file) {
    char* buffer = file->file_buffer;
    if (buffer == nullptr) return;
    size_t line_start = 0;
    const char* separator = nullptr;
    for (size_t i = 0;; ++i) {
        const char c = buffer[i];
        if (c == '\0') break;
        if (c == '!') {
            separator = buffer + i;
            continue;
        }
        if (c != '\n') continue;

        char* line_feed = buffer + i;
        char* sep = const_cast<char*>(separator);
        separator = nullptr;
        char* key = buffer + line_start;
        line_start = i + 1;
        if (sep == nullptr) continue;

        while (key < sep && IsSpace(*key)) ++key;
        if (key == sep || *key == '#') continue;

        // The key ends before its trailing white space.
        *sep = '\0';
        for (char* p = sep; p > key && IsSpace(p[-1]);) *--p = '\0';
        // So does the value, and the line feed (and a CR before it) goes.
        *line_feed = '\0';
        char* value_end = line_feed;
        while (value_end > sep + 1 && IsSpace(value_end[-1])) *--value_end = '\0';
        if (value_end == sep + 1) continue;
        char* value = sep + 1;
        while (IsSpace(*value)) ++value;

        const uint64_t hash = ConfigHash(key);
        DEBUG(" KEY{%s}, VALUE{%s}, HASH{%p}", key, value, reinterpret_cast<void*>(hash));
        file->key_table.push_back({hash, static_cast<uint32_t>(key - buffer),
                                   static_cast<uint32_t>(value - buffer)});
    }
    std::sort(file->key_table.begin(), file->key_table.end(),
              [](const ConfigKey& a, const ConfigKey& b) { return a.hash < b.hash; });
}

//-----------------------------------------------------------------------------
// [SECTION] Load
//-----------------------------------------------------------------------------

ConfigFile* ConfigLoadFile() {
    DEBUG(" Reading config file: '%s'", kConfigFileName);
    ConfigFile* ret = new (std::nothrow) ConfigFile{};
    ASSERT(ret != NULL && "Malloc actually failed");
    GetPathInDllDir(ret->path, kConfigFileName);

    // A missing file is no error: every setting keeps its default.
    void* file = config_file_ops->open_read(ret->path);
    if (file == nullptr) return ret;

    struct {
        uint64_t QuadPart;
    } li_file_size = {0};
    const int file_size_ret = config_file_ops->size(file, &li_file_size.QuadPart) ? TRUE : 0;
    ASSERT(file_size_ret == TRUE && "Could not get size of file!");
    ASSERT(li_file_size.QuadPart < UINT32_MAX && "File too large >4GB");
    const uint64_t file_size = li_file_size.QuadPart;

    ret->buffer_size = (file_size + 2 + 4095) / 4096 * 4096;
    ASSERT((file_size +2ULL) <= ret->buffer_size && "Math failed me");
    ret->file_buffer = static_cast<char*>(malloc(ret->buffer_size));
    ASSERT(ret->file_buffer != NULL && "The impossible happened");

    const int read_file_ret =
        config_file_ops->read(file, ret->file_buffer, static_cast<uint32_t>(file_size)) ? TRUE : 0;
    ASSERT(read_file_ret == TRUE && "Could not read file!");
    // The last line always ends in a line feed, and a zero follows.
    memset(ret->file_buffer + file_size, 0, ret->buffer_size - file_size);
    ret->file_buffer[file_size] = '\n';
    config_file_ops->close(file);

    ConfigParse(ret);
    return ret;
}

namespace {

// Runs every ConfigCallback with the action, each with its owner's name as
// the current mod name.
void CallConfigCallbacks(ConfigAction action) {
    for (ModHandle owner : ConfigCallbackOwners) {
        OrvelConsoleConfig->mod_name = CallbackGetName(owner);
        if (ConfigCallback callback = RegisteredMods[owner].config_callback) callback(action);
    }
}

} // namespace

void LoadSettingsRegistry() {
    ASSERT(OrvelConsoleConfig == nullptr && "OrvelConsoleConfig is already loaded");
    OrvelConsoleConfig = ConfigLoadFile();
    CallConfigCallbacks(ConfigAction_Read);
}

//-----------------------------------------------------------------------------
// [SECTION] Lookups
//-----------------------------------------------------------------------------

void ConfigSetMod(const char* mod_name) {
    ASSERT(OrvelConsoleConfig != NULL);
    ASSERT(!::isspace((unsigned char)*mod_name) && "mod_name cannot start with whitespace");
    OrvelConsoleConfig->mod_name = mod_name;
}

const char* ConfigLookupKey(const char* key) {
    ASSERT(OrvelConsoleConfig != NULL);
    ASSERT(OrvelConsoleConfig->mod_name);
    char full_key[128];
    snprintf(full_key, sizeof full_key, "%s:%s", OrvelConsoleConfig->mod_name, key);
    const uint64_t hash = ConfigHash(full_key);

    const std::vector<ConfigKey>& table = OrvelConsoleConfig->key_table;
    auto first = std::lower_bound(table.begin(), table.end(), hash,
                                  [](const ConfigKey& entry, uint64_t h) { return entry.hash < h; });
    for (auto it = first; it != table.end() && it->hash == hash; ++it) {
        if (strncmp(OrvelConsoleConfig->file_buffer + it->key_offset, full_key, sizeof full_key) == 0) {
            return OrvelConsoleConfig->file_buffer + it->value_offset;
        }
    }
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Save
//-----------------------------------------------------------------------------

namespace {

void WriteOutBuffer() {
    if (g_write_buffer_count == 0) return;
    ConfigFile* file = OrvelConsoleConfig;
    // Outside a save the buffer is only emptied; the next save starts afresh.
    if (file && file->out_file) {
        if (!config_file_ops->write(file->out_file, g_write_buffer, g_write_buffer_count)) {
            g_write_failed = true;
        }
    }
    g_write_buffer_count = 0;
}

std::string TempPath(const char* path) {
    return std::string(path) + kConfigTempSuffix;
}

} // namespace

void ConfigWriteText(const char* text) {
    for (const char* p = text; *p; ++p) {
        g_write_buffer[g_write_buffer_count++] = *p;
        if (g_write_buffer_count == kWriteBufferSize) WriteOutBuffer();
    }
}

// The new content goes to a file beside the configuration, which replaces
// the old file in one step only once it is complete on disk: a game killed
// during a save keeps the old settings.
bool ConfigOpen() {
    ConfigFile* file = OrvelConsoleConfig;
    if (file->out_file != nullptr) return true;
    const std::string temp = TempPath(file->path);
    file->out_file = config_file_ops->create(temp.c_str());
    if (file->out_file == nullptr) {
        DEBUG(" Could not create '%s': the configuration was not saved", temp.c_str());
        return false;
    }
    return true;
}

void SaveSettingsRegistry() {
    ASSERT(OrvelConsoleConfig != nullptr && "OrvelConsoleConfig was not loaded");
    ConfigFile* file = OrvelConsoleConfig;
    // The console's output reaches its file at every save as well.
    LogBufferFlushAll();
    if (!ConfigOpen()) return;

    file->mod_name = nullptr;
    g_write_buffer_count = 0;
    g_write_failed = false;
    CallConfigCallbacks(ConfigAction_Write);
    WriteOutBuffer();

    const std::string temp = TempPath(file->path);
    bool saved = !g_write_failed;
    if (!saved) DEBUG(" Writing '%s' failed: the configuration was not saved", temp.c_str());
    if (saved && !config_file_ops->flush(file->out_file)) {
        DEBUG(" Flushing '%s' failed: the configuration was not saved", temp.c_str());
        saved = false;
    }
    config_file_ops->close(file->out_file);
    file->out_file = nullptr;
    if (saved && !config_file_ops->replace(temp.c_str(), file->path)) {
        DEBUG(" Replacing '%s' failed: the configuration was not saved", file->path);
        saved = false;
    }
    if (!saved) config_file_ops->remove(temp.c_str());
}
