// The search engine against the line-by-line definition of a query: several
// terms, exclusions and quotes, run in one go or a small budget at a time,
// narrowed letter by letter, abandoned, and kept going while lines arrive or
// the buffer is cleared.
#include "log_buffer/log_buffer.h"
#include "log_buffer/log_search.h"
#include "support/test_support.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> Expected(LogBufferHandle buffer, const char* text) {
    const SearchQuery query = ParseSearchQuery(text);
    std::vector<uint32_t> lines;
    const uint32_t count = LogBufferGetLineCount(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        if (SearchQueryMatchesLine(query, LogBufferGetLine(buffer, i))) lines.push_back(i);
    }
    return lines;
}

// Steps search to its end; the number of steps it took.
int RunToEnd(LogSearch& search, size_t budget) {
    int steps = 1;
    while (!search.Step(budget)) ++steps;
    return steps;
}

// Lines of a small alphabet (cases, blanks, a quote, a dash, a byte above
// ASCII), some long enough for whole vector blocks.
LogBufferHandle RandomBuffer(std::mt19937& random, const char* alphabet, size_t alphabet_size) {
    const LogBufferHandle buffer = LogBufferCreate("search", nullptr);
    const size_t lines = random() % 60;
    for (size_t l = 0; l < lines; ++l) {
        std::string line(random() % 3 == 0 ? random() % 200 : random() % 40, ' ');
        for (char& c : line) c = alphabet[random() % alphabet_size];
        LogBufferAppend(buffer, line.c_str());
    }
    return buffer;
}

} // namespace

TEST(LogSearch, QueriesOfSeveralTermsAgreeWithTheDefinitionAtAnyBudget) {
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        std::mt19937 random(11);
        const char alphabet[] = "aAbBeErR -\"!\t\xc3\xa9";
        const char query_alphabet[] = "aAbBeErR -\"";
        for (int round = 0; round < 400; ++round) {
            const LogBufferHandle buffer = RandomBuffer(random, alphabet, sizeof alphabet - 1);
            std::string text(random() % 12, ' ');
            for (char& c : text) c = query_alphabet[random() % (sizeof query_alphabet - 1)];
            const size_t budget = std::vector<size_t>{0, 1, 37, 300}[random() % 4];
            std::vector<uint32_t> matches;
            LogSearch search(&matches);
            search.Update(buffer, text.c_str());
            RunToEnd(search, budget);
            ASSERT_EQ(matches, Expected(buffer, text.c_str()))
                << "query '" << text << "', budget " << budget << ", " << VectorLevelName(level);
        }
    }
}

// Each term searched over buffer to the end with a random frame budget, and
// in one go, agrees with the definition.
template <size_t N>
void ExpectTermsAgree(LogBufferHandle buffer, const char* const (&terms)[N], std::mt19937& random,
                      VectorLevel level) {
    for (const char* term : terms) {
        const size_t budget = std::vector<size_t>{0, 1, 150}[random() % 3];
        std::vector<uint32_t> matches;
        LogSearch search(&matches);
        search.Update(buffer, term);
        RunToEnd(search, budget);
        ASSERT_EQ(matches, Expected(buffer, term))
            << "term '" << term << "', budget " << budget << ", " << VectorLevelName(level);
        std::vector<uint32_t> found;
        uint32_t count = 0;
        LogBufferSearchLines(buffer, term, &found, &count);
        ASSERT_EQ(found, Expected(buffer, term)) << "term '" << term << "'";
    }
}

