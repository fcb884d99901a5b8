// The six bindings through all three actions: what they read from values in
// the file, the lines they write, and the widgets they draw.
#include "settings/config_bindings.h"
#include "settings/settings_fixture.h"
#include "support/headless_imgui.h"

#include <algorithm>
#include <cfloat>
#include <functional>
#include <cstring>

namespace {

// Loads a file holding the given lines under the mod name "Mod", then makes
// "Mod" the current mod.
class BindingsTest : public SettingsTest {
  protected:
    // Registers no callback, so the tests call the bindings themselves with ConfigAction_Read.
    // ConfigSetMod needs the loaded registry and therefore comes last.
    void Load(const std::string& lines) {
        WriteConfig(lines);
        LoadSettingsRegistry();
        ConfigSetMod("Mod");
    }
    // What the binding writes, as the file receives it.
    std::string Written(std::function<void(ConfigAction)> bind) {
        // RegisterConfigCallback is given a lambda without captures, which cannot hold bind; a
        // static is reachable without a capture. It is replaced at each call, before anything can
        // run the previous binding.
        static std::function<void(ConfigAction)> stored;
        stored = std::move(bind);
        Restart();
        const ModHandle mod = RegisterMod("Mod");
        LoadSettingsRegistry();
        // Registered after the load: written at the save, never read.
        RegisterConfigCallback(mod, [](ConfigAction action) { stored(action); });
        SaveSettingsRegistry();
        return ConfigText();
    }
};

} // namespace

TEST_F(BindingsTest, U32ReadsDecimalHexadecimalAndOctal) {
    // A leading 0x means base 16 and a leading 0 base 8, so 010 is 8. Reading stops at the first
    // character that is no digit: 12abc gives 12, and abc gives 0. 99999999999 is above 32 bits
    // and saturates at 4294967295.
    Load("Mod:dec!42\nMod:hex!0x10\nMod:oct!010\nMod:junk!12abc\nMod:none!abc\nMod:big!99999999999\n");
    struct Case {
        const char* key;
        uint32_t expected;
    } cases[] = {{"dec", 42}, {"hex", 16}, {"oct", 8}, {"junk", 12}, {"none", 0},
                 {"big", 4294967295u}, {"missing", 1234}};
    for (const auto& c : cases) {
        // Starting from 1234 tells a missing key, which leaves the variable alone, from text
        // without digits, which sets it to 0.
        uint32_t value = 1234;
        ConfigU32(ConfigAction_Read, c.key, &value);
        EXPECT_EQ(value, c.expected) << c.key;
    }
}

TEST_F(BindingsTest, BoolIsTrueOnlyForAFirstCharacterOne) {
    // Only the first character counts: 10 is true because it begins with '1', while the word true
    // is false. Apart from the missing key, each case starts from the opposite of its expected
    // value, so a read that stores nothing fails.
    Load("Mod:one!1\nMod:ten!10\nMod:word!true\nMod:zero!0\n");
    struct Case {
        const char* key;
        bool start;
        bool expected;
    } cases[] = {{"one", false, true}, {"ten", false, true}, {"word", true, false},
                 {"zero", true, false}, {"missing", true, true}};
    for (const auto& c : cases) {
        bool value = c.start;
        ConfigBool(ConfigAction_Read, c.key, &value);
        EXPECT_EQ(value, c.expected) << c.key;
    }
}

