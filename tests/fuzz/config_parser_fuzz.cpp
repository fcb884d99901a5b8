// The configuration parser and its lookups over any bytes, and the string
// round trip: a value written by ConfigString reads back unchanged whatever
// bytes (but zero) it holds.
#include "callback/callback.h"
#include "fuzz/fuzz_support.h"
#include "settings/config_bindings.h"
#include "settings/config_file.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::string g_saved;
std::string g_value;

void* MemoryCreate(const char*) { return &g_saved; }
bool MemoryWrite(void*, const void* data, uint32_t bytes) {
    g_saved.append(static_cast<const char*>(data), bytes);
    return true;
}
bool MemoryFlush(void*) { return true; }
void MemoryClose(void*) {}
bool MemoryReplace(const char*, const char*) { return true; }
void MemoryRemove(const char*) {}
bool MemoryExists(const char*) { return false; }
void MemorySleep(uint32_t) {}
bool NoWorker(void (*)(void*), void*) { return false; }

const ConfigFileOps kMemoryOps = {nullptr,      nullptr,     nullptr,       MemoryCreate,
                                  MemoryWrite,  MemoryFlush, MemoryClose,   MemoryReplace,
                                  MemoryRemove, MemoryExists, MemorySleep,  NoWorker};

void WriteValue(ConfigAction action) {
    std::vector<char> buffer(g_value.begin(), g_value.end());
    buffer.push_back('\0');
    ConfigString(action, "k", buffer.data(), static_cast<uint32_t>(buffer.size()));
}

// Parses text into a fresh index as the loader would, and checks that every
// key and value lies inside the buffer and is terminated there.
void ParseInto(ConfigFile* file, const std::string& text, std::vector<char>* storage) {
    storage->assign(text.begin(), text.end());
    storage->push_back('\n');
    storage->push_back('\0');
    file->file_buffer = storage->data();
    file->buffer_size = storage->size();
    file->key_table.clear();
    file->key_places.clear();
    ConfigParse(file);
    ConfigBuildIndex(file);
    FUZZ_CHECK(file->key_places.size() == file->key_table.size());
    for (size_t i = 0; i < file->key_table.size(); ++i) {
        const ConfigKey& key = file->key_table[i];
        FUZZ_CHECK(file->key_places[i] == ConfigSlotHash(storage->data() + key.key_offset));
        FUZZ_CHECK(key.key_offset < storage->size() && key.value_offset < storage->size());
        FUZZ_CHECK(memchr(storage->data() + key.key_offset, '\0', storage->size() - key.key_offset));
        FUZZ_CHECK(memchr(storage->data() + key.value_offset, '\0', storage->size() - key.value_offset));
        FUZZ_CHECK(key.hash == ConfigHash(storage->data() + key.key_offset));
        FUZZ_CHECK(storage->data()[key.key_offset] != '\0' && storage->data()[key.value_offset] != '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUseScratchDllDir();
    static ConfigFile file{};
    static bool registered = false;
    if (!registered) {
        registered = true;
        RegisterConfigCallback(RegisterMod("Fuzz"), WriteValue);
        OrvelConsoleConfig = &file;
        config_file_ops = &kMemoryOps;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Any bytes as a file: parse, then look every key up again.
    std::vector<char> storage;
    ParseInto(&file, text, &storage);
    // Each key gives the first setting of it in the file, and so do the key
    // one character longer and one shorter, when the file has them.
    std::map<std::string, const char*> first;
    for (const ConfigKey& key : file.key_table)
        first.emplace(storage.data() + key.key_offset, storage.data() + key.value_offset);
    const auto expect_first = [&](const std::string& full, size_t colon) {
        const std::string mod = full.substr(0, colon); // kept, not copied
        ConfigSetMod(mod.c_str());
        const auto it = first.find(full);
        FUZZ_CHECK(ConfigLookupKey(full.c_str() + colon + 1) ==
                   (it == first.end() ? nullptr : it->second));
    };
    for (const ConfigKey& key : file.key_table) {
        const std::string full = storage.data() + key.key_offset;
        const size_t colon = full.find(':');
        if (colon == std::string::npos || colon == 0 || full.size() > 126) continue;
        if (::isspace(static_cast<unsigned char>(full[0]))) continue;
        expect_first(full, colon);
        expect_first(full + full[full.size() / 2], colon);
        if (full.size() > colon + 1) expect_first(full.substr(0, full.size() - 1), colon);
        // A mod name that holds a ':' looks up the same text.
        const size_t later = full.find(':', colon + 1);
        if (later != std::string::npos) expect_first(full, later);
    }

    // The same bytes, up to a zero, as a string value: saved, then read back.
    g_value.assign(text.c_str());
    g_saved.clear();
    SaveSettingsRegistry();
    ParseInto(&file, g_saved, &storage);
    ConfigSetMod("Fuzz");
    std::vector<char> read_back(g_value.size() + 1, 'Z');
    ConfigString(ConfigAction_Read, "k", read_back.data(), static_cast<uint32_t>(read_back.size()));
    FUZZ_CHECK(g_value == read_back.data());
    file.file_buffer = nullptr;
    return 0;
}
