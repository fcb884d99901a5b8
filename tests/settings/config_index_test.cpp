// The configuration's lookup index against a plain reference: the first
// setting of a key in file order, over files large enough for long probe
// sequences, with empty key parts, blanks, duplicates and the 127-character
// cut of "mod name:key".
#include "settings/config_file.h"
#include "settings/settings_fixture.h"

#include <map>
#include <random>
#include <string>

TEST_F(SettingsTest, LookupsFindTheFirstSettingOfEachKey) {
    std::mt19937 random(3);
    std::string text;
    std::map<std::string, std::string> first; // key text -> first value
    const std::string long_mod(126, 'm');     // with ':', the cut leaves an empty key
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
        if (full.size() > 127) {
            // Looked up as its first 127 characters: the setting of that
            // key, if the file has one.
            const auto cut = first.find(full.substr(0, 127));
            if (cut == first.end()) {
                EXPECT_EQ(found, nullptr) << full;
            } else {
                EXPECT_STREQ(found, cut->second.c_str()) << full;
            }
            continue;
        }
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

TEST_F(SettingsTest, ACutKeyIsLookedUpAsItsFirst127Characters) {
    const std::string mod(120, 'M');
    const std::string stored = mod + ":abcdef"; // exactly 127 characters
    WriteConfig(stored + "!cut\n");
    LoadSettingsRegistry();
    ConfigSetMod(mod.c_str());
    EXPECT_STREQ(ConfigLookupKey("abcdef"), "cut");
    EXPECT_STREQ(ConfigLookupKey("abcdefXYZ"), "cut") << "the text past 127 characters is cut";
    EXPECT_EQ(ConfigLookupKey("abcde"), nullptr);
}
