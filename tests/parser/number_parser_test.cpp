// The number parser through its twelve slots: values, clamps, the
// always-write rule of the narrow slots, and the debug lines of failures.
#include "parser/number_parser.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Feeds texts to the number, bool and string parsers and checks the result, the output and the
// debug log of each call. For the number slots, Call picks the function from kParseTable, presets
// its output and widens what comes back to double, so one table can cover integers and floats
// alike. The main loop then compares each row with that output and with the log text added since
// the call began. Cases that need other flags, exact integers or null pointers call the parsers
// directly. The order of the enumerators matters, as SlotName uses them as indices.
enum class Slot { U64, U32, U16, U8, S64, S32, S16, S8, Double, Float };

const char* SlotName(Slot slot) {
    // Indexed by the enumerator's value, so a new slot must take the same place here as in Slot.
    static const char* names[] = {"U64", "U32", "U16", "U8",     "S64",
                                  "S32", "S16", "S8",  "Double", "Float"};
    return names[static_cast<int>(slot)];
}

// The 64-bit slots and ParseDouble leave their output alone on failure; the
// others always write it (0 on failure).
bool KeepsOutputOnFailure(Slot slot) {
    return slot == Slot::U64 || slot == Slot::S64 || slot == Slot::Double;
}

// 77 fits the narrowest slot, where the limit is 127, and is exact in float and double, so it
// comes back from each slot unchanged. Call spells the number out in its cases; both must change
// together.
constexpr double kSentinel = 77;

// Calls the slot with its output set to kSentinel first; returns the output.
double Call(Slot slot, const char* text, bool hex, bool* ok) {
    switch (slot) {
    // The cast rounds values above 2^53 to the nearest double. That is why INT64_MIN is also
    // compared as an integer in a test of its own.
    case Slot::U64: { uint64_t v = 77; *ok = kParseTable.ParseU64(text, &v, hex); return static_cast<double>(v); }
    case Slot::U32: { uint32_t v = 77; *ok = kParseTable.ParseU32(text, &v, hex); return v; }
    case Slot::U16: { uint16_t v = 77; *ok = kParseTable.ParseU16(text, &v, hex); return v; }
    case Slot::U8: { uint8_t v = 77; *ok = kParseTable.ParseU8(text, &v, hex); return v; }
    case Slot::S64: { int64_t v = 77; *ok = kParseTable.ParseS64(text, &v, hex); return static_cast<double>(v); }
    case Slot::S32: { int32_t v = 77; *ok = kParseTable.ParseS32(text, &v, hex); return v; }
    case Slot::S16: { int16_t v = 77; *ok = kParseTable.ParseS16(text, &v, hex); return v; }
    case Slot::S8: { int8_t v = 77; *ok = kParseTable.ParseS8(text, &v, hex); return v; }
    // The two float slots take no hexadecimal flag, so hex has no effect here; ParseNumber is
    // called directly where that flag is tested.
    case Slot::Double: { double v = 77; *ok = kParseTable.ParseDouble(text, &v); return v; }
    case Slot::Float: { float v = 77; *ok = kParseTable.ParseFloat(text, &v); return v; }
    }
    return 0;
}

// In a row with ok false, value is not compared; the output expected then follows from
// KeepsOutputOnFailure.
struct Case {
    Slot slot;
    const char* text;
    bool hex;
    bool ok;
    double value; // when ok
    const char* log; // a text the debug log must receive; "" for none at all
};

