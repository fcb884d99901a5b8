// The crash line.
#include "main/crash_line.h"

#include "callback/guarded_call.h"
#include "debug_log/debug_log.h"
#include "log_buffer/log_buffer.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;
std::atomic<bool> g_crash_written{false};

// Runs in a crashed process, maybe on a thread whose stack has overflowed:
// static buffers instead of stack or heap, and locks only tried, never
// waited for (the crashed thread may hold them itself).
LONG WINAPI CrashLineFilter(EXCEPTION_POINTERS* pointers) {
    if (pointers && pointers->ExceptionRecord && !g_crash_written.exchange(true)) {
        static GuardFault fault;
        static char words[96];
        static char where[300];
        static char line[600];
        GuardFaultFromRecord(pointers->ExceptionRecord, &fault);
        GuardDescribeFault(fault, words, sizeof words);
        GuardDescribeAddress(fault.address, where, sizeof where);
        snprintf(line, sizeof line, "%s:%s:%d> Unhandled exception 0x%08X (%s) at %s\n",
                 FileNameFromPath(__FILE__), __func__, __LINE__,
                 static_cast<unsigned>(pointers->ExceptionRecord->ExceptionCode), words, where);
        LogBufferTryFlushAll();
        DebugLogTryWrite(line);
    }
    return g_previous_filter ? g_previous_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void InstallCrashLine() {
    g_previous_filter = SetUnhandledExceptionFilter(CrashLineFilter);
    // Our own filter must never become the one we pass on to.
    if (g_previous_filter == CrashLineFilter) g_previous_filter = nullptr;
}
