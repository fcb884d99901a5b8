// The command history walk, the inline suggestion and the copied text.
//
// Index of this file:
// [SECTION] Reading lines
// [SECTION] Up and Down
// [SECTION] Inline suggestion
// [SECTION] Copied text
#include "console/console_lines.h"

#include "log_buffer/log_buffer.h"
#include "log_buffer/unicode_fold.h"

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

// What the index's work costs against a frame's budget, in bytes: a line
// copied and folded costs its bytes; an item of the sort costs the bytes it
// moves each time it is keyed, sorted in a block or merged.
constexpr size_t kItemCost = sizeof(uint64_t) * 2;
// The blocks sorted whole before the merges.
constexpr size_t kSortBlock = 2048;
constexpr size_t kBlockCost = kSortBlock * 11 * kItemCost; // about log2(kSortBlock) moves
// More new lines than this at once are sorted with the rest; fewer are each
// put where they belong.
constexpr uint32_t kInsertMax = 64;

struct FoldCopy {
    std::string* folded;
    std::vector<uint32_t>* starts;
    size_t budget; // bytes that may still be copied; one line at least
    bool stopped;
};

bool FoldSpan(const LogTextSpan& span, void* context) {
    auto& copy = *static_cast<FoldCopy*>(context);
    if (span.line_count == 0) return true;
    const size_t begin = span.starts[0];
    // The lines that fit the budget, the first always.
    uint32_t lines = 1;
    while (lines < span.line_count && span.starts[lines] - begin <= copy.budget) ++lines;
    const size_t end = lines < span.line_count ? size_t{span.starts[lines]} : span.end;
    const size_t at = copy.folded->size();
    bool beyond_ascii = false;
    for (size_t i = begin; i < end && !beyond_ascii; ++i)
        beyond_ascii = static_cast<unsigned char>(span.base[i]) >= 0x80;
    if (beyond_ascii) {
        // Folding may change a line's length: line by line.
        for (uint32_t i = 0; i < lines; ++i) {
            const char* line = span.base + span.starts[i];
            copy.starts->push_back(static_cast<uint32_t>(copy.folded->size()));
            AppendFolded(line, strlen(line), copy.folded);
            copy.folded->push_back('\0');
        }
        copy.budget = copy.budget > end - begin ? copy.budget - (end - begin) : 0;
        copy.stopped = lines < span.line_count || copy.budget == 0;
        return !copy.stopped;
    }
    for (uint32_t i = 0; i < lines; ++i) {
        copy.starts->push_back(static_cast<uint32_t>(at + span.starts[i] - begin));
    }
    copy.folded->append(span.base + begin, end - begin);
    for (size_t i = at; i < copy.folded->size(); ++i)
        (*copy.folded)[i] = AsciiLower((*copy.folded)[i]);
    copy.budget = copy.budget > end - begin ? copy.budget - (end - begin) : 0;
    copy.stopped = lines < span.line_count || copy.budget == 0;
    return !copy.stopped;
}

} // namespace

bool HistorySuggester::SameText(const Keyed& a, const Keyed& b) const {
    if (a.key != b.key) return false;
    // Equal keys with a zero byte in them are equal lines.
    return (a.key & 0xFF) == 0 || strcmp(Folded(a.line) + 8, Folded(b.line) + 8) == 0;
}

bool HistorySuggester::KeyedBefore(const Keyed& a, const Keyed& b) const {
    if (a.key != b.key) return a.key < b.key;
    // Equal keys with a zero byte in them are equal lines.
    if ((a.key & 0xFF) != 0) {
        const int order = strcmp(Folded(a.line) + 8, Folded(b.line) + 8);
        if (order != 0) return order < 0;
    }
    return a.line < b.line;
}