// Some rows need a closer look. "1e5.5" is 150000 because a point after the exponent still opens
// the fraction: 1.5 times 10^5. "-0x10" fails at 'x' (120), as the prefix is not taken after a
// sign. "1F" in decimal logs 102, the code of 'f', so letters are reported in lower case. "300" is
// clamped to 255 in a U8 slot, but a number past 64 bits is refused by narrow slots too.
// "42apples" stands twice because a row can look for one log text only.
const Case kCases[] = {
    // Decimal integers, blanks, and what ends a number.
    {Slot::S32, "  42", false, true, 42, ""},
    {Slot::S32, "\t\r\n42", false, true, 42, ""},
    {Slot::S32, "42 apples", false, true, 42, ""},
    {Slot::S32, "42apples", false, false, 0, "> Invalid character: 97\n"},
    {Slot::S32, "42apples", false, false, 0,
     "> Start: '42apples', Rest: 'pples', Int: 42, Exp: 0, Frac: 0, Frac Len: 0\n"},
    {Slot::S32, "12,5", false, true, 12, ""},
    {Slot::S32, "5-3", false, true, 5, ""},
    {Slot::S32, "+7", false, true, 7, ""},
    {Slot::S32, "0+5", false, true, 5, ""},
    {Slot::S32, ",5", false, true, 0, ""},
    {Slot::S32, "-,5", false, true, 0, ""},
    {Slot::S32, "-", false, true, 0, ""},
    {Slot::S32, "+", false, true, 0, ""},
    {Slot::S32, "0x", false, true, 0, ""},
    {Slot::S32, "", false, false, 0, ""},
    {Slot::S32, "   ", false, false, 0, ""},
    {Slot::S32, "\x01" "5", false, false, 0, ""},
    {Slot::S32, "\xc3\xa9", false, false, 0, ""},
    {Slot::S32, "\v5", false, false, 0, ""}, // vertical tab is no blank here
    {Slot::S32, "1.5", false, true, 1, ""},  // '.' ends an integer
    // Hexadecimal: by prefix in any integer slot, by flag without one.
    {Slot::U32, "0x1F", false, true, 31, ""},
    {Slot::U32, "0X1f", true, true, 31, ""},
    {Slot::S64, "0x1F", false, true, 31, ""},
    {Slot::U32, "1F", true, true, 31, ""},
    {Slot::U32, "1F", false, false, 0, "> Invalid character: 102\n"},
    {Slot::S32, "-0x10", false, false, 0, "> Invalid character: 120\n"},
    {Slot::S32, "-1f", true, true, -31, ""},
    {Slot::U32, "1g", true, false, 0, "> Invalid character: 103\n"},
    // Signs against unsigned slots.
    {Slot::S32, "-5", false, true, -5, ""},
    {Slot::U32, "-5", false, false, 0, "> Cannot have negative unsigned number\n"},
    {Slot::U64, "-5", false, false, 0, "> Cannot have negative unsigned number\n"},
    // Clamps.
    {Slot::U8, "300", false, true, 255, ""},
    {Slot::U16, "70000", false, true, 65535, ""},
    {Slot::U32, "4294967296", false, true, 4294967295.0, ""},
    {Slot::S8, "-200", false, true, -128, ""},
    {Slot::S8, "200", false, true, 127, ""},
    {Slot::S16, "-40000", false, true, -32768, ""},
    {Slot::S32, "3000000000", false, true, 2147483647, ""},
    {Slot::S32, "-3000000000", false, true, -2147483648.0, ""},
    {Slot::U64, "18446744073709551615", false, true, 18446744073709551615.0, ""},
    // Floats.
    {Slot::Double, "1.5e3", false, true, 1500, ""},
    {Slot::Double, "2.5E-1", false, true, 0.25, ""},
    {Slot::Double, "-0.5", false, true, -0.5, ""},
    {Slot::Double, "1e5.5", false, true, 150000, ""},
    {Slot::Double, "1.2.3", false, true, 1.2, ""},
    {Slot::Double, "3e+2", false, true, 300, ""},
    {Slot::Double, "7", false, true, 7, ""},
    {Slot::Double, ".5", false, true, 0.5, ""},
    {Slot::Double, "0x10", false, false, 0, "> Only decimal floats are supported\n"},
    {Slot::Double, "1F", false, false, 0, "> Invalid character: 102\n"},
    {Slot::Double, "1e5e2", false, false, 0, "> Invalid character: 101\n"},
    {Slot::Double, "1.5x", false, false, 0,
     "> Start: '1.5x', Rest: '', Int: 1, Exp: 0, Frac: 5, Frac Len: 1\n"},
    {Slot::Float, "1e400", false, true, FLT_MAX, ""},
    {Slot::Float, "-1e400", false, true, -FLT_MAX, ""},
    {Slot::Float, "0.25", false, true, 0.25, ""},
    {Slot::Float, "abc", false, false, 0, "> Invalid character: 97\n"},
    // Values the type cannot hold are refused; digits past what the
    // accumulator holds are read, not wrapped.
    {Slot::U64, "18446744073709551616", false, false, 0, "> Number too large for 64 bits: "},
    {Slot::U64, "0x10000000000000000", false, false, 0, "> Number too large for 64 bits: "},
    {Slot::U32, "99999999999999999999999", false, false, 0, "> Number too large for 64 bits: "},
    {Slot::S64, "9223372036854775807", false, true, 9223372036854775807.0, ""},
    {Slot::S64, "-9223372036854775808", false, true, -9223372036854775808.0, ""},
    {Slot::S64, "9223372036854775808", false, false, 0, "> Number out of the signed 64-bit range"},
    {Slot::S32, "-9223372036854775809", false, false, 0, "> Number out of the signed 64-bit range"},
    {Slot::S64, "0xFFFFFFFFFFFFFFFF", false, true, -1, ""}, // a bit pattern
    {Slot::Double, "0e400", false, true, 0, ""},
    {Slot::Float, "0e400", false, true, 0, ""},
    {Slot::Double, "-0.0e999999999999999999999", false, true, 0, ""},
    {Slot::Double, "100000000000000000000000", false, true, 1e23, ""},
    {Slot::Double, "123456789012345678901234567890", false, true, 1.2345678901234568e29, ""},
    {Slot::Double, "0.12345678901234567890123", false, true, 0.12345678901234568, ""},
    {Slot::Double, "1e400", false, false, 0, "> Number out of the double range"},
    {Slot::Double, "-1e400", false, false, 0, "> Number out of the double range"},
    {Slot::Double, "1e-400", false, true, 0, ""},
    {Slot::Double, "1e99999999999999999999999", false, false, 0, "> Number out of the double range"},
    {Slot::Float, "1e39", false, true, FLT_MAX, ""},
};

} // namespace

