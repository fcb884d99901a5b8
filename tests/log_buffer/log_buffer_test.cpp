// The log buffer store: handles, the line-feed rules in memory and in the
// file, clear, restore, the failure checks, and appends racing with readers.
#include "log_buffer/log_buffer.h"
#include "main/dll_dir.h"
#include "support/test_support.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Lines(LogBufferHandle handle) {
    std::vector<std::string> lines;
    const uint32_t count = LogBufferGetLineCount(handle);
    for (uint32_t i = 0; i < count; ++i) lines.emplace_back(LogBufferGetLine(handle, i));
    return lines;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

} // namespace

TEST(LogBufferDeathTest, HandlesCountFromOneAfterThePlaceholder) {
    EXPECT_EXIT(
        {
            const LogBufferHandle first = LogBufferCreate("first", nullptr);
            const LogBufferHandle second = LogBufferCreate("second", nullptr);
            const bool placeholder = Logs.size() == 3 && strcmp(Logs[0].name, "(null)") == 0 &&
                                     Logs[0].file == nullptr;
            std::exit(first == 1 && second == 2 && placeholder ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LogBufferDeathTest, InvalidHandlesEndTheProcessInTheCallersName) {
    struct Case {
        const char* operation;
        LogBufferHandle handle;
        const char* message;
    } cases[] = {
        {"LogBufferGetLineCount", 0, " handle != 0"},
        {"LogBufferGetLine", 0, " handle != 0"},
        {"LogBufferAppend", 1000, " handle < Logs.size()"},
        {"LogBufferClear", 1000, " handle < Logs.size()"},
    };
    const std::string dir = TestDirectory();
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                UseDllDir(dir);
                LogBufferCreate("one", nullptr);
                if (strcmp(c.operation, "LogBufferGetLineCount") == 0) LogBufferGetLineCount(c.handle);
                if (strcmp(c.operation, "LogBufferGetLine") == 0) LogBufferGetLine(c.handle, 0);
                if (strcmp(c.operation, "LogBufferAppend") == 0) LogBufferAppend(c.handle, "x");
                if (strcmp(c.operation, "LogBufferClear") == 0) LogBufferClear(c.handle);
            },
            "");
        const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
        EXPECT_NE(log.find(std::string("In function '") + c.operation + "'"), std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string("Message:    '") + c.message + "'"), std::string::npos)
            << log;
    }
}

TEST(LogBufferDeathTest, LineIndexPastTheCountIsAnAssertion) {
    const std::string dir = TestDirectory();
    EXPECT_DEATH(
        {
            UseDllDir(dir);
            const LogBufferHandle handle = LogBufferCreate("short", nullptr);
            LogBufferAppend(handle, "only line");
            LogBufferGetLine(handle, 1);
        },
        "");
    EXPECT_NE(ReadFileBytes(dir + "OrvelConsoleLog.txt").find("line index past the line count"),
              std::string::npos);
}

TEST(LogBuffer, LineFeedRulesInMemoryAndInTheFile) {
    struct Case {
        std::string text;
        std::string stored;
        std::string file;
    } cases[] = {
        {"a", "a", "a\n"},
        {"x\n", "x", "x\n\n"},
        {"x\n\n", "x\n", "x\n\n\n"},
        {"", "", "\n"},
        {"\n", "", "\n\n"},
        {"p\nq", "p\nq", "p\nq\n"},
        {"tab\there\r", "tab\there\r", "tab\there\r\n"},
    };
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    int n = 0;
    for (const Case& c : cases) {
        const std::string file_name = "rule" + std::to_string(n++) + ".txt";
        const LogBufferHandle handle = LogBufferCreate("rules", file_name.c_str());
        LogBufferAppend(handle, c.text.c_str());
        ASSERT_EQ(LogBufferGetLineCount(handle), 1u);
        EXPECT_EQ(LogBufferGetLine(handle, 0), c.stored);
        LogBufferFlushAll();
        EXPECT_EQ(ReadFileBytes(dir + file_name), c.file);
    }
}

TEST(LogBuffer, LinesKeepTheirOrderAndNamesMakeDistinctBuffers) {
    const LogBufferHandle a = LogBufferCreate("same", nullptr);
    const LogBufferHandle b = LogBufferCreate("same", nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Logs[a].name, Logs[b].name);
    LogBufferAppend(a, "a");
    LogBufferAppend(a, "b");
    LogBufferAppend(b, "other");
    EXPECT_EQ(Lines(a), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"other"}));
}

TEST(LogBuffer, ClearEmptiesMemoryButNotTheFile) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    const LogBufferHandle handle = LogBufferCreate("cleared", "cleared.txt");
    LogBufferAppend(handle, "one");
    LogBufferAppend(handle, "two");
    const char* old_line = LogBufferGetLine(handle, 0);
    LogBufferClear(handle);
    EXPECT_EQ(LogBufferGetLineCount(handle), 0u);
    EXPECT_STREQ(old_line, "") << "the text starts with a zero after a clear";
    LogBufferAppend(handle, "three");
    EXPECT_EQ(Lines(handle), (std::vector<std::string>{"three"}));
    LogBufferFlushAll();
    EXPECT_EQ(ReadFileBytes(dir + "cleared.txt"), "one\ntwo\nthree\n");
}

TEST(LogBuffer, CreateKeepsWhatTheFileAlreadyHeld) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    WriteFile(dir + "kept.txt", "from an earlier run\n");
    const LogBufferHandle handle = LogBufferCreate("kept", "kept.txt");
    EXPECT_EQ(LogBufferGetLineCount(handle), 0u) << "a created buffer never reads its file";
    LogBufferAppend(handle, "this run");
    LogBufferFlushAll();
    EXPECT_EQ(ReadFileBytes(dir + "kept.txt"), "from an earlier run\nthis run\n");
}

