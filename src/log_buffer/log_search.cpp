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
