// The console field's stand-ins for what a 16-bit field cannot hold.
#include "simple_draw/field_text.h"

#include <cassert>

namespace {

// A byte that is not part of a UTF-8 character is kept as kRawByte + byte.
constexpr uint32_t kRawByte = 0x110000;

struct StandIn {
    uint32_t real = 0; // 0: free
    uint64_t used = 0; // when it was last handed out (least recently used goes first)
};
StandIn g_stand_ins[kFieldStandInCount];
uint64_t g_clock = 0;

struct Decoded {
    uint32_t value; // the code point, or kRawByte + the byte
    size_t length;  // bytes taken
    bool character; // a whole UTF-8 character
};

// Strict UTF-8: overlong forms, surrogate halves and values past U+10FFFF
// are bytes, one at a time.
Decoded Decode(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const Decoded raw = {kRawByte + lead, 1, false};
    if (lead < 0x80) return {lead, 1, true};
    size_t length;
    uint32_t value;
    uint32_t least;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return raw;
    }
    if (text.size() - at < length) return raw;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return raw;
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return raw;
    return {value, length, true};
}

void Append(std::string* out, uint32_t value) {
    if (value >= kRawByte) {
        out->push_back(static_cast<char>(value - kRawByte));
    } else if (value < 0x80) {
        out->push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (value >> 6)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (value >> 12)));
        out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (value >> 18)));
        out->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

// Whether text holds stand-in index (U+FDD0 + index is EF B7 90+index).
bool Holds(std::string_view text, uint32_t index) {
    const char bytes[3] = {'\xEF', '\xB7', static_cast<char>(0x90 + index)};
    return text.find(std::string_view(bytes, 3)) != std::string_view::npos;
}

// The stand-in character for value (a code point or a raw byte); kFieldNoStandIn
// when every stand-in is in use. Neither live nor made (the text built so far
// by the caller) loses a stand-in it holds.
uint32_t StandInFor(uint32_t value, std::string_view live, std::string_view made) {
    ++g_clock;
    uint32_t chosen = kFieldStandInCount;
    for (uint32_t i = 0; i < kFieldStandInCount; ++i) {
        if (g_stand_ins[i].real == value) {
            chosen = i;
            break;
        }
    }
    if (chosen == kFieldStandInCount) {
        for (uint32_t i = 0; i < kFieldStandInCount && chosen == kFieldStandInCount; ++i) {
            if (g_stand_ins[i].real == 0) chosen = i;
        }
    }
    if (chosen == kFieldStandInCount) {
        uint64_t oldest = UINT64_MAX;
        for (uint32_t i = 0; i < kFieldStandInCount; ++i) {
            if (g_stand_ins[i].used >= oldest || Holds(live, i) || Holds(made, i)) continue;
            oldest = g_stand_ins[i].used;
            chosen = i;
        }
        if (chosen == kFieldStandInCount) return kFieldNoStandIn;
    }
    g_stand_ins[chosen].real = value;
    g_stand_ins[chosen].used = g_clock;
    return kFieldStandInFirst + chosen;
}

} // namespace

uint32_t FieldCharOf(uint32_t code_point, std::string_view live) {
    if (code_point > 0x10FFFF) return kFieldNoStandIn;
    if (!FieldNeedsStandIn(code_point)) return code_point;
    return StandInFor(code_point, live, {});
}

std::string FieldTextOf(std::string_view text, std::string_view live) {
    std::string field;
    field.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Decoded one = Decode(text, at);
        if (one.character && !FieldNeedsStandIn(one.value)) {
            field.append(text.substr(at, one.length));
        } else {
            Append(&field, StandInFor(one.value, live, field));
        }
        at += one.length;
    }
    return field;
}

std::string TextOfField(std::string_view field) {
    std::string text;
    text.reserve(field.size() + field.size() / 3);
    for (size_t at = 0; at < field.size();) {
        const Decoded one = Decode(field, at);
        const uint32_t index = one.value - kFieldStandInFirst;
        if (one.character && index < kFieldStandInCount && g_stand_ins[index].real != 0) {
            Append(&text, g_stand_ins[index].real);
        } else {
            text.append(field.substr(at, one.length));
        }
        at += one.length;
    }
    return text;
}

size_t Utf8WholeLength(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text.size();
    size_t length = 0;
    while (length < text.size()) {
        const size_t next = length + Decode(text, length).length;
        if (next > max_bytes) break;
        length = next;
    }
    assert(length <= max_bytes && "Utf8WholeLength: cut past the limit");
    return length;
}

void FieldTextReset() {
    for (StandIn& stand_in : g_stand_ins) stand_in = StandIn();
    g_clock = 0;
}
