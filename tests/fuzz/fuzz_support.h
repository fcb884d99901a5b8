// Shared by the fuzz targets: the debug log goes to a scratch directory, and
// inputs are copied into buffers of their exact size so that the sanitizers
// catch any read past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "main/dll_dir.h"

inline void FuzzUseScratchDllDir() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string dir = std::string(base) + "/orvel-fuzz-" + std::to_string(getpid()) + "/";
    std::string command = "mkdir -p '" + dir + "'";
    if (system(command.c_str()) != 0) abort();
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
