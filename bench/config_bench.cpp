// Configuration file: parse and index a 5,000-entry file, and look keys up.
// Printed per entry, and as a ratio against a reference from the same run:
// one FNV-1a pass over every key (the least a hashed index must do).
#include "settings/config_file.h"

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

    double parse_ns = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        storage.assign(text.begin(), text.end());
        storage.push_back('\n');
        storage.push_back('\0');
        file = ConfigFile{};
        file.file_buffer = storage.data();
        const auto start = Clock::now();
        ConfigParse(&file);
        ConfigSortIndex(&file);
        const double ns = Nanoseconds(start);
        if (ns < parse_ns) parse_ns = ns;
    }

    // Reference: hashing every key once.
    std::vector<std::string> keys;
    for (const ConfigKey& key : file.key_table) keys.emplace_back(storage.data() + key.key_offset);
    double hash_ns = 1e300;
    volatile uint64_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        for (const std::string& key : keys) sink = sink + ConfigHash(key.c_str());
        const double ns = Nanoseconds(start);
        if (ns < hash_ns) hash_ns = ns;
    }

    OrvelConsoleConfig = &file;
    std::vector<std::pair<std::string, std::string>> lookups;
    for (int i = 0; i < kEntries; i += 7) {
        lookups.push_back({"SomeMod" + std::to_string(i % 20), "Setting number " + std::to_string(i)});
    }
    double lookup_ns = 1e300;
    int found = 0;
    for (int round = 0; round < 50; ++round) {
        found = 0;
        const auto start = Clock::now();
        for (const auto& [mod, key] : lookups) {
            ConfigSetMod(mod.c_str());
            found += ConfigLookupKey(key.c_str()) != nullptr;
        }
        const double ns = Nanoseconds(start) / static_cast<double>(lookups.size());
        if (ns < lookup_ns) lookup_ns = ns;
    }
    OrvelConsoleConfig = nullptr;

    printf("configuration, %d entries\n", kEntries);
    printf("  parse and index: %.1f ns per entry = %.2fx one hash of each key (target: at most 100 ns)\n",
           parse_ns / kEntries, parse_ns / hash_ns);
    printf("  lookup:          %.1f ns (target: at most 200 ns), %d of %zu found\n", lookup_ns, found,
           lookups.size());
    return found == static_cast<int>(lookups.size()) ? 0 : 1;
}
