// Helpers shared by the test programs of both presets.
#pragma once

#include <cstddef>
#include <string>

// A fresh, empty directory named after the running test, ending in its
// separator. A death test's child process gets the same directory, so the
// parent can read what the child wrote there.
std::string TestDirectory();

// The directory that DLL_DIR points at for the whole test process (set before
// the first test runs): the process's debug log lives there.
std::string ProcessDirectory();

// Points DLL_DIR at dir, as if the DLL's file lay there.
void UseDllDir(const std::string& dir);

// Points DLL_DIR at dir for one scope (the files a test opens land there; the
// process's debug log stays where it was opened).
class ScopedDllDir {
  public:
    explicit ScopedDllDir(const std::string& dir);
    ~ScopedDllDir();
    ScopedDllDir(const ScopedDllDir&) = delete;
    ScopedDllDir& operator=(const ScopedDllDir&) = delete;

  private:
    std::string saved_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);

// The process's debug log: its current size, and what was appended since.
size_t DebugLogSize();
std::string DebugLogSince(size_t offset);

#ifdef _WIN32
// In a death test's child: every message box that module (null: the program)
// shows is written to stderr as "message box 'CAPTION': TEXT" instead, where
// the death test's pattern can see it (without a display Wine's message box
// returns at once and shows nothing).
void MessageBoxesToStderr(void* module);
#endif