TEST(NumberParser, EverySlotAgainstTheTable) {
    for (const Case& c : kCases) {
        // The log keeps growing over the whole run; its size before the call marks where this
        // row's text begins.
        const size_t start = DebugLogSize();
        bool ok = false;
        const double got = Call(c.slot, c.text, c.hex, &ok);
        const std::string where = std::string(SlotName(c.slot)) + " '" + c.text + "'" +
                                  (c.hex ? " hex" : "");
        EXPECT_EQ(ok, c.ok) << where;
        if (c.ok) {
            // Equal within four units in the last place, which leaves room for the rounding of
            // long decimals and powers of ten.
            EXPECT_DOUBLE_EQ(got, c.value) << where;
        } else if (KeepsOutputOnFailure(c.slot)) {
            // For U64 "-5" the 77 set by Call must still be there.
            EXPECT_EQ(got, kSentinel) << where << ": the output must be left alone";
        } else {
            // For U32 "-5" the 77 must have been replaced by 0, so a caller that ignores the
            // result still reads a defined value.
            EXPECT_EQ(got, 0) << where << ": a failure writes 0";
        }
        const std::string log = DebugLogSince(start);
        if (*c.log == '\0') {
            // Silence is checked as strictly as messages are: clamping 300 to 255 logs nothing,
            // and neither does the failure of an empty or blank text.
            EXPECT_EQ(log, "") << where;
        } else {
            // Searched for, not compared whole, since one failure can write several lines:
            // "42apples" gives both the invalid character and the parser's state.
            EXPECT_NE(log.find(c.log), std::string::npos) << where << "\nlog: " << log;
        }
    }
}

TEST(NumberParser, FloatModeRefusesTheHexadecimalFlag) {
    const size_t start = DebugLogSize();
    double value = 3;
    // "10" is valid in either base, so the refusal can come only from the two flags used together.
    EXPECT_FALSE(ParseNumber("10", &value, kParseFloat | kParseHex));
    EXPECT_EQ(value, 3);
    EXPECT_NE(DebugLogSince(start).find("> Only decimal floats are supported\n"), std::string::npos);
}

TEST(NumberParser, LongFractionsKeepTheirValue) {
    // 300 fraction digits: more than any counter of 8 bits.
    const std::string text = "0." + std::string(299, '0') + "5";
    double value = 0;
    EXPECT_TRUE(ParseDouble(text.c_str(), &value));
    // The 5 stands at the 300th decimal place, which makes 5e-300. A counter of 8 bits would wrap
    // 300 to 300 - 256 = 44 and give a far larger number.
    EXPECT_DOUBLE_EQ(value, 5e-300);
    int64_t negative = 0;
    EXPECT_TRUE(ParseS64("-9223372036854775808", &negative, false));
    // The magnitude 2^63 is one more than the largest int64_t, so the digits cannot be held as a
    // positive signed number and negated afterwards.
    EXPECT_EQ(negative, INT64_MIN);
}