TEST(LogBuffer, RestoreOfAMissingFileCreatesItAndTheNextRunReadsIt) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    const LogBufferHandle first_run = LogBufferRestore("history", "history.txt");
    EXPECT_EQ(LogBufferGetLineCount(first_run), 0u);
    EXPECT_EQ(ReadFileBytes(dir + "history.txt"), "");
    LogBufferAppend(first_run, "player.additem f 1");
    // A restored buffer hands each line to its file at once: a crash right
    // after a command loses nothing.
    EXPECT_EQ(ReadFileBytes(dir + "history.txt"), "player.additem f 1\n");

    const LogBufferHandle next_run = LogBufferRestore("history", "history.txt");
    EXPECT_EQ(Lines(next_run), (std::vector<std::string>{"player.additem f 1"}));
}

TEST(LogBuffer, RestoreSplitsTheFileIntoLines) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> lines;
    } cases[] = {
        {"three lines", "a\nb\nc\n", {"a", "b", "c"}},
        {"carriage returns stay", "a\r\nb\r\n", {"a\r", "b\r"}},
        {"last line without line feed", "a\nlast", {"a", "last"}},
        {"empty lines", "\n\nx\n", {"", "", "x"}},
        {"embedded line feed comes back as two lines", "p\nq\n", {"p", "q"}},
        {"long line in 4095-byte pieces", std::string(5000, 'L') + "\n",
         {std::string(4095, 'L'), std::string(905, 'L')}},
        {"empty file", "", {}},
    };
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    int n = 0;
    for (const Case& c : cases) {
        const std::string file_name = "restore" + std::to_string(n++) + ".txt";
        WriteFile(dir + file_name, c.file);
        const LogBufferHandle handle = LogBufferRestore("restored", file_name.c_str());
        EXPECT_EQ(Lines(handle), c.lines) << c.what;
    }
}

TEST(LogBuffer, AppendAfterRestoreGoesToTheEndOfTheFile) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    WriteFile(dir + "three.txt", "one\ntwo\nthree\n");
    const LogBufferHandle handle = LogBufferRestore("three", "three.txt");
    ASSERT_EQ(LogBufferGetLineCount(handle), 3u);
    LogBufferAppend(handle, "four");
    EXPECT_EQ(Lines(handle), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(ReadFileBytes(dir + "three.txt"), "one\ntwo\nthree\nfour\n");
}

TEST(LogBuffer, AFileThatCannotBeOpenedLeavesTheBufferWithout) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    const LogBufferHandle handle = LogBufferCreate("nofile", "no-such-dir/x.txt");
    EXPECT_EQ(Logs[handle].file, nullptr);
    LogBufferAppend(handle, "kept in memory");
    EXPECT_EQ(Lines(handle), (std::vector<std::string>{"kept in memory"}));
    const LogBufferHandle long_name = LogBufferCreate("long", std::string(300, 'n').c_str());
    EXPECT_EQ(Logs[long_name].file, nullptr);
}

TEST(LogBuffer, CopyLineStaysInsideTheCallersBuffer) {
    const LogBufferHandle handle = LogBufferCreate("copy", nullptr);
    LogBufferAppend(handle, "0123456789");
    char out[6];
    EXPECT_TRUE(LogBufferCopyLine(handle, 0, out, sizeof out));
    EXPECT_STREQ(out, "01234");
    char big[64];
    EXPECT_TRUE(LogBufferCopyLine(handle, 0, big, sizeof big));
    EXPECT_STREQ(big, "0123456789");
    // A line that a clear on another thread took away is not an error here.
    EXPECT_FALSE(LogBufferCopyLine(handle, 1, big, sizeof big));
    EXPECT_STREQ(big, "");
}

