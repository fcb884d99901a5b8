// Configuration file: parse and index a 5,000-entry file, and look keys up.
// Printed per entry, and as ratios against references from the same run: one
// FNV-1a pass over every key (the least a hashed index must do), and one over
// each looked-up key with its mod name.
#include "settings/config_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Nanoseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

constexpr int kEntries = 5000;

std::string MakeFile() {
    std::string text;
    for (int i = 0; i < kEntries; ++i) {
        text += "SomeMod" + std::to_string(i % 20) + ":Setting number " + std::to_string(i) + "!" +
                std::to_string(i * 7) + "\n";
    }
    return text;
}

} // namespace

int main() {
    const std::string text = MakeFile();
    constexpr int kRounds = 200;
    std::vector<char> storage;
    ConfigFile file{};

    // The keys, once, for the reference: hashing every key once. The two are
    // measured in turns, so that a busy moment of a shared machine weighs on
    // both alike; each keeps its best time.
    std::vector<std::string> keys;
    {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\n');
        copy.push_back('\0');
        ConfigFile parsed{};
        parsed.file_buffer = copy.data();
        ConfigParse(&parsed);
        for (const ConfigKey& key : parsed.key_table)
            keys.emplace_back(copy.data() + key.key_offset);
    }
    double parse_ns = 1e300, hash_ns = 1e300;
    volatile uint64_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        storage.assign(text.begin(), text.end());
        storage.push_back('\n');
        storage.push_back('\0');
        file = ConfigFile{};
        file.file_buffer = storage.data();
        auto start = Clock::now();
        ConfigParse(&file);
        ConfigBuildIndex(&file);
        parse_ns = std::min(parse_ns, Nanoseconds(start));

        start = Clock::now();
        for (const std::string& key : keys) sink = sink + ConfigHash(key.c_str());
        hash_ns = std::min(hash_ns, Nanoseconds(start));
    }

    OrvelConsoleConfig = &file;
    std::vector<std::pair<std::string, std::string>> lookups;
    for (int i = 0; i < kEntries; i += 7) {
        lookups.push_back(
            {"SomeMod" + std::to_string(i % 20), "Setting number " + std::to_string(i)});
    }
    // Reference: hashing each looked-up key ("mod name:key") once.
    std::vector<std::string> full_keys;
    for (const auto& [mod, key] : lookups) full_keys.push_back(mod + ":" + key);
    double lookup_ns = 1e300, key_hash_ns = 1e300;
    int found = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto hash_start = Clock::now();
        for (const std::string& key : full_keys) sink = sink + ConfigHash(key.c_str());
        key_hash_ns =
            std::min(key_hash_ns, Nanoseconds(hash_start) / static_cast<double>(full_keys.size()));
        found = 0;
        const auto start = Clock::now();
        for (const auto& [mod, key] : lookups) {
            ConfigSetMod(mod.c_str());
            found += ConfigLookupKey(key.c_str()) != nullptr;
        }
        const double ns = Nanoseconds(start) / static_cast<double>(lookups.size());
        if (ns < lookup_ns) lookup_ns = ns;
    }
    // How many looked-up keys sit in their home slot: the others take a
    // longer probe, whose exit the processor cannot foresee.
    size_t at_home = 0;
    const size_t mask = file.key_slots.size() - 1;
    for (const std::string& key : full_keys) {
        const ConfigSlot& home = file.key_slots[ConfigSlotHash(key.c_str()) & mask];
        at_home += home.value_offset != 0 && key == file.file_buffer + home.key_offset;
    }
    OrvelConsoleConfig = nullptr;

    printf("configuration, %d entries\n", kEntries);
    printf("  parse and index: %.1f ns per entry = %.2fx one hash of each key (target: at most "
           "1.3x)\n",
           parse_ns / kEntries, parse_ns / hash_ns);
    printf("  lookup:          %.1f ns = %.2fx one hash of its key (target: at most 2x), %d of %zu "
           "found\n",
           lookup_ns, lookup_ns / key_hash_ns, found, lookups.size());
    printf("  lookup detail:   one hash of its key %.1f ns; %zu of %zu keys in their home slot\n",
           key_hash_ns, at_home, full_keys.size());
    return found == static_cast<int>(lookups.size()) ? 0 : 1;
}
