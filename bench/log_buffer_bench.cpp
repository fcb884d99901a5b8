// Log buffer store: append rates with and without a backing file, memory per
// stored byte, and line reads at both ends of a million-line buffer. Every
// figure is a ratio against a reference measured in the same run.
#include "log_buffer/log_buffer.h"
#include "bench_support.h"
#include "main/dll_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident and peak resident memory of the process, in bytes.
size_t StatusField(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    size_t kib = 0;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, field, strlen(field)) == 0)
            kib = strtoull(line + strlen(field), nullptr, 10);
    }
    fclose(status);
    return kib * 1024;
}

constexpr uint32_t kLines = 1000000;

std::vector<std::string> MakeLines() {
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (uint32_t i = 0; i < kLines; ++i) {
        std::string line = "[" + std::to_string(i) + "] ";
        line.resize(80, static_cast<char>('a' + i % 26));
        lines.push_back(std::move(line));
    }
    return lines;
}

double AppendAll(LogBufferHandle handle, const std::vector<std::string>& lines) {
    const auto start = Clock::now();
    for (const std::string& line : lines) LogBufferAppend(handle, line.c_str());
    LogBufferFlushAll();
    return Seconds(start);
}

} // namespace

int main() {
    const ScratchDllDir scratch;

    const std::vector<std::string> lines = MakeLines();
    const size_t baseline_rss = StatusField("VmRSS:");

    // Memory only, measured first so that peak memory belongs to it.
    const LogBufferHandle memory_only = LogBufferCreate("memory", nullptr);
    const double memory_seconds = AppendAll(memory_only, lines);
    const size_t peak = StatusField("VmHWM:");
    const size_t stored = Logs[memory_only].text_bytes + Logs[memory_only].line_count() * sizeof(uint32_t);

    const LogBufferHandle with_file = LogBufferCreate("file", "bench-output.txt");
    const double file_seconds = AppendAll(with_file, lines);

    // Reads of the first and the last line.
    constexpr int kReads = 20000000;
    volatile char sink = 0;
    auto time_reads = [&](uint32_t index) {
        const auto start = Clock::now();
        for (int i = 0; i < kReads; ++i) sink = sink + LogBufferGetLine(memory_only, index)[1];
        return Seconds(start);
    };
    double first_line = 1e9, last_line = 1e9;
    for (int round = 0; round < 3; ++round) {
        first_line = std::min(first_line, time_reads(0));
        last_line = std::min(last_line, time_reads(kLines - 1));
    }

    printf("log buffer store, %u appends of 80-byte lines\n", kLines);
    printf("  memory only:      %.2f million lines/s (target: at least 6)\n",
           kLines / memory_seconds / 1e6);
    printf("  with file:        %.2f million lines/s = %.2fx the memory-only rate (target: at "
           "least 0.5x)\n",
           kLines / file_seconds / 1e6, memory_seconds / file_seconds);
    printf("  peak memory:      %.3fx the stored bytes above the baseline (target: at most 1.1x)\n",
           static_cast<double>(peak - baseline_rss) / static_cast<double>(stored));
    printf("  line %u read:  %.2fx the time of line 0 (target: about 1x)\n", kLines - 1,
           last_line / first_line);

    return 0;
}
