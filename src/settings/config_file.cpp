// Configuration file: the parser and its lookup index, the load at start-up,
// the lookups of the config table, and the text of a save (every mod's
// ConfigCallback writes into it on the saving thread). The save worker
// (config_save_worker.cpp) writes the finished text to the file. Loads run on
// the start-up thread; lookups and saves on the presenting thread, as a rule
// (a mod may look a key up from its own thread while nothing saves).
//
// [SECTION] Parser and index
// [SECTION] Load
// [SECTION] Lookups
// [SECTION] Save (the text; writing it is the save worker's)
#include "settings/config_file.h"

#include "callback/callback.h"
#include "callback/mod_calls.h"
#include "debug_log/debug_log.h"
#include "hook_api/cpu_features.h"
#include "log_buffer/log_buffer.h"
#include "main/dll_dir.h"
#include "settings/config_save_worker.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#ifndef TRUE
#define TRUE 1
#endif

ConfigFile* OrvelConsoleConfig = nullptr;
const ConfigFileOps* config_file_ops = &kPlatformConfigFileOps;

namespace {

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

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull, kFnvPrime = 0x100000001b3ull;

inline uint64_t Fnv1a64(const char* text, const char* end) {
    uint64_t hash = kFnvBasis;
    for (const char* p = text; p < end; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= kFnvPrime;
    }
    return hash;
}

// The index places a key by a hash of its words, not its FNV-1a: a lookup
// hashes the key it is given, and FNV-1a's one dependent multiplication per
// byte would be most of its time. The words are those of the text "mod
// name:key" at fixed places, so a lookup reads them where the mod name and
// the key stand, without putting the two together; which ':' ends the mod
// name does not matter.

inline uint64_t Load64(const unsigned char* p) {
    uint64_t word;
    memcpy(&word, p, 8);
    return word;
}

inline uint64_t Load32(const unsigned char* p) {
    uint32_t word;
    memcpy(&word, p, 4);
    return word;
}

// p[0, length) for a length of at most 8, as the low bytes of a word (the
// first byte lowest) with zeros above; reads no byte outside.
ORVEL_ALWAYS_INLINE uint64_t BytesUpTo8(const unsigned char* p, size_t length) {
    if (length >= 8) return Load64(p);
    if (length >= 4) return Load32(p) | Load32(p + length - 4) << (8 * (length - 4));
    if (length == 0) return 0;
    return p[0] | uint64_t{p[length / 2]} << (8 * (length / 2)) |
           uint64_t{p[length - 1]} << (8 * (length - 1));
}

// Both halves of the full product of a and b: every bit of either reaches
// the low bits that pick a slot.
ORVEL_ALWAYS_INLINE uint64_t Mix(uint64_t a, uint64_t b) {
#if defined(_MSC_VER)
    uint64_t high;
    const uint64_t low = _umul128(a, b, &high);
    return low ^ high;
#else
    __extension__ typedef unsigned __int128 Product;
    const Product product = static_cast<Product>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
#endif
}

// Words are taken in pairs, each offset by its own constant before their
// product, so words that trade places, or the same change at two places, do
// not cancel as they would in a sum or an exclusive or of the words. A word
// equal to its constant would make the product zero whatever the other word;
// a word of plain text never is (each constant holds bytes above 0x7F).
constexpr uint64_t kWordKeys[5] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull,
                                   0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull,
                                   0x9e3779b97f4a7c15ull};

