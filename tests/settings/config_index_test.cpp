// The configuration's lookup index against a plain reference: the first
// setting of a key in file order, over files large enough for long probe
// sequences, with empty key parts, blanks, duplicates and "mod name:key"
// texts longer than 127 characters (looked up whole, as they are written).
#include "settings/config_file.h"
#include "settings/settings_fixture.h"

#include <map>
#include <utility>
#include <vector>
#include <random>
#include <string>

TEST_F(SettingsTest, LookupsFindTheFirstSettingOfEachKey) {
    std::mt19937 random(3);
    std::string text;
    std::map<std::string, std::string> first; // key text -> first value
    const std::string long_mod(126, 'm');     // with ':' and a key, past 127 characters
    for (int i = 0; i < 3000; ++i) {
        const std::string mod = i % 50 == 0 ? long_mod : "Mod" + std::to_string(random() % 30);
        const std::string key = i % 97 == 0 ? "" : "Key " + std::to_string(random() % 1500);
        const std::string value = std::to_string(i);
        const std::string full = mod + ":" + key;
        text += full + "!" + value + "\n";
        first.emplace(full, value); // keeps the first
    }
    WriteConfig(text);
    LoadSettingsRegistry();
    int looked = 0;
    for (const auto& [full, value] : first) {
        const size_t colon = full.find(':');
        const std::string mod = full.substr(0, colon);
        ConfigSetMod(mod.c_str());
        const char* found = ConfigLookupKey(full.c_str() + colon + 1);
        ASSERT_NE(found, nullptr) << full;
        EXPECT_EQ(found, value) << full;
        ++looked;
    }
    EXPECT_GT(looked, 1000);
    // Keys absent from the file.
    ConfigSetMod("Mod1");
    EXPECT_EQ(ConfigLookupKey("Key 99999"), nullptr);
    EXPECT_EQ(ConfigLookupKey("Key"), nullptr);
    ConfigSetMod("Mod");
    EXPECT_EQ(ConfigLookupKey("1:Key 1"), nullptr) << "the mod name ends at the first ':' typed";
}

// A key is looked up as the whole text it is written as: around 127
// characters, one longer or shorter is another key.
TEST_F(SettingsTest, KeysAroundAndPast127CharactersAreLookedUpWhole) {
    const std::string mod(120, 'M');
    WriteConfig(mod + ":abcdef!127\n" + mod + ":abcdefXYZ!130\n" + mod + ":" +
                std::string(300, 'k') + "!421\n");
    LoadSettingsRegistry();
    ConfigSetMod(mod.c_str());
    EXPECT_STREQ(ConfigLookupKey("abcdef"), "127");
    EXPECT_STREQ(ConfigLookupKey("abcdefXYZ"), "130");
    EXPECT_STREQ(ConfigLookupKey(std::string(300, 'k').c_str()), "421");
    EXPECT_EQ(ConfigLookupKey("abcdefX"), nullptr);
    EXPECT_EQ(ConfigLookupKey("abcde"), nullptr);
}

namespace {

// A parsed and indexed configuration, looked up through the public calls.
struct IndexedText {
    explicit IndexedText(const std::string& text) : bytes(text.begin(), text.end()) {
        bytes.push_back('\n');
        bytes.push_back('\0');
        bytes.shrink_to_fit(); // a read past the end leaves the allocation
        file.file_buffer = bytes.data();
        ConfigParse(&file);
    }
    const char* Lookup(const std::string& mod, const std::string& key) {
        ConfigFile* const saved = OrvelConsoleConfig;
        OrvelConsoleConfig = &file;
        ConfigSetMod(mod.c_str());
        const char* found = ConfigLookupKey(key.c_str());
        OrvelConsoleConfig = saved;
        return found;
    }
    std::vector<char> bytes;
    ConfigFile file{};
};

} // namespace