TEST_F(BindingsTest, StringValuesQuotedUnquotedAndCut) {
    // In the file \e stands for '!', the character that separates key and value. A \0 and the
    // unknown \q both end the string where they stand, so each of those values reads as "ab".
    Load("Mod:plain!unquoted text\n"
         "Mod:quoted!\"in quotes\" and after\n"
         "Mod:long!\"01234567890123456789\"\n"
         "Mod:escapes!\"a\\nb\\ec\\\\d\\\"e\"\n"
         "Mod:zero!\"ab\\0cd\"\n"
         "Mod:unknown!\"ab\\qcd\"\n");
    struct Case {
        const char* key;
        // The size given to the binding counts the terminator: with 8, the twenty digits are cut
        // to seven, "0123456".
        uint32_t size;
        const char* expected;
    } cases[] = {
        {"plain", 64, "unquoted text"},   {"quoted", 64, "in quotes"},
        {"long", 8, "0123456"},           {"escapes", 64, "a\nb!c\\d\"e"},
        {"zero", 64, "ab"},               {"unknown", 64, "ab"},
        {"missing", 64, "ZZZZZZZZZZZZZZZ"}, // the mod's text stays
    };
    for (const auto& c : cases) {
        char buffer[64];
        memset(buffer, 'Z', sizeof buffer);
        // Ends the filler after 15 'Z' characters, so the buffer holds a proper string, the one
        // expected for the missing key.
        buffer[15] = '\0';
        ConfigString(ConfigAction_Read, c.key, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.key;
    }
    char untouched = 'Z';
    ConfigString(ConfigAction_Read, "plain", &untouched, 0);
    EXPECT_EQ(untouched, 'Z') << "size 0 does nothing";
}

TEST_F(BindingsTest, EveryBindingWritesOneLine) {
    uint32_t u = 4000000000u;
    // A captured local is enough here, because the save inside Written runs the binding before it
    // returns. The value is above the signed 32-bit range, so a signed conversion would show as a
    // negative number.
    EXPECT_EQ(Written([&](ConfigAction a) { ConfigU32(a, "u", &u); }), "Mod:u!4000000000\n");
    static char text[8] = "abcdefg";
    EXPECT_EQ(Written([](ConfigAction a) { ConfigString(a, "s", text, 4); }), "Mod:s!\"abc\"\n")
        << "the buffer is cut at its last byte first";
    // The cut is made in the mod's own buffer, not in a copy: after a save with size 4 the mod
    // itself holds "abc".
    EXPECT_EQ(text[3], '\0');
    static bool on = true;
    EXPECT_EQ(Written([](ConfigAction a) { ConfigBool(a, "b", &on); }), "Mod:b!1\n");
    static float f = -2.25f;
    EXPECT_EQ(Written([](ConfigAction a) { ConfigFloat(a, "f", &f); }), "Mod:f!-2.250000\n");
    static uint8_t block[2] = {0xAB, 0x01};
    // Two upper-case digits for each byte, in memory order and with no separator: 0xAB, 0x01
    // becomes AB01.
    EXPECT_EQ(Written([](ConfigAction a) { ConfigBinary(a, "x", block, 2); }), "Mod:x!AB01\n");
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    static int32_t s = -2147483647 - 1;
    EXPECT_EQ(Written([](ConfigAction a) { ConfigS32(a, "i", &s); }), "Mod:i!-2147483648\n");
}

TEST_F(BindingsTest, S32ReadsSignedNumbersAndSaturates) {
    // Values beyond either end stop at that end instead of wrapping, and text without digits gives
    // 0, as with the unsigned binding.
    Load("Mod:neg!-42\nMod:hex!0x10\nMod:max!2147483647\nMod:over!99999999999\n"
         "Mod:under!-99999999999\nMod:none!abc\n");
    struct Case {
        const char* key;
        int32_t expected;
    } cases[] = {{"neg", -42},          {"hex", 16},          {"max", 2147483647},
                 {"over", 2147483647},  {"under", INT32_MIN}, {"none", 0},
                 {"missing", -1234}};
    for (const auto& c : cases) {
        int32_t value = -1234;
        ConfigS32(ConfigAction_Read, c.key, &value);
        EXPECT_EQ(value, c.expected) << c.key;
    }
}

// A key the file does not hold leaves every kind of setting as the mod set
// it, and the next save writes that default, so it survives the round trip.
TEST_F(BindingsTest, MissingKeysKeepEveryKindsDefaultThroughASave) {
    // The file exists but holds none of the mod's keys. Its Other line is claimed by no binding,
    // so the save below drops it.
    WriteConfig("Mod:Other!1\n");
    static uint32_t u;
    static char text[32];
    static bool on;
    static float f;
    static uint8_t block[3];
    static int32_t s;
    u = 77;
    snprintf(text, sizeof text, "%s", "default-hello");
    on = true;
    f = 0.25f;
    block[0] = 1, block[1] = 2, block[2] = 3;
    s = -5;
    // Registered before the load, unlike in Written, so this callback runs for the read as well as
    // for the save.
    RegisterConfigCallback(RegisterMod("Mod"), [](ConfigAction a) {
        ConfigU32(a, "U", &u);
        ConfigString(a, "S", text, sizeof text);
        ConfigBool(a, "B", &on);
        ConfigFloat(a, "F", &f);
        // Must hold for both actions: a missing key is no failure when reading, and writing
        // succeeds too.
        EXPECT_TRUE(ConfigBinary(a, "X", block, sizeof block));
        ConfigS32(a, "I", &s);
    });
    LoadSettingsRegistry();
    EXPECT_EQ(u, 77u);
    EXPECT_STREQ(text, "default-hello");
    EXPECT_TRUE(on);
    EXPECT_EQ(f, 0.25f);
    // Packs the three bytes into one number, 1 + 2 * 10 + 3 * 100 = 321, so a changed or swapped
    // byte shows.
    EXPECT_EQ(block[0] + block[1] * 10 + block[2] * 100, 321);
    EXPECT_EQ(s, -5);
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "Mod:U!77\nMod:S!\"default-hello\"\nMod:B!1\nMod:F!0.250000\n"
                            "Mod:X!010203\nMod:I!-5\n");
}

