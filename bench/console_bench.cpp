// The console: a search over a million-line output against one memchr pass
// over the same text, and a frame of the console tab with 1,000 and with
// 1,000,000 lines of output. Ratios from one run.
#include "console/console.h"
#include "game_hooks/console_bridge.h"
#include "log_buffer/log_buffer.h"
#include "bench_support.h"
#include "main/dll_dir.h"
#include "simple_draw/simple_draw.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

LogBufferHandle MakeOutput(uint32_t lines) {
    const LogBufferHandle handle = LogBufferCreate("bench output", nullptr);
    char line[128];
    for (uint32_t i = 0; i < lines; ++i) {
        snprintf(line, sizeof line,
                 "[%07u] Item added: ammo_%u x%u (form %08X) to the player's inventory%s", i,
                 i % 97, i % 13, i * 2654435761u, i % 50000 == 7 ? " CRITICAL FAILURE" : "");
        LogBufferAppend(handle, line);
    }
    return handle;
}

double TimeSearch(LogBufferHandle output, const char* text) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        snprintf(console_input, kConsoleInputSize, "%s", text);
        std::vector<uint32_t> matches;
        uint32_t count = 0;
        const auto start = Clock::now();
        LogBufferSearchLines(output, console_input, &matches, &count);
        best = std::min(best, Seconds(start));
    }
    return best;
}

double TimeMemchr(LogBufferHandle output) {
    double best = 1e9;
    volatile size_t sink = 0;
    for (int round = 0; round < 3; ++round) {
        size_t found = 0;
        const auto start = Clock::now();
        // One pass for a byte the text does not hold, over each stored run.
        LogBufferVisitSpans(
            output, 0, UINT32_MAX,
            [](const LogTextSpan& span, void* context) {
                const char* p = span.base;
                const char* end = span.base + span.end;
                while ((p = static_cast<const char*>(
                            memchr(p, '\x01', static_cast<size_t>(end - p))))) {
                    ++*static_cast<size_t*>(context);
                    ++p;
                }
                return true;
            },
            &found);
        sink = sink + found;
        best = std::min(best, Seconds(start));
    }
    return best;
}

double TimeFrames(LogBufferHandle output) {
    console_output = output;
    console_history = output;
    command_mode = 0;
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920, 1080);
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    double best = 1e9;
    for (int frame = 0; frame < 200; ++frame) {
        const auto start = Clock::now();
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(960, 540));
        ImGui::Begin("console");
        draw_console_window(context);
        ImGui::End();
        ImGui::Render();
        if (frame > 10) best = std::min(best, Seconds(start));
    }
    ImGui::DestroyContext(context);
    return best;
}

} // namespace

int main() {
    const ScratchDllDir scratch;
    console_ready = true;
    console_logs = &kLogBufferTable;
    console_draw = &kDrawTable;
    console_game = &kConsoleTable;

    const LogBufferHandle big = MakeOutput(1000000);
    const double text_mib = static_cast<double>(Logs[big].text_bytes) / (1 << 20);
    // The three are measured in turns, so that a busy moment of a shared
    // machine weighs on all of them alike; each keeps its best time.
    double reference = 1e9, rare = 1e9, common = 1e9;
    for (int turn = 0; turn < 5; ++turn) {
        reference = std::min(reference, TimeMemchr(big));
        rare = std::min(rare, TimeSearch(big, "critical failure"));
        common = std::min(common, TimeSearch(big, "ammo_4"));
    }
    printf("console search over 1,000,000 lines (%.0f MiB of text)\n", text_mib);
    printf("  rare query:    %.2fx one memchr pass (target: at most 2.5x)\n", rare / reference);
    printf("  common query:  %.2fx one memchr pass (target: at most 2.5x)\n", common / reference);

    const LogBufferHandle small = MakeOutput(1000);
    const double small_frame = TimeFrames(small);
    const double big_frame = TimeFrames(big);
    printf("console frame:   %.1f us with 1,000 lines, %.1f us with 1,000,000 = %.2fx (target: "
           "about 1x)\n",
           small_frame * 1e6, big_frame * 1e6, big_frame / small_frame);
    return 0;
}