// The slot hash of the text of length bytes from the words word_at(at) at
// fixed places (each byte in one or two of them), or from small, the whole
// text as one word, when it is shorter than 8. The length tells apart texts
// whose words overlap differently. Texts of up to 32 bytes take one or two
// products side by side and no loop; their length class alone picks the way
// (the keys of a file mostly share one).
template <typename WordAt>
ORVEL_ALWAYS_INLINE uint64_t SlotHashOf(size_t length, const WordAt& word_at, uint64_t small) {
    if (length < 8) return Mix(small ^ kWordKeys[0], kWordKeys[1] + length);
    if (length <= 16)
        return Mix(word_at(0) ^ kWordKeys[0], word_at(length - 8) ^ (kWordKeys[1] + length));
    // The words at 8 and length - 16 meet or overlap up to 32 bytes; longer
    // texts take the pairs between as well, in a chain (their order counts).
    uint64_t hash =
        Mix(word_at(0) ^ kWordKeys[0], word_at(8) ^ kWordKeys[1]) ^
        Mix(word_at(length - 16) ^ kWordKeys[2], word_at(length - 8) ^ (kWordKeys[3] + length));
    for (size_t at = 16; at + 16 < length; at += 16)
        hash = Mix(word_at(at) ^ hash, word_at(at + 8) ^ kWordKeys[4]);
    return hash;
}

// The slot hash of text[0, length).
ORVEL_ALWAYS_INLINE uint64_t SlotHashOfText(const char* text, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const auto word_at = [p](size_t at) { return Load64(p + at); };
    return SlotHashOf(length, word_at, length < 8 ? BytesUpTo8(p, length) : 0);
}

// The slot hash of "mod:key" from its parts, with the text's length.
ORVEL_ALWAYS_INLINE uint64_t SlotHashOfParts(const char* mod_name, size_t mod_length,
                                             const char* key_text, size_t length) {
    const unsigned char* mod = reinterpret_cast<const unsigned char*>(mod_name);
    const unsigned char* key = reinterpret_cast<const unsigned char*>(key_text);
    // The text's eight bytes at at (at + 8 <= length): the mod name's, the
    // key's, or those across the ':'.
    const auto word_at = [mod, mod_length, key](size_t at) {
        if (at + 8 <= mod_length) return Load64(mod + at);
        if (at > mod_length) return Load64(key + (at - mod_length - 1));
        const size_t before = mod_length - at; // 0 to 7 bytes of the mod name
        const uint64_t after = BytesUpTo8(key, 7 - before) << (8 * before) << 8;
        return BytesUpTo8(mod + at, before) | uint64_t{':'} << (8 * before) | after;
    };
    if (length >= 8) return SlotHashOf(length, word_at, 0);
    const uint64_t small = BytesUpTo8(mod, mod_length) | uint64_t{':'} << (8 * mod_length) |
                           BytesUpTo8(key, length - mod_length - 1) << (8 * (mod_length + 1));
    return SlotHashOf(length, word_at, small);
}

} // namespace

bool ConfigNameHasOuterBlank(const char* name) {
    const size_t length = strlen(name);
    return length > 0 && (IsSpace(name[0]) || IsSpace(name[length - 1]));
}

uint64_t ConfigHash(const char* text) {
    return Fnv1a64(text, text + strlen(text));
}

