// Shared by the fuzz targets: the debug log goes to a scratch directory, and
// inputs are copied into buffers of their exact size so that the sanitizers
// catch any read past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "main/dll_dir.h"

// The debug log of a fuzz run would grow by millions of lines: it goes to
// /dev/null through a link in a scratch directory, removed at exit.
inline void FuzzUseScratchDllDir() {
    static bool done = false;
    if (done) return;
    done = true;
    static const std::string dir = "/tmp/orvel-fuzz-" + std::to_string(getpid()) + "/";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) abort();
    const std::string log = dir + "OrvelConsoleLog.txt";
    unlink(log.c_str());
    if (symlink("/dev/null", log.c_str()) != 0) abort();
    atexit([] {
        unlink((dir + "OrvelConsoleLog.txt").c_str());
        rmdir(dir.c_str());
    });
    SetDllDirFromModulePath((dir + "x.dll").c_str());
}

// A zero-terminated heap copy of the bytes, cut at their first zero byte.
inline char* FuzzText(const uint8_t* data, size_t size) {
    char* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    return text;
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "invariant failed: %s\n", #condition);                                \
            abort();                                                                               \
        }                                                                                          \
    } while (0)