void HistorySuggester::FoldLines(LogBufferHandle history, uint32_t count, size_t* budget) {
    const uint32_t indexed = static_cast<uint32_t>(starts_.size());
    if (indexed == 0) {
        // Room for the whole history's text at once, and for the commands of
        // a long session after it: a copy that grows would move all of it in
        // one step now and then. (The starts, a quarter of the text's size or
        // less, get room for the history alone: with room to spare there, a
        // keystroke's binary search measured about a third slower.)
        const size_t bytes = LogBufferTextBytes(history);
        folded_.reserve(bytes + bytes / 8 + 65536);
        starts_.reserve(count);
    }
    FoldCopy copy{&folded_, &starts_, *budget, false};
    LogBufferVisitSpans(history, indexed, count - indexed, FoldSpan, &copy);
    *budget = copy.budget;
}

void HistorySuggester::SortStep(size_t* budget) {
    const size_t n = sort_lines_;
    bool worked = false; // one piece of work at least, whatever the budget
    const auto spend = [&](size_t cost) {
        worked = true;
        *budget = *budget > cost ? *budget - cost : 0;
    };
    const auto more = [&] { return !worked || *budget > 0; };
    // Sorted by their first eight bytes as one number, and by the rest only
    // where those agree, which keeps most comparisons off the text.
    while (keyed_count_ < n && more()) {
        const size_t first = keyed_count_;
        const size_t end = std::min(n, first + std::max<size_t>(1, *budget / kItemCost));
        for (uint32_t line = static_cast<uint32_t>(first); line < end; ++line) {
            const char* text = Folded(line);
            uint64_t key = 0;
            size_t k = 0;
            for (; k < 8 && text[k] != '\0'; ++k)
                key = (key << 8) | static_cast<unsigned char>(text[k]);
            if (k > 0 && k < 8) key <<= 8 * (8 - k);
            keyed_[line] = {key, line};
        }
        keyed_count_ = end;
        spend((end - first) * kItemCost);
    }
    const auto before = [this](const Keyed& a, const Keyed& b) { return KeyedBefore(a, b); };
    while (run_ == 0 && keyed_count_ == n && more()) {
        if (pair_ >= n) {
            run_ = kSortBlock;
            pair_ = 0;
            left_ = 0;
            right_ = std::min(n, run_);
            out_ = 0;
            scratch_.reset(new Keyed[n]); // first touched by the merges
            break;
        }
        const size_t end = std::min(n, pair_ + kSortBlock);
        std::sort(keyed_.get() + pair_, keyed_.get() + end, before);
        pair_ = end;
        spend(kBlockCost);
    }
    while (run_ > 0 && run_ < n && more()) {
        const size_t mid = std::min(n, pair_ + run_), end = std::min(n, pair_ + 2 * run_);
        // Up to the budget's worth of items of this pair.
        const size_t step = std::max<size_t>(256, *budget / kItemCost);
        const size_t stop = std::min(end, out_ + step);
        const Keyed* from = keyed_.get();
        Keyed* to = scratch_.get();
        size_t left = left_, right = right_, out = out_;
        while (out < stop) {
            if (right >= end || (left < mid && !KeyedBefore(from[right], from[left]))) {
                to[out++] = from[left++];
            } else {
                to[out++] = from[right++];
            }
        }
        spend((out - out_) * kItemCost);
        left_ = left;
        right_ = right;
        out_ = out;
        if (out < end) continue;
        pair_ = end;
        if (pair_ >= n) {
            keyed_.swap(scratch_);
            run_ *= 2;
            pair_ = 0;
        }
        left_ = pair_;
        right_ = std::min(n, pair_ + run_);
        out_ = pair_;
    }
    if (run_ >= n && keyed_count_ == n) {
        // Sorted: equal texts lie together, oldest first, so the last of each
        // is its newest line; marked a budget's worth at a time.
        if (newest_flags_.size() != n) {
            newest_flags_.assign(n, 0);
            newest_pass_ = 0;
        }
        while (newest_pass_ < n && more()) {
            const size_t stop =
                std::min(n, newest_pass_ + std::max<size_t>(1, *budget / kItemCost));
            for (size_t i = newest_pass_; i < stop; ++i)
                newest_flags_[i] = i + 1 == n || !SameText(keyed_[i], keyed_[i + 1]);
            spend((stop - newest_pass_) * kItemCost);
            newest_pass_ = stop;
        }
        if (newest_pass_ < n) return;
        // The new order replaces the one the suggestions and recall used.
        order_.resize(n);
        newest_order_.clear();
        newest_lines_.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t line = keyed_[i].line;
            order_[i] = line;
            if (newest_flags_[i]) {
                newest_order_.push_back(line);
                newest_lines_[line] = 1;
            }
        }
        newest_flags_.clear();
        newest_pass_ = 0;
        sort_lines_ = 0;
        keyed_.reset();
        scratch_.reset();
        keyed_count_ = 0;
        run_ = 0;
        pair_ = 0;
        kept_ = false;
    }
}