// "mod name:key" texts of any length come back as they were written.
TEST_F(BindingsTest, LongKeysReadBackWhatWasSaved) {
    // With 31 characters of mod name and the colon, the full keys are 127, 128, 129 and 332
    // characters long: both sides of 128, and one far beyond it.
    static const std::string mod(31, 'M');
    static const std::string keys[] = {std::string(95, 'a'), std::string(96, 'b'),
                                       std::string(97, 'c'), std::string(300, 'd')};
    static uint32_t values[4];
    auto bind = [](ConfigAction a) {
        for (int i = 0; i < 4; ++i) ConfigU32(a, keys[i].c_str(), &values[i]);
    };
    // A different value for each key, 70 to 73, so that keys mixed up or cut to the same text
    // would be noticed.
    for (int i = 0; i < 4; ++i) values[i] = 70 + i;
    RegisterConfigCallback(RegisterMod(mod.c_str()), bind);
    LoadSettingsRegistry();
    SaveSettingsRegistry();
    Restart();
    // Overwrites what the save left in memory; the 70 to 73 expected below can then come only from
    // the file.
    for (uint32_t& value : values) value = 5;
    RegisterConfigCallback(RegisterMod(mod.c_str()), bind);
    LoadSettingsRegistry();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(values[i], 70u + i) << (mod.size() + 1 + keys[i].size()) << " characters";
}

// Two mods of one name: the second is named in the log, both read the
// shared section, and a save writes each key once, with the first one's
// value (its own other keys are still saved).
TEST_F(BindingsTest, ASecondModOfTheSameNameNeverWritesOverTheFirst) {
    WriteConfig("Knob C:Strength!3\n");
    static uint32_t first_strength, second_strength, second_only;
    first_strength = 1, second_strength = 2, second_only = 9;
    const size_t log_start = DebugLogSize();
    RegisterConfigCallback(RegisterMod("Knob C"),
                           [](ConfigAction a) { ConfigU32(a, "Strength", &first_strength); });
    // The first registration of a name must not be reported; only the second one below is.
    EXPECT_EQ(DebugLogSince(log_start).find("Knob C"), std::string::npos);
    RegisterConfigCallback(RegisterMod("Knob C"), [](ConfigAction a) {
        ConfigU32(a, "Strength", &second_strength);
        ConfigU32(a, "Only", &second_only);
    });
    EXPECT_NE(DebugLogSince(log_start).find(" mod name 'Knob C' is registered again"),
              std::string::npos)
        << DebugLogSince(log_start);
    LoadSettingsRegistry();
    EXPECT_EQ(first_strength, 3u);
    // Both mods look up the same full key, Knob C:Strength, so the 3 replaces the second one's 2
    // as well.
    EXPECT_EQ(second_strength, 3u);
    // Different values show whose line is kept: 10 from the mod registered first. The 20 is
    // dropped, while Only, which the first mod never writes, is still saved as 9.
    first_strength = 10, second_strength = 20;
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "Knob C:Strength!10\nKnob C:Only!9\n");
}

TEST_F(BindingsTest, HugeFloatsStillEndTheirLine) {
    // The longest text "%f" gives for a positive float: 39 digits before the point and 6 after it.
    // Cut short, the line would lose its line feed and run into the next setting.
    static float f = FLT_MAX;
    const std::string line = Written([](ConfigAction a) { ConfigFloat(a, "f", &f); });
    EXPECT_EQ(line, "Mod:f!340282346638528859811704183484516925440.000000\n");
    static float g = -1e30f;
    const std::string negative = Written([](ConfigAction a) { ConfigFloat(a, "g", &g); });
    // Only the shape of the line is checked here, not its digits: one line feed, at the very end.
    EXPECT_EQ(negative.back(), '\n');
    EXPECT_EQ(std::count(negative.begin(), negative.end(), '\n'), 1);
}

