// The players' signature file.
//
// [SECTION] Game versions
// [SECTION] Lines
// [SECTION] Bytes as a signature
#include "game_hooks/signature_file.h"

#include <cstdio>
#include <cstring>

// The position of a name becomes SignatureFileLine::function, so this must stay in search order.
// ParseLine's message for an unknown function spells the names out again and has to change with
// this list.
const char* const kSignatureFileNames[kSignatureFileNameCount] = {
    "ExecuteCommand", "ConsolePrint", "is_game_paused", "OnStartingConsoleCommand",
    "GetFormByID",    "GetFormName",
};

namespace {

// A file longer than this is not a signature file a player wrote.
constexpr size_t kLineMax = 4096;

// The carriage return counts as a blank because lines are split at the line feed alone; the one
// left by a Windows line end is trimmed with the other blanks.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// ASCII letters only, independent of the locale.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One half of a token: its mask and value bits, false for another character.
bool Half(char c, uint8_t* mask, uint8_t* value) {
    c = Upper(c);
    // The value of a wildcard half is zero, so equal tokens give equal pattern elements and
    // SameLine can compare patterns directly.
    if (c == '?') {
        *mask = 0;
        *value = 0;
    } else if (c >= '0' && c <= '9') {
        *mask = 0xF;
        *value = static_cast<uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        *mask = 0xF;
        *value = static_cast<uint8_t>(c - 'A' + 10);
    } else {
        return false;
    }
    return true;
}

bool EqualNoCase(const char* a, size_t a_size, const char* b) {
    // The text in a has no ending zero, so its size is compared first; after that the loop stays
    // inside both strings.
    if (strlen(b) != a_size) return false;
    for (size_t i = 0; i < a_size; ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// A decimal or 0x-hexadecimal number below 2^31.
bool ParseOffset(const char* begin, const char* end, uint32_t* offset) {
    int base = 10;
    // A bare "0x" is too short for this test, stays decimal and fails at the 'x'.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    if (begin == end) return false;
    uint64_t value = 0;
    for (const char* c = begin; c < end; ++c) {
        uint8_t mask, digit;
        if (base == 10 && (*c < '0' || *c > '9')) return false;
        // Half also takes '?', which it reports with mask 0; in a number that is no digit.
        if (base == 16 && (!Half(*c, &mask, &digit) || mask == 0)) return false;
        value = value * base + (base == 10 ? static_cast<uint64_t>(*c - '0') : digit);
        // Tested after each digit, so value is below 2^31 before the next multiplication and the
        // 64-bit sum can't overflow however many digits follow.
        if (value >= (1u << 31)) return false;
    }
    *offset = static_cast<uint32_t>(value);
    return true;
}

std::string Token(const char* begin, const char* end) {
    std::string token(begin, end);
    // Keeps a problem's message short when the token is very long.
    if (token.size() > 40) token = token.substr(0, 40) + "...";
    return token;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Game versions
//-----------------------------------------------------------------------------

std::string FormatGameVersion(const GameVersion& version) {
    char text[32];
    if (version.part[3] != 0) {
        snprintf(text, sizeof text, "%u.%u.%u.%u", version.part[0], version.part[1], version.part[2],
                 version.part[3]);
    } else {
        snprintf(text, sizeof text, "%u.%u.%u", version.part[0], version.part[1], version.part[2]);
    }
    return text;
}

bool ParseGameVersion(const char* begin, const char* end, GameVersion* version, int* parts_out) {
    GameVersion parsed;
    int parts = 0;
    const char* c = begin;
    while (true) {
        // Each round needs a digit here, so an empty part ("1..2"), a dot at the end and an empty
        // text fail. The test for four parts also keeps the write to parsed.part in bounds.
        if (parts == 4 || c == end || *c < '0' || *c > '9') return false;
        uint32_t value = 0;
        for (; c < end && *c >= '0' && *c <= '9'; ++c) {
            value = value * 10 + static_cast<uint32_t>(*c - '0');
            // Checked per digit: the part has to fit 16 bits, and stopping here keeps the 32-bit
            // value from wrapping.
            if (value > 0xFFFF) return false;
        }
        parsed.part[parts++] = static_cast<uint16_t>(value);
        if (c == end) break;
        if (*c != '.') return false;
        ++c;
    }
    // The outputs are written only past this point, so a failed parse leaves the caller's values
    // as they were.
    if (parts < 3) return false;
    *version = parsed;
    if (parts_out != nullptr) *parts_out = parts;
    return true;
}

int CompareGameVersions(const GameVersion& a, const GameVersion& b) {
    for (int i = 0; i < 4; ++i) {
        // The first part that differs decides, compared as a number: 1.9.0 comes before 1.14.0.
        if (a.part[i] != b.part[i]) return a.part[i] < b.part[i] ? -1 : 1;
    }
    return 0;
}

bool SignatureFileLine::ForVersion(const GameVersion& game) const {
    if (!has_version) return true;
    for (int i = 0; i < 3; ++i) {
        if (version.part[i] != game.part[i]) return false;
    }
    return version_parts < 4 || version.part[3] == game.part[3];
}

//-----------------------------------------------------------------------------
// [SECTION] Lines
//-----------------------------------------------------------------------------

namespace {

// One line without its line feed; false with the reason when it is bad.
// A line that holds nothing but blanks and a comment gives true and no entry.
bool ParseLine(const char* begin, const char* end, SignatureFileLine* entry, bool* has_entry,
               std::string* why) {
    *has_entry = false;
    // The comment is cut off before anything else is looked at, so an '=' or a bad token behind
    // the '#' has no effect.
    if (const void* hash = memchr(begin, '#', static_cast<size_t>(end - begin)))
        end = static_cast<const char*>(hash);
    while (begin < end && IsBlank(*begin)) ++begin;
    while (end > begin && IsBlank(end[-1])) --end;
    if (begin == end) return true;
    if (static_cast<size_t>(end - begin) > kLineMax) {
        *why = "the line is longer than 4096 characters";
        return false;
    }
    const char* equals = static_cast<const char*>(memchr(begin, '=', static_cast<size_t>(end - begin)));
    if (equals == nullptr) {
        *why = "no '=' after the function's name";
        return false;
    }
    const char* name_end = equals;
    while (name_end > begin && IsBlank(name_end[-1])) --name_end;
    int function = -1;
    for (size_t i = 0; i < kSignatureFileNameCount; ++i) {
        if (EqualNoCase(begin, static_cast<size_t>(name_end - begin), kSignatureFileNames[i]))
            function = static_cast<int>(i);
    }
    if (function < 0) {
        *why = "unknown function '" + Token(begin, name_end) +
               "' (known: ExecuteCommand, ConsolePrint, is_game_paused, OnStartingConsoleCommand, "
               "GetFormByID, GetFormName)";
        return false;
    }
    entry->function = function;
    entry->pattern.clear();
    entry->text.clear();
    entry->offset = 0;
    entry->has_version = false;
    bool has_offset = false;
    const char* c = equals + 1;
    // Takes the rest token by token. The bytes come first, then the offset and the version in
    // either order, each at most once. A failure leaves entry partly filled, which is why
    // has_entry is set only at the very end.
    while (true) {
        while (c < end && IsBlank(*c)) ++c;
        if (c == end) break;
        const char* token = c;
        while (c < end && !IsBlank(*c)) ++c;
        const size_t length = static_cast<size_t>(c - token);
        if (token[0] == '+') {
            if (has_offset) {
                *why = "a second offset '" + Token(token, c) + "'";
                return false;
            }
            if (!ParseOffset(token + 1, c, &entry->offset)) {
                *why = "bad offset '" + Token(token, c) + "' (write +N, N a number of bytes)";
                return false;
            }
            has_offset = true;
            continue;
        }
        if (token[0] == '@') {
            if (entry->has_version) {
                *why = "a second game version '" + Token(token, c) + "'";
                return false;
            }
            if (!ParseGameVersion(token + 1, c, &entry->version, &entry->version_parts)) {
                *why = "bad game version '" + Token(token, c) + "' (write @1.14.70)";
                return false;
            }
            entry->has_version = true;
            continue;
        }
        uint8_t high_mask, high_value, low_mask, low_value;
        if (length != 2 || !Half(token[0], &high_mask, &high_value) ||
            !Half(token[1], &low_mask, &low_value)) {
            *why = "bad token '" + Token(token, c) +
                   "' (a byte is two hexadecimal digits or ??, bytes apart by blanks)";
            return false;
        }
        // Keeps the signature in one piece: "48 +4 8B" is refused rather than read as "48 8B" with
        // an offset.
        if (has_offset || entry->has_version) {
            *why = "byte '" + Token(token, c) + "' after the offset or version";
            return false;
        }
        entry->pattern.push_back(static_cast<uint16_t>(((high_mask << 4 | low_mask) << 8) |
                                                       (high_value << 4 | low_value)));
        if (!entry->text.empty()) entry->text += ' ';
        entry->text.append(token, c);
    }
    if (entry->pattern.empty()) {
        *why = "no signature after '='";
        return false;
    }
    // A pattern without a single fixed bit would match at any place, so at least one element needs
    // a mask that is not zero; "4?" is enough.
    bool any_fixed = false;
    for (uint16_t e : entry->pattern) any_fixed = any_fixed || (e >> 8) != 0;
    if (!any_fixed) {
        *why = "the signature is all wildcards";
        return false;
    }
    *has_entry = true;
    return true;
}

bool SameLine(const SignatureFileLine& a, const SignatureFileLine& b) {
    return a.function == b.function && a.pattern == b.pattern && a.offset == b.offset &&
           a.has_version == b.has_version &&
           (!a.has_version || (a.version == b.version && a.version_parts == b.version_parts));
}

} // namespace

void ParseSignatureFile(const char* text, size_t size, std::vector<SignatureFileLine>* lines,
                        std::vector<SignatureFileProblem>* problems) {
    lines->clear();
    problems->clear();
    const char* end = text + size;
    int number = 0;
    for (const char* line = text; line < end;) {
        // The last line may lack a line feed; it then runs to the end of the text.
        const char* feed = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* line_end = feed ? feed : end;
        ++number;
        SignatureFileLine entry;
        bool has_entry = false;
        std::string why;
        // Skips a UTF-8 byte order mark, which would otherwise become part of the first function's
        // name.
        if (number == 1 && line_end - line >= 3 && memcmp(line, "\xEF\xBB\xBF", 3) == 0) line += 3;
        if (memchr(line, '\0', static_cast<size_t>(line_end - line)) != nullptr) {
            problems->push_back({number, "the line holds a zero byte"});
        } else if (!ParseLine(line, line_end, &entry, &has_entry, &why)) {
            problems->push_back({number, why});
        } else if (has_entry) {
            entry.line = number;
            int earlier = 0;
            for (const SignatureFileLine& other : *lines) {
                // Only accepted lines are in the list, so a third copy is reported against the
                // first one, not against the second.
                if (SameLine(other, entry)) earlier = other.line;
            }
            if (earlier != 0) {
                problems->push_back({number, "the same as line " + std::to_string(earlier)});
            } else {
                lines->push_back(std::move(entry));
            }
        }
        line = feed ? feed + 1 : end;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Bytes as a signature
//-----------------------------------------------------------------------------

std::string BytesAsSignature(const uint8_t* at, const SignaturePattern& pattern) {
    // The caller must make sure that as many bytes as the pattern has elements can be read from
    // at.
    std::string text;
    text.reserve(pattern.size() * 3);
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (k != 0) text += ' ';
        // Only a full wildcard stays open. A half one such as "4?" has a mask of 0xF0, so both
        // digits of the byte found are written, for example "4C".
        if ((pattern[k] >> 8) == 0) {
            text += "??";
        } else {
            text += kDigits[at[k] >> 4];
            text += kDigits[at[k] & 0xF];
        }
    }
    return text;
}
