// The operating-system side of the debug log: the file and the message box.
// debug_log_win32.cpp is the product's; debug_log_posix.cpp lets the portable
// cores and their tests run natively.
#pragma once

#include <cstddef>

namespace debug_log_os {

// Creates or truncates the log file for writing; others may read and write it
// while it is open. False when it cannot be created.
bool OpenLog(const char* path);

// Writes the bytes and flushes them to disk; failures are ignored.
void WriteLog(const char* text, size_t length);

// Shows the text to the player and returns when they have seen it.
void ShowMessage(const char* text, const char* caption);

// Gives up the processor for about this long.
void SleepMs(unsigned milliseconds);

} // namespace debug_log_os
