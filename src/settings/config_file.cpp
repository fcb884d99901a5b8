// Configuration file.
//
// [SECTION] Parser and index
// [SECTION] Load
// [SECTION] Lookups
// [SECTION] Save
#include "settings/config_file.h"

#include "callback/callback.h"
#include "debug_log/debug_log.h"
#include "hook_api/cpu_features.h"
#include "log_buffer/log_buffer.h"
#include "main/dll_dir.h"

#include <emmintrin.h>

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

// The index of the highest set bit of a non-zero mask.
inline unsigned HighestSetBit(unsigned bits) {
#if defined(_MSC_VER)
    unsigned long index;
    _BitScanReverse(&index, bits);
    return static_cast<unsigned>(index);
#else
    return 31u - static_cast<unsigned>(__builtin_clz(bits));
#endif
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

namespace {

// The end of the line at p (its line feed, or null when none comes before
// limit) and its last '!' (null when it has none); reads below limit only.
// Sixteen bytes at a time: both are found with few branches, so the work on
// the next line overlaps the hash of this one's key.
inline char* ScanLine(char* p, char* limit, char** bang) {
    char* last_bang = nullptr;
    const __m128i line_feed = _mm_set1_epi8('\n'), exclamation = _mm_set1_epi8('!');
    for (; p + 16 <= limit; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned feeds =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed)));
        unsigned bangs =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, exclamation)));
        if (feeds) {
            bangs &= (feeds & (0u - feeds)) - 1; // those before the line feed
            if (bangs) last_bang = p + HighestSetBit(bangs);
            *bang = last_bang;
            return p + LowestSetBit(feeds);
        }
        if (bangs) last_bang = p + HighestSetBit(bangs);
    }
    for (; p < limit; ++p) {
        if (*p == '\n') {
            *bang = last_bang;
            return p;
        }
        if (*p == '!') last_bang = p;
    }
    return nullptr;
}

// Replaces each entry's key length (in its hash field) with the hash of its
// key. The hash takes one multiplication per byte, each waiting for the one
// before: four keys at a time keep four of them under way together.
void HashKeys(const char* buffer, ConfigKey* entries, size_t count) {
    constexpr uint64_t kBasis = 0xcbf29ce484222325ull, kPrime = 0x100000001b3ull;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const unsigned char* key[4];
        size_t length[4];
        uint64_t hash[4];
        for (int t = 0; t < 4; ++t) {
            key[t] = reinterpret_cast<const unsigned char*>(buffer + entries[i + t].key_offset);
            length[t] = static_cast<size_t>(entries[i + t].hash);
            hash[t] = kBasis;
        }
        const size_t common =
            std::min(std::min(length[0], length[1]), std::min(length[2], length[3]));
        for (size_t j = 0; j < common; ++j) {
            hash[0] = (hash[0] ^ key[0][j]) * kPrime;
            hash[1] = (hash[1] ^ key[1][j]) * kPrime;
            hash[2] = (hash[2] ^ key[2][j]) * kPrime;
            hash[3] = (hash[3] ^ key[3][j]) * kPrime;
        }
        for (int t = 0; t < 4; ++t) {
            for (size_t j = common; j < length[t]; ++j) hash[t] = (hash[t] ^ key[t][j]) * kPrime;
            entries[i + t].hash = hash[t];
        }
    }
    for (; i < count; ++i) {
        const char* key = buffer + entries[i].key_offset;
        entries[i].hash = Fnv1a64(key, key + entries[i].hash);
    }
}

} // namespace

