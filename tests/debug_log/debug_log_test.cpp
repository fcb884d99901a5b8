// The debug log's line layout, long lines, threads, and the assertion report.
#include "debug_log/debug_log.h"
#include "main/dll_dir.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

TEST(FileNameFromPath, KeepsOnlyTheLastComponent) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Games\\src\\debug_log\\debug_log.cpp", "debug_log.cpp"},
        {"/home/dev/src/main/main.cpp", "main.cpp"},
        {"C:/mixed\\seps/last.cpp", "last.cpp"},
        {"bare.cpp", "bare.cpp"},
        {"ends/in/separator/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FileNameFromPath(c.path), c.name) << c.path;
    }
    static_assert(FileNameFromPath("a\\b/c.cpp")[0] == 'c', "folds at compile time");
}

TEST(DllDir, JoinsTheDllDirectoryWithAFileName) {
    const std::string saved = DLL_DIR;
    SetDllDirFromModulePath("C:\\Games\\Plugins\\x.dll");
    EXPECT_STREQ(DLL_DIR, "C:\\Games\\Plugins\\");
    char path[kDllPathSize];
    EXPECT_EQ(GetPathInDllDir(path, "OrvelConsoleConfig.txt"), path);
    EXPECT_STREQ(path, "C:\\Games\\Plugins\\OrvelConsoleConfig.txt");
    SetDllDirFromModulePath((saved + "x.dll").c_str());
}

TEST(DebugLog, WritesOneLineInTheFixedLayout) {
    const size_t start = DebugLogSize();
    DebugImpl("a", "F", 12, " Hooking %s", "ExecuteCommand");
    const int line = __LINE__ + 1;
    DEBUG(" value %d and '%s'", 42, "text");
    EXPECT_EQ(DebugLogSince(start), "a:F:12> Hooking ExecuteCommand\n"
                                    "debug_log_test.cpp:TestBody:" +
                                        std::to_string(line) + "> value 42 and 'text'\n");
}

TEST(DebugLog, OutsideTextIsWrittenAsIs) {
    const size_t start = DebugLogSize();
    const char* command = "say %s %d %n 100%";
    DEBUG(" command '%s'", command);
    EXPECT_NE(DebugLogSince(start).find(" command 'say %s %d %n 100%'\n"), std::string::npos);
}

