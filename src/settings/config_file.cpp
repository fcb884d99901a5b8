// Configuration file.
//
// [SECTION] Parser and index
// [SECTION] Load
// [SECTION] Lookups
// [SECTION] Save
#include "settings/config_file.h"

#include "callback/callback.h"
#include "callback/mod_calls.h"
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

// isspace of the "C" locale, without the library call: the parser asks it
// for nearly every byte.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Parser and index
//-----------------------------------------------------------------------------

namespace {

inline uint64_t Fnv1a64(const char* text, const char* end) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char* p = text; p < end; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace

uint64_t ConfigHash(const char* text) {
    return Fnv1a64(text, text + strlen(text));
}

void ConfigParse(ConfigFile* file) {
    char* buffer = file->file_buffer;
    if (buffer == nullptr) return;
    // A zero byte ends the data: a line cut by it is not read.
    char* const end = buffer + strlen(buffer);
    // About one setting per 32 bytes: few regrowths of the index.
    file->key_table.reserve(file->key_table.size() + static_cast<size_t>(end - buffer) / 32);
    char* line = buffer;
    for (;;) {
        // One line: up to its line feed, and its last '!'.
        char* line_feed = static_cast<char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (line_feed == nullptr) break;
        char* key = line;
        line = line_feed + 1;
        char* sep = line_feed;
        while (sep > key && sep[-1] != '!') --sep;
        if (sep == key) continue;
        --sep;

        while (key < sep && IsSpace(*key)) ++key;
        if (key == sep || *key == '#') continue;

        // The key ends before its trailing white space.
        *sep = '\0';
        char* key_end = sep;
        while (key_end > key && IsSpace(key_end[-1])) *--key_end = '\0';
        // So does the value, and the line feed (and a CR before it) goes.
        *line_feed = '\0';
        char* value_end = line_feed;
        while (value_end > sep + 1 && IsSpace(value_end[-1])) *--value_end = '\0';
        if (value_end == sep + 1) continue;
        char* value = sep + 1;
        while (IsSpace(*value)) ++value;

        file->key_table.push_back({Fnv1a64(key, key_end), static_cast<uint32_t>(key - buffer),
                                   static_cast<uint32_t>(value - buffer)});
    }
}

// A radix sort on the hash, 11 bits per pass: a few thousand entries sort in
// a fraction of the time a comparison sort takes.
void ConfigSortIndex(ConfigFile* file) {
    std::vector<ConfigKey>& table = file->key_table;
    if (table.size() < 64) {
        std::sort(table.begin(), table.end(),
                  [](const ConfigKey& a, const ConfigKey& b) { return a.hash < b.hash; });
        return;
    }
    constexpr int kDigitBits = 11;
    constexpr uint64_t kDigitMask = (1u << kDigitBits) - 1;
    std::vector<ConfigKey> scratch(table.size());
    std::vector<uint32_t> counts(kDigitMask + 2);
    for (int shift = 0; shift < 64; shift += kDigitBits) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const ConfigKey& key : table) ++counts[((key.hash >> shift) & kDigitMask) + 1];
        if (counts[((table[0].hash >> shift) & kDigitMask) + 1] == table.size()) continue;
        for (uint64_t i = 0; i <= kDigitMask; ++i) counts[i + 1] += counts[i];
        for (const ConfigKey& key : table) scratch[counts[(key.hash >> shift) & kDigitMask]++] = key;
        table.swap(scratch);
    }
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
    // The log shows exactly what was read, in the file's order.
    for (const ConfigKey& entry : ret->key_table) {
        DEBUG(" KEY{%s}, VALUE{%s}, HASH{%p}", ret->file_buffer + entry.key_offset,
              ret->file_buffer + entry.value_offset, reinterpret_cast<void*>(entry.hash));
    }
    ConfigSortIndex(ret);
    return ret;
}

namespace {

// Runs every ConfigCallback with the action, each with its owner's name as
// the current mod name.
void CallConfigCallbacks(ConfigAction action) {
    for (ModHandle owner : ConfigCallbackOwners) {
        OrvelConsoleConfig->mod_name = CallbackGetName(owner);
        if (!CallConfigCallback(owner, action) && action == ConfigAction_Write)
            ConfigWriteLoadedSection();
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
    // "%s:%s", cut to 127 characters, without the formatter's cost.
    char full_key[128];
    size_t length = 0;
    for (const char* p = OrvelConsoleConfig->mod_name; *p && length < 127; ++p) full_key[length++] = *p;
    if (length < 127) full_key[length++] = ':';
    for (const char* p = key; *p && length < 127; ++p) full_key[length++] = *p;
    full_key[length] = '\0';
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

// A switched-off mod's settings as they were loaded, so that a save keeps
// them for the next run instead of dropping its lines.
void ConfigWriteLoadedSection() {
    const ConfigFile* file = OrvelConsoleConfig;
    if (file == nullptr || file->file_buffer == nullptr || file->mod_name == nullptr) return;
    const size_t name_length = strlen(file->mod_name);
    std::vector<const ConfigKey*> lines;
    for (const ConfigKey& entry : file->key_table) {
        const char* key = file->file_buffer + entry.key_offset;
        if (strncmp(key, file->mod_name, name_length) == 0 && key[name_length] == ':')
            lines.push_back(&entry);
    }
    // In the order of the file, not of the index.
    std::sort(lines.begin(), lines.end(),
              [](const ConfigKey* a, const ConfigKey* b) { return a->key_offset < b->key_offset; });
    for (const ConfigKey* entry : lines) {
        ConfigWriteText(file->file_buffer + entry->key_offset);
        ConfigWriteText("!");
        ConfigWriteText(file->file_buffer + entry->value_offset);
        ConfigWriteText("\n");
    }
}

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
