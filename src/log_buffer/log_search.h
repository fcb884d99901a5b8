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
#include <memory>
#include <string>
#include <vector>

#include "orvel_console.h"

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

// The bytes of text a search may look at in one frame: a twelfth of the
// buffer's text (and never less than kLogSearchMinFrameBytes), so that the
// search of a long output spreads over a few frames, none of which it slows
// by more than a fraction of one plain pass over the text.
inline constexpr size_t kLogSearchMinFrameBytes = size_t{2} << 20;
size_t LogSearchFrameBudget(LogBufferHandle buffer);

// What a search has worked out about its query and text (which term leads,
// where each term's vector scan looks); private to the search.
struct LogSearchPlan;

// A search of one buffer that can run across frames: Update names what to
// search for, Step does a bounded piece of the work, and the matches grow in
// line order into the list given at construction. A search whose buffer was
// cleared since it started starts over.
//
// A query that can only match lines the previous one matched (one more letter
// typed, one more word) looks only at the previous matches, then searches on
// where the previous search had not been yet; any other new query drops the
// work of the old one at once.
class LogSearch {
  public:
    explicit LogSearch(std::vector<uint32_t>* matches);
    ~LogSearch();
    LogSearch(const LogSearch&) = delete;
    LogSearch& operator=(const LogSearch&) = delete;

    // Searches buffer for text from now on. The same buffer and text keep the
    // search going (lines appended since are searched too); anything else
    // starts it over with an empty match list.
    void Update(LogBufferHandle buffer, const char* text);
    // Searches on for about budget_bytes of text at most (0: no limit), a
    // line found counting as more than its bytes, so that a step over short
    // lines that nearly all match takes no longer than one over long ones;
    // LogSearchFrameBudget gives a frame's share.
    // True once every line the buffer has now was searched.
    bool Step(size_t budget_bytes);
    bool complete() const { return complete_; }
    const SearchQuery& query() const { return query_; }
    // Forgets the search: the next Update starts over.
    void Reset();

  private:
    void StartOver();

    std::vector<uint32_t>* matches_;
    LogBufferHandle buffer_ = 0;
    std::string text_;
    SearchQuery query_;
    std::unique_ptr<LogSearchPlan> plan_; // made by the first Step of a query
    uint32_t clear_count_ = 0;
    uint32_t next_line_ = 0; // lines before this were searched
    // Lines before next_line_ that a wider query matched and this one has
    // yet to look at (from next_candidate_ on), in line order.
    std::vector<uint32_t> candidates_;
    size_t next_candidate_ = 0;
    bool started_ = false;
    bool complete_ = false;
};