TEST(NumberParser, NullArgumentsFailSilently) {
    const size_t start = DebugLogSize();
    uint64_t value = 5;
    EXPECT_FALSE(ParseNumber(nullptr, &value, 0));
    EXPECT_FALSE(ParseNumber("1", nullptr, 0));
    bool flag = true;
    EXPECT_FALSE(ParseBool(nullptr, &flag));
    // Unlike bad text, a null pointer leaves no debug line, whether it is the text or the output
    // that is missing.
    EXPECT_EQ(DebugLogSince(start), "");
}

TEST(NumberParser, Pow10HalvesTheExponent) {
    EXPECT_EQ(Pow10(0), 1.0);
    EXPECT_EQ(Pow10(1), 10.0);
    EXPECT_EQ(Pow10(3), 1000.0);
    // Powers of ten up to 10^22 are exact in a double, so plain equality is right here. 0.1 and
    // 0.001 have no exact double and are compared with a tolerance.
    EXPECT_EQ(Pow10(22), 1e22);
    EXPECT_DOUBLE_EQ(Pow10(-1), 0.1);
    EXPECT_DOUBLE_EQ(Pow10(-3), 0.001);
    // 10^400 is past the double range and becomes infinity, while 10^-400 is below it and becomes
    // 0. The table shows the same split: "1e400" is refused by ParseDouble, but "1e-400" succeeds
    // with 0.
    EXPECT_TRUE(std::isinf(Pow10(400)));
    EXPECT_EQ(Pow10(-400), 0.0);
}

TEST(BoolParser, LooksAtOneCharacterAfterBlanks) {
    // Only the first character after the blanks decides, so "10" and "1abc" are true, while "true"
    // fails at its 't'.
    struct Case {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {
        {"1", true, true},   {"0", true, false},  {"  \t1", true, true}, {"10", true, true},
        {"1abc", true, true}, {"true", false, false}, {"", false, false}, {"\v1", false, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value: a success has to change it, and a failure
        // that wrote anything would be noticed.
        bool value = !c.value;
        EXPECT_EQ(ParseBool(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, !c.value) << c.text << ": written only on success";
        }
    }
}

TEST(StringParser, QuotedAndUnquotedTexts) {
    // size counts the terminating zero, so "exactly7" with size 8 keeps seven characters. Inside
    // quotes a doubled quote stands for one: "a""" becomes a" and needs size 3. copied is checked
    // for failures as well: abc"def returns false but leaves "abc" behind.
    struct Case {
        const char* text;
        uint32_t size;
        bool ok;
        const char* copied;
    } cases[] = {
        {"plain text", 32, true, "plain text"},
        {"\"a\"\"b\"", 32, true, "a\"b"},
        {"\"quoted\" rest ignored", 32, true, "quoted"},
        {"\"no closing quote", 32, true, "no closing quote"},
        {"abc\"def", 32, false, "abc"},
        {"", 32, true, ""},
        {"\"\"", 32, true, ""},
        {"exactly7", 8, true, "exactly"}, // cut to size - 1
        {"abcdefghij", 1, true, ""},
        {"\"a\"\"\"", 3, true, "a\""},
    };
    for (const auto& c : cases) {
        char buffer[64];
        // The fill shows any write past c.size. The buffer must stay larger than the largest size
        // in the table, as buffer[c.size] is read below.
        memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(ParseString(c.text, buffer, c.size), c.ok) << c.text;
        EXPECT_STREQ(buffer, c.copied) << c.text;
        EXPECT_EQ(buffer[c.size], 'Z') << c.text << ": wrote past the buffer";
    }
    char untouched = 'Z';
    // With size 0 there is no room even for the terminating zero, so the call must fail and leave
    // the byte alone.
    EXPECT_FALSE(ParseString("x", &untouched, 0));
    EXPECT_EQ(untouched, 'Z') << "size 0 writes nothing";
}