TEST(DebugLog, LongLinesAreCutToFit) {
    const std::string prefix = "a:F:1>"; // what DebugImpl puts in front
    struct Case {
        size_t message_length;
        size_t written_line_length;
    } cases[] = {
        {kDebugLineMax - prefix.size() - 1, kDebugLineMax - 1},
        {kDebugLineMax - prefix.size(), kDebugLineMax}, // exactly 4094: whole
        {kDebugLineMax - prefix.size() + 1, kDebugLineMax},
        {100000, kDebugLineMax},
    };
    for (const Case& c : cases) {
        const std::string message(c.message_length, 'm');
        const size_t start = DebugLogSize();
        DebugImpl("a", "F", 1, "%s", message.c_str());
        const std::string written = DebugLogSince(start);
        ASSERT_EQ(written.size(), c.written_line_length + 1) << c.message_length;
        EXPECT_EQ(written.back(), '\n');
        EXPECT_EQ(written.compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(written.find_first_not_of('m', prefix.size()), c.written_line_length);
    }
}

TEST(DebugLog, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 400;
    const size_t start = DebugLogSize();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string padding(40 + t * 100, static_cast<char>('a' + t));
            for (int i = 0; i < kLinesPerThread; ++i) {
                DebugImpl("t", "W", t, " %d %d %s", t, i, padding.c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    const std::vector<std::string> lines = SplitLines(DebugLogSince(start));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines) {
        int t = -1, i = -1, line_no = -1;
        char padding[1024] = {};
        ASSERT_EQ(sscanf(line.c_str(), "t:W:%d> %d %d %1023s", &line_no, &t, &i, padding), 4)
            << line;
        ASSERT_EQ(line_no, t) << line;
        EXPECT_EQ(std::string(padding), std::string(40 + t * 100, static_cast<char>('a' + t)));
        seen.insert({t, i});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLinesPerThread));
}

TEST(DebugLog, EachRunStartsTheFileAfresh) {
    const std::string dir = TestDirectory();
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EXIT(
            {
                UseDllDir(dir);
                DEBUG(" run %d", run);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
    const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
    EXPECT_EQ(log.find(" run 1"), std::string::npos) << log;
    EXPECT_NE(log.find("> run 2\n"), std::string::npos) << log;
    EXPECT_EQ(SplitLines(log).size(), 1u) << log;
}

TEST(AssertDeathTest, FailedAssertionEndsTheLogWithItsReport) {
    const std::string dir = TestDirectory();
#ifdef _WIN32
#define ORVEL_SHOWN_AS "message box 'OrvelConsole Crashed!': "
#else
#define ORVEL_SHOWN_AS "\\[OrvelConsole Crashed!\\]\\s+"
#endif
    const int assert_line = __LINE__ + 9;
    EXPECT_DEATH(
        {
#ifdef _WIN32
            MessageBoxesToStderr(nullptr);
#endif
            UseDllDir(dir);
            DEBUG(" the last line before the failure");
            const unsigned handle = 0;
            ASSERT(handle != 0);
        },
        // The player sees the same report.
        ORVEL_SHOWN_AS
        "In file +'debug_log_test.cpp'\\s+In function 'TestBody'\\s+On line +'.+'\\s+"
        "Message: +' handle != 0'");
#undef ORVEL_SHOWN_AS
    const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
    const std::string report_start = "!!! ASSERTION FAILURE !!!\n";
    const size_t at = log.find(report_start);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.rfind("> the last line before the failure\n", at), std::string::npos);
    const std::string report = log.substr(at + report_start.size());
    const std::vector<std::string> lines = SplitLines(report);
    ASSERT_EQ(lines.size(), 4u) << report;
    EXPECT_EQ(lines[0], "In file     'debug_log_test.cpp'");
    EXPECT_EQ(lines[1], "In function 'TestBody'");
    EXPECT_EQ(lines[2], "On line     '" + std::to_string(assert_line) + "'");
    EXPECT_EQ(lines[3], "Message:    ' handle != 0'");
    EXPECT_NE(report.back(), '\n') << "the last report line has no line feed";
}

TEST(AssertDeathTest, ReportFollowsTheThreadsLastLine) {
    const std::string dir = TestDirectory();
    EXPECT_DEATH(
        {
            UseDllDir(dir);
            DEBUG(" %s", std::string(3000, 'x').c_str());
            ASSERT(1 + 1 == 3 && "arithmetic broke");
        },
        "");
    const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
    const std::vector<std::string> lines = SplitLines(log);
    ASSERT_EQ(lines.size(), 6u) << log;
    EXPECT_EQ(lines[0].rfind("debug_log_test.cpp:TestBody:", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3001), " " + std::string(3000, 'x'));
    EXPECT_EQ(lines[1], "!!! ASSERTION FAILURE !!!");
    EXPECT_EQ(lines[5], "Message:    ' 1 + 1 == 3 && \"arithmetic broke\"'");
}

// The report reaches stderr natively; under Wine the message box that shows
// it is sent there in the child.
#ifdef _WIN32
#define ORVEL_MESSAGE_BOXES_TO_STDERR() MessageBoxesToStderr(nullptr)
#else
#define ORVEL_MESSAGE_BOXES_TO_STDERR() (void)0
#endif

TEST(AssertDeathTest, FileOpenedBeforeTheDllDirIsSetAborts) {
    EXPECT_DEATH(
        {
            ORVEL_MESSAGE_BOXES_TO_STDERR();
            DLL_DIR[0] = '\0';
            char path[kDllPathSize];
            GetPathInDllDir(path, "OrvelConsoleConfig.txt");
        },
        "a file was opened before dll dir was setup");
}

TEST(AssertDeathTest, LoggingBeforeTheDllDirIsSetAbortsWithoutDeadlock) {
    EXPECT_DEATH(
        {
            ORVEL_MESSAGE_BOXES_TO_STDERR();
            SetDllDirFromModulePath("no-folder.dll");
            DEBUG(" too early");
        },
        "a file was opened before dll dir was setup");
}

// A join that does not fit gives no path at all (a cut one would open the
// wrong file), and the game goes on.
TEST(DllDir, AnOverlongJoinGivesTheEmptyPath) {
    const std::string saved = DLL_DIR;
    const size_t start = DebugLogSize();
    UseDllDir(std::string(220, 'd') + "\\");
    char path[kDllPathSize];
    memset(path, 'x', sizeof path);
    EXPECT_EQ(GetPathInDllDir(path, "a-file-name-that-no-longer-fits-the-buffer.txt"), path);
    EXPECT_STREQ(path, "");
    UseDllDir(saved);
    EXPECT_NE(DebugLogSince(start).find("> path in dll dir is longer than MAX_PATH"),
              std::string::npos);
}

// A DLL folder so deep that the log's own name does not fit: the system runs
// on without its log file (and says so in the Help tab) instead of ending the
// game at its first line.
TEST(AssertDeathTest, ALogPathPastTheLimitRunsWithoutTheLogFile) {
    const std::string dir(kDllPathSize - 10, 'd');
    EXPECT_EXIT(
        {
            ORVEL_MESSAGE_BOXES_TO_STDERR();
            UseDllDir(dir + "\\");
            DEBUG(" never written");
            DEBUG(" nor this");
            std::exit(DebugLogFileUnavailable() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
