// Stand-ins for what Dear ImGui's 16-bit text fields cannot hold (see
// text_field.h): each character beyond U+FFFF and each byte that is not
// UTF-8 is held in a field as one of Unicode's 32 noncharacters U+FDD0 to
// U+FDEF (kept for a program's internal use, never typed, and passed by Dear
// ImGui's fields), and turned back wherever the real text is read. A field
// shows a stand-in as the font's fallback glyph, as it would show the
// character.
//
// The stand-ins are assigned as characters come and reused least recently
// used first, never one the field's text still holds; with all 32 in one
// field at once a further character is U+FFFD, as without stand-ins.
// Presenting thread only (where Dear ImGui runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint32_t kFieldStandInFirst = 0xFDD0;
inline constexpr uint32_t kFieldStandInCount = 32;
inline constexpr uint32_t kFieldNoStandIn = 0xFFFD;

// Whether a typed code point needs a stand-in in the field (beyond U+FFFF,
// or a noncharacter of the stand-ins' own range).
inline bool FieldNeedsStandIn(uint32_t code_point) {
    return code_point > 0xFFFF || (code_point >= kFieldStandInFirst &&
                                   code_point < kFieldStandInFirst + kFieldStandInCount);
}

// The character the field holds for code_point: its stand-in when it needs
// one, else the code point itself. live: the field's text now.
uint32_t FieldCharOf(uint32_t code_point, std::string_view live);

// Text (any bytes) as the field holds it. live: what stays in the field
// beside it (empty when the text replaces the field's).
std::string FieldTextOf(std::string_view text, std::string_view live);

// The real text of a field's text: each stand-in back to its character or
// byte, everything else as it is.
std::string TextOfField(std::string_view field);

// The longest start of text of at most max_bytes bytes that ends on a whole
// UTF-8 character (a byte that is not UTF-8 counts as one).
size_t Utf8WholeLength(std::string_view text, size_t max_bytes);

// Forgets every stand-in (for tests: each starts with none in use).
void FieldTextReset();
