// The command history walk, the inline suggestion and the copied text.
//
// Index of this file:
// [SECTION] Reading lines
// [SECTION] Up and Down
// [SECTION] Inline suggestion
// [SECTION] Copied text
#include "console/console_lines.h"

#include "log_buffer/log_buffer.h"

#include <algorithm>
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

struct FoldCopy {
    std::string* folded;
    std::vector<uint32_t>* starts;
};

bool FoldSpan(const LogTextSpan& span, void* context) {
    auto& copy = *static_cast<FoldCopy*>(context);
    if (span.line_count == 0) return true;
    const size_t begin = span.starts[0];
    const size_t at = copy.folded->size();
    for (uint32_t i = 0; i < span.line_count; ++i) {
        copy.starts->push_back(static_cast<uint32_t>(at + span.starts[i] - begin));
    }
    copy.folded->append(span.base + begin, span.end - begin);
    for (size_t i = at; i < copy.folded->size(); ++i)
        (*copy.folded)[i] = AsciiLower((*copy.folded)[i]);
    return true;
}

} // namespace

void HistorySuggester::Follow(LogBufferHandle history) {
    const uint32_t clears = LogBufferClearCount(history);
    if (history != history_ || clears != clear_count_) {
        history_ = history;
        clear_count_ = clears;
        folded_.clear();
        starts_.clear();
        order_.clear();
        kept_ = false;
    }
    const uint32_t indexed = static_cast<uint32_t>(starts_.size());
    const uint32_t count = LogBufferGetLineCount(history);
    if (count <= indexed) return;
    FoldCopy copy{&folded_, &starts_};
    LogBufferVisitSpans(history, indexed, count - indexed, FoldSpan, &copy);
    const uint32_t now = static_cast<uint32_t>(starts_.size());
    if (now == indexed) return;
    kept_ = false;
    const auto before = [this](uint32_t a, uint32_t b) {
        const int order = strcmp(Folded(a), Folded(b));
        return order < 0 || (order == 0 && a < b);
    };
    if (now - indexed > 64 || order_.empty()) {
        // Many lines at once (the whole history, the first time): sorted by
        // their first eight bytes as one number, and by the rest only where
        // those agree, which keeps most comparisons off the text.
        struct Keyed {
            uint64_t key;
            uint32_t line;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(now);
        for (uint32_t line = 0; line < now; ++line) {
            const char* text = Folded(line);
            uint64_t key = 0;
            size_t k = 0;
            for (; k < 8 && text[k] != '\0'; ++k)
                key = (key << 8) | static_cast<unsigned char>(text[k]);
            if (k > 0 && k < 8) key <<= 8 * (8 - k);
            keyed.push_back({key, line});
        }
        std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
            if (a.key != b.key) return a.key < b.key;
            // Equal keys with a zero byte in them are equal lines.
            if ((a.key & 0xFF) != 0) {
                const int order = strcmp(Folded(a.line) + 8, Folded(b.line) + 8);
                if (order != 0) return order < 0;
            }
            return a.line < b.line;
        });
        order_.resize(now);
        for (uint32_t i = 0; i < now; ++i) order_[i] = keyed[i].line;
    } else {
        // A few new commands: each goes where it belongs.
        for (uint32_t line = indexed; line < now; ++line) {
            order_.insert(std::upper_bound(order_.begin(), order_.end(), line, before), line);
        }
    }
}

const std::string& HistorySuggester::Suggest(LogBufferHandle history, const char* typed) {
    Follow(history);
    if (kept_ && typed_ == typed) return suggestion_;
    typed_ = typed;
    kept_ = true;
    suggestion_.clear();
    const size_t length = typed_.size();
    if (length == 0) return suggestion_;
    std::string prefix = typed_;
    for (char& c : prefix) c = AsciiLower(c);
    // After every line at or below the text itself come the longer lines
    // that begin with it, up to the first line whose beginning is above it.
    const auto first = std::partition_point(order_.begin(), order_.end(), [&](uint32_t line) {
        return strcmp(Folded(line), prefix.c_str()) <= 0;
    });
    const auto end = std::partition_point(first, order_.end(), [&](uint32_t line) {
        return strncmp(Folded(line), prefix.c_str(), length) <= 0;
    });
    if (first == end) return suggestion_;
    const uint32_t newest = *std::max_element(first, end);
    CopyLineText(history, newest, &suggestion_);
    suggestion_.erase(0, std::min(length, suggestion_.size()));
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
        LogBufferVisitSpans(buffer, lines[i], run, AppendSpan, text);
        i += run;
    }
}
