// Debug log and assertions: line formatting, the log mutex, the assertion report.
#include "debug_log/debug_log.h"

#include "debug_log/debug_log_os.h"
#include "main/dll_dir.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kLineBufferSize = 4096;

// Each thread formats into its own buffer, so formatting needs no lock and
// logging never allocates (after a thread's first line).
thread_local char t_line_buffer[kLineBufferSize];

// The log mutex is not recursive. A thread that fails an assertion while it
// holds it (the first write builds the path, and that can assert) must not
// try to log the report.
thread_local bool t_in_log_write = false;

// Guards opening the file and every write, so lines never interleave.
std::mutex g_log_mutex;
bool g_log_open = false;

} // namespace

void DebugLogWrite(const char* text) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    t_in_log_write = true;
    if (!g_log_open) {
        char path[kDllPathSize];
        GetPathInDllDir(path, "OrvelConsoleLog.txt");
        if (!debug_log_os::OpenLog(path)) {
            debug_log_os::ShowMessage("Could not write to 'OrvelConsoleLog.txt'",
                                      "ASSERTION FAILURE");
            std::abort();
        }
        g_log_open = true;
    }
    debug_log_os::WriteLog(text, strnlen(text, kLineBufferSize));
    t_in_log_write = false;
}

bool DebugLogTryWrite(const char* text) {
    std::unique_lock<std::mutex> lock(g_log_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !g_log_open) return false;
    debug_log_os::WriteLog(text, strnlen(text, kLineBufferSize));
    return true;
}

void DebugImpl(const char* file, const char* function, int line, const char* format, ...) {
    char* buffer = t_line_buffer;
    const int buffer_size = kLineBufferSize;

    int bytes = snprintf(buffer, buffer_size, "%s:%s:%d>", file, function, line);
    ASSERT(bytes > 0);
    ASSERT(bytes < buffer_size);

    va_list args;
    va_start(args, format);
    const int message_bytes = vsnprintf(buffer + bytes, buffer_size - bytes, format, args);
    va_end(args);
    // A message that cannot be formatted at all is a programming error.
    bytes = message_bytes < 0 ? 0 : bytes + message_bytes;
    ASSERT(bytes > 0);

    // Commands and printed text can make a line of any length: cut it so that
    // its line feed and terminating zero still fit.
    if (bytes > kDebugLineMax) bytes = kDebugLineMax;
    buffer[bytes] = '\n';
    buffer[bytes + 1] = '\0';
    DebugLogWrite(buffer);
}

void AssertFailed(const char* file, const char* function, int line, const char* message) {
    char* report = t_line_buffer;
    snprintf(report, kLineBufferSize,
             "In file     '%s'\nIn function '%s'\nOn line     '%d'\nMessage:    '%s'", file,
             function, line, message);

    // Before DLL_DIR is set the log cannot be opened, and inside a log write the
    // mutex is already ours: then only the message box reports the failure.
    if (DLL_DIR[0] != '\0' && !t_in_log_write) {
        DebugLogWrite("!!! ASSERTION FAILURE !!!\n");
        DebugLogWrite(report);
    }
    debug_log_os::ShowMessage(report, "OrvelConsole Crashed!");
    std::abort();
}