bool HistorySuggester::Follow(LogBufferHandle history, size_t budget_bytes) {
    const uint32_t clears = LogBufferClearCount(history);
    if (history != history_ || clears != clear_count_) {
        history_ = history;
        clear_count_ = clears;
        folded_.clear();
        starts_.clear();
        order_.clear();
        sort_lines_ = 0;
        keyed_.reset();
        scratch_.reset();
        keyed_count_ = 0;
        run_ = 0;
        pair_ = 0;
        newest_flags_.clear();
        newest_pass_ = 0;
        newest_order_.clear();
        newest_lines_.clear();
        kept_ = false;
    }
    size_t budget = budget_bytes == 0 ? SIZE_MAX : budget_bytes;
    const uint32_t count = LogBufferGetLineCount(history);
    if (starts_.size() < count) FoldLines(history, count, &budget);
    if (sort_lines_ > 0) {
        if (budget > 0) SortStep(&budget);
        if (sort_lines_ > 0) return false;
    }
    // A sort waits for every line to be folded, so that it sorts them all.
    if (starts_.size() < count) return false;
    const uint32_t folded = static_cast<uint32_t>(starts_.size());
    const uint32_t ordered = static_cast<uint32_t>(order_.size());
    if (ordered < folded && (folded - ordered > kInsertMax || order_.empty())) {
        // Many lines at once (the whole history, the first time): sorted
        // with the rest, in steps.
        sort_lines_ = folded;
        run_ = 0;
        pair_ = 0;
        keyed_.reset(new Keyed[folded]); // first touched as the lines are keyed
        keyed_count_ = 0;
        if (budget > 0) SortStep(&budget);
        if (sort_lines_ > 0) return false;
    } else if (ordered < folded) {
        // A few new commands: each goes where it belongs.
        const auto before = [this](uint32_t a, uint32_t b) {
            const int order = strcmp(Folded(a), Folded(b));
            return order < 0 || (order == 0 && a < b);
        };
        // Each after the older lines of its text, which are then no longer
        // the newest.
        for (uint32_t line = ordered; line < folded; ++line) {
            const auto at = std::upper_bound(order_.begin(), order_.end(), line, before);
            const size_t place = static_cast<size_t>(at - order_.begin());
            order_.insert(at, line);
            newest_lines_.push_back(1);
            if (place > 0 && strcmp(Folded(order_[place - 1]), Folded(line)) == 0) {
                // The text's newest line until now gives its place up.
                const uint32_t older = order_[place - 1];
                newest_lines_[older] = 0;
                const auto kept = std::lower_bound(newest_order_.begin(), newest_order_.end(),
                                                   older, before);
                if (kept != newest_order_.end() && *kept == older) *kept = line;
            } else {
                newest_order_.insert(
                    std::upper_bound(newest_order_.begin(), newest_order_.end(), line, before), line);
            }
        }
        kept_ = false;
    }
    return order_.size() == count && starts_.size() == count;
}

std::pair<size_t, size_t> HistorySuggester::StretchOf(const std::vector<uint32_t>& order,
                                                     const std::string& prefix) const {
    const size_t length = prefix.size();
    // After every line below the prefix come the lines that begin with it,
    // up to the first line whose beginning is above it.
    const auto first = std::partition_point(order.begin(), order.end(), [&](uint32_t line) {
        return strcmp(Folded(line), prefix.c_str()) < 0;
    });
    const auto end = std::partition_point(first, order.end(), [&](uint32_t line) {
        return strncmp(Folded(line), prefix.c_str(), length) <= 0;
    });
    return {static_cast<size_t>(first - order.begin()), static_cast<size_t>(end - order.begin())};
}