// The table's copy-out read, as a mod on another thread uses it: the count
// it took may be stale by the time it reads (the player's Clear on the
// presenting thread), and the read then answers false instead of ending the
// game; whatever it copies is one whole line.
TEST(LogBuffer, TheTablesCopyOutReadAnswersFalseOnceAClearTookTheLine) {
    const LogBufferTable& table = kLogBufferTable;
    const LogBufferHandle handle = table.LogBufferCreate("mod reader", nullptr);
    table.LogBufferAppend(handle, "first line");
    char out[32];
    memset(out, 'Z', sizeof out);
    EXPECT_TRUE(table.LogBufferCopyLine(handle, 0, out, 6));
    EXPECT_STREQ(out, "first");
    const uint32_t counted = table.LogBufferGetLineCount(handle);
    table.LogBufferClear(handle); // between the mod's count and its read
    EXPECT_FALSE(table.LogBufferCopyLine(handle, counted - 1, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(table.LogBufferCopyLine(handle, 0, out, 0)) << "no room: nothing written";

    // A clearing thread against a reading one: a fixed number of rounds,
    // and on until the reader has read a few hundred times (on a busy or a
    // one-core machine the clearer may otherwise finish before the reader
    // first runs). The reader stops at its first wrong read.
    std::atomic<bool> done{false};
    std::atomic<uint64_t> reads{0};
    std::atomic<bool> failed{false};
    std::thread clearer([&] {
        for (int round = 0; (round < 2000 || reads.load() < 500) && !failed.load(); ++round) {
            for (int i = 0; i < 5; ++i) table.LogBufferAppend(handle, "a whole line of text");
            table.LogBufferClear(handle);
        }
        done = true;
    });
    uint64_t copied = 0, missed = 0;
    std::string failure;
    while (!done && failure.empty()) {
        const uint32_t count = table.LogBufferGetLineCount(handle);
        if (count == 0) continue;
        reads.fetch_add(1);
        if (!table.LogBufferCopyLine(handle, count - 1, out, sizeof out)) {
            ++missed;
            if (out[0] != '\0') failure = std::string("a false read left '") + out + "'";
        } else if (strcmp(out, "a whole line of text") != 0) {
            failure = std::string("copied '") + out + "'";
        } else {
            ++copied;
        }
    }
    failed = !failure.empty();
    clearer.join();
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_GE(copied + missed, 500u);
}

namespace {

std::string ExpectedLine(uint32_t index) {
    // Lengths vary so that lines straddle the storage's growth steps.
    std::string line = "line " + std::to_string(index) + " ";
    line.append(index % 97, static_cast<char>('a' + index % 26));
    return line;
}

} // namespace

TEST(LogBuffer, AppendsRaceWithReadersWithoutTornLines) {
    // Enough lines for the storage to grow many times under the reader. The
    // reader yields after each copy and stops checking after a few seconds,
    // so that a lock that favours readers cannot starve the writer however
    // the two threads share the cores.
    constexpr uint32_t kLines = 300000;
    constexpr uint64_t kMostChecks = 200000;
    const LogBufferHandle handle = LogBufferCreate("race", nullptr);
    std::atomic<bool> writing{true};
    std::atomic<bool> stop{false};

    std::thread writer([&] {
        for (uint32_t i = 0; i < kLines && !stop; ++i) LogBufferAppend(handle, ExpectedLine(i).c_str());
        writing = false;
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    uint64_t checked = 0;
    std::mt19937 random(1234);
    char copy[256] = {};
    std::string failure;
    while ((writing || checked == 0) && checked < kMostChecks && std::chrono::steady_clock::now() < deadline) {
        const uint32_t count = LogBufferGetLineCount(handle);
        if (count == 0) continue;
        const uint32_t index = random() % count;
        if (!LogBufferCopyLine(handle, index, copy, sizeof copy)) {
            failure = "line " + std::to_string(index) + " of " + std::to_string(count) + " could not be copied";
            break;
        }
        if (ExpectedLine(index) != copy) {
            failure = "line " + std::to_string(index) + " read '" + copy + "'";
            break;
        }
        ++checked;
        std::this_thread::yield();
    }
    // The writer stops before the test fails, and finishes its lines otherwise.
    stop = !failure.empty();
    writer.join();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_GT(checked, 0u);
    ASSERT_EQ(LogBufferGetLineCount(handle), kLines);
    for (uint32_t i : {0u, 1u, kLines / 2, kLines - 1}) {
        EXPECT_EQ(LogBufferGetLine(handle, i), ExpectedLine(i));
    }
}

namespace {

struct SpanCollector {
    std::vector<std::string> lines;
    std::vector<uint32_t> span_firsts;
    bool contiguous = true;
};

bool CollectSpan(const LogTextSpan& span, void* context) {
    auto& out = *static_cast<SpanCollector*>(context);
    // Each run begins where the one before ended.
    if (!out.span_firsts.empty() &&
        span.first_line != out.span_firsts.front() + static_cast<uint32_t>(out.lines.size()))
        out.contiguous = false;
    out.span_firsts.push_back(span.first_line);
    for (uint32_t i = 0; i < span.line_count; ++i) {
        const char* line = span.base + span.starts[i];
        const size_t end = i + 1 < span.line_count ? span.starts[i + 1] : span.end;
        // Each line ends in its zero byte, exactly where the next begins.
        if (line[end - span.starts[i] - 1] != '\0') out.contiguous = false;
        out.lines.emplace_back(line);
    }
    return true;
}

} // namespace

// Lines of every length, one longer than a whole chunk among them: the store
// grows in pieces, and reads, runs and searches see one sequence of lines.
TEST(LogBuffer, StorageInPiecesReadsAsOneSequence) {
    const LogBufferHandle handle = LogBufferCreate("pieces", nullptr);
    std::vector<std::string> lines;
    std::mt19937 random(7);
    for (uint32_t i = 0; i < 6000; ++i) {
        std::string line = "n" + std::to_string(i) + (i % 7 == 0 ? " Needle" : " hay");
        line.append(random() % 200, static_cast<char>('a' + i % 26));
        if (i == 2500) line.assign(300 * 1024, 'W'); // a chunk of its own
        lines.push_back(line);
    }
    LogBufferAppend(handle, lines[0].c_str());
    const char* first = LogBufferGetLine(handle, 0);
    for (size_t i = 1; i < lines.size(); ++i) LogBufferAppend(handle, lines[i].c_str());
    ASSERT_GT(Logs[handle].chunks.size(), 3u);
    // Lines never move: mods keep the pointers they were given.
    EXPECT_EQ(LogBufferGetLine(handle, 0), first);
    EXPECT_EQ(Lines(handle), lines);

    const struct {
        uint32_t first, count;
    } ranges[] = {{0, UINT32_MAX}, {0, 1}, {2499, 3}, {1000, 4000}, {5999, 10}, {6000, 1}};
    for (const auto& range : ranges) {
        SpanCollector collected;
        EXPECT_EQ(LogBufferVisitSpans(handle, range.first, range.count, CollectSpan, &collected),
                  6000u);
        const uint32_t end =
            range.first >= 6000 ? 6000
                                : range.first + std::min<uint32_t>(range.count, 6000 - range.first);
        const std::vector<std::string> want(lines.begin() + std::min<uint32_t>(range.first, 6000),
                                            lines.begin() + end);
        EXPECT_EQ(collected.lines, want) << range.first << "+" << range.count;
        EXPECT_TRUE(collected.contiguous) << range.first << "+" << range.count;
        if (!want.empty()) {
            EXPECT_EQ(collected.span_firsts.front(), range.first);
        }
    }

    // A visitor that stops after the first run gets no other.
    int visits = 0;
    LogBufferVisitSpans(
        handle, 0, UINT32_MAX,
        [](const LogTextSpan&, void* context) {
            ++*static_cast<int*>(context);
            return false;
        },
        &visits);
    EXPECT_EQ(visits, 1);

    std::vector<uint32_t> found;
    uint32_t searched = 0;
    LogBufferSearchLines(handle, "nEEDLE", &found, &searched);
    std::vector<uint32_t> want;
    for (uint32_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Needle") != std::string::npos) want.push_back(i);
    }
    EXPECT_EQ(found, want);
    EXPECT_EQ(searched, 6000u);

    // After a clear the buffer starts over in the same small storage.
    LogBufferClear(handle);
    EXPECT_EQ(Logs[handle].chunks.size(), 1u);
    LogBufferAppend(handle, "again");
    EXPECT_EQ(Lines(handle), (std::vector<std::string>{"again"}));
}

// Buffers cost little address space each: a mod may create thousands.
// Each line keeps who appended it and, where the buffer keeps times, when it
// arrived, across pieces of storage, clears and restores; the file gets the
// text alone.
TEST(LogBuffer, LinesKeepTheirSourceAndArrivalTime) {
    const std::string dir = TestDirectory();
    UseDllDir(dir);
    const LogBufferHandle output = LogBufferCreate("sources", "sources.txt");
    const LogBufferHandle plain = LogBufferCreate("plain", nullptr);
    LogBufferAppend(output, "before times");
    LogBufferKeepTimes(output);
    // Long runs of one source, then mixed ones, over several pieces.
    std::vector<uint8_t> expected;
    std::mt19937 random(7);
    for (uint32_t i = 0; i < 60000; ++i) {
        const uint8_t source = i < 20000 ? 0 : (i < 30000 ? 3 : static_cast<uint8_t>(random() % 4 * 85));
        expected.push_back(source);
        LogBufferAppendFrom(output, ("line " + std::to_string(i)).c_str(), source);
        LogBufferAppend(plain, "x");
    }
    ASSERT_GT(Logs[output].chunks.size(), 2u);
    std::vector<LogLineInfo> infos(60001);
    LogBufferLineInfos(output, nullptr, 0, 60001, infos.data());
    EXPECT_EQ(infos[0].source, 0);
    EXPECT_EQ(infos[0].time, kLogTimeNone) << "a line before the buffer kept times has none";
    uint32_t counted[kLogSourceCount] = {};
    for (uint32_t i = 0; i < 60000; ++i) {
        ASSERT_EQ(infos[i + 1].source, expected[i]) << "line " << i + 1;
        ASSERT_NE(infos[i + 1].time, kLogTimeNone) << "line " << i + 1;
        ++counted[expected[i]];
    }
    ++counted[0];
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count());
    const uint64_t last = LogTimeWallMs(infos[60000].time);
    EXPECT_LE(last, now + 5);
    EXPECT_GE(last + 10000, now) << "a kept time is the wall clock's";
    EXPECT_LE(infos[1].time, infos[60000].time);
    uint32_t counts[kLogSourceCount];
    LogBufferSourceCounts(output, counts);
    EXPECT_TRUE(std::equal(counts, counts + kLogSourceCount, counted));
    // One line by index, with its text.
    char text[32];
    LogLineInfo info;
    ASSERT_TRUE(LogBufferCopyLineInfo(output, 25001, text, sizeof text, &info));
    EXPECT_STREQ(text, "line 25000");
    EXPECT_EQ(info.source, 3);
    const uint32_t listed[] = {60000, 1, 99999};
    LogLineInfo some[3];
    LogBufferLineInfos(output, listed, 0, 3, some);
    EXPECT_EQ(some[0].source, expected[59999]);
    EXPECT_EQ(some[1].source, 0);
    EXPECT_EQ(some[2].time, kLogTimeNone) << "a line the buffer does not have";
    // A buffer only one source fills and that keeps no times takes nothing
    // for them.
    for (const LogChunk& chunk : Logs[plain].chunks) {
        EXPECT_FALSE(chunk.sources.reserved());
        EXPECT_FALSE(chunk.times.reserved());
    }
    LogBufferFlushAll();
    const std::string file = ReadFileBytes(dir + "sources.txt");
    EXPECT_EQ(file.substr(0, 20), "before times\nline 0\n");
    // A clear forgets the counts; the lines after it start afresh.
    LogBufferClear(output);
    LogBufferAppendFrom(output, "after", 9);
    LogBufferSourceCounts(output, counts);
    EXPECT_EQ(counts[9], 1u);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[3], 0u);
    ASSERT_TRUE(LogBufferCopyLineInfo(output, 0, text, sizeof text, &info));
    EXPECT_EQ(info.source, 9);
    EXPECT_NE(info.time, kLogTimeNone);
    // Restored lines are the game's and have no time.
    WriteFile(dir + "restored.txt", "a\nb\n");
    const LogBufferHandle restored = LogBufferRestore("restored", "restored.txt");
    LogBufferAppendFrom(restored, "c", 4);
    LogBufferSourceCounts(restored, counts);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[4], 1u);
    LogLineInfo three[3];
    LogBufferLineInfos(restored, nullptr, 0, 3, three);
    EXPECT_EQ(three[0].source, 0);
    EXPECT_EQ(three[1].time, kLogTimeNone);
    EXPECT_EQ(three[2].source, 4);
}

TEST(LogBuffer, ThousandsOfBuffersFitInTheAddressSpace) {
    const LogBufferHandle first = LogBufferCreate("many", nullptr);
    LogBufferHandle last = first;
    for (int i = 1; i < 8000; ++i) {
        last = LogBufferCreate("many", nullptr);
        LogBufferAppend(last, "one line");
    }
    EXPECT_EQ(last, first + 7999);
    EXPECT_STREQ(LogBufferGetLine(last, 0), "one line");
}

TEST(LogBuffer, RestoredFilesKeepTheirLinesApart) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> lines;
        std::string file_after; // after appending "three"
    } cases[] = {
        {"last line without line feed", "one\ntwo", {"one", "two", "three"}, "one\ntwo\nthree\n"},
        {"last line with line feed", "one\ntwo\n", {"one", "two", "three"}, "one\ntwo\nthree\n"},
        {"empty file", "", {"three"}, "three\n"},
        {"a carriage return at the end", "one\r", {"one\r", "three"}, "one\r\nthree\n"},
        {"a line of exactly one piece", std::string(4095, 'L') + "\n",
         {std::string(4095, 'L'), "three"}, std::string(4095, 'L') + "\nthree\n"},
        {"a piece without line feed", std::string(4095, 'L'),
         {std::string(4095, 'L'), "three"}, std::string(4095, 'L') + "\nthree\n"},
    };
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    int n = 0;
    for (const Case& c : cases) {
        const std::string file_name = "kept" + std::to_string(n++) + ".txt";
        WriteFile(dir + file_name, c.file);
        const LogBufferHandle handle = LogBufferRestore("history", file_name.c_str());
        LogBufferAppend(handle, "three");
        EXPECT_EQ(Lines(handle), c.lines) << c.what;
        EXPECT_EQ(ReadFileBytes(dir + file_name), c.file_after) << c.what;
        // The next run reads back what this one had.
        EXPECT_EQ(Lines(LogBufferRestore("again", file_name.c_str())), c.lines) << c.what;
    }
}

