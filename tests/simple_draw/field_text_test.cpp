// The console field's stand-ins: any text survives the trip into Dear
// ImGui's 16-bit field and back, byte for byte.
#include "simple_draw/field_text.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace {

// What Dear ImGui's field holds of a text: its 16-bit characters.
std::vector<ImWchar> AsDearImGuiHoldsIt(const std::string& text) {
    std::vector<ImWchar> wide(text.size() + 1);
    const int count =
        ImTextStrFromUtf8(wide.data(), static_cast<int>(wide.size()), text.c_str(), nullptr);
    wide.resize(static_cast<size_t>(count));
    return wide;
}

// And the UTF-8 it writes back from them.
std::string WrittenBack(const std::vector<ImWchar>& wide) {
    std::vector<char> text(wide.size() * 3 + 1);
    std::vector<ImWchar> terminated = wide;
    terminated.push_back(0);
    ImTextStrToUtf8(text.data(), static_cast<int>(text.size()), terminated.data(), nullptr);
    return text.data();
}

class FieldText : public ::testing::Test {
  protected:
    void SetUp() override { FieldTextReset(); }
    void TearDown() override { FieldTextReset(); }
};

TEST_F(FieldText, AnyTextSurvivesTheFieldByteForByte) {
    const char* const texts[] = {
        "echo plain",
        "echo \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", // été 日本: the field holds them as they
                                                           // are
        "say \xF0\x9F\x99\x82 and \xF0\x9F\x99\x82 again",  // an emoji, twice
        "\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF",                 // U+1D11E, U+10FFFF
        "bytes \xFF\xFE \x80 end",                          // not UTF-8 at all
        "\xC0\xAF overlong, \xED\xA0\x80 a surrogate half", // forms strict UTF-8 refuses
        "cut \xF0\x9F\x99",                                 // a character cut short at the end
        "\xEF\xB7\x90 a noncharacter of the stand-ins' own range",
        "\xEF\xBF\xBD the replacement character itself",
    };
    for (const char* text : texts) {
        const std::string field = FieldTextOf(text, {});
        const std::vector<ImWchar> held = AsDearImGuiHoldsIt(field);
        // Nothing Dear ImGui turns into U+FFFD unless the text had it.
        const bool had_replacement = std::string(text).find("\xEF\xBF\xBD") != std::string::npos;
        if (!had_replacement) {
            for (ImWchar c : held) EXPECT_NE(c, IM_UNICODE_CODEPOINT_INVALID) << text;
        }
        EXPECT_EQ(WrittenBack(held), field) << text;
        EXPECT_EQ(TextOfField(WrittenBack(held)), text);
    }
}

TEST_F(FieldText, TypedCharactersTakeTheSameStandInsAsText) {
    const uint32_t smile = FieldCharOf(0x1F642, {});
    EXPECT_GE(smile, kFieldStandInFirst);
    EXPECT_LT(smile, kFieldStandInFirst + kFieldStandInCount);
    EXPECT_EQ(FieldCharOf(0x1F642, {}), smile) << "one stand-in per character";
    EXPECT_EQ(FieldCharOf('a', {}), 'a');
    EXPECT_EQ(FieldCharOf(0x65E5, {}), 0x65E5u);
    EXPECT_EQ(FieldCharOf(0x110000, {}), kFieldNoStandIn);
    // Typed into a field that holds the same character from a recalled line.
    std::string field = FieldTextOf("\xF0\x9F\x99\x82", {});
    EXPECT_EQ(AsDearImGuiHoldsIt(field), std::vector<ImWchar>{static_cast<ImWchar>(smile)});
}

// 32 stand-ins: the least recently used one not in the field goes to a new
// character; with all of them in the field the next character is U+FFFD.
TEST_F(FieldText, StandInsAreReusedButNeverOneTheFieldHolds) {
    std::string all;
    for (uint32_t i = 0; i < kFieldStandInCount; ++i) {
        const uint32_t c = FieldCharOf(0x1F600 + i, all);
        ASSERT_NE(c, kFieldNoStandIn) << i;
        all += FieldTextOf(std::string("\xF0\x9F\x98") + static_cast<char>(0x80 + i), all);
    }
    const std::string real = TextOfField(all);
    EXPECT_EQ(FieldCharOf(0x1F700, all), kFieldNoStandIn) << "every stand-in is in the field";
    EXPECT_EQ(TextOfField(all), real) << "a refused character changes nothing";

    // Only the first character is left in the field: a new one takes the
    // oldest stand-in that is not (the second character's).
    const std::string first = all.substr(0, 3);
    const std::string second = all.substr(3, 3);
    const uint32_t taken = FieldCharOf(0x1F700, first);
    ASSERT_NE(taken, kFieldNoStandIn);
    std::string taken_text = FieldTextOf("\xF0\x9F\x9C\x80", first);
    EXPECT_EQ(taken_text, second) << "the second character's stand-in went to U+1F700";
    EXPECT_EQ(TextOfField(first), "\xF0\x9F\x98\x80") << "the one in the field kept its own";
    EXPECT_EQ(TextOfField(taken_text), "\xF0\x9F\x9C\x80");

    // A long text with more new characters than stand-ins keeps the ones it
    // made itself and gives U+FFFD beyond.
    std::string many;
    for (uint32_t i = 0; i < kFieldStandInCount + 2; ++i) {
        const char one[] = {'\xF0', '\x9F', '\xA4', static_cast<char>(0x80 + i), 0};
        many += one;
    }
    const std::string field = FieldTextOf(many, {});
    const std::vector<ImWchar> held = AsDearImGuiHoldsIt(field);
    ASSERT_EQ(held.size(), kFieldStandInCount + 2);
    EXPECT_EQ(held[kFieldStandInCount], IM_UNICODE_CODEPOINT_INVALID);
    EXPECT_EQ(TextOfField(field).substr(0, 4 * kFieldStandInCount),
              many.substr(0, 4 * kFieldStandInCount));
}

TEST_F(FieldText, CutsEndOnWholeCharacters) {
    struct Case {
        const char* text;
        size_t max;
        size_t length;
    } const cases[] = {
        {"abc", 10, 3},
        {"abc", 2, 2},
        {"a\xF0\x9F\x99\x82", 4, 1}, // the emoji does not fit
        {"a\xF0\x9F\x99\x82", 5, 5},
        {"\xC3\xA9\xC3\xA9", 3, 2},
        {"\xFF\xFF\xFF", 2, 2}, // stray bytes are one each
        {"", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8WholeLength(c.text, c.max), c.length) << c.text << " " << c.max;
}

} // namespace
