// Number parser: integers in decimal or hexadecimal and decimal floats with
// fraction and exponent, behind the twelve slots of the ParseTable. Pure: text
// in, value out; a malformed number writes its reason to the debug log.
#pragma once

#include "orvel_console.h"

#include <cstdint>

// ParseNumber flags.
inline constexpr uint32_t kParseFloat = 1u << 0;    // the result is a double
inline constexpr uint32_t kParseUnsigned = 1u << 1; // the result is an unsigned 64-bit integer
inline constexpr uint32_t kParseHex = 1u << 2;      // digits are read in base 16

// Reads text into *result (8 bytes: int64, uint64 or double by flags).
bool ParseNumber(const char* text, void* result, uint32_t flags);

// 10 to the power n, by halving n.
double Pow10(int64_t n);

bool ParseU64(const char* text, uint64_t* value, bool hex);
bool ParseU32(const char* text, uint32_t* value, bool hex);
bool ParseU16(const char* text, uint16_t* value, bool hex);
bool ParseU8(const char* text, uint8_t* value, bool hex);
bool ParseS64(const char* text, int64_t* value, bool hex);
bool ParseS32(const char* text, int32_t* value, bool hex);
bool ParseS16(const char* text, int16_t* value, bool hex);
bool ParseS8(const char* text, int8_t* value, bool hex);
bool ParseDouble(const char* text, double* value);
bool ParseFloat(const char* text, float* value);
bool ParseBool(const char* text, bool* value);
bool ParseString(const char* text, char* buffer, uint32_t size);

extern const ParseTable kParseTable;