// A history of several megabytes: read in large blocks into one chunk or into
// several, with long lines (and lines of about one piece) cut where a
// line-by-line read cuts them.
TEST(LogBuffer, ALargeRestoreReadsEveryLine) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    std::string file;
    std::vector<std::string> want;
    std::mt19937 random(11);
    for (uint32_t i = 0; file.size() < 5 * 1024 * 1024; ++i) {
        std::string line = "command " + std::to_string(i);
        if (i % 1000 == 999) line.append(9000 + random() % 3000, 'x');
        else if (i % 97 == 0)
            line.append(4030 + random() % 130, 'p');
        else line.append(random() % 90, 'c');
        file += line + "\n";
        for (size_t at = 0; at < line.size() || at == 0; at += 4095)
            want.push_back(line.substr(at, 4095));
    }
    WriteFile(dir + "big.txt", file);
    // The line feeds are found with each vector level the processor has.
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        // Whole, in one chunk sized for the file.
        const LogBufferHandle whole = LogBufferRestore("big", "big.txt");
        EXPECT_EQ(Logs[whole].chunks.size(), 1u);
        EXPECT_TRUE(Lines(whole) == want) << VectorLevelName(level);
        // And across chunks of at most a megabyte, an unfinished line carried
        // from one to the next.
        const size_t limit = LogBufferRestoreChunkLimit;
        LogBufferRestoreChunkLimit = size_t{1} << 20;
        const LogBufferHandle pieces = LogBufferRestore("big", "big.txt");
        LogBufferRestoreChunkLimit = limit;
        EXPECT_GT(Logs[pieces].chunks.size(), 4u);
        EXPECT_TRUE(Lines(pieces) == want) << VectorLevelName(level);
    }
}

