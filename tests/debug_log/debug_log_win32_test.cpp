// What the debug log promises on Windows: the file stays readable by others
// while the game writes it.
#include "debug_log/debug_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::string ReadAll(HANDLE file) {
    std::string content;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) content.append(chunk, got);
    return content;
}

} // namespace

TEST(DebugLogWin32, AnotherHandleReadsTheFileWhileItIsWritten) {
    DEBUG(" first line for the reader");
    const std::string path = ProcessDirectory() + "OrvelConsoleLog.txt";
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_NE(ReadAll(reader).find("> first line for the reader\n"), std::string::npos);

    // Lines written while the reader has the file open reach it at once.
    DEBUG(" second line for the reader");
    EXPECT_NE(ReadAll(reader).find("> second line for the reader\n"), std::string::npos);

    // An editor that opens the file for writing does not stop the log either.
    HANDLE editor = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(editor, INVALID_HANDLE_VALUE) << GetLastError();
    DEBUG(" third line for the reader");
    EXPECT_NE(ReadAll(reader).find("> third line for the reader\n"), std::string::npos);
    CloseHandle(editor);
    CloseHandle(reader);
}