uint64_t ConfigSlotHash(const char* text) {
    return SlotHashOfText(text, strlen(text));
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
// key, and gives it its place in the index. The hash takes one
// multiplication per byte, each waiting for the one before: four keys at a
// time keep four of them under way together, and the places are worked out
// beside them.
void HashKeys(const char* buffer, ConfigKey* entries, uint64_t* places, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const unsigned char* key[4];
        size_t length[4];
        uint64_t hash[4];
        for (int t = 0; t < 4; ++t) {
            const char* text = buffer + entries[i + t].key_offset;
            key[t] = reinterpret_cast<const unsigned char*>(text);
            length[t] = static_cast<size_t>(entries[i + t].hash);
            hash[t] = kFnvBasis;
            places[i + t] = SlotHashOfText(text, length[t]);
        }
        const size_t common =
            std::min(std::min(length[0], length[1]), std::min(length[2], length[3]));
        for (size_t j = 0; j < common; ++j) {
            hash[0] = (hash[0] ^ key[0][j]) * kFnvPrime;
            hash[1] = (hash[1] ^ key[1][j]) * kFnvPrime;
            hash[2] = (hash[2] ^ key[2][j]) * kFnvPrime;
            hash[3] = (hash[3] ^ key[3][j]) * kFnvPrime;
        }
        for (int t = 0; t < 4; ++t) {
            for (size_t j = common; j < length[t]; ++j) hash[t] = (hash[t] ^ key[t][j]) * kFnvPrime;
            entries[i + t].hash = hash[t];
        }
    }
    for (; i < count; ++i) {
        const char* key = buffer + entries[i].key_offset;
        const size_t length = static_cast<size_t>(entries[i].hash);
        entries[i].hash = Fnv1a64(key, key + length);
        places[i] = SlotHashOfText(key, length);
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
    ASSERT(file->key_places.size() == file->key_table.size() && "every key has its place");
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
        const size_t key_length = static_cast<size_t>(key_end - key);
        file->key_table.push_back({key_length, static_cast<uint32_t>(key - buffer),
                                   static_cast<uint32_t>(value - buffer)});
    }
    file->key_places.resize(file->key_table.size());
    HashKeys(buffer, file->key_table.data() + first, file->key_places.data() + first,
             file->key_table.size() - first);
}

