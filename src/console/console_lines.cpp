// The command history walk, the inline suggestion and the copied text.
//
// Index of this file:
// [SECTION] Reading lines
// [SECTION] Up and Down
// [SECTION] Inline suggestion
// [SECTION] Copied text
#include "console/console_lines.h"

#include "debug_log/debug_log.h"
#include "log_buffer/log_buffer.h"

#include <cstring>

//-----------------------------------------------------------------------------
// [SECTION] Reading lines
//-----------------------------------------------------------------------------

namespace {

struct LineCopy {
    std::string* out;
    bool found;
};

bool CopyOneLine(const LogTextSpan& span, void* context) {
    auto& copy = *static_cast<LineCopy*>(context);
    if (span.line_count == 0) return false;
    copy.out->assign(span.base + span.starts[0]);
    copy.found = true;
    return false;
}

struct PairCompare {
    std::string first;
    bool have_first;
    bool equal;
};

// Lines a and a + 1, handed in one or two runs.
bool CompareAdjacent(const LogTextSpan& span, void* context) {
    auto& compare = *static_cast<PairCompare*>(context);
    for (uint32_t i = 0; i < span.line_count; ++i) {
        const char* line = span.base + span.starts[i];
        if (!compare.have_first) {
            compare.first = line;
            compare.have_first = true;
        } else {
            compare.equal = compare.first == line;
            return false;
        }
    }
    return true;
}

bool AdjacentLinesEqual(LogBufferHandle history, uint32_t a) {
    PairCompare compare{{}, false, false};
    LogBufferVisitSpans(history, a, 2, CompareAdjacent, &compare);
    return compare.equal;
}

} // namespace

void CopyLineText(LogBufferHandle buffer, uint32_t index, std::string* out) {
    out->clear();
    LineCopy copy{out, false};
    LogBufferVisitSpans(buffer, index, 1, CopyOneLine, &copy);
}

//-----------------------------------------------------------------------------
// [SECTION] Up and Down
//-----------------------------------------------------------------------------

uint32_t HistoryUp(LogBufferHandle history, int64_t cursor) {
    const uint32_t count = LogBufferGetLineCount(history);
    if (count == 0) return 0;
    if (cursor == 0) return 0;
    uint32_t line = (cursor < 0 || cursor >= count) ? count - 1 : static_cast<uint32_t>(cursor - 1);
    while (line > 0 && AdjacentLinesEqual(history, line - 1)) --line;
    return line;
}

uint32_t HistoryDown(LogBufferHandle history, int64_t cursor) {
    const uint32_t count = LogBufferGetLineCount(history);
    if (cursor < 0 || cursor >= count) return count;
    uint32_t line = static_cast<uint32_t>(cursor);
    while (line + 1 < count && AdjacentLinesEqual(history, line)) ++line;
    return line + 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Inline suggestion
//-----------------------------------------------------------------------------

namespace {

// A backward search for the newest line at or before from that begins with
// prefix and is longer than it.
struct PrefixSearch {
    const char* prefix;
    size_t length;
    int64_t found; // line, or -1
    uint64_t examined;
};

bool BeginsWith(const char* line, const char* prefix, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (line[i] == '\0' || AsciiLower(line[i]) != AsciiLower(prefix[i])) return false;
    }
    return line[length] != '\0';
}

bool SearchSpanBackwards(const LogTextSpan& span, void* context) {
    auto& search = *static_cast<PrefixSearch*>(context);
    for (uint32_t i = span.line_count; i-- > 0;) {
        ++search.examined;
        if (BeginsWith(span.base + span.starts[i], search.prefix, search.length)) {
            // Runs come in line order: a later run's find is the newer one.
            const int64_t line = static_cast<int64_t>(span.first_line) + i;
            if (line > search.found) search.found = line;
            break;
        }
    }
    return true;
}

// Lines are read in blocks from the newest down, one lock per block.
constexpr uint32_t kSuggestBlockLines = 4096;

int64_t FindNewestBeginningWith(LogBufferHandle history, int64_t from, const char* prefix,
                                size_t length, uint64_t* examined) {
    PrefixSearch search{prefix, length, -1, 0};
    while (from >= 0 && search.found < 0) {
        const int64_t first = from + 1 > kSuggestBlockLines ? from + 1 - kSuggestBlockLines : 0;
        LogBufferVisitSpans(history, static_cast<uint32_t>(first),
                            static_cast<uint32_t>(from + 1 - first), SearchSpanBackwards, &search);
        from = first - 1;
    }
    *examined += search.examined;
    return search.found;
}

} // namespace

