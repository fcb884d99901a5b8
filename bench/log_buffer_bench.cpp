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

// Appends as the console's output gets them: its arrival time kept, and
// every tenth line from a mod.
double AppendAsOutput(LogBufferHandle handle, const std::vector<std::string>& lines) {
    LogBufferKeepTimes(handle);
    const auto start = Clock::now();
    uint32_t i = 0;
    for (const std::string& line : lines) LogBufferAppendFrom(handle, line.c_str(), ++i % 10 == 0 ? 1 : 0);
    LogBufferFlushAll();
    return Seconds(start);
}

// A history of one million console commands, about 30 bytes each.
void WriteHistory(const std::string& path) {
    FILE* file = fopen(path.c_str(), "wb");
    for (uint32_t i = 0; i < kLines; ++i)
        fprintf(file, "player.additem %08x %u\n", i * 2654435761u, i % 1000);
    fclose(file);
}

// One plain read loop over the whole file: the reference of the restore.
double TimePlainRead(const std::string& path) {
    static std::vector<char> block(size_t{1} << 20);
    volatile size_t sink = 0;
    const auto start = Clock::now();
    FILE* file = fopen(path.c_str(), "rb");
    size_t total = 0, got;
    while ((got = fread(block.data(), 1, block.size(), file)) > 0) total += got + block[0];
    fclose(file);
    sink = sink + total;
    return Seconds(start);
}

double TimeRestore(const char* file_name) {
    const auto start = Clock::now();
    const LogBufferHandle handle = LogBufferRestore("history", file_name);
    const double seconds = Seconds(start);
    if (LogBufferGetLineCount(handle) != kLines) {
        fprintf(stderr, "restore gave %u lines\n", LogBufferGetLineCount(handle));
        exit(1);
    }
    return seconds;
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

    // Two more turns of each, in alternation, on buffers of their own: the
    // best of three weighs a busy moment of the machine on both sides.
    double best_memory = memory_seconds, best_file = file_seconds;
    for (int turn = 0; turn < 2; ++turn) {
        const LogBufferHandle memory = LogBufferCreate("memory", nullptr);
        best_memory = std::min(best_memory, AppendAll(memory, lines));
        LogBufferClear(memory);
        const std::string file_name = "bench-output-" + std::to_string(turn) + ".txt";
        const LogBufferHandle file = LogBufferCreate("file", file_name.c_str());
        best_file = std::min(best_file, AppendAll(file, lines));
        LogBufferClear(file);
    }

    // As the console's output: times and sources kept beside the lines.
    double best_output = 1e9;
    size_t output_extra = 0;
    for (int turn = 0; turn < 3; ++turn) {
        const LogBufferHandle output = LogBufferCreate("output", nullptr);
        best_output = std::min(best_output, AppendAsOutput(output, lines));
        output_extra = 0;
        for (const LogChunk& chunk : Logs[output].chunks) output_extra += chunk.sources.size() + chunk.times.size();
        LogBufferClear(output);
    }

    // The same without the writer thread: the appending thread writes each
    // range itself (where no thread can be started). For comparison only.
    LogBufferFileWriterEnabled = false;
    const LogBufferHandle written_here = LogBufferCreate("file", "bench-output-here.txt");
    const double here_seconds = AppendAll(written_here, lines);
    LogBufferFileWriterEnabled = true;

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

    // Restores of a million-line history against plain reads of its file, in
    // turns; each keeps its best time.
    WriteHistory(std::string(DLL_DIR) + "bench-history.txt");
    double plain_read = 1e9, restore = 1e9;
    for (int turn = 0; turn < 5; ++turn) {
        plain_read = std::min(plain_read, TimePlainRead(std::string(DLL_DIR) + "bench-history.txt"));
        restore = std::min(restore, TimeRestore("bench-history.txt"));
    }

    printf("log buffer store, %u appends of 80-byte lines\n", kLines);
    printf("  memory only:      %.2f million lines/s (target: at least 6)\n",
           kLines / memory_seconds / 1e6);
    printf("  with file:        %.2f million lines/s = %.2fx the memory-only rate (target: at "
           "least 0.85x)\n",
           kLines / file_seconds / 1e6, memory_seconds / file_seconds);
    printf("  with file, best of 3 turns: %.2f million lines/s = %.2fx the memory-only rate "
           "(target: at least 0.85x)\n",
           kLines / best_file / 1e6, best_memory / best_file);
    printf("  with file, written by the appending thread: %.2f million lines/s = %.2fx the "
           "memory-only rate (no target: for comparison)\n",
           kLines / here_seconds / 1e6, memory_seconds / here_seconds);
    printf("  as the console's output (times and sources kept), best of 3 turns: %.2f million "
           "lines/s = %.2fx the memory-only rate; they add %.1f bytes a line, %.3fx the stored bytes\n",
           kLines / best_output / 1e6, best_memory / best_output,
           static_cast<double>(output_extra) / kLines,
           1.0 + static_cast<double>(output_extra) / static_cast<double>(stored));
    printf("  peak memory:      %.3fx the stored bytes above the baseline (target: at most 1.1x)\n",
           static_cast<double>(peak - baseline_rss) / static_cast<double>(stored));
    printf("  line %u read:  %.2fx the time of line 0 (target: about 1x)\n", kLines - 1,
           last_line / first_line);
    printf("  restore of %u history lines: %.2fx the speed of one plain read loop (target: at "
           "least 0.5x)\n",
           kLines, plain_read / restore);

    return 0;
}