const std::string& HistorySuggester::Suggest(LogBufferHandle history, const char* typed,
                                             size_t budget_bytes) {
    Follow(history, budget_bytes);
    if (kept_ && typed_ == typed) return suggestion_;
    typed_ = typed;
    kept_ = true;
    suggestion_.clear();
    const size_t length = typed_.size();
    if (length == 0) return suggestion_;
    const std::string prefix = FoldedText(typed_);
    auto [first, end] = Stretch(prefix);
    // The text itself is no suggestion: only the longer lines count.
    while (first < end && Folded(order_[first])[prefix.size()] == '\0') ++first;
    if (first == end) return suggestion_;
    const uint32_t newest = *std::max_element(order_.begin() + static_cast<ptrdiff_t>(first),
                                              order_.begin() + static_cast<ptrdiff_t>(end));
    CopyLineText(history, newest, &suggestion_);
    // The line's own beginning may be longer or shorter than what was typed
    // (a letter whose cases differ in length).
    const size_t typed_part = FoldedPrefixAt(suggestion_.c_str(), prefix);
    suggestion_.erase(0, std::min(typed_part ? typed_part : length, suggestion_.size()));
    return suggestion_;
}

namespace {

// A stretch this long (a text many commands begin with) is walked near the
// line first; what lies within kNearbyLines of it is found so.
constexpr size_t kDenseStretch = 4096;
constexpr int64_t kNearbyLines = 2048;

} // namespace

int64_t HistorySuggester::NearbyLine(const std::string& folded, int64_t from, int64_t step) const {
    // Only the lines the order holds (a build may be under way).
    const int64_t count = static_cast<int64_t>(newest_lines_.size());
    for (int64_t n = 0, line = from; n < kNearbyLines && line >= 0 && line < count;
         ++n, line += step) {
        if (newest_lines_[static_cast<size_t>(line)] &&
            strncmp(Folded(static_cast<uint32_t>(line)), folded.c_str(), folded.size()) == 0) {
            return line;
        }
    }
    return -1;
}

int64_t HistorySuggester::Older(LogBufferHandle, const std::string& prefix, int64_t before) {
    const std::string folded = FoldedText(prefix);
    const auto [first, end] = StretchOf(newest_order_, folded);
    if (end - first > kDenseStretch) {
        const int64_t from = std::min<int64_t>(before, static_cast<int64_t>(newest_lines_.size())) - 1;
        const int64_t near = NearbyLine(folded, from, -1);
        if (near >= 0) return near;
    }
    // The distinct commands that begin so: the newest of them before the line.
    const uint32_t limit = static_cast<uint32_t>(std::clamp<int64_t>(before, 0, UINT32_MAX));
    const uint32_t* lines = newest_order_.data();
    int64_t best = -1;
    for (size_t at = first; at < end; ++at) {
        if (lines[at] < limit && lines[at] > best) best = lines[at];
    }
    return best;
}