TEST_F(BindingsTest, BinaryDecoding) {
    // A value must have exactly two digits for each byte of the block, in either case. In tail the
    // first byte, AB, is valid and only the last digit is wrong, so decoding straight into the
    // block would leave 0xAB behind.
    Load("Mod:upper!AB01\nMod:lower!ab01\nMod:short!AB\nMod:long!AB01FF\nMod:bad!AZ01\n"
         "Mod:tail!AB0Z\n");
    struct Case {
        const char* key;
        // False reports a value that is there but malformed; a missing key gives true and leaves
        // the block at 0x77.
        bool result;
        uint8_t first, second;
    } cases[] = {
        // A malformed value leaves the whole block as it was.
        {"upper", true, 0xAB, 0x01}, {"lower", true, 0xAB, 0x01}, {"short", false, 0x77, 0x77},
        {"long", false, 0x77, 0x77}, {"bad", false, 0x77, 0x77},  {"missing", true, 0x77, 0x77},
        {"tail", false, 0x77, 0x77},
    };
    for (const auto& c : cases) {
        uint8_t block[2] = {0x77, 0x77};
        EXPECT_EQ(ConfigBinary(ConfigAction_Read, c.key, block, 2), c.result) << c.key;
        EXPECT_EQ(block[0], c.first) << c.key;
        EXPECT_EQ(block[1], c.second) << c.key;
    }
}

TEST_F(BindingsTest, WritingBeforeAnyModNameWritesNothing) {
    LoadSettingsRegistry(); // no callbacks: no mod name was ever set
    // Clears the name directly, so the test does not depend on what the load leaves in it.
    OrvelConsoleConfig->mod_name = nullptr;
    uint32_t value = 1;
    const size_t start = DebugLogSize();
    ConfigU32(ConfigAction_Write, "Orphan", &value);
    EXPECT_NE(DebugLogSince(start).find("> setting 'Orphan' written without a mod name"),
              std::string::npos);
    // The save shows that the refused line was not kept for later either.
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "");
}

TEST_F(BindingsTest, UnknownActionsDoNothing) {
    Load("Mod:v!5\n");
    uint32_t value = 1;
    // The key exists with 5, so treating 7 as a read would change the value from 1.
    ConfigU32(7, "v", &value);
    EXPECT_EQ(value, 1u);
    uint8_t block[1] = {3};
    EXPECT_TRUE(ConfigBinary(7, "v", block, 1));
}

TEST_F(BindingsTest, EditDrawsAWidgetLabelledWithTheKey) {
    // An empty file is enough: the bindings get a loaded registry and a current mod, and the
    // widgets show the variables' own values.
    Load("");
    HeadlessImgui ui;
    uint32_t u = 3;
    char text[16] = "hello";
    bool flag = false;
    float f = 1;
    uint8_t block[1] = {0};
    ImGuiID u_id = 0, s_id = 0, b_id = 0, f_id = 0;
    ImVec2 checkbox_center;
    float cursor_before = 0, cursor_after = 0;
    auto draw = [&] {
        ConfigU32(ConfigAction_Edit, "Unsigned", &u);
        // GetItemID gives the last item submitted, so each ID must be taken before the next
        // binding draws.
        u_id = ImGui::GetItemID();
        ConfigString(ConfigAction_Edit, "Text", text, sizeof text);
        s_id = ImGui::GetItemID();
        ConfigBool(ConfigAction_Edit, "Flag", &flag);
        b_id = ImGui::GetItemID();
        const ImVec2 min = ImGui::GetItemRectMin();
        // Five pixels in from the top left corner of the item, not its middle; the click only
        // needs a point inside the box.
        checkbox_center = ImVec2(min.x + 5, min.y + 5);
        ConfigFloat(ConfigAction_Edit, "Float", &f);
        f_id = ImGui::GetItemID();
        cursor_before = ImGui::GetCursorPosY();
        EXPECT_TRUE(ConfigBinary(ConfigAction_Edit, "Block", block, 1));
        cursor_after = ImGui::GetCursorPosY();
        EXPECT_EQ(ImGui::GetItemID(), f_id) << "the binary binding draws nothing";
    };
    // Must come before the click, as it fills checkbox_center. The GetID calls stay inside the
    // frame because ImGui derives an ID from the current window as well as the label.
    ui.Frame([&] {
        draw();
        EXPECT_EQ(u_id, ImGui::GetID("Unsigned"));
        EXPECT_EQ(s_id, ImGui::GetID("Text"));
        EXPECT_EQ(b_id, ImGui::GetID("Flag"));
        EXPECT_EQ(f_id, ImGui::GetID("Float"));
    });
    EXPECT_EQ(cursor_before, cursor_after);
    // The widgets edit the mod's own variables.
    ui.Click(checkbox_center, draw);
    EXPECT_TRUE(flag);
}