// Line feeds are looked for in groups of bytes, which start again where a
// piece of a long line ends: lines of about one piece or two, after every
// offset from such a start, are cut exactly where a line-by-line read cuts
// them.
TEST(LogBuffer, LinesOfAboutOnePieceAreCutAtEveryAlignment) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    std::string file;
    std::vector<std::string> want;
    auto add = [&](const std::string& line) {
        file += line + "\n";
        for (size_t at = 0; at < line.size() || at == 0; at += 4095)
            want.push_back(line.substr(at, 4095));
    };
    for (size_t offset = 0; offset < 64; ++offset) {
        for (size_t length : {4094, 4095, 4096, 4097, 8190, 8191}) {
            add(std::string(4095 + offset, 'o')); // its last piece is offset bytes long
            add(std::string(length, static_cast<char>('A' + length % 26)));
        }
    }
    WriteFile(dir + "aligned.txt", file);
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        const std::vector<std::string> got = Lines(LogBufferRestore("aligned", "aligned.txt"));
        const auto [differs, _] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
        EXPECT_TRUE(got == want) << VectorLevelName(level) << ": lines " << got.size() << " of "
                                 << want.size()
                                 << ", the first that differs: " << (differs - got.begin());
    }
}

namespace {

// The file's bytes once they begin with prefix, or as they are after about
// two seconds: the file writer thread writes what was handed to it soon after.
std::string FileOnceItBegins(const std::string& path, const std::string& prefix) {
    std::string bytes;
    for (int i = 0; i < 200; ++i) {
        bytes = ReadFileBytes(path);
        if (bytes.compare(0, prefix.size(), prefix) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return bytes;
}

} // namespace

// Lines of a file that is batched reach it about a second after they were
// appended: from the next append, or from the per-frame check. Both the
// writer thread and the appending thread write them.
TEST(LogBuffer, BatchedLinesReachTheFileWithinAboutASecond) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    for (const bool writer : {true, false}) {
        SCOPED_TRACE(writer ? "with the writer thread" : "written by the appending thread");
        LogBufferFileWriterEnabled = writer;
        const std::string file = std::string("batched-") + (writer ? "writer" : "alone") + ".txt";
        const LogBufferHandle handle = LogBufferCreate("batched", file.c_str());
        LogBufferAppend(handle, "first");
        LogBufferFlushDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ReadFileBytes(dir + file), "") << "written at once: no batching";
        std::this_thread::sleep_for(std::chrono::milliseconds(kLogFileFlushDelayMs + 100));
        LogBufferFlushDue();
        EXPECT_EQ(FileOnceItBegins(dir + file, "first\n"), "first\n");

        // Without frames: the appends look at the clock every few lines.
        LogBufferAppend(handle, "second");
        std::this_thread::sleep_for(std::chrono::milliseconds(kLogFileFlushDelayMs + 100));
        std::string thirds;
        for (uint32_t i = 0; i < kLogFileClockLines; ++i) {
            LogBufferAppend(handle, "third");
            thirds += "third\n";
        }
        const std::string written = FileOnceItBegins(dir + file, "first\nsecond\n");
        EXPECT_EQ(written.substr(0, 13), "first\nsecond\n");
        EXPECT_LT(written.size(), 13 + thirds.size())
            << "the block that began after was written too";
        LogBufferFlushAll();
        EXPECT_EQ(ReadFileBytes(dir + file), "first\nsecond\n" + thirds);
    }
    LogBufferFileWriterEnabled = true;
}