void ConfigParse(ConfigFile* file) {
    char* buffer = file->file_buffer;
    if (buffer == nullptr) return;
    // A zero byte ends the data: a line cut by it is not read.
    char* const end = buffer + strlen(buffer);
    // About one setting per 32 bytes: few regrowths of the index.
    file->key_table.reserve(file->key_table.size() + static_cast<size_t>(end - buffer) / 32);
    const size_t first = file->key_table.size();
    char* line = buffer;
    for (;;) {
        // One line: up to its line feed, and its last '!'.
        char* sep;
        char* line_feed = ScanLine(line, end, &sep);
        if (line_feed == nullptr) break;
        char* key = line;
        line = line_feed + 1;
        if (sep == nullptr) continue;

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

        // The hash field holds the key's length until the keys are hashed.
        file->key_table.push_back({static_cast<uint64_t>(key_end - key),
                                   static_cast<uint32_t>(key - buffer),
                                   static_cast<uint32_t>(value - buffer)});
    }
    HashKeys(buffer, file->key_table.data() + first, file->key_table.size() - first);
}

// An open-addressing table of key_table's entries by hash (linear probing),
// at most half full; along each probe sequence the entries lie in file
// order, so a lookup finds the first of two settings with the same key, as
// before.
void ConfigSortIndex(ConfigFile* file) {
    const std::vector<ConfigKey>& table = file->key_table;
    size_t slots = 16;
    while (slots < table.size() * 2) slots *= 2;
    file->key_slots.assign(slots, ConfigKey{0, 0, 0});
    ConfigKey* const slot = file->key_slots.data();
    const size_t mask = slots - 1;
    for (const ConfigKey& entry : table) {
        size_t at = entry.hash & mask;
        while (slot[at].value_offset != 0) at = (at + 1) & mask;
        slot[at] = entry;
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

namespace {

// The value of the first setting whose key is mod, ':' and key (or, with a
// null key, mod alone), hashed to hash; null when there is none.
const char* FindKey(const ConfigFile& file, uint64_t hash, const char* mod, size_t mod_length,
                    const char* key) {
    if (file.key_slots.empty()) return nullptr;
    const size_t mask = file.key_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const ConfigKey& entry = file.key_slots[at];
        if (entry.value_offset == 0) return nullptr;
        if (entry.hash != hash) continue;
        const char* stored = file.file_buffer + entry.key_offset;
        if (memcmp(stored, mod, mod_length) != 0) continue;
        if (key == nullptr ? stored[mod_length] == '\0'
                           : stored[mod_length] == ':' && strcmp(stored + mod_length + 1, key) == 0)
            return file.file_buffer + entry.value_offset;
    }
}

} // namespace

void ConfigSetMod(const char* mod_name) {
    ASSERT(OrvelConsoleConfig != NULL);
    ASSERT(!::isspace((unsigned char)*mod_name) && "mod_name cannot start with whitespace");
    OrvelConsoleConfig->mod_name = mod_name;
}

const char* ConfigLookupKey(const char* key) {
    ASSERT(OrvelConsoleConfig != NULL);
    ASSERT(OrvelConsoleConfig->mod_name);
    const char* mod = OrvelConsoleConfig->mod_name;
    const size_t mod_length = strlen(mod);
    const size_t key_length = strlen(key);
    if (mod_length + 1 + key_length <= 127) {
        // "mod name:key" hashed as it stands, without putting it together.
        uint64_t hash = Fnv1a64(mod, mod + mod_length);
        hash = (hash ^ static_cast<unsigned char>(':')) * 0x100000001b3ull;
        for (size_t i = 0; i < key_length; ++i) {
            hash = (hash ^ static_cast<unsigned char>(key[i])) * 0x100000001b3ull;
        }
        return FindKey(*OrvelConsoleConfig, hash, mod, mod_length, key);
    }
    // "%s:%s" cut to 127 characters: the cut text is the key looked for.
    char full_key[128];
    size_t length = 0;
    for (const char* p = mod; *p && length < 127; ++p) full_key[length++] = *p;
    if (length < 127) full_key[length++] = ':';
    for (const char* p = key; *p && length < 127; ++p) full_key[length++] = *p;
    full_key[length] = '\0';
    return FindKey(*OrvelConsoleConfig, ConfigHash(full_key), full_key, length, nullptr);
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