// An open-addressing table of key_table's entries by their places (linear
// probing), at most half full; along each probe sequence the entries lie in
// file order, so a lookup finds the first of two settings with the same key,
// as before.
void ConfigBuildIndex(ConfigFile* file) {
    const std::vector<ConfigKey>& table = file->key_table;
    ASSERT(file->key_places.size() == table.size() && "every key has its place");
    size_t slots = 16;
    while (slots < table.size() * 2) slots *= 2;
    file->key_slots.assign(slots, ConfigSlot{0, 0});
    ConfigSlot* const slot = file->key_slots.data();
    const size_t mask = slots - 1;
    for (size_t i = 0; i < table.size(); ++i) {
        const uint64_t place = file->key_places[i];
        size_t at = place & mask;
        while (slot[at].value_offset != 0) at = (at + 1) & mask;
        slot[at] = {table[i].key_offset, table[i].value_offset};
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Load
//-----------------------------------------------------------------------------

namespace {

constexpr const char* kStatusUnreadable =
    "The configuration file could not be read: running on defaults, and it is not saved over.";
constexpr const char* kStatusPathTooLong =
    "The configuration file's path is too long: running on defaults, and nothing is saved.";

// Reads the file into ret; false when it exists but cannot be read whole.
bool ReadConfigFile(ConfigFile* ret) {
    void* file = config_file_ops->open_read(ret->path);
    if (file == nullptr) return false;
    uint64_t file_size = 0;
    if (!config_file_ops->size(file, &file_size) || file_size >= UINT32_MAX) {
        DEBUG(" Could not get the size of '%s', or it is 4 GiB or more", ret->path);
        config_file_ops->close(file);
        return false;
    }
    ret->buffer_size = (file_size + 2 + 4095) / 4096 * 4096;
    ret->file_buffer = static_cast<char*>(malloc(ret->buffer_size));
    if (ret->file_buffer == nullptr ||
        !config_file_ops->read(file, ret->file_buffer, static_cast<uint32_t>(file_size))) {
        DEBUG(" Could not read '%s' (%llu bytes)", ret->path,
              static_cast<unsigned long long>(file_size));
        free(ret->file_buffer);
        ret->file_buffer = nullptr;
        ret->buffer_size = 0;
        config_file_ops->close(file);
        return false;
    }
    // The last line always ends in a line feed, and a zero follows.
    memset(ret->file_buffer + file_size, 0, ret->buffer_size - file_size);
    ret->file_buffer[file_size] = '\n';
    config_file_ops->close(file);
    return true;
}

} // namespace

ConfigFile* ConfigLoadFile() {
    DEBUG(" Reading config file: '%s'", kConfigFileName);
    ConfigFile* ret = new (std::nothrow) ConfigFile{};
    ASSERT(ret != NULL && "Malloc actually failed");
    SetConfigStatus(nullptr);
    if (strlen(DLL_DIR) + strlen(kConfigFileName) >= kDllPathSize) {
        DEBUG(" The path of '%s' in '%s' is too long: running on defaults, nothing is saved",
              kConfigFileName, DLL_DIR);
        ret->not_saved = true;
        SetConfigStatus(kStatusPathTooLong);
        return ret;
    }
    GetPathInDllDir(ret->path, kConfigFileName);
    ConfigRemoveLeftoverSave(ret->path);

    if (!ReadConfigFile(ret)) {
        // A missing file is no error: every setting keeps its default. One
        // that is there but cannot be read keeps its settings for a later
        // run: it is never saved over.
        if (config_file_ops->exists(ret->path)) {
            DEBUG(" '%s' exists but cannot be read: running on defaults, it is not saved over",
                  ret->path);
            ret->not_saved = true;
            SetConfigStatus(kStatusUnreadable);
        }
        return ret;
    }

    ConfigParse(ret);
    // The log shows exactly what was read, in the file's order.
    for (const ConfigKey& entry : ret->key_table) {
        DEBUG(" KEY{%s}, VALUE{%s}, HASH{%p}", ret->file_buffer + entry.key_offset,
              ret->file_buffer + entry.value_offset, reinterpret_cast<void*>(entry.hash));
    }
    ConfigBuildIndex(ret);
    return ret;
}

namespace {

// The text of the save under way: every ConfigCallback writes into it on the
// caller's thread; the file is written from the finished text.
std::string g_save_text;
// The "mod name:key" texts it holds so far, and the order they came in (a
// mod that faults while it writes gives its own back).
std::unordered_set<std::string> g_saved_keys;
std::vector<std::string> g_saved_key_order;

// Runs every ConfigCallback with the action, each with its owner's name as
// the current mod name. A mod switched off, or one that faults while it
// writes, has its settings saved as they were loaded: what it wrote before
// the fault goes.
void CallConfigCallbacks(ConfigAction action) {
    for (ModHandle owner : ConfigCallbackOwners) {
        OrvelConsoleConfig->mod_name = CallbackGetName(owner);
        const size_t written = g_save_text.size();
        const size_t claimed = g_saved_key_order.size();
        if (!CallConfigCallback(owner, action) && action == ConfigAction_Write) {
            g_save_text.resize(written);
            while (g_saved_key_order.size() > claimed) {
                g_saved_keys.erase(g_saved_key_order.back());
                g_saved_key_order.pop_back();
            }
            ConfigWriteLoadedSection();
        }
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

// Whether a[0, length) and b[0, length) hold the same bytes; reads no byte
// outside them. Up to 32 bytes in a few overlapping wide compares, without a
// loop or a call (a lookup's texts are nearly always that short).
inline bool SameBytes(const char* a, const char* b, size_t length) {
    if (length > 32) return memcmp(a, b, length) == 0;
    if (length >= 16) {
        const __m128i first = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
        const __m128i last =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + length - 16)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + length - 16)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(first, last), _mm_setzero_si128())) ==
               0xFFFF;
    }
    uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (length >= 8) {
        memcpy(&x0, a, 8);
        memcpy(&y0, b, 8);
        memcpy(&x1, a + length - 8, 8);
        memcpy(&y1, b + length - 8, 8);
    } else if (length >= 4) {
        memcpy(&x0, a, 4);
        memcpy(&y0, b, 4);
        memcpy(&x1, a + length - 4, 4);
        memcpy(&y1, b + length - 4, 4);
    } else if (length > 0) {
        x0 = static_cast<unsigned char>(a[0]) | static_cast<unsigned char>(a[length / 2]) << 8 |
             static_cast<unsigned char>(a[length - 1]) << 16;
        y0 = static_cast<unsigned char>(b[0]) | static_cast<unsigned char>(b[length / 2]) << 8 |
             static_cast<unsigned char>(b[length - 1]) << 16;
    }
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// The slot of the first setting whose key has this slot hash and length and
// whose text same(text) accepts; null when there is none. Along a probe
// sequence the slots lie in file order, so the first setting of a key wins.
template <typename Same>
inline const ConfigSlot* FindSlot(const ConfigFile& file, uint64_t hash, size_t length,
                                  const Same& same) {
    const ConfigSlot* const slot = file.key_slots.data();
    if (slot == nullptr) return nullptr;
    const size_t mask = file.key_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const ConfigSlot& entry = slot[at];
        if (entry.value_offset == 0) return nullptr;
        // The stored key's value begins after its zero, so a key shorter
        // than that gap ends before any byte read here, and one of this
        // length ends in a zero.
        if (length < entry.value_offset - entry.key_offset) {
            const char* stored = file.file_buffer + entry.key_offset;
            if (stored[length] == '\0' && same(stored)) return &entry;
        }
    }
}

} // namespace

