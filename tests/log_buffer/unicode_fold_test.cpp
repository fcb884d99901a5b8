// Upper and lower case alike beyond ASCII: the fold table, what the search
// finds with it (and what it must not find), the highlighted spans, and the
// vector search agreeing with the line-by-line definition over text mixed
// of ASCII, accented Latin, Greek, Cyrillic and letters whose cases differ
// in length.
#include "log_buffer/log_buffer.h"
#include "log_buffer/log_search.h"
#include "log_buffer/unicode_fold.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> Expected(LogBufferHandle buffer, const char* text) {
    const SearchQuery query = ParseSearchQuery(text);
    std::vector<uint32_t> lines;
    for (uint32_t i = 0; i < LogBufferGetLineCount(buffer); ++i) {
        if (SearchQueryMatchesLine(query, LogBufferGetLine(buffer, i))) lines.push_back(i);
    }
    return lines;
}

} // namespace

TEST(UnicodeFold, TheTableFoldsEachScriptsCasesAndNothingAcrossAscii) {
    const struct {
        uint32_t from, to;
    } cases[] = {
        {'A', 'a'},       {'a', 'a'},       {'@', '@'},       {0x00C9, 0x00E9}, // É é
        {0x00E9, 0x00E9}, {0x0414, 0x0434}, // Д д
        {0x0420, 0x0440}, // Р р: the lead byte differs too
        {0x03A3, 0x03C3}, {0x03C2, 0x03C3}, // Σ and final ς fold to σ
        {0x023A, 0x2C65}, // Ⱥ ⱥ: two bytes and three
        {0x01C5, 0x01C6}, // the title case ǅ
        {0x0130, 0x0130}, // İ would fold to ASCII i
        {0x0131, 0x0131}, // and dotless ı too
        {0x212A, 0x212A}, // the Kelvin sign to k
        {0x00DF, 0x00DF}, // ß has no simple other case
        {0x1C81, 0x1C81}, // an old form of д, three bytes long: apart
        {0x4E2D, 0x4E2D}, // no cases at all
        {0x1F600, 0x1F600}, // beyond the plane
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldCodePoint(c.from), c.to) << std::hex << c.from;
    }
    uint32_t variants[kMaxFoldVariants];
    ASSERT_EQ(FoldVariants(0x03C2, variants), 3u) << "σ, Σ and ς";
    EXPECT_EQ(FoldVariants('k', variants), 2u) << "k and K, never the Kelvin sign";
}

// Each row: a query, a line, whether the line matches and the span the match
// covers in the line (the line's bytes, which may differ from the query's).
TEST(UnicodeFold, SearchesFindTheOtherCaseInEveryScript) {
    const struct {
        const char* query;
        const char* line;
        bool match;
        uint32_t begin, end;
    } rows[] = {
        {"ÉPÉE", "une épée", true, 4, 10},
        {"épée", "UNE ÉPÉE!", true, 4, 10},
        {"ДОМ", "мой дом", true, 7, 13},
        {"дом", "ДОМА", true, 0, 6},
        {"РОМ", "ром", true, 0, 6},
        {"ΣΟΦΟΣ", "σοφος", true, 0, 10},
        {"σοφοσ", "ΣΟΦΟΣ", true, 0, 10},
        {"ⱥb", "xȺB", true, 1, 4},
        {"Ⱥb", "ⱥb", true, 0, 4},
        {"ǆ", "ǅ x", true, 0, 2},
        {"Дς", "дσ", true, 0, 4},
        {"Дς", "xxДΣ", true, 2, 6},
        {"ÉPÉE", "EPEE", false, 0, 0},
        {"é", "e", false, 0, 0},
        {"k", "\xE2\x84\xAA", false, 0, 0}, // the Kelvin sign
        {"i", "İ", false, 0, 0},
        {"straße", "STRASSE", false, 0, 0},
        {"épée", "\xC3\xA9p\xC3", false, 0, 0}, // cut short
        {"\"\xC3\xA9 \xFF\"", "x \xC3\x89 \xFF", true, 2, 6}, // a malformed byte is itself
        {"-ÉPÉE", "une épée", false, 0, 0},
        {"\"ДОМ Р\"", "дом р", true, 0, 9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.query) + " in " + row.line);
        const SearchQuery query = ParseSearchQuery(row.query);
        EXPECT_EQ(SearchQueryMatchesLine(query, row.line), row.match);
        std::vector<SearchHighlight> ranges;
        SearchQueryHighlights(query, row.line, &ranges);
        if (row.match && !query.terms[0].exclude) {
            ASSERT_EQ(ranges.size(), 1u);
            EXPECT_EQ(ranges[0].begin, row.begin);
            EXPECT_EQ(ranges[0].end, row.end);
        }
        // The vector search over the line among others, at every level.
        for (VectorLevel level : VectorLevelsHere()) {
            const ScopedVectorLevel forced(level);
            const LogBufferHandle buffer = LogBufferCreate("fold", nullptr);
            LogBufferAppend(buffer, std::string(100, 'x').c_str());
            LogBufferAppend(buffer, row.line);
            LogBufferAppend(buffer, (std::string(70, 'y') + row.line + std::string(70, 'z')).c_str());
            std::vector<uint32_t> found;
            LogSearch search(&found);
            search.Update(buffer, row.query);
            while (!search.Step(0)) {
            }
            // An exclusion keeps the line of x's; a plain term finds the two
            // lines that hold the row's line.
            std::vector<uint32_t> want = row.match ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>();
            if (row.query[0] == '-') want.insert(want.begin(), 0);
            EXPECT_EQ(found, want);
        }
    }
}

// Lines of letters in both cases from several scripts (some whose cases
// differ in length, some without another case), blanks and stray bytes;
// queries of the same: the vector search agrees with the definition at any
// budget, and while narrowing letter by letter.
TEST(UnicodeFold, VectorSearchAgreesWithTheDefinitionOverMixedScripts) {
    const char* const tokens[] = {"a", "A", "é", "É", "д", "Д", "р", "Р", "σ", "Σ", "ς", "ⱥ",
                                  "Ⱥ", "ß", "中", " ", "-", "\xFF", "\xC3", "k", "\xE2\x84\xAA"};
    const size_t token_count = sizeof tokens / sizeof tokens[0];
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        std::mt19937 random(29);
        for (int round = 0; round < 300; ++round) {
            const LogBufferHandle buffer = LogBufferCreate("mixed", nullptr);
            for (size_t l = random() % 50; l > 0; --l) {
                std::string line;
                for (size_t n = random() % 3 == 0 ? random() % 120 : random() % 20; n > 0; --n)
                    line += tokens[random() % token_count];
                LogBufferAppend(buffer, line.c_str());
            }
            std::string text;
            for (size_t n = 1 + random() % 4; n > 0; --n) text += tokens[random() % (token_count - 5)];
            const size_t budget = std::vector<size_t>{0, 1, 90}[random() % 3];
            std::vector<uint32_t> matches;
            LogSearch search(&matches);
            // Letter by letter, as typed.
            for (size_t cut = 1; cut <= text.size(); ++cut) {
                const std::string typed = text.substr(0, cut);
                search.Update(buffer, typed.c_str());
                while (!search.Step(budget)) {
                }
                ASSERT_EQ(matches, Expected(buffer, typed.c_str()))
                    << "query '" << typed << "', budget " << budget << ", " << VectorLevelName(level);
            }
        }
    }
}
