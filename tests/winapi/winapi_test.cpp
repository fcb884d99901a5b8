// The Windows wrappers under Wine: results, the argument lines, the error
// lines with the system's text, and the fatal argument checks.
#include "winapi/winapi_wrappers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

namespace {

// What the system says for an error code, as the wrappers must log it:
// without the line break the system's text ends in.
std::string SystemText(DWORD error) {
    // GetLastErrorText takes no argument, so the code has to reach it through the thread's last
    // error; nothing may come between these two calls that could change it.
    SetLastError(error);
    char* text = GetLastErrorText();
    // A null text becomes "", which the tests that assert a non-empty text turn into a failure.
    std::string result = text ? text : "";
    free(text);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n')) result.pop_back();
    return result;
}

} // namespace

TEST(WinApiWrappers, GetModuleHandleOfNullIsTheExecutable) {
    // The offset is taken before the call, so the search covers only what was appended since.
    // Without it, an "Error" line from an earlier test in the same log would fail the last check.
    const size_t start = DebugLogSize();
    EXPECT_EQ(kWinApiTable.wrapped_GetModuleHandle(nullptr), GetModuleHandleW(nullptr));
    const std::string log = DebugLogSince(start);
    EXPECT_NE(log.find("> lpModuleName: (null)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

TEST(WinApiWrappers, GetModuleHandleOfAMissingModuleLogsTheSystemsText) {
    const std::string expected = SystemText(ERROR_MOD_NOT_FOUND);
    // With an empty text the search below would shrink to "> Error: " and accept the wrong
    // message.
    ASSERT_FALSE(expected.empty());
    const size_t start = DebugLogSize();
    EXPECT_EQ(kWinApiTable.wrapped_GetModuleHandle("no_such_module_here.dll"), nullptr);
    const std::string log = DebugLogSince(start);
    EXPECT_NE(log.find("> lpModuleName: no_such_module_here.dll\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> Error: " + expected), std::string::npos) << log;
}

TEST(WinApiWrappers, GetProcAddressFindsAndMisses) {
    void* kernel = kWinApiTable.wrapped_GetModuleHandle("kernel32.dll");
    // Stops here because wrapped_GetProcAddress treats a null module as fatal (case 2 of the death
    // test), which would end the whole test program.
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kWinApiTable.wrapped_GetProcAddress(kernel, "GetTickCount"),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")));
    const size_t start = DebugLogSize();
    EXPECT_EQ(kWinApiTable.wrapped_GetProcAddress(kernel, "NoSuchFunctionAnywhere"), nullptr);
    const std::string log = DebugLogSince(start);
    EXPECT_NE(log.find("lpProcName: NoSuchFunctionAnywhere\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> Error: " + SystemText(ERROR_PROC_NOT_FOUND)), std::string::npos) << log;
}

// The error line is one line: the system text's own line break is dropped.
TEST(WinApiWrappers, ErrorLinesEndWithTheSystemsTextAndOneLineFeed) {
    const std::string text = SystemText(ERROR_MOD_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    const size_t start = DebugLogSize();
    kWinApiTable.wrapped_GetModuleHandle("no_such_module_here.dll");
    const std::string log = DebugLogSince(start);
    // The line feed directly after the trimmed text shows that nothing else was left on the line.
    // Had the system's "\r\n" stayed in, the log would hold "\r\n\n", which the two checks below
    // also reject.
    EXPECT_NE(log.find("> Error: " + text + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    EXPECT_EQ(log.find("\n\n"), std::string::npos) << log;
}

// Functions asked for by number are logged by number.
TEST(WinApiWrappers, GetProcAddressOfAnOrdinalLogsItsNumber) {
    void* kernel = kWinApiTable.wrapped_GetModuleHandle("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    // MAKEINTRESOURCEA puts the number itself into the pointer, so 1 becomes address 1, which must
    // not be read as a string. The expected log entries are "#1", "#2" and "#60000".
    for (WORD ordinal : {WORD{1}, WORD{2}, WORD{60000}}) {
        const size_t start = DebugLogSize();
        const void* found = kWinApiTable.wrapped_GetProcAddress(kernel, MAKEINTRESOURCEA(ordinal));
        // Compared with the system's own answer, so the test need not know which of these ordinals
        // kernel32 exports.
        EXPECT_EQ(found, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                                MAKEINTRESOURCEA(ordinal))));
        const std::string log = DebugLogSince(start);
        EXPECT_NE(log.find("lpProcName: #" + std::to_string(ordinal) + "\n"), std::string::npos)
            << log;
    }
}

TEST(WinApiWrappers, ShellExecuteOfAMissingFileIsFalse) {
    const size_t start = DebugLogSize();
    EXPECT_FALSE(kWinApiTable.wrapped_ShellExecute("open", "C:\\no\\such\\file\\here.txt"));
    const std::string log = DebugLogSince(start);
    EXPECT_NE(log.find("> HWND: NULL, lpOperation: open, lpFile: C:\\no\\such\\file\\here.txt, "
                       "lpParameters: NULL, lpDirectory: NULL, nShowCmd: SW_SHOWNORMAL\n"),
              std::string::npos)
        << log;
    // Only the prefix is checked, so the test does not depend on which error the system reports
    // for the path.
    EXPECT_NE(log.find("> Error: "), std::string::npos) << log;
}

TEST(WinApiWrappers, VirtualProtectChangesAndReportsTheProtection) {
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(page, nullptr);
    uint32_t old = 0;
    EXPECT_TRUE(kWinApiTable.wrapped_VirtualProtect(page, 4096, PAGE_READONLY, &old));
    EXPECT_EQ(old, static_cast<uint32_t>(PAGE_READWRITE));
    MEMORY_BASIC_INFORMATION info = {};
    // Asks the system for the page's protection, so the wrapper's return value is not the only
    // evidence.
    VirtualQuery(page, &info, sizeof info);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));
    VirtualFree(page, 0, MEM_RELEASE);

    const size_t start = DebugLogSize();
    // The page is released by now, so the system refuses the change. The address is still non-null
    // and the size above zero, which gets the call past the fatal argument checks to the logged
    // error.
    EXPECT_FALSE(kWinApiTable.wrapped_VirtualProtect(page, 4096, PAGE_READWRITE, &old));
    EXPECT_NE(DebugLogSince(start).find("> Error: "), std::string::npos);
}

TEST(WinApiWrappers, WaitForDebuggerPausesOncePerHundredMilliseconds) {
    struct Case {
        // The wait goes in steps of 100 ms until the budget is used up: 250 takes three pauses
        // (100, 200, 300), and 0 still takes one.
        uint32_t budget;
        int pauses;
    } cases[] = {{250, 3}, {0, 1}};
    for (const Case& c : cases) {
        const size_t start = DebugLogSize();
        const auto begin = std::chrono::steady_clock::now();
        // This and the "Debugger Present" line below expect that no debugger is attached to the
        // test process.
        EXPECT_FALSE(kWinApiTable.WaitForDebugger(c.budget));
        // The bound allows 20 ms for early wake-ups and rounding down: 250 must take at least 280
        // ms, so stopping exactly at the budget fails, and 0 must take at least 80 ms.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begin);
        // Only a lower bound: a loaded machine may wait longer, never less.
        EXPECT_GE(waited.count(), c.pauses * 100 - 20) << c.budget;
        const std::string log = DebugLogSince(start);
        EXPECT_NE(log.find("> ms: " + std::to_string(c.budget) + "\n"), std::string::npos);
        EXPECT_NE(log.find("> Debugger Present: false\n"), std::string::npos);
    }
}

TEST(WinApiWrappers, MessageBoxTakesUtf8Text) {
    // Without a display Wine's message box returns at once.
    const size_t start = DebugLogSize();
    // The literal is split before "e" because a hex escape takes every hex digit that follows:
    // "\x9fe" would be read as one escape.
    kWinApiTable.wrapped_MessageBox("Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93", "Caption \xc3\xa9");
    EXPECT_NE(DebugLogSince(start).find("> hWnd: NULL, lpText: Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93, "
                                        "lpCaption: Caption \xc3\xa9, uType: MB_OK\n"),
              std::string::npos);
    // The conversion is checked directly, since the log holds the UTF-8 bytes and says nothing
    // about the wide text. The caller frees the result.
    wchar_t* wide = Utf8ToWide("Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide), L"Gr\u00fc\u00dfe \u2713");
    free(wide);
    EXPECT_EQ(Utf8ToWide(nullptr), nullptr);
}

// Each case makes its fatal call in a child process, which first points DLL_DIR at the shared test
// directory; the parent then looks for the failed condition in the log file there.
TEST(WinApiWrappersDeathTest, BadArgumentsAreFatal) {
    struct Case {
        int which;
        const char* message;
    } cases[] = {
        {0, " size > 0"},
        {1, " address != NULL"},
        {2, " module_name != NULL"},
        {3, " name != NULL"},
        {4, " wide_type != NULL"},
        {5, " wide_path != NULL"},
    };
    const std::string dir = TestDirectory();
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                UseDllDir(dir);
                uint32_t old = 0;
                int local = 0;
                switch (c.which) {
                // Each call breaks one rule and keeps the other argument usable, so the expected
                // check is the one that fires: here a valid address with size 0, next a null
                // address with size 4.
                case 0: wrapped_VirtualProtect(&local, 0, PAGE_READWRITE, &old); break;
                case 1: wrapped_VirtualProtect(nullptr, 4, PAGE_READWRITE, &old); break;
                case 2: wrapped_GetProcAddress(nullptr, "x"); break;
                // The program's own module handle gets the call past the module check to the name
                // check.
                case 3: wrapped_GetProcAddress(GetModuleHandleW(nullptr), nullptr); break;
                case 4: wrapped_ShellExecute(nullptr, "x"); break;
                case 5: wrapped_ShellExecute("open", nullptr); break;
                }
            },
            "");
        // The cases share one directory, but their messages all differ and the quotes enclose the
        // whole message, so text left by an earlier case cannot satisfy a later one.
        EXPECT_NE(ReadFileBytes(dir + "OrvelConsoleLog.txt").find(std::string("Message:    '") +
                                                                  c.message + "'"),
                  std::string::npos)
            << c.message;
    }
}