void ConfigSetMod(const char* mod_name) {
    ASSERT(OrvelConsoleConfig != NULL);
    // The library's test only for a byte that may be white space: the call
    // costs more than the rest of this function.
    if (IsSpace(*mod_name) || static_cast<unsigned char>(*mod_name) >= 0x80)
        ASSERT(!::isspace((unsigned char)*mod_name) && "mod_name cannot start with whitespace");
    OrvelConsoleConfig->mod_name = mod_name;
}

const char* ConfigLookupKey(const char* key) {
    const ConfigFile* const file = OrvelConsoleConfig;
    ASSERT(OrvelConsoleConfig != NULL);
    ASSERT(OrvelConsoleConfig->mod_name);
    const char* const mod = file->mod_name;
    const size_t mod_length = strlen(mod);
    const size_t key_length = strlen(key);
    const size_t length = mod_length + 1 + key_length;
    // "mod name:key" hashed and compared where its parts stand, without
    // putting it together: the whole text of any length, as it is written.
    const uint64_t hash = SlotHashOfParts(mod, mod_length, key, length);
    const ConfigSlot* found = FindSlot(*file, hash, length, [&](const char* stored) {
        return SameBytes(stored, mod, mod_length) && stored[mod_length] == ':' &&
               SameBytes(stored + mod_length + 1, key, key_length);
    });
    return found ? file->file_buffer + found->value_offset : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Save
//-----------------------------------------------------------------------------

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
        const char* key = file->file_buffer + entry->key_offset;
        if (!ConfigClaimKey(file->mod_name, key + name_length + 1)) continue;
        ConfigWriteText(file->file_buffer + entry->key_offset);
        ConfigWriteText("!");
        ConfigWriteText(file->file_buffer + entry->value_offset);
        ConfigWriteText("\n");
    }
}

void ConfigWriteText(const char* text) {
    g_save_text.append(text);
}

bool ConfigClaimKey(const char* mod_name, const char* key) {
    std::string full = mod_name;
    full += ':';
    full += key;
    if (!g_saved_keys.insert(full).second) return false;
    g_saved_key_order.push_back(std::move(full));
    return true;
}

// The new content goes to a file beside the configuration, which replaces
// the old file in one step only once it is complete on disk: a game killed
// during a save keeps the old settings.
void SaveSettingsRegistry() {
    ASSERT(OrvelConsoleConfig != nullptr && "OrvelConsoleConfig was not loaded");
    ConfigFile* file = OrvelConsoleConfig;
    // The console's output reaches its file at every save as well.
    LogBufferFlushAll();
    if (file->not_saved) {
        DEBUG(" The configuration is not saved: its file could not be read at start-up");
        return;
    }
    file->mod_name = nullptr;
    g_save_text.clear();
    g_saved_keys.clear();
    g_saved_key_order.clear();
    CallConfigCallbacks(ConfigAction_Write);
    SubmitConfigSave(file->path, g_save_text);
}