int64_t HistorySuggester::Newer(LogBufferHandle, const std::string& prefix, int64_t after) {
    const std::string folded = FoldedText(prefix);
    const auto [first, end] = StretchOf(newest_order_, folded);
    if (end - first > kDenseStretch) {
        const int64_t near = NearbyLine(folded, std::max<int64_t>(after + 1, 0), 1);
        if (near >= 0) return near;
    }
    const uint32_t* lines = newest_order_.data();
    int64_t best = -1;
    for (size_t at = first; at < end; ++at) {
        if (lines[at] > after && (best < 0 || lines[at] < best)) best = lines[at];
    }
    return best;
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

// What a step of a copy costs against the budget, in bytes: the bytes it
// copies, and this much for each run of lines it measures or copies (the
// store's lock and a visit).
constexpr size_t kCopyRunCost = 512;

struct RunVisit {
    std::string* text; // null: only measure
    size_t budget;     // bytes that may still be copied; one line at least
    size_t bytes;      // measured or copied
    uint32_t lines;    // lines measured or copied
};

// Measures or copies lines of a run, each visit up to the budget.
bool VisitRun(const LogTextSpan& span, void* context) {
    auto& visit = *static_cast<RunVisit*>(context);
    if (span.line_count == 0) return true;
    const size_t begin = span.starts[0];
    uint32_t lines = span.line_count;
    size_t end = span.end;
    if (visit.text && end - begin > visit.budget) {
        // The lines that fit the budget, the first always.
        lines = 1;
        while (lines < span.line_count && span.starts[lines] - begin <= visit.budget) ++lines;
        end = lines < span.line_count ? size_t{span.starts[lines]} : span.end;
    }
    if (visit.text) {
        LogTextSpan part = span;
        part.line_count = lines;
        part.end = end;
        AppendSpan(part, visit.text);
        visit.budget = visit.budget > end - begin ? visit.budget - (end - begin) : 0;
    }
    visit.bytes += end - begin;
    visit.lines += lines;
    return lines == span.line_count && (visit.text == nullptr || visit.budget > 0);
}

} // namespace

void LinesTextCopy::Start(LogBufferHandle buffer, const uint32_t* lines, uint32_t count) {
    Reset();
    buffer_ = buffer;
    clear_count_ = LogBufferClearCount(buffer);
    listed_ = lines != nullptr;
    if (listed_) lines_.assign(lines, lines + count);
    count_ = count;
    busy_ = true; // a copy of no line puts an empty text on the clipboard
}

void LinesTextCopy::Reset() {
    lines_ = {};
    text_ = {};
    count_ = 0;
    listed_ = false;
    sized_ = false;
    size_ = 0;
    next_ = 0;
    in_run_ = 0;
    busy_ = false;
    whole_ = false;
}

void LinesTextCopy::NextRun(uint32_t* first, uint32_t* count) const {
    if (!listed_) {
        *first = next_;
        *count = count_ - next_;
        return;
    }
    uint32_t run = 1;
    while (next_ + run < count_ && lines_[next_ + run] == lines_[next_] + run) ++run;
    *first = lines_[next_];
    *count = run;
}

bool LinesTextCopy::Step(size_t budget_bytes) {
    if (!busy_) return true;
    if (LogBufferClearCount(buffer_) != clear_count_) {
        // The lines it named are gone.
        text_ = {};
        busy_ = false;
        whole_ = false;
        return true;
    }
    size_t budget = budget_bytes == 0 ? SIZE_MAX : budget_bytes;
    bool worked = false;
    const auto spend = [&](size_t cost) {
        worked = true;
        budget = budget > cost ? budget - cost : 0;
    };
    while (!sized_ && (!worked || budget > 0)) {
        if (next_ >= count_) {
            // One line feed for each zero byte: the same size.
            text_.reserve(size_);
            sized_ = true;
            next_ = 0;
            break;
        }
        uint32_t first, run;
        NextRun(&first, &run);
        RunVisit visit{nullptr, 0, 0, 0};
        LogBufferVisitSpans(buffer_, first, run, VisitRun, &visit);
        size_ += visit.bytes;
        next_ += run;
        spend(kCopyRunCost);
    }
    while (sized_ && next_ < count_ && (!worked || budget > 0)) {
        uint32_t first, run;
        NextRun(&first, &run);
        first += in_run_;
        run -= in_run_;
        RunVisit visit{&text_, budget, 0, 0};
        LogBufferVisitSpans(buffer_, first, run, VisitRun, &visit);
        spend(kCopyRunCost + visit.bytes);
        if (visit.lines < run && visit.bytes > 0) {
            in_run_ += visit.lines; // the budget ran out inside the run
        } else {
            // The run is done (lines the buffer no longer has are left out).
            next_ += in_run_ + run;
            in_run_ = 0;
        }
    }
    if (sized_ && next_ >= count_) {
        busy_ = false;
        whole_ = true;
    }
    return !busy_;
}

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