// The signed binding's field goes below zero, where the unsigned one stops.
TEST_F(BindingsTest, TheSignedFieldDragsBelowZero) {
    Load("");
    HeadlessImgui ui;
    int32_t value = 0;
    uint32_t unsigned_value = 0;
    const auto draw = [&] {
        ConfigS32(ConfigAction_Edit, "Signed", &value);
        ConfigU32(ConfigAction_Edit, "Unsigned", &unsigned_value);
    };
    ui.Frame(draw);
    ASSERT_TRUE(ui.DragLabel("Signed", ImVec2(-60, 0), draw));
    EXPECT_LT(value, 0);
    // The same drag of 60 pixels to the left, also from 0: the unsigned value must stay there and
    // not wrap round to a number near 4294967295.
    ASSERT_TRUE(ui.DragLabel("Unsigned", ImVec2(-60, 0), draw));
    EXPECT_EQ(unsigned_value, 0u);
}

// Every float comes back from the file as the value that was saved; "%f"'s
// form stays where it is exact.
TEST_F(BindingsTest, FloatsReadBackAsTheSavedValue) {
    // Six decimals are not enough for small values: 4e-7 would be written as 0.000000 and read
    // back as 0. Where a line is given, "%f" already reads back exactly and its form must be kept.
    struct Case {
        float value;
        const char* line; // the expected line, or null: only the read-back is checked
    } cases[] = {
        {4e-7f, nullptr},         {1e-30f, nullptr},        {FLT_MIN, nullptr},
        {-FLT_MIN, nullptr},      {0.1f, "Mod:f!0.100000\n"}, {123456.789f, nullptr},
        {-2.25f, "Mod:f!-2.250000\n"}, {0.0f, "Mod:f!0.000000\n"}, {FLT_MAX, nullptr},
    };
    for (const Case& c : cases) {
        static float saved;
        // Assigned here, not in the declaration, since a static's initialiser runs only in the
        // first round of the loop.
        saved = c.value;
        const std::string line = Written([](ConfigAction a) { ConfigFloat(a, "f", &saved); });
        if (c.line) {
            EXPECT_EQ(line, c.line) << c.value;
        }
        Restart();
        Load(line);
        // No case uses 12345, so a key that is not found cannot pass for a correct read.
        float read = 12345.0f;
        ConfigFloat(ConfigAction_Read, "f", &read);
        // Compared exactly, not within a tolerance: the float must survive the round trip
        // unchanged.
        EXPECT_EQ(read, c.value) << line;
    }
}

// A name with a blank at either end would be saved and never found again:
// nothing is written, and the log says why.
TEST_F(BindingsTest, NamesWithOuterBlanksAreRefused) {
    struct Case {
        const char* mod;
        const char* key;
    } cases[] = {{"Mod", " lead"}, {"Mod", "trail "}, {"Mod", "tab\t"}, {"Mod ", "key"}};
    for (const Case& c : cases) {
        static const char* key;
        // The callback cannot capture c, so the key reaches it through a static that is set anew
        // for each case.
        key = c.key;
        Restart();
        // Taken before RegisterMod, so the message counts whether it is logged at the registration
        // or at the save.
        const size_t start = DebugLogSize();
        const ModHandle mod = RegisterMod(c.mod);
        LoadSettingsRegistry();
        static uint32_t value = 3;
        RegisterConfigCallback(mod, [](ConfigAction a) { ConfigU32(a, key, &value); });
        SaveSettingsRegistry();
        EXPECT_EQ(ConfigText(), "") << c.mod << ":" << c.key;
        EXPECT_NE(DebugLogSince(start).find("begins or ends with a blank"), std::string::npos)
            << c.mod << ":" << c.key;
    }
    // Blanks inside a name are fine.
    static uint32_t inner = 4;
    EXPECT_EQ(Written([](ConfigAction a) { ConfigU32(a, "two words", &inner); }),
              "Mod:two words!4\n");
}
