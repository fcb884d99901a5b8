// Number parser.
#include "parser/number_parser.h"

#include "debug_log/debug_log.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* SkipBlanks(const char* text) {
    while (IsBlank(*text)) ++text;
    return text;
}

enum Section { kInteger = 0, kFraction = 1, kExponent = 2 };

} // namespace

double Pow10(int64_t n) {
    if (n == 0) return 1.0;
    const double half = Pow10(n / 2);
    if (n % 2 == 0) return half * half;
    if (n > 0) return (half * 10.0) * half;
    return half * half * 0.1;
}

bool ParseNumber(const char* text, void* result, uint32_t flags) {
    if (text == nullptr || result == nullptr) return false;
    const char* start = SkipBlanks(text);
    // The end of the text, a control character or any byte of 0x80 and up.
    if (static_cast<signed char>(*start) < 0x20) return false;

    const bool is_float = (flags & kParseFloat) != 0;
    const bool is_unsigned = (flags & kParseUnsigned) != 0;
    uint64_t base = (flags & kParseHex) ? 16 : 10;
    bool negative = false;

    const char* p = start;
    if (*p == '0') {
        if (p[1] == 'x' || p[1] == 'X') {
            p += 2;
            base = 16;
        } else {
            p += 1;
        }
        if (*p == '+') ++p;
    } else if (*p == '-') {
        ++p;
        negative = true;
        if (is_unsigned) {
            DEBUG(" Cannot have negative unsigned number");
            return false;
        }
    } else if (*p == '+') {
        ++p;
    }
    if (is_float && base == 16) {
        DEBUG(" Only decimal floats are supported");
        return false;
    }

    // Integers that do not fit 64 bits are refused, never wrapped. A float
    // keeps the first 19 or so significant digits of its integer and fraction
    // parts (more than a double holds) and counts the integer digits it
    // drops, so a long number still reads as its value.
    uint64_t accumulator[3] = {0, 0, 0};
    int64_t fraction_digits = 0;
    int64_t dropped_integer_digits = 0;
    bool too_large = false;
    bool exponent_negative = false;
    Section section = kInteger;
    // Far past any double's range: a longer exponent changes nothing.
    constexpr uint64_t kExponentCap = 1000000;

    for (;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0') break;
        if (c < '0') {
            if (is_float && c == '.' && section != kFraction) {
                section = kFraction;
                fraction_digits = 0;
                continue;
            }
            break; // a blank, a comma, a second '.': the number ends here
        }
        const unsigned lowered = c | 0x20u;
        uint64_t digit = 0;
        bool valid = lowered <= 'f';
        if (valid && is_float && lowered == 'e' && section != kExponent) {
            section = kExponent;
            if (p[1] == '-') {
                exponent_negative = true;
                ++p;
            } else if (p[1] == '+') {
                ++p;
            }
            continue;
        }
        if (valid) {
            if (lowered >= '0' && lowered <= '9') {
                digit = lowered - '0';
            } else if (base == 16 && lowered >= 'a' && lowered <= 'f') {
                digit = lowered - 'a' + 10;
            } else {
                valid = false;
            }
        }
        if (!valid) {
            DEBUG(" Invalid character: %u", lowered);
            DEBUG(" Start: '%s', Rest: '%s', Int: %llu, Exp: %llu, Frac: %llu, Frac Len: %u", start,
                  p + 1, static_cast<unsigned long long>(accumulator[kInteger]),
                  static_cast<unsigned long long>(accumulator[kExponent]),
                  static_cast<unsigned long long>(accumulator[kFraction]),
                  static_cast<unsigned>(fraction_digits));
            return false;
        }
        uint64_t& value = accumulator[section];
        const bool fits = value <= (UINT64_MAX - digit) / base;
        if (section == kExponent) {
            value = fits && value * base + digit < kExponentCap ? value * base + digit
                                                                : kExponentCap;
        } else if (fits) {
            value = value * base + digit;
            if (section == kFraction) ++fraction_digits;
        } else if (!is_float) {
            too_large = true;
        } else if (section == kInteger) {
            ++dropped_integer_digits; // a digit below the precision kept
        }
        // A fraction digit that does not fit is below the precision kept.
    }

    if (too_large) {
        DEBUG(" Number too large for 64 bits: '%s'", start);
        return false;
    }
    if (is_unsigned) {
        const uint64_t value = accumulator[kInteger];
        memcpy(result, &value, sizeof value);
    } else if (is_float) {
        const double mantissa = static_cast<double>(accumulator[kInteger]) +
                                static_cast<double>(accumulator[kFraction]) / Pow10(fraction_digits);
        int64_t exponent = static_cast<int64_t>(accumulator[kExponent]);
        if (exponent_negative) exponent = -exponent;
        exponent += dropped_integer_digits;
        // Zero stays zero whatever the exponent (not infinity times zero).
        double value = mantissa == 0 ? 0.0 : Pow10(exponent) * mantissa;
        if (negative) value = -value;
        memcpy(result, &value, sizeof value);
    } else {
        uint64_t value = accumulator[kInteger];
        // Decimal text names a value, which must lie in the signed range;
        // hexadecimal text is a bit pattern and keeps all 64 bits.
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        if (base == 10 && value > limit) {
            DEBUG(" Number out of the signed 64-bit range: '%s'", start);
            return false;
        }
        if (negative) value = 0 - value; // two's complement
        memcpy(result, &value, sizeof value);
    }
    return true;
}