TEST(ConfigIndex, KeysWrittenWithBlanksAroundTheSeparatorAreFound) {
    IndexedText indexed("  M:a  !  1  \n"
                        "\tM:b\t!\t2\t\r\n"
                        "M:c!   3\n"
                        "M:d   !4\n"
                        "M:e !\v\f 5\n"
                        "M:f g!6\n");
    ConfigBuildIndex(&indexed.file);
    const std::pair<const char*, const char*> cases[] = {{"a", "1"}, {"b", "2"}, {"c", "3"},
                                                         {"d", "4"}, {"e", "5"}, {"f g", "6"}};
    for (const auto& [key, value] : cases) EXPECT_STREQ(indexed.Lookup("M", key), value) << key;
    EXPECT_EQ(indexed.Lookup("M", "a "), nullptr);
    EXPECT_EQ(indexed.Lookup("M", "f"), nullptr);
}

// Two keys of the same length given the same place: the index keeps both,
// and only the text decides. Every length the compare treats apart
// (none, 1 to 3, 4 to 7, 8 to 15, 16 to 32, longer) on either side of the
// ':', with the one differing byte first, last, in the middle, or the ':'.
TEST(ConfigIndex, OnlyTheKeysTextDecidesBetweenKeysInOnePlace) {
    const size_t mod_lengths[] = {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64};
    const size_t key_lengths[] = {0, 1, 2, 3, 5, 8, 12, 16, 20, 32, 33, 50};
    int cases = 0;
    for (size_t mod_length : mod_lengths) {
        for (size_t key_length : key_lengths) {
            if (mod_length + 1 + key_length > 127) continue;
            std::string mod, key;
            for (size_t i = 0; i < mod_length; ++i) mod += static_cast<char>('A' + i % 26);
            for (size_t i = 0; i < key_length; ++i) key += static_cast<char>('a' + i % 26);
            const std::string full = mod + ":" + key;
            std::vector<size_t> differ = {mod_length}; // the ':'
            if (mod_length > 0) differ.insert(differ.end(), {0, mod_length / 2, mod_length - 1});
            if (key_length > 0) {
                differ.insert(differ.end(),
                              {mod_length + 1, mod_length + 1 + key_length / 2, full.size() - 1});
            }
            for (size_t at : differ) {
                std::string other = full;
                other[at] = other[at] == '#' ? '$' : '#';
                if (other[0] == '#') other[0] = '$'; // not a comment
                const std::string what = full + " against " + other;
                // The other key first: it is compared, refused, and the
                // probe goes on to the key itself.
                IndexedText both(other + "!other\n" + full + "!self\n");
                ASSERT_EQ(both.file.key_table.size(), 2u) << what;
                both.file.key_places[0] = both.file.key_places[1];
                ConfigBuildIndex(&both.file);
                EXPECT_STREQ(both.Lookup(mod, key), "self") << what;
                // The other key alone: found in the key's place, never given.
                IndexedText alone(other + "!other\n");
                alone.file.key_places[0] = ConfigSlotHash(full.c_str());
                ConfigBuildIndex(&alone.file);
                EXPECT_EQ(alone.Lookup(mod, key), nullptr) << what;
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 500);
}

// A key of another length in the same place is never the one: neither a
// shorter one, whose value (here the last bytes of the buffer) would lie
// where the longer key's bytes are compared, nor a longer one.
TEST(ConfigIndex, AKeyOfAnotherLengthInTheSamePlaceIsNeverFound) {
    const std::string mods[] = {"", "M", "Mod", "SomeMod12", std::string(40, 'm')};
    const std::string keys[] = {"", "k", "Key", "Setting number 12", std::string(60, 'k')};
    for (const std::string& mod : mods) {
        for (const std::string& key : keys) {
            const std::string full = mod + ":" + key;
            for (const std::string& other : {full.substr(0, full.size() - 1), full + "x",
                                             full + std::string(70, 'x'), std::string("z")}) {
                if (other.empty() || other.size() > 127) continue;
                const std::string what = full + " against " + other;
                IndexedText alone(other + "!v");
                ASSERT_EQ(alone.file.key_table.size(), 1u) << what;
                alone.file.key_places[0] = ConfigSlotHash(full.c_str());
                ConfigBuildIndex(&alone.file);
                EXPECT_EQ(alone.Lookup(mod, key), nullptr) << what;
                IndexedText both(other + "!other\n" + full + "!self");
                both.file.key_places[0] = both.file.key_places[1];
                ConfigBuildIndex(&both.file);
                EXPECT_STREQ(both.Lookup(mod, key), "self") << what;
            }
        }
    }
}

// Keys of every length up to past 127 characters, on both sides of
// the ':' and across the 4-, 8-, 16- and 32-byte widths of the compare,
// written twice after a stored key one character longer and one shorter (a
// prefix of it), both given its place: the lookup passes over them to the
// first setting of the key, exactly as a plain map of the file's first
// settings does. Without the key, the shorter
// one's value ends the buffer: a compare reading past a stored key or the
// buffer is caught by the sanitizers.
TEST(ConfigIndex, EveryLengthFindsTheFirstSettingOfItsKeyAndNoOther) {
    const size_t mod_lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 126, 127};
    int cases = 0;
    for (size_t mod_length : mod_lengths) {
        for (size_t key_length = 0; mod_length + key_length <= 130; ++key_length) {
            std::string mod, key;
            for (size_t i = 0; i < mod_length; ++i) mod += static_cast<char>('A' + i % 26);
            for (size_t i = 0; i < key_length; ++i) key += static_cast<char>('a' + (i * 7) % 26);
            const std::string full = mod + ":" + key;
            const std::string shorter = full.substr(0, full.size() - 1);
            const std::string what =
                std::to_string(mod_length) + " + " + std::to_string(key_length);
            std::vector<std::pair<std::string, std::string>> others = {{full + "x", "longer"}};
            if (!shorter.empty()) others.push_back({shorter, "shorter"});
            for (const bool with_key : {true, false}) {
                auto lines = others;
                if (with_key) lines.insert(lines.end(), {{full, "first"}, {full, "second"}});
                std::string text;
                std::map<std::string, std::string> first;
                for (const auto& [stored, value] : lines) {
                    text += stored + "!" + value + "\n";
                    first.emplace(stored, value); // keeps the first
                }
                text.pop_back(); // the last value ends the buffer
                IndexedText indexed(text);
                ASSERT_EQ(indexed.file.key_table.size(), lines.size()) << what;
                for (uint64_t& place : indexed.file.key_places)
                    place = ConfigSlotHash(full.c_str());
                ConfigBuildIndex(&indexed.file);
                const char* want = with_key ? "first" : nullptr;
                const char* found = indexed.Lookup(mod, key);
                if (want == nullptr) {
                    EXPECT_EQ(found, nullptr) << what;
                } else {
                    EXPECT_STREQ(found, want) << what;
                }
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 3000);
}

// The index places "mod name:key" by its text alone: a lookup finds a key
// from every split at one of its ':' (a mod name may hold one, and so may a
// key), for every length of mod name and key around the 8-byte words the
// place is read in, with the ':' at every place within them. The file holds
// them all, so a lookup that worked out another place would miss.
TEST(ConfigIndex, AKeyIsFoundFromEverySplitAtAColon) {
    std::vector<std::string> keys;
    for (size_t mod_length = 0; mod_length <= 40; ++mod_length) {
        for (size_t key_length = 0; key_length <= 40; ++key_length) {
            std::string mod, key;
            for (size_t i = 0; i < mod_length; ++i)
                mod += static_cast<char>('A' + (i * 5 + mod_length) % 26);
            for (size_t i = 0; i < key_length; ++i)
                key += static_cast<char>('a' + (i * 3 + key_length) % 26);
            if (key_length % 3 == 1) key[key_length / 2] = ':';
            keys.push_back(mod + ":" + key);
        }
    }
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i) text += keys[i] + "!" + std::to_string(i) + "\n";
    IndexedText indexed(text);
    ConfigBuildIndex(&indexed.file);
    int lookups = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& full = keys[i];
        for (size_t colon = full.find(':'); colon != std::string::npos;
             colon = full.find(':', colon + 1)) {
            const std::string mod = full.substr(0, colon), key = full.substr(colon + 1);
            EXPECT_STREQ(indexed.Lookup(mod, key), std::to_string(i).c_str())
                << "'" << mod << "' and '" << key << "'";
            ++lookups;
        }
    }
    EXPECT_GT(lookups, 2000);
}

// The index's hash tells apart texts that differ in the ways keys of one
// file do: one byte anywhere, the same change at two places, two 8-byte
// words traded, and the numbered families mods write. Two texts with one
// hash share a slot and every probe of it: a hash that drops a byte, or lets
// two changes cancel, would pile a whole family into one slot.
TEST(ConfigIndex, TheSlotHashTellsApartKeysThatDifferALittle) {
    const auto expect_distinct = [](const std::vector<std::string>& texts, const std::string& what) {
        std::map<uint64_t, std::string> seen;
        for (const std::string& text : texts) {
            const auto [it, added] = seen.emplace(ConfigSlotHash(text.c_str()), text);
            EXPECT_TRUE(added || it->second == text)
                << what << ": '" << it->second << "' and '" << text << "'";
        }
    };
    for (size_t length = 1; length <= 127; ++length) {
        std::string base;
        for (size_t i = 0; i < length; ++i) base += static_cast<char>('a' + (i * 7) % 26);
        std::vector<std::string> texts = {base};
        for (size_t at = 0; at < length; ++at) {
            for (const char c : {'0', 'Z', ':'}) {
                std::string one = base;
                one[at] = c;
                texts.push_back(one);
                for (size_t other = at + 1; other < length; other += 3) {
                    std::string two = one;
                    two[other] = c;
                    texts.push_back(two);
                }
            }
        }
        for (size_t a = 0; a + 8 <= length; a += 8) {
            for (size_t b = a + 8; b + 8 <= length; b += 8) {
                std::string traded = base;
                for (size_t i = 0; i < 8; ++i) traded[a + i] = static_cast<char>('A' + i + a % 7);
                for (size_t i = 0; i < 8; ++i) traded[b + i] = static_cast<char>('A' + i + b % 7);
                texts.push_back(traded);
                std::swap_ranges(traded.begin() + a, traded.begin() + a + 8, traded.begin() + b);
                texts.push_back(traded);
            }
        }
        expect_distinct(texts, "length " + std::to_string(length));
    }
    // Texts whose words repeat: only their lengths tell them apart.
    std::vector<std::string> repeated;
    for (size_t length = 1; length <= 127; ++length) {
        repeated.push_back(std::string(length, 'a'));
        std::string cycle;
        for (size_t i = 0; i < length; ++i) cycle += "abcdefgh"[i % 8];
        repeated.push_back(cycle);
    }
    expect_distinct(repeated, "repeated words");
    const auto padded = [](int number, size_t width) {
        std::string digits = std::to_string(number);
        return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
    };
    const std::pair<const char*, std::string (*)(int, decltype(padded)&)> families[] = {
        {"Mod:Slot000_Binding", [](int i, decltype(padded)& pad) {
             return "Mod:Slot" + pad(i, 3) + "_Binding";
         }},
        {"Hotkeys:F000_Command", [](int i, decltype(padded)& pad) {
             return "Hotkeys:F" + pad(i, 3) + "_Command";
         }},
        {"Waypoints:P00000_PositionXY", [](int i, decltype(padded)& pad) {
             return "Waypoints:P" + pad(i, 5) + "_PositionXY";
         }},
        {"M:0", [](int i, decltype(padded)&) { return "M:" + std::to_string(i); }},
        {"QuickMenuExtended:Page00.Entry00.Command", [](int i, decltype(padded)& pad) {
             return "QuickMenuExtended:Page" + pad(i / 100, 2) + ".Entry" + pad(i % 100, 2) +
                    ".Command";
         }},
        {"SomeLongModNameForItsSettings:Group 0, entry 0 of the list",
         [](int i, decltype(padded)&) {
             return "SomeLongModNameForItsSettings:Group " + std::to_string(i / 100) + ", entry " +
                    std::to_string(i % 100) + " of the list";
         }},
    };
    for (const auto& [name, make] : families) {
        std::vector<std::string> texts;
        for (int i = 0; i < 3000; ++i) texts.push_back(make(i, padded));
        expect_distinct(texts, name);
    }
}
