// The crash line: when the process takes an exception that nothing handles,
// one line in "OrvelConsoleLog.txt" names its code and the module+offset where
// it happened, and every log buffer's file gets its last lines; then the
// exception goes on to the filter that was there before (the game's, a crash
// logger's) or to Windows. No dump and no dialog of OrvelConsole's own.
#pragma once

// Installs the filter; once, at start-up.
void InstallCrashLine();