void HistorySuggester::Restart(LogBufferHandle history) {
    history_ = history;
    line_count_ = LogBufferGetLineCount(history);
    clear_count_ = LogBufferClearCount(history);
    typed_.clear();
    found_.clear();
}

const std::string& HistorySuggester::Suggest(LogBufferHandle history, const char* typed) {
    if (history != history_ || LogBufferGetLineCount(history) != line_count_ ||
        LogBufferClearCount(history) != clear_count_) {
        Restart(history);
    }
    const size_t length = strlen(typed);
    // Keep what the shared beginning of the old and the new text found.
    size_t shared = 0;
    while (shared < typed_.size() && shared < length &&
           AsciiLower(typed_[shared]) == AsciiLower(typed[shared])) {
        ++shared;
    }
    if (shared == length && shared == typed_.size() && !found_.empty()) return suggestion_;
    typed_.assign(typed, length);
    found_.resize(shared);
    for (size_t k = shared; k < length; ++k) {
        // The line the text one byte shorter found is where this one's
        // search begins; none there means none here.
        int64_t from = static_cast<int64_t>(line_count_) - 1;
        if (k > 0) from = static_cast<int64_t>(found_[k - 1]) - 1;
        int64_t line = -1;
        if (from >= 0 && (k == 0 || found_[k - 1] != 0)) {
            line = FindNewestBeginningWith(history, from, typed, k + 1, &lines_examined_);
        }
        found_.push_back(static_cast<uint32_t>(line + 1));
    }
    suggestion_.clear();
    if (length > 0 && found_.back() != 0) {
        CopyLineText(history, found_.back() - 1, &suggestion_);
        suggestion_.erase(0, suggestion_.size() > length ? length : suggestion_.size());
    }
    return suggestion_;
}

//-----------------------------------------------------------------------------
// [SECTION] Copied text
//-----------------------------------------------------------------------------

namespace {

bool AppendSpan(const LogTextSpan& span, void* context) {
    auto& text = *static_cast<std::string*>(context);
    if (span.line_count == 0) return true;
    // The run's lines already lie back to back with their zero bytes: copy
    // it whole and turn each zero byte into a line feed.
    const size_t begin = span.starts[0];
    const size_t at = text.size();
    text.append(span.base + begin, span.end - begin);
    char* p = text.data() + at;
    char* const end = text.data() + text.size();
    while ((p = static_cast<char*>(memchr(p, '\0', static_cast<size_t>(end - p)))) != nullptr) {
        *p++ = '\n';
    }
    return true;
}

} // namespace

void AppendLinesText(LogBufferHandle buffer, const uint32_t* lines, uint32_t count,
                     std::string* text) {
    if (lines == nullptr) {
        LogBufferVisitSpans(buffer, 0, count, AppendSpan, text);
        return;
    }
    uint32_t i = 0;
    while (i < count) {
        uint32_t run = 1;
        while (i + run < count && lines[i + run] == lines[i] + run) ++run;
        ASSERT((i == 0 || lines[i] > lines[i - 1]) && "copied lines are listed in order");
        LogBufferVisitSpans(buffer, lines[i], run, AppendSpan, text);
        i += run;
    }
}
