// Debug log and assertions.
//
// One diagnostic channel: "OrvelConsoleLog.txt" next to the DLL, one line per
// DEBUG call ("file:function:line> message\n"), flushed to disk line by line so
// that the last lines before a crash survive it. ASSERT guards contracts in
// every build; a failed one records itself in the log, shows a message box and
// ends the process.
//
// Conventions every caller follows:
//   - messages and assertion texts begin with exactly one blank; DEBUG texts
//     carry it themselves, ASSERT adds it in front of the condition text;
//   - text from outside (commands, printed text, paths) is always an argument
//     of a "%s" conversion, never the format;
//   - nothing is logged before the log's folder is set (DebugLogSetDirectory,
//     which setting the DLL's folder does: main/dll_dir.h).
#pragma once

// ORVEL_PRINTF_FORMAT: the format check mods get on the tables' printf-like
// slots, used for the log's own functions too.
#include "orvel_console.h"

// A log line (prefix and message, without its line feed) holds at most this
// many bytes; longer lines are cut to it.
inline constexpr int kDebugLineMax = 4094;

// The part of a path after its last '/' or '\\'; the path itself when it has
// neither. Points into the caller's string.
constexpr const char* FileNameFromPath(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

// The folder of the log file, ending in its separator; copied. Set with the
// DLL's folder, before the first line; the file opens at the first line.
void DebugLogSetDirectory(const char* directory);

// True once the log's path turned out not to fit the path limit: the system
// then runs without its log file (lines are dropped), and the Help tab says
// so.
bool DebugLogFileUnavailable();

// Formats one line and appends it to the log file.
void DebugImpl(const char* file, const char* function, int line, const char* format, ...)
    ORVEL_PRINTF_FORMAT(4, 5);

// Appends text unchanged (at most 4096 bytes, up to its first zero byte),
// opening the log file on first use.
void DebugLogWrite(const char* text);

// The same without waiting, for a crashing process: false (and nothing
// written) when the log mutex is held, by any thread, or the file is not open.
bool DebugLogTryWrite(const char* text);

// From here on (the DLL's unload or the end of the process) a line is
// written only when the log mutex can be had within a short wait: a thread
// the ending process killed may hold it, and waiting for it would hang the
// game's exit.
void DebugLogProcessEnding();

// Reports a failed assertion (log, message box "OrvelConsole Crashed!") and
// ends the process.
[[noreturn]] void AssertFailed(const char* file, const char* function, int line,
                               const char* message);

#define DEBUG(...) ::DebugImpl(::FileNameFromPath(__FILE__), __func__, __LINE__, __VA_ARGS__)

#define ASSERT(condition)                                                                    \
    ((condition) ? (void)0                                                                   \
                 : ::AssertFailed(::FileNameFromPath(__FILE__), __func__, __LINE__,          \
                                  " " #condition))