namespace {

uint32_t IntegerFlags(bool is_unsigned, bool hex) {
    return (is_unsigned ? kParseUnsigned : 0) | (hex ? kParseHex : 0);
}

template <typename T>
bool ParseUnsignedClamped(const char* text, T* value, bool hex, uint64_t max) {
    uint64_t parsed = 0;
    const bool ok = ParseNumber(text, &parsed, IntegerFlags(true, hex));
    // Always written, so a caller that ignores the result reads 0, not stale data.
    *value = ok ? static_cast<T>(parsed > max ? max : parsed) : 0;
    return ok;
}

template <typename T>
bool ParseSignedClamped(const char* text, T* value, bool hex, int64_t min, int64_t max) {
    int64_t parsed = 0;
    const bool ok = ParseNumber(text, &parsed, IntegerFlags(false, hex));
    *value = ok ? static_cast<T>(parsed < min ? min : parsed > max ? max : parsed) : 0;
    return ok;
}

} // namespace

bool ParseU64(const char* text, uint64_t* value, bool hex) {
    uint64_t parsed = 0;
    if (!ParseNumber(text, &parsed, IntegerFlags(true, hex))) return false;
    *value = parsed;
    return true;
}

bool ParseU32(const char* text, uint32_t* value, bool hex) {
    return ParseUnsignedClamped(text, value, hex, UINT32_MAX);
}

bool ParseU16(const char* text, uint16_t* value, bool hex) {
    return ParseUnsignedClamped(text, value, hex, UINT16_MAX);
}

bool ParseU8(const char* text, uint8_t* value, bool hex) {
    return ParseUnsignedClamped(text, value, hex, UINT8_MAX);
}

bool ParseS64(const char* text, int64_t* value, bool hex) {
    int64_t parsed = 0;
    if (!ParseNumber(text, &parsed, IntegerFlags(false, hex))) return false;
    *value = parsed;
    return true;
}

bool ParseS32(const char* text, int32_t* value, bool hex) {
    return ParseSignedClamped(text, value, hex, INT32_MIN, INT32_MAX);
}

bool ParseS16(const char* text, int16_t* value, bool hex) {
    return ParseSignedClamped(text, value, hex, INT16_MIN, INT16_MAX);
}

bool ParseS8(const char* text, int8_t* value, bool hex) {
    return ParseSignedClamped(text, value, hex, INT8_MIN, INT8_MAX);
}

bool ParseDouble(const char* text, double* value) {
    double parsed = 0;
    if (!ParseNumber(text, &parsed, kParseFloat)) return false;
    if (std::isinf(parsed)) {
        DEBUG(" Number out of the double range: '%s'", text);
        return false;
    }
    *value = parsed;
    return true;
}

bool ParseFloat(const char* text, float* value) {
    double parsed = 0;
    const bool ok = ParseNumber(text, &parsed, kParseFloat);
    if (!ok) {
        *value = 0;
        return false;
    }
    if (parsed > FLT_MAX) {
        *value = FLT_MAX;
    } else if (parsed >= -FLT_MAX) {
        *value = static_cast<float>(parsed);
    } else {
        *value = -FLT_MAX; // below the range, or not a number
    }
    return true;
}

bool ParseBool(const char* text, bool* value) {
    if (text == nullptr || value == nullptr) return false;
    const char c = *SkipBlanks(text);
    if (c != '0' && c != '1') return false;
    *value = c == '1';
    return true;
}

bool ParseString(const char* text, char* buffer, uint32_t size) {
    // No room for even the terminator: nothing can be written.
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    if (text == nullptr) return false;
    const bool quoted = *text == '"';
    const char* p = quoted ? text + 1 : text;
    uint32_t length = 0;
    // At most size - 1 characters, so the copy always ends terminated.
    while (length + 1 < size) {
        buffer[length] = '\0';
        const char c = *p;
        if (c == '\0') return true;
        if (c == '"') {
            if (!quoted) return false;
            if (p[1] != '"') return true; // the closing quote; the rest is ignored
            p += 2;                       // "" stands for one double quote
            buffer[length++] = '"';
            continue;
        }
        buffer[length++] = c;
        ++p;
    }
    buffer[length] = '\0';
    return true;
}

const ParseTable kParseTable = {
    ParseU64, ParseU32, ParseU16, ParseU8, ParseS64,  ParseS32,
    ParseS16, ParseS8,  ParseDouble, ParseFloat, ParseBool, ParseString,
};
