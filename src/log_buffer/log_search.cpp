#include "log_buffer/log_search.h"

#include "log_buffer/log_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

// Where term first occurs in line, ignoring the case of A to
// Z; null when it does not.
const char* FindIgnoringCase(const char* line, const std::string& term) {
    const size_t length = term.size();
    const char first = AsciiLower(term[0]);
    for (const char* p = line; *p; ++p) {
        if (AsciiLower(*p) != first) continue;
        size_t k = 1;
        while (k < length && p[k] != '\0' && AsciiLower(p[k]) == AsciiLower(term[k])) ++k;
        if (k == length) return p;
    }
    return nullptr;
}

} // namespace

SearchQuery ParseSearchQuery(const char* text) {
    SearchQuery query;
    const char* p = text;
    while (*p) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        bool exclude = false;
        if (*p == '-') {
            exclude = true;
            ++p;
        }
        std::string word;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') word.push_back(*p++);
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ' ') word.push_back(*p++);
        }
        if (!word.empty()) query.terms.push_back({std::move(word), exclude});
    }
    return query;
}

bool SearchQueryMatchesLine(const SearchQuery& query, const char* line) {
    for (const SearchTerm& term : query.terms) {
        const bool found = FindIgnoringCase(line, term.text) != nullptr;
        if (found == term.exclude) return false;
    }
    return true;
}

void SearchQueryHighlights(const SearchQuery& query, const char* line,
                           std::vector<SearchHighlight>* ranges) {
    ranges->clear();
    for (const SearchTerm& term : query.terms) {
        if (term.exclude) continue;
        for (const char* at = line; (at = FindIgnoringCase(at, term.text)) != nullptr; ++at) {
            const uint32_t begin = static_cast<uint32_t>(at - line);
            ranges->push_back({begin, begin + static_cast<uint32_t>(term.text.size())});
        }
    }
    std::sort(ranges->begin(), ranges->end(),
              [](const SearchHighlight& a, const SearchHighlight& b) { return a.begin < b.begin; });
    size_t kept = 0;
    for (const SearchHighlight& range : *ranges) {
        if (kept > 0 && range.begin <= (*ranges)[kept - 1].end) {
            (*ranges)[kept - 1].end = std::max((*ranges)[kept - 1].end, range.end);
        } else {
            (*ranges)[kept++] = range;
        }
    }
    ranges->resize(kept);
}

void LogSearch::Reset() {
    started_ = false;
    complete_ = false;
    matches_->clear();
}

void LogSearch::Update(LogBufferHandle buffer, const char* text) {
    const uint32_t clears = LogBufferClearCount(buffer);
    if (started_ && buffer == buffer_ && text_ == text && clears == clear_count_) return;
    matches_->clear();
    buffer_ = buffer;
    text_ = text;
    query_ = ParseSearchQuery(text);
    clear_count_ = clears;
    next_line_ = 0;
    started_ = true;
    complete_ = false;
}

namespace {

struct StepState {
    const SearchQuery* query;
    std::vector<uint32_t>* matches;
    size_t budget;
    size_t used;
    uint32_t next_line;
};

bool StepSpan(const LogTextSpan& span, void* context) {
    auto& state = *static_cast<StepState*>(context);
    for (uint32_t i = 0; i < span.line_count; ++i) {
        const char* line = span.base + span.starts[i];
        if (SearchQueryMatchesLine(*state.query, line)) state.matches->push_back(span.first_line + i);
        state.used += strlen(line) + 1;
        state.next_line = span.first_line + i + 1;
        if (state.budget != 0 && state.used >= state.budget) return false;
    }
    return true;
}

} // namespace

bool LogSearch::Step(size_t budget_bytes) {
    if (!started_) return true;
    if (LogBufferClearCount(buffer_) != clear_count_) {
        const std::string text = text_;
        started_ = false;
        Update(buffer_, text.c_str());
    }
    const uint32_t count = LogBufferGetLineCount(buffer_);
    if (next_line_ == 0 && query_.terms.size() == 1 && !query_.terms[0].exclude) {
        // One plain word: the store's own one-pass search.
        uint32_t searched = 0;
        LogBufferSearchLines(buffer_, query_.terms[0].text.c_str(), matches_, &searched);
        next_line_ = searched;
    } else if (query_.terms.empty() && next_line_ < count) {
        for (uint32_t i = next_line_; i < count; ++i) matches_->push_back(i);
        next_line_ = count;
    } else if (next_line_ < count) {
        StepState state = {&query_, matches_, budget_bytes, 0, next_line_};
        LogBufferVisitSpans(buffer_, next_line_, count - next_line_, StepSpan, &state);
        next_line_ = state.next_line;
    }
    complete_ = next_line_ >= LogBufferGetLineCount(buffer_);
    return complete_;
}