// One term in most lines, some lines several blocks long with the term
// again and again in them, and terms past sixteen bytes whose near misses
// differ only in their last bytes.
TEST(LogSearch, OneCommonTermOfAnyLengthAgreesWithTheDefinition) {
    const char* const terms[] = {"abc", "AbCdEfGhIjKlMnOp", "abcdefghijklmnopq",
                                 "abcdefghijklmnopqrstuvwxy"};
    const std::string full = "AbCdEfGhIjKlMnOpQrStUvWxYz";
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        std::mt19937 random(23);
        for (int round = 0; round < 60; ++round) {
            const LogBufferHandle buffer = LogBufferCreate("search", nullptr);
            const size_t lines = 1 + random() % 80;
            for (size_t l = 0; l < lines; ++l) {
                std::string line;
                const size_t pieces = random() % 4 == 0 ? 1 + random() % 12 : random() % 3;
                for (size_t i = 0; i < pieces; ++i) {
                    line += std::string(random() % 9, 'x');
                    // The whole alphabet, or cut short, or one byte off.
                    std::string piece = full.substr(0, 3 + random() % (full.size() - 2));
                    if (random() % 3 == 0) piece[random() % piece.size()] = '#';
                    line += piece;
                }
                LogBufferAppend(buffer, line.c_str());
            }
            ExpectTermsAgree(buffer, terms, random, level);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// A term that nearly every line holds near its start is looked for line by
// line (a short one compared whole in the first 32 bytes): the lines where
// it comes later (past the first 32 bytes, across them, twice), not at all,
// in other cases, or in lines shorter than it, and the buffer's last lines,
// whose look at their start would reach past the stored text.
TEST(LogSearch, ATermNearTheStartOfNearlyEveryLineAgreesWithTheDefinition) {
    // Every length a line's window compares whole (up to eight), and longer.
    const char* const terms[] = {"q",      "qz",      "qzx",      "qzxw",      "qZxWv",
                                 "qzxwvu", "qzxwvut", "qzxwvuts", "qzxwvutsr", "qzxwvutsrqponmlkj"};
    const std::string full = "QzXwVuTsRqPoNmLkJiH";
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        std::mt19937 random(31);
        for (int round = 0; round < 40; ++round) {
            const LogBufferHandle buffer = LogBufferCreate("near the start", nullptr);
            const size_t lines = 1 + random() % 300;
            for (size_t l = 0; l < lines; ++l) {
                std::string line(random() % 20, '.');
                const unsigned kind = random() % 24;
                if (kind == 0) {
                    line = full.substr(0, random() % 4); // shorter than most terms
                } else if (kind == 1) {
                    line += std::string(10 + random() % 60, '-') + full; // far in
                } else if (kind == 2) {
                    line = std::string(24 + random() % 8, '-') + full; // across the 32 bytes
                } else if (kind == 3) {
                    line += std::string(40, '-'); // none at all
                } else if (kind == 4) {
                    std::string near = full; // a near miss near the start, the term later
                    near[1 + random() % (near.size() - 1)] = '#';
                    line += near + std::string(random() % 50, '-') + full;
                } else {
                    line += full.substr(0, 1 + random() % full.size());
                }
                if (random() % 3 == 0) line += std::string(random() % 90, ',');
                LogBufferAppend(buffer, line.c_str());
            }
            ExpectTermsAgree(buffer, terms, random, level);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// A term few lines hold, in long lines and long runs of lines without it
// (passed over many bytes at a time): at every place around the edges of
// those stretches, as the text's very last bytes, in either case, and as a
// near miss whose anchor pair alone is there.
TEST(LogSearch, ARareTermBetweenLongStretchesWithoutItAgreesWithTheDefinition) {
    const char* const terms[] = {"qz", "Qzx", "qzxwvutsrqponmlkjih"};
    const std::string full = "QzXwVuTsRqPoNmLkJiH";
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        std::mt19937 random(47);
        for (int round = 0; round < 40; ++round) {
            const LogBufferHandle buffer = LogBufferCreate("rare", nullptr);
            const size_t lines = 1 + random() % 120;
            for (size_t l = 0; l < lines; ++l) {
                std::string line(random() % 3 == 0 ? random() % 700 : random() % 60, '.');
                if (random() % 16 == 0) {
                    // At any place of the line, whole or cut short.
                    const size_t at = line.empty() ? 0 : random() % (line.size() + 1);
                    line.insert(at, full.substr(0, 2 + random() % (full.size() - 1)));
                } else if (random() % 16 == 0) {
                    line += "qz#"; // the anchor pair of the longer terms, then a miss
                }
                LogBufferAppend(buffer, line.c_str());
            }
            if (random() % 2 == 0) LogBufferAppend(buffer, (std::string(300, '.') + full).c_str());
            ExpectTermsAgree(buffer, terms, random, level);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// A short term that nearly every line holds near its start is found in the
// line's first 32 bytes (one of three to eight bytes compared whole there,
// the others by their anchor pair and a compare): lines where all but
// its last byte, or all but its first, stand there (and the term itself
// later, or not at all), where it straddles the 32 bytes' end or first comes
// just after them, and where it is cut short by the line's end.
TEST(LogSearch, AShortTermAroundTheFirst32BytesAgreesWithTheDefinition) {
    const std::string full = "QzXwVuTsRq";
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        std::mt19937 random(53);
        for (size_t length = 2; length <= full.size(); ++length) {
            const std::string term = full.substr(0, length);
            for (int round = 0; round < 6; ++round) {
                const LogBufferHandle buffer = LogBufferCreate("short term", nullptr);
                const size_t lines = 50 + random() % 400;
                for (size_t l = 0; l < lines; ++l) {
                    std::string line(random() % 16, '.');
                    const unsigned kind = random() % 40;
                    if (kind == 0) {
                        line += term.substr(0, length - 1) + "#"; // its last byte off
                        if (random() % 2) line += std::string(40, '-') + term;
                    } else if (kind == 1) {
                        line += "#" + term.substr(1); // its first byte off
                        if (random() % 2) line += std::string(40, '-') + term;
                    } else if (kind == 2) {
                        line = std::string(32 - 1 - random() % (length - 1), '-') + term;
                    } else if (kind == 3) {
                        line += term.substr(0, 1 + random() % (length - 1)); // cut at the end
                    } else if (kind == 4) {
                        // First just past the 32 bytes, where the rest of the
                        // line is looked at.
                        line = std::string(32 + random() % 3, '-') + term;
                    } else {
                        line += term;
                        if (random() % 2) line += std::string(random() % 40, ',');
                    }
                    LogBufferAppend(buffer, line.c_str());
                }
                const char* const terms[] = {term.c_str()};
                ExpectTermsAgree(buffer, terms, random, level);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// More matches in one run of lines than the scan is given room for at a
// time: terms far into their lines (found block by block), in every line,
// most lines or a few, in one go and a frame at a time.
TEST(LogSearch, ManyMatchesInOneRunOfLinesAgreeWithTheDefinition) {
    const LogBufferHandle buffer = LogBufferCreate("many", nullptr);
    for (int i = 0; i < 50000; ++i) {
        const std::string line = std::string(40 + i % 7, '.') + (i % 9 ? " Found" : " fo und") +
                                 (i % 3 ? " K" : "") + " #" + std::to_string(i);
        LogBufferAppend(buffer, line.c_str());
    }
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        for (const char* term : {"k", "found", "d", "#1"}) {
            for (size_t budget : {size_t{0}, size_t{64 * 1024}}) {
                std::vector<uint32_t> matches;
                LogSearch search(&matches);
                search.Update(buffer, term);
                RunToEnd(search, budget);
                ASSERT_EQ(matches, Expected(buffer, term))
                    << "term '" << term << "', budget " << budget
                    << ", " << VectorLevelName(level);
            }
            std::vector<uint32_t> found;
            uint32_t count = 0;
            LogBufferSearchLines(buffer, term, &found, &count);
            ASSERT_EQ(found, Expected(buffer, term)) << "term '" << term << "'";
        }
    }
}

TEST(LogSearch, TypingLetterByLetterNarrowsAndStillAgrees) {
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        std::mt19937 random(12);
        const char alphabet[] = "abcab c-\"AB";
        for (int round = 0; round < 300; ++round) {
            const LogBufferHandle buffer = RandomBuffer(random, alphabet, sizeof alphabet - 1);
            std::string target(1 + random() % 10, ' ');
            for (char& c : target) c = alphabet[random() % (sizeof alphabet - 1)];
            std::vector<uint32_t> matches;
            LogSearch search(&matches);
            std::string typed;
            // Each letter gets a step or two (or none) before the next.
            for (char c : target) {
                typed.push_back(c);
                search.Update(buffer, typed.c_str());
                for (uint32_t step = random() % 3; step > 0; --step)
                    search.Step(1 + random() % 200);
            }
            // Backspace, then the last letter again.
            typed.pop_back();
            search.Update(buffer, typed.c_str());
            search.Step(50);
            search.Update(buffer, target.c_str());
            RunToEnd(search, 64);
            ASSERT_EQ(matches, Expected(buffer, target.c_str())) << "typed '" << target << "'";
        }
    }
}

TEST(LogSearch, ALongerQueryLooksOnlyAtThePreviousMatches) {
    const LogBufferHandle buffer = LogBufferCreate("narrow", nullptr);
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "[" + std::to_string(i) + "] loaded plugin part " +
                                 (i % 1000 == 3 ? "WARNING texture " + std::to_string(i) : "");
        LogBufferAppend(buffer, line.c_str());
    }
    std::vector<uint32_t> matches;
    LogSearch search(&matches);
    const size_t budget = 16 * 1024; // a small part of the text
    search.Update(buffer, "warning");
    EXPECT_GT(RunToEnd(search, budget), 20);
    EXPECT_EQ(matches.size(), 20u);
    // One more letter, one more word: the twenty lines fit one step.
    search.Update(buffer, "warning ");
    EXPECT_EQ(RunToEnd(search, budget), 1);
    search.Update(buffer, "warning texture 1");
    EXPECT_EQ(RunToEnd(search, budget), 1);
    EXPECT_EQ(matches, Expected(buffer, "warning texture 1"));
    // Leaving a word out is no narrowing: the whole text again.
    search.Update(buffer, "texture 1");
    EXPECT_GT(RunToEnd(search, budget), 20);
    EXPECT_EQ(matches, Expected(buffer, "texture 1"));
    // An exclusion that keeps out more lines narrows too.
    search.Update(buffer, "texture 1 -1003");
    EXPECT_EQ(RunToEnd(search, budget), 1);
    EXPECT_EQ(matches, Expected(buffer, "texture 1 -1003"));
}

TEST(LogSearch, AnAbandonedQueryStopsAndLeavesNothingBehind) {
    const LogBufferHandle buffer = LogBufferCreate("abandon", nullptr);
    for (int i = 0; i < 5000; ++i) {
        LogBufferAppend(buffer, (std::to_string(i) + (i % 2 ? " odd line" : " even line")).c_str());
    }
    std::vector<uint32_t> matches;
    LogSearch search(&matches);
    search.Update(buffer, "odd");
    EXPECT_FALSE(search.Step(4096));
    EXPECT_FALSE(matches.empty());
    // Typed over: the old matches go at once, and none of them comes back.
    search.Update(buffer, "even");
    EXPECT_TRUE(matches.empty());
    EXPECT_FALSE(search.complete());
    RunToEnd(search, 4096);
    EXPECT_EQ(matches, Expected(buffer, "even"));
    // The same text again changes nothing.
    search.Update(buffer, "even");
    EXPECT_TRUE(search.complete());
    EXPECT_EQ(matches.size(), 2500u);
}

TEST(LogSearch, LinesArrivingAndClearsDuringASearch) {
    const LogBufferHandle buffer = LogBufferCreate("growing", nullptr);
    for (int i = 0; i < 3000; ++i) LogBufferAppend(buffer, ("line " + std::to_string(i)).c_str());
    std::vector<uint32_t> matches;
    LogSearch search(&matches);
    search.Update(buffer, "7 -17");
    EXPECT_FALSE(search.Step(2048));
    // Lines appended while the search runs are searched too.
    for (int i = 3000; i < 3100; ++i)
        LogBufferAppend(buffer, ("line " + std::to_string(i)).c_str());
    RunToEnd(search, 2048);
    EXPECT_EQ(matches, Expected(buffer, "7 -17"));
    LogBufferAppend(buffer, "line 7 once more");
    search.Update(buffer, "7 -17");
    EXPECT_FALSE(search.complete());
    EXPECT_TRUE(search.Step(2048));
    EXPECT_EQ(matches, Expected(buffer, "7 -17"));
    // Narrowed, then cleared and refilled: the search starts over on the new
    // lines and never names a line the buffer lost.
    search.Update(buffer, "7 -17 -27");
    search.Step(64);
    LogBufferClear(buffer);
    for (int i = 0; i < 50; ++i) LogBufferAppend(buffer, ("new " + std::to_string(i)).c_str());
    search.Update(buffer, "7 -17 -27");
    RunToEnd(search, 64);
    EXPECT_EQ(matches, Expected(buffer, "7 -17 -27"));
}

// The same for a term that nearly every line holds near its start (looked
// for line by line), and for one more letter typed while lines arrive.
TEST(LogSearch, LinesArrivingAndClearsDuringALineByLineSearch) {
    const LogBufferHandle buffer = LogBufferCreate("growing near the start", nullptr);
    const auto line = [](int i) {
        return "[" + std::to_string(i) + "] Loaded cell " + std::to_string(i % 7) +
               (i % 10 == 3 ? "" : " loaded");
    };
    for (int i = 0; i < 4000; ++i) LogBufferAppend(buffer, line(i).c_str());
    std::vector<uint32_t> matches;
    LogSearch search(&matches);
    search.Update(buffer, "loaded");
    EXPECT_FALSE(search.Step(4096));
    for (int i = 4000; i < 4200; ++i) LogBufferAppend(buffer, line(i).c_str());
    search.Update(buffer, "\"loaded c\"");
    EXPECT_FALSE(search.Step(4096));
    for (int i = 4200; i < 4300; ++i) LogBufferAppend(buffer, line(i).c_str());
    RunToEnd(search, 4096);
    EXPECT_EQ(matches, Expected(buffer, "\"loaded c\""));
    search.Update(buffer, "\"loaded cell 3\"");
    search.Step(1024);
    LogBufferClear(buffer);
    for (int i = 0; i < 300; ++i) LogBufferAppend(buffer, line(i * 3).c_str());
    search.Update(buffer, "\"loaded cell 3\"");
    RunToEnd(search, 1024);
    EXPECT_EQ(matches, Expected(buffer, "\"loaded cell 3\""));
}

TEST(LogSearch, EdgeQueries) {
    const LogBufferHandle buffer = LogBufferCreate("edges", nullptr);
    const char* lines[] = {"", "Alpha beta", "alpha", "BETA gamma \"quoted\"", "a b", "-dash"};
    for (const char* line : lines) LogBufferAppend(buffer, line);
    const struct {
        const char* query;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"", {0, 1, 2, 3, 4, 5}},      // no word: every line, the empty one too
        {"   ", {0, 1, 2, 3, 4, 5}},   // blanks only
        {"-", {0, 1, 2, 3, 4, 5}},     // a lone dash is no word
        {"\"\"", {0, 1, 2, 3, 4, 5}},  // nor an empty pair of quotes
        {"-alpha", {0, 3, 4, 5}},      // exclusions only
        {"-alpha -beta", {0, 4, 5}},   //
        {"beta alpha", {1}},           // any order
        {"\"a b\"", {1, 4}},           // one term with its blank ("alphA Beta")
        {"\"alpha beta", {1}},         // an open quote runs to the end
        {"a -\"a b\" -gamma", {2, 5}}, //
        {"\"quoted\"", {3}},           // the quotes are not part of the term
        {"--dash", {0, 1, 2, 3, 4}},   // "-" then the word "-dash"
        {"b -beta", {4}},              //
        {"ALPHA BETA", {1}},           // case folded
        {"alpha beta gamma", {}},      //
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> matches;
        LogSearch search(&matches);
        search.Update(buffer, c.query);
        RunToEnd(search, 1);
        EXPECT_EQ(matches, c.expected) << "query '" << c.query << "'";
        EXPECT_EQ(matches, Expected(buffer, c.query)) << "query '" << c.query << "'";
    }
}

TEST(LogSearch, AFramesBudgetIsAShareOfTheText) {
    const LogBufferHandle buffer = LogBufferCreate("budget", nullptr);
    EXPECT_EQ(LogSearchFrameBudget(buffer), kLogSearchMinFrameBytes);
    const std::string line(999, 'x');
    for (int i = 0; i < 60000; ++i) LogBufferAppend(buffer, line.c_str());
    EXPECT_EQ(LogSearchFrameBudget(buffer), size_t{60000} * 1000 / 12);
}

// A long history of short commands, searched a small budget a frame as the
// reverse search does: where nearly every line matches, a step's matches
// count against its budget before they are searched, not after (a step cut
// by bytes alone found a budget's worth of bytes of matching lines, each
// costing many times its bytes); each new letter starts over, plan and all,
// and what each step has found is the start of what the definition gives.
TEST(LogSearch, AStepOverShortMatchingLinesKeepsToItsBudget) {
    const LogBufferHandle buffer = LogBufferCreate("short commands", nullptr);
    for (int i = 0; i < 50000; ++i) {
        const std::string line = i % 4 == 1 ? "coc location_" + std::to_string(i % 5000)
                                            : "set fov " + std::to_string(60 + i % 40);
        LogBufferAppend(buffer, line.c_str());
    }
    constexpr size_t kBudget = 64 * 1024;
    // Of the lines found in any one step: each costs its bytes and more.
    constexpr size_t kMostBytesFound = kBudget / 8;
    const char* const typings[] = {
        "set",           // three lines in four
        "location_4997", // one line in 5,000
        "fov 7",         // a tenth, two terms
    };
    for (const char* text : typings) {
        std::vector<uint32_t> matches;
        LogSearch search(&matches);
        std::string typed;
        for (const char* letter = text; *letter; ++letter) {
            typed.push_back(*letter);
            search.Update(buffer, typed.c_str());
            const std::vector<uint32_t> expected = Expected(buffer, typed.c_str());
            bool done = false;
            while (!done) {
                const size_t before = matches.size();
                done = search.Step(kBudget);
                size_t bytes = 0;
                for (size_t i = before; i < matches.size(); ++i)
                    bytes += strlen(LogBufferGetLine(buffer, matches[i])) + 1;
                EXPECT_LE(bytes, kMostBytesFound) << "'" << typed << "'";
                // In line order, and only lines the definition names.
                ASSERT_LE(matches.size(), expected.size()) << "'" << typed << "'";
                ASSERT_TRUE(
                    std::equal(matches.begin() + before, matches.end(), expected.begin() + before))
                    << "'" << typed << "'";
            }
            EXPECT_EQ(matches, expected) << "'" << typed << "'";
        }
    }
}