namespace {

// Texts of every kind the file receives differently from memory or in pieces:
// trailing line feeds (one or two), empty texts, embedded line feeds, runs of
// lines ending in a line feed longer than one range holds, lines longer than
// a block, one longer than a range, and plenty of short ones to fill several
// chunks.
std::vector<std::string> MixedTexts() {
    std::vector<std::string> texts;
    std::mt19937 random(29);
    for (uint32_t i = 0; i < 60000; ++i) {
        std::string text = "t" + std::to_string(i);
        text.append(random() % 60, static_cast<char>('a' + i % 26));
        switch (random() % 12) {
        case 0:
            text += "\n";
            break;
        case 1:
            text += "\n\n";
            break;
        case 2:
            text.clear();
            break;
        case 3:
            text = "\n";
            break;
        case 4:
            text.insert(text.size() / 2, "\n");
            break;
        default:
            break;
        }
        if (i >= 1000 && i < 6000) text = "fed " + std::to_string(i) + "\n";
        if (i == 20000) text.assign(70 * 1024, 'B');
        if (i == 40000) text.assign(1536 * 1024, 'R');
        texts.push_back(std::move(text));
    }
    return texts;
}

// What a restore of the file gives for these texts: every file line, cut in
// 4095-byte pieces.
std::vector<std::string> RestoredLines(const std::string& file) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < file.size()) {
        const size_t end = file.find('\n', begin);
        const std::string line = file.substr(begin, end - begin);
        for (size_t at = 0; at < line.size() || at == 0; at += 4095)
            lines.push_back(line.substr(at, 4095));
        begin = end + 1;
    }
    return lines;
}

} // namespace

// The file of a batched buffer gets exactly the texts as they were passed,
// each with one more line feed, whichever thread writes it, with two files
// filled in turns; memory keeps the lines as before, and a restore of the
// file gives back its lines.
TEST(LogBuffer, BatchedFilesGetEveryTextExactly) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    const std::vector<std::string> texts = MixedTexts();
    for (const bool writer : {true, false}) {
        SCOPED_TRACE(writer ? "with the writer thread" : "written by the appending thread");
        LogBufferFileWriterEnabled = writer;
        const std::string name = writer ? "mixed-writer" : "mixed-alone";
        const LogBufferHandle one = LogBufferCreate("one", (name + "-1.txt").c_str());
        const LogBufferHandle two = LogBufferCreate("two", (name + "-2.txt").c_str());
        std::string want_one, want_two;
        std::vector<std::string> stored_one;
        for (size_t i = 0; i < texts.size(); ++i) {
            const bool to_one = i % 5 != 4;
            LogBufferAppend(to_one ? one : two, texts[i].c_str());
            (to_one ? want_one : want_two) += texts[i] + "\n";
            if (to_one) {
                const std::string& text = texts[i];
                stored_one.push_back(
                    !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text);
            }
            if (i % 9000 == 0) LogBufferFlushDue();
        }
        LogBufferFlushAll();
        const std::string got_one = ReadFileBytes(dir + name + "-1.txt");
        EXPECT_EQ(got_one.size(), want_one.size());
        EXPECT_TRUE(got_one == want_one)
            << "the first difference at byte "
            << (std::mismatch(got_one.begin(), got_one.end(), want_one.begin(), want_one.end())
                    .first -
                got_one.begin());
        EXPECT_TRUE(ReadFileBytes(dir + name + "-2.txt") == want_two);
        EXPECT_TRUE(Lines(one) == stored_one);
        EXPECT_TRUE(Lines(LogBufferRestore("again", (name + "-1.txt").c_str())) ==
                    RestoredLines(want_one));
    }
    LogBufferFileWriterEnabled = true;
}

// Threads append to one file while frames hand due lines on and the buffer
// is cleared under them: the file gets every line, each thread's in its
// order, and a clear never takes lines from under the writer (the
// sanitizers see a read of released memory).
TEST(LogBuffer, ThreadsAppendingToAFileWhileItIsClearedLoseNothing) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    constexpr int kThreads = 4;
    constexpr uint32_t kLinesEach = 30000;
    const LogBufferHandle handle = LogBufferCreate("shared", "shared.txt");
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kLinesEach; ++i) {
                std::string line = std::to_string(t) + " " + std::to_string(i) + " ";
                line.append(i % 50, 'x');
                if (i % 7 == 0) line += "\n";
                LogBufferAppend(handle, line.c_str());
            }
            --running;
        });
    }
    for (int round = 0; running > 0; ++round) {
        LogBufferFlushDue();
        if (round % 3 == 0) LogBufferClear(handle);
        if (round % 10 == 0) LogBufferFlushAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& thread : threads) thread.join();
    LogBufferFlushAll();

    const std::string file = ReadFileBytes(dir + "shared.txt");
    std::vector<uint32_t> next(kThreads, 0);
    size_t begin = 0;
    bool in_order = true;
    while (begin < file.size() && in_order) {
        const size_t end = file.find('\n', begin);
        const std::string line = file.substr(begin, end - begin);
        begin = end + 1;
        if (line.empty()) continue; // the second line feed of a text ending in one
        const int t = line[0] - '0';
        const uint32_t i = static_cast<uint32_t>(std::stoul(line.substr(2)));
        std::string want = std::to_string(t) + " " + std::to_string(i) + " ";
        want.append(i % 50, 'x');
        in_order = t >= 0 && t < kThreads && i == next[t] && line == want;
        if (in_order) ++next[t];
    }
    EXPECT_TRUE(in_order) << "near byte " << begin;
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLinesEach) << "thread " << t;
}

