// Debug log and assertions: line formatting, the log mutex, the assertion report.
#include "debug_log/debug_log.h"

#include "debug_log/debug_log_os.h"

#include <atomic>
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

// MAX_PATH: the longest path the file's open takes, its zero included.
constexpr size_t kLogPathSize = 260;
constexpr const char* kLogFileName = "OrvelConsoleLog.txt";

// Guards the folder, opening the file and every write, so lines never
// interleave.
std::mutex g_log_mutex;
bool g_log_open = false;
char g_log_directory[kLogPathSize];
// Read without the mutex by the Help tab and by a failing assertion.
std::atomic<bool> g_log_unavailable{false};
std::atomic<bool> g_log_directory_set{false};
std::atomic<bool> g_process_ending{false};
// How often an ending process tries the mutex, a millisecond apart.
constexpr int kEndingLockTries = 100;

// The log mutex, or (once the process is ending) only tried for a while.
std::unique_lock<std::mutex> LockLog() {
    if (!g_process_ending.load(std::memory_order_acquire))
        return std::unique_lock<std::mutex>(g_log_mutex);
    std::unique_lock<std::mutex> lock(g_log_mutex, std::try_to_lock);
    for (int i = 0; i < kEndingLockTries && !lock.owns_lock(); ++i) {
        debug_log_os::SleepMs(1);
        lock.try_lock();
    }
    return lock;
}

} // namespace

void DebugLogSetDirectory(const char* directory) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    const size_t length = strnlen(directory, kLogPathSize - 1);
    memcpy(g_log_directory, directory, length);
    g_log_directory[length] = '\0';
    g_log_directory_set.store(length > 0, std::memory_order_release);
}

bool DebugLogFileUnavailable() {
    return g_log_unavailable.load(std::memory_order_acquire);
}

void DebugLogProcessEnding() {
    g_process_ending.store(true, std::memory_order_release);
}

void DebugLogWrite(const char* text) {
    std::unique_lock<std::mutex> lock = LockLog();
    if (!lock.owns_lock() || g_log_unavailable.load(std::memory_order_relaxed)) return;
    t_in_log_write = true;
    if (!g_log_open) {
        ASSERT(g_log_directory[0] != '\0' && "a file was opened before dll dir was setup");
        const size_t dir_length = strlen(g_log_directory);
        if (dir_length + strlen(kLogFileName) >= kLogPathSize) {
            // A folder this deep has no room for the log's name: the game runs
            // on without the file rather than end here.
            g_log_unavailable.store(true, std::memory_order_release);
            t_in_log_write = false;
            return;
        }
        char path[kLogPathSize];
        memcpy(path, g_log_directory, dir_length);
        memcpy(path + dir_length, kLogFileName, strlen(kLogFileName) + 1);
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

    // Before the log's folder is set the log cannot be opened, and inside a log
    // write the mutex is already ours: then only the message box reports the
    // failure.
    if (g_log_directory_set.load(std::memory_order_acquire) && !t_in_log_write) {
        DebugLogWrite("!!! ASSERTION FAILURE !!!\n");
        DebugLogWrite(report);
    }
    debug_log_os::ShowMessage(report, "OrvelConsole Crashed!");
    std::abort();
}
