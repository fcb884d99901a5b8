// The vector levels a test runs its cases at: every level this processor
// has, so that each loop is checked on any machine that has it.
#pragma once

#include "hook_api/cpu_features.h"

#include <vector>

// The levels this processor runs, lowest first.
inline std::vector<VectorLevel> VectorLevelsHere() {
    std::vector<VectorLevel> levels;
    for (VectorLevel level : kVectorLevels) {
        if (level <= CpuBestVectorLevel()) levels.push_back(level);
    }
    return levels;
}

// Forces a level for one scope; the processor's best comes back after.
class ScopedVectorLevel {
  public:
    explicit ScopedVectorLevel(VectorLevel level) { ForceVectorLevel(level); }
    ~ScopedVectorLevel() { ForceVectorLevel(VectorLevel::kAvx512); }
    ScopedVectorLevel(const ScopedVectorLevel&) = delete;
    ScopedVectorLevel& operator=(const ScopedVectorLevel&) = delete;
};