#ifdef _WIN32
#include <windows.h>

// A history another program holds open without write sharing: its lines
// still come back, new commands stay in memory, and the log says why.
TEST(LogBuffer, AHistoryThatCannotBeWrittenIsStillRead) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    WriteFile(dir + "held.txt", "one\ntwo\n");
    HANDLE held = CreateFileA((dir + "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const size_t log_before = DebugLogSize();
    const LogBufferHandle handle = LogBufferRestore("held", "held.txt");
    LogBufferAppend(handle, "three");
    CloseHandle(held);
    EXPECT_EQ(Lines(handle), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(ReadFileBytes(dir + "held.txt"), "one\ntwo\n");
    EXPECT_NE(DebugLogSince(log_before).find("'held.txt' cannot be written"), std::string::npos);
}
#endif

#ifdef _WIN32
#include <tlhelp32.h>

#include <functional>
#include <iterator>

namespace {

using StoreCreateFn = LogBufferHandle (*)(const char* dir, const char* file_name);
using StoreAppendFn = void (*)(LogBufferHandle handle, const char* text);

// The store DLL beside this program.
std::string StoreDllPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string own(path, length);
    return own.substr(0, own.find_last_of("\\/") + 1) + "log_buffer_store.dll";
}

constexpr uint32_t kStoreLines = 400000;

std::string StoreLine(uint32_t i) {
    std::string line = std::to_string(i) + (i % 11 == 0 ? " ended\n" : " ");
    line.resize(line.size() + 90, static_cast<char>('a' + i % 26));
    return line;
}

// Fills a buffer of the store DLL with about 40 MB of lines and then one line
// of 12 MiB, which goes to the writer with the last line: a caller that then
// ends the process or unloads the DLL at once finds the writer busy with it.
// after_lines runs before the long line. False when the DLL lacks its
// functions.
bool FillStoreBuffer(HMODULE store, const std::string& dir, const char* file_name,
                     const std::function<void()>& after_lines = {}) {
    const auto create = reinterpret_cast<StoreCreateFn>(
        reinterpret_cast<void*>(GetProcAddress(store, "StoreCreate")));
    const auto append = reinterpret_cast<StoreAppendFn>(
        reinterpret_cast<void*>(GetProcAddress(store, "StoreAppend")));
    if (!create || !append) return false;
    const LogBufferHandle handle = create(dir.c_str(), file_name);
    for (uint32_t i = 0; i < kStoreLines; ++i) append(handle, StoreLine(i).c_str());
    if (after_lines) after_lines();
    append(handle, std::string(12 << 20, 'L').c_str());
    append(handle, "the last line");
    return true;
}

// What the file of FillStoreBuffer must hold: the lines, then the long line.
std::string StoreFileBytes(bool lines_only = false) {
    std::string bytes;
    for (uint32_t i = 0; i < kStoreLines; ++i) bytes += StoreLine(i) + "\n";
    if (lines_only) return bytes;
    return bytes + std::string(12 << 20, 'L') + "\nthe last line\n";
}

// The file at path holds every line of the store's buffer once, in order
// (compared whole: a difference is megabytes long, too long to print).
void ExpectStoreFile(const std::string& path) {
    const std::string want = StoreFileBytes();
    const std::string got = ReadFileBytes(path);
    EXPECT_EQ(got.size(), want.size()) << path;
    EXPECT_TRUE(got == want) << path;
}

// The threads of this process.
std::vector<DWORD> ProcessThreads() {
    std::vector<DWORD> threads;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            threads.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    std::sort(threads.begin(), threads.end());
    return threads;
}

} // namespace

// The file writer killed in the middle of a block (here on purpose; at
// process exit Windows kills it wherever it is): the teardown finishes that
// block from where the file shows it stopped, and the file gets every line
// once.
TEST(LogBufferDeathTest, AWriterKilledInTheMiddleOfABlockLeavesNoGapAndNoRepeat) {
    const std::string dir = TestDirectory();
    EXPECT_EXIT(
        {
            const std::vector<DWORD> before = ProcessThreads();
            const std::string path = dir + "killed.txt";
            const size_t lines_bytes = StoreFileBytes(true).size();
            HMODULE store = LoadLibraryA(StoreDllPath().c_str());
            std::vector<DWORD> added;
            auto size_now = [&path] {
                WIN32_FILE_ATTRIBUTE_DATA data = {};
                return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)
                           ? data.nFileSizeLow
                           : 0;
            };
            auto find_writer = [&] {
                const std::vector<DWORD> after = ProcessThreads();
                std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                                    std::back_inserter(added));
                // The long line must go to the writer: with more than 16 MiB
                // unwritten the appending thread would write it itself. On a
                // busy machine the writer may lag behind the lines that far,
                // so it is given the time to catch up first.
                const ULONGLONG give_up = GetTickCount64() + 10000;
                while (size_now() + (3 << 20) < lines_bytes) {
                    if (GetTickCount64() > give_up) ExitProcess(8); // it never caught up
                    Sleep(1);
                }
            };
            if (!store || !FillStoreBuffer(store, dir, "killed.txt", find_writer)) ExitProcess(2);
            if (added.size() != 1) ExitProcess(3);
            const HANDLE writer =
                OpenThread(THREAD_TERMINATE | THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT |
                               SYNCHRONIZE,
                           FALSE, added[0]);
            if (!writer) ExitProcess(4);
            // Killed once it has written a megabyte of the long line. It runs
            // in short steps and is stopped between them, so the file is
            // looked at while it stands still: a look that comes too late
            // (this thread kept waiting on a busy machine while the writer
            // wrote the whole line) cannot happen.
            const ULONGLONG give_up = GetTickCount64() + 10000;
            bool there = false;
            while (!there) {
                if (GetTickCount64() > give_up) ExitProcess(7); // it never got there
                if (SuspendThread(writer) == static_cast<DWORD>(-1)) ExitProcess(6);
                CONTEXT context = {};
                context.ContextFlags = CONTEXT_CONTROL;
                GetThreadContext(writer, &context); // returns once the thread stands
                const DWORD size = size_now();
                if (size >= lines_bytes + (12 << 20)) ExitProcess(5); // it was done already
                there = size >= lines_bytes + (1 << 20);
                if (!there) ResumeThread(writer);
            }
            if (!TerminateThread(writer, 0)) ExitProcess(6);
            WaitForSingleObject(writer, INFINITE);
            ExitProcess(0);
        },
        testing::ExitedWithCode(0), "");
    ExpectStoreFile(dir + "killed.txt");
}

