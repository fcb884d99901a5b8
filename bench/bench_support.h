// Shared by the benchmarks: DLL_DIR (the debug log, the buffers' files) in a
// scratch directory of this process, removed when the benchmark ends.
#pragma once

#include "main/dll_dir.h"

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
