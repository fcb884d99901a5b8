// Shared by the benchmarks: DLL_DIR (the debug log, the buffers' files) in a
// scratch directory of this process, removed when the benchmark ends; and the
// vector level a benchmark measures.
#pragma once

#include "hook_api/cpu_features.h"
#include "main/dll_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

class ScratchDllDir {
  public:
    ScratchDllDir()
        : dir_(std::filesystem::temp_directory_path().string() + "/orvel-bench-" +
               std::to_string(getpid()) + "/") {
        std::filesystem::create_directories(dir_);
        SetDllDirFromModulePath((dir_ + "x.dll").c_str());
    }
    ~ScratchDllDir() { std::filesystem::remove_all(dir_); }
    ScratchDllDir(const ScratchDllDir&) = delete;
    ScratchDllDir& operator=(const ScratchDllDir&) = delete;

  private:
    std::string dir_;
};

// The vector level to measure: the processor's best, or a lower one named by
// "--vector=sse2", "--vector=avx2" or "--vector=avx512" (tools/bench passes
// its arguments on), forced for the whole run. Printed with every figure.
inline VectorLevel BenchVectorLevel(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (strncmp(arg, "--vector=", 9) != 0) continue;
        const char* name = arg + 9;
        if (strcmp(name, "sse2") == 0) {
            ForceVectorLevel(VectorLevel::kSse2);
        } else if (strcmp(name, "avx2") == 0) {
            ForceVectorLevel(VectorLevel::kAvx2);
        } else if (strcmp(name, "avx512") == 0) {
            ForceVectorLevel(VectorLevel::kAvx512);
        } else {
            fprintf(stderr, "unknown vector level '%s' (sse2, avx2 or avx512)\n", name);
            exit(2);
        }
    }
    if (CpuVectorLevel() < CpuBestVectorLevel()) {
        printf("(vectors forced to %s; this processor has %s)\n", VectorLevelName(CpuVectorLevel()),
               VectorLevelName(CpuBestVectorLevel()));
    }
    return CpuVectorLevel();
}
