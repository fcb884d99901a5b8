// Search queries over log lines: what the console's two search modes and the
// output view's highlighting agree a query means.
//
// A query is words separated by spaces. A line matches when it contains every
// plain word and none of the words that begin with "-"; text in double quotes
// is one word with its spaces. Letters A to Z match a to z, every other byte
// only itself. A query without a word (empty, or only blanks) matches every
// line; a lone "-" or an empty pair of quotes is no word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SearchTerm {
    std::string text; // never empty; the "-" of an exclusion is not part of it
    bool exclude;
};

struct SearchQuery {
    std::vector<SearchTerm> terms; // in the order they were typed
};

// Splits text into its terms (see above).
SearchQuery ParseSearchQuery(const char* text);

// The definition a search must agree with: whether line (ending at its zero
// byte) matches the query.
bool SearchQueryMatchesLine(const SearchQuery& query, const char* line);

// The byte ranges [begin, end) of line that a plain term matches, in order and
// merged where they touch or overlap: what the view highlights.
struct SearchHighlight {
    uint32_t begin;
    uint32_t end;
};
void SearchQueryHighlights(const SearchQuery& query, const char* line,
                           std::vector<SearchHighlight>* ranges);
