// The external console's line protocol (pipe_protocol.h).
//
// [SECTION] UTF-8
// [SECTION] Requests
// [SECTION] Line reader
// [SECTION] Answers
#include "pipe_server/pipe_protocol.h"

#include <cstring>

//-----------------------------------------------------------------------------
// [SECTION] UTF-8
//-----------------------------------------------------------------------------

namespace {

// The length of the well-formed sequence at p (at most remaining bytes), or
// 0 when none begins there.
size_t Utf8SequenceLength(const unsigned char* p, size_t remaining) {
    // Reads p[0] unchecked, so remaining must be at least 1; both callers test at < length first.
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so as lead
    // bytes they fall through to the 0 below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong form
        if (lead == 0xED) high = 0x9F; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // no overlong form
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed. This has to come before p[1]
    // is read.
    if (remaining < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return length;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

bool PipeIsUtf8(const char* bytes, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t at = 0;
    // Empty input never enters the loop and counts as well formed.
    while (at < length) {
        const size_t step = Utf8SequenceLength(p + at, length - at);
        if (step == 0) return false;
        at += step;
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Requests
//-----------------------------------------------------------------------------

namespace {

struct VerbName {
    const char* name;
    PipeVerb verb;
};
// PipeVerb::None has no entry, so a verb still None after the lookup means that no name matched.
constexpr VerbName kVerbs[] = {
    {"run", PipeVerb::Run},       {"tail", PipeVerb::Tail},         {"search", PipeVerb::Search},
    {"follow", PipeVerb::Follow}, {"unfollow", PipeVerb::Unfollow}, {"version", PipeVerb::Version},
};

constexpr size_t kIdMaxDigits = 18; // below 10^18: fits 64 bits with room

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

PipeRequest ParsePipeRequest(const char* line, size_t length, bool too_long) {
    PipeRequest request;
    size_t at = 0;
    uint64_t id = 0;
    // The loop may take a 19th digit, which leaves at at 19 and fails the test below, so a longer
    // number is refused, not cut short. Nineteen digits still fit in 64 bits, so id cannot wrap.
    while (at < length && at <= kIdMaxDigits && IsDigit(line[at])) {
        id = id * 10 + static_cast<uint64_t>(line[at] - '0');
        ++at;
    }
    // The id is settled before any check that can refuse the line, so that the refusal can carry
    // it. "12" and "12 run" have an id; "12x run" has none.
    if (at > 0 && at <= kIdMaxDigits && (at == length || line[at] == ' ')) {
        request.has_id = true;
        request.id = id;
    }
    // Comes before the UTF-8 check because the cut may fall inside a multi-byte character, which
    // would then be reported as the wrong reason.
    if (too_long) {
        request.error = pipe_reason::kLineTooLong;
        return request;
    }
    if (!PipeIsUtf8(line, length)) {
        request.error = pipe_reason::kNotUtf8;
        return request;
    }
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // Tab is the one control character let through. A zero byte is refused too, so an argument
        // never holds one.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            request.error = pipe_reason::kControlCharacter;
            return request;
        }
    }
    if (!request.has_id) {
        request.error = pipe_reason::kBadId;
        return request;
    }

    // "<id> <verb>[ <argument>]": one space after each.
    const size_t verb_begin = at < length ? at + 1 : at;
    // A line with only an id leaves the verb empty, and so does a second space after the id ("7
    // run"); both end as an unknown verb.
    size_t verb_end = verb_begin;
    while (verb_end < length && line[verb_end] != ' ') ++verb_end;
    const size_t verb_length = verb_end - verb_begin;
    for (const VerbName& entry : kVerbs) {
        // The lengths are compared first, so memcmp stays inside both strings and "ru" does not
        // pass for "run". Case matters.
        if (strlen(entry.name) == verb_length &&
            memcmp(entry.name, line + verb_begin, verb_length) == 0) {
            request.verb = entry.verb;
        }
    }
    if (request.verb == PipeVerb::None) {
        request.error = pipe_reason::kUnknownVerb;
        return request;
    }
    // A space after the verb is enough to count as an argument, even with nothing behind it: "7
    // version " is refused as unexpected, while "7 run " is refused as missing.
    const bool has_argument = verb_end < length;
    if (has_argument) request.argument.assign(line + verb_end + 1, length - verb_end - 1);

    switch (request.verb) {
    case PipeVerb::Run:
        if (request.argument.empty()) {
            request.error = pipe_reason::kMissingArgument;
        } else if (request.argument.size() > kPipeCommandMaxBytes) {
            request.error = pipe_reason::kTooLong;
        }
        break;
    case PipeVerb::Search:
        if (request.argument.empty()) request.error = pipe_reason::kMissingArgument;
        break;
    case PipeVerb::Tail: {
        if (request.argument.empty()) {
            request.error = pipe_reason::kMissingArgument;
            break;
        }
        uint64_t count = 0;
        for (const char c : request.argument) {
            // Testing count before it is multiplied keeps it small: it is at most 1000000 here, so
            // at most 10000009 after the step, however many digits follow.
            if (!IsDigit(c) || count > kPipeTailMaxLines) {
                // One above the limit stands for any bad text, so "5x" and "1000001" meet the same
                // refusal below. "0" is accepted.
                count = uint64_t{kPipeTailMaxLines} + 1;
                break;
            }
            count = count * 10 + static_cast<uint64_t>(c - '0');
        }
        if (count > kPipeTailMaxLines) {
            request.error = pipe_reason::kBadCount;
        } else {
            request.count = static_cast<uint32_t>(count);
        }
        break;
    }
    case PipeVerb::Follow:
    case PipeVerb::Unfollow:
    case PipeVerb::Version:
        if (has_argument) request.error = pipe_reason::kUnexpectedArgument;
        break;
    case PipeVerb::None:
        break;
    }
    return request;
}

//-----------------------------------------------------------------------------
// [SECTION] Line reader
//-----------------------------------------------------------------------------

void PipeLineReader::Feed(const char* bytes, size_t length) {
    const char* end = bytes + length;
    while (bytes < end) {
        const char* feed = static_cast<const char*>(memchr(bytes, '\n', static_cast<size_t>(end - bytes)));
        const char* piece_end = feed ? feed : end;
        const size_t piece = static_cast<size_t>(piece_end - bytes);
        // One byte past the limit is kept so that a carriage return there
        // (the line ending of a line of exactly the limit) is told apart
        // from a longer line.
        const size_t room = kPipeLineMaxBytes + 1 - partial_.size();
        // partial_ never grows past the limit plus one, so room cannot wrap below zero. With 4090
        // bytes held room is 7: a piece of 10 adds 7 and marks the line cut. Later pieces find
        // room 0 and are dropped up to the line feed.
        if (piece > room) {
            partial_.append(bytes, room);
            partial_cut_ = true;
        } else {
            partial_.append(bytes, piece);
        }
        if (feed == nullptr) break;
        // In a cut line the last byte kept is not the line's real end, so a carriage return there
        // is no line ending. The test is on partial_, so it also works when the carriage return
        // and line feed come in separate calls.
        if (!partial_.empty() && partial_.back() == '\r' && !partial_cut_) partial_.pop_back();
        // 4096 bytes and a carriage return are down to 4096 by now and pass; 4097 other bytes are
        // too long although nothing was cut.
        bool too_long = partial_cut_ || partial_.size() > kPipeLineMaxBytes;
        if (too_long) partial_.resize(kPipeLineMaxBytes);
        held_bytes_ += partial_.size();
        lines_.push_back({std::move(partial_), too_long});
        // A moved-from string has unspecified content, so it is emptied before the next line is
        // gathered.
        partial_.clear();
        partial_cut_ = false;
        bytes = feed + 1;
    }
}

bool PipeLineReader::Next(std::string* line, bool* too_long) {
    if (lines_.empty()) return false;
    Line& front = lines_.front();
    held_bytes_ -= front.text.size();
    *line = std::move(front.text);
    *too_long = front.too_long;
    lines_.pop_front();
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Answers
//-----------------------------------------------------------------------------

std::string PipePrefix(const PipeRequest& request) {
    // Goes by has_id, not by the number, since 0 is a valid id.
    return request.has_id ? std::to_string(request.id) : std::string("-");
}

void AppendPipeOk(std::string* out, const PipeRequest& request, const char* text) {
    *out += PipePrefix(request);
    *out += " ok";
    // Null and empty text both give "<id> ok" with no trailing space. Text goes out as it stands,
    // so a line feed in it would split the answer.
    if (text != nullptr && text[0] != '\0') {
        *out += ' ';
        *out += text;
    }
    *out += '\n';
}

void AppendPipeError(std::string* out, const PipeRequest& request, const char* reason) {
    *out += PipePrefix(request);
    *out += " error ";
    *out += reason;
    *out += '\n';
}

namespace {

// Walks text as AppendPipeOutLine sends it; sink(bytes, count) gets every
// piece, in order.
template <typename Sink>
void WalkOutLine(const char* prefix, const char* text, size_t length, Sink&& sink) {
    const size_t prefix_length = strlen(prefix);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    // The body runs at least once, so empty text still gives one line. Text ending in a line feed
    // gives an empty last line: "a\n" goes out as two.
    do {
        sink(prefix, prefix_length);
        sink(" out ", 5);
        size_t run = at; // a run of bytes sent as they are
        while (at < length && p[at] != '\n') {
            if (p[at] == '\r') {
                sink(text + run, at - run);
                run = ++at;
                continue;
            }
            const size_t step = Utf8SequenceLength(p + at, length - at);
            if (step == 0) {
                sink(text + run, at - run);
                sink(kReplacement, 3);
                // Skips only the bad byte and tries again at the next, so a broken sequence gives
                // one U+FFFD for each byte that begins nothing valid: E2 82 before "A" gives two,
                // then "A".
                run = ++at;
                continue;
            }
            at += step;
        }
        sink(text + run, at - run);
        sink("\n", 1);
        if (at < length) ++at; // past the line feed: another line follows
        else break;
    } while (true);
}

} // namespace

// text must not point into *out, since appending may move its storage during the walk.
size_t AppendPipeOutLine(std::string* out, const char* prefix, const char* text, size_t length) {
    const size_t before = out->size();
    WalkOutLine(prefix, text, length, [out](const char* bytes, size_t count) { out->append(bytes, count); });
    return out->size() - before;
}

// Shares the walk with AppendPipeOutLine, so the two counts agree. Prefix "7" with "a\nb" gives
// two lines of 8 bytes, 16 in all.
size_t PipeOutLineBytes(const char* prefix, const char* text, size_t length) {
    size_t total = 0;
    WalkOutLine(prefix, text, length, [&total](const char*, size_t count) { total += count; });
    return total;
}