// The game ends with ExitProcess, which kills the file writer wherever it is,
// maybe halfway through a write, before the DLL's teardown runs: the file
// still gets every line once.
TEST(LogBufferDeathTest, AProcessEndingUnderTheWriterLosesNoLine) {
    const std::string dir = TestDirectory();
    EXPECT_EXIT(
        {
            HMODULE store = LoadLibraryA(StoreDllPath().c_str());
            ExitProcess(store && FillStoreBuffer(store, dir, "exit.txt") ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    ExpectStoreFile(dir + "exit.txt");
}

// A DLL unloaded while its file writer runs stays until the writer is done,
// and then goes with the file complete: no code of it runs after the unload.
TEST(LogBuffer, AnUnloadWhileTheWriterRunsWaitsForIt) {
    const std::string dir = TestDirectory();
    HMODULE store = LoadLibraryA(StoreDllPath().c_str());
    ASSERT_NE(store, nullptr) << StoreDllPath();
    ASSERT_TRUE(FillStoreBuffer(store, dir, "unload.txt"));
    FreeLibrary(store);
    bool unloaded = false;
    for (int i = 0; i < 1000 && !unloaded; ++i) {
        unloaded = GetModuleHandleA("log_buffer_store.dll") == nullptr;
        if (!unloaded) Sleep(10);
    }
    EXPECT_TRUE(unloaded) << "the writer thread kept the DLL for more than ten seconds";
    ExpectStoreFile(dir + "unload.txt");
}
#endif

// The crash line's flush writes every pending line of a batched file while
// readers hold the store's lock: the frame copying lines, a search step on
// another thread, or the crashing thread itself in the middle of a visit. The
// child ends without any teardown, as a crashed game does.
TEST(LogBufferDeathTest, TheCrashFlushWritesEveryPendingLineWhileReadersHoldTheLock) {
    enum class Reader { kNone, kOtherThread, kThisThread };
    const struct {
        const char* what;
        Reader reader;
    } cases[] = {
        {"no reader", Reader::kNone},
        {"another thread inside a visit", Reader::kOtherThread},
        {"the crashing thread inside a visit", Reader::kThisThread},
    };
    const std::string dir = TestDirectory();
    for (const auto& c : cases) {
        const std::string file = std::string("crash-") + std::to_string(int(c.reader)) + ".txt";
        std::string want;
        for (int i = 0; i < 50; ++i) want += "pending line " + std::to_string(i) + "\n";
        EXPECT_EXIT(
            {
                ScopedDllDir in_dir(dir);
                const LogBufferHandle handle = LogBufferCreate("crash", file.c_str());
                for (int i = 0; i < 50; ++i)
                    LogBufferAppend(handle, ("pending line " + std::to_string(i)).c_str());
                if (ReadFileBytes(dir + file) != "") std::_Exit(4); // not batched
                static std::atomic<int> stage{0};
                struct Visit {
                    static bool Wait(const LogTextSpan&, void*) {
                        stage = 1;
                        while (stage != 2) std::this_thread::yield();
                        return false;
                    }
                    static bool Flush(const LogTextSpan&, void*) {
                        std::_Exit(LogBufferTryFlushAll() ? 0 : 3);
                    }
                };
                if (c.reader == Reader::kThisThread)
                    LogBufferVisitSpans(handle, 0, 50, Visit::Flush, nullptr);
                if (c.reader == Reader::kOtherThread) {
                    std::thread([handle] {
                        LogBufferVisitSpans(handle, 0, 50, Visit::Wait, nullptr);
                    }).detach();
                    while (stage != 1) std::this_thread::yield();
                }
                // The reader stays inside its visit until the process ends.
                std::_Exit(LogBufferTryFlushAll() ? 0 : 3);
            },
            testing::ExitedWithCode(0), "")
            << c.what;
        EXPECT_EQ(ReadFileBytes(dir + file), want) << c.what;
    }
}

// A game that hangs draws no frame and prints nothing more; a player who
// then ends it finds the last lines in the file: the writer's own timer hands
// a pending block over about a second after it began.
TEST(LogBuffer, PendingLinesReachTheFileWithNoFrameAndNoLaterAppend) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    LogBufferFileWriterEnabled = true;
    const LogBufferHandle handle = LogBufferCreate("hung", "hung.txt");
    for (const char* line : {"one", "two", "three"}) LogBufferAppend(handle, line);
    // Nothing else happens: no LogBufferFlushDue, no append. Bounded wait.
    std::string bytes;
    for (int i = 0; i < 500 && bytes != "one\ntwo\nthree\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bytes = ReadFileBytes(dir + "hung.txt");
    }
    EXPECT_EQ(bytes, "one\ntwo\nthree\n") << "the pending lines never reached the file";
}
