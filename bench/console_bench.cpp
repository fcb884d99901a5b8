// The console: a search over a million-line output against one memchr pass
// over the same text, a frame of the console tab with 1,000 and with
// 1,000,000 lines of output, the inline suggestion over 100,000 history lines
// against one memchr pass over the history's text, and a frame that copies a
// million lines against building the same text with a plain loop. Ratios from
// one run.
#include "console/console.h"
#include "console/console_lines.h"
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
    const LogBuffer& buffer = Logs[output];
    double best = 1e9;
    volatile size_t sink = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        const char* p = buffer.text.data();
        const char* end = p + buffer.text.size();
        size_t found = 0;
        // One pass for a byte the text does not hold.
        while ((p = static_cast<const char*>(memchr(p, '\x01', static_cast<size_t>(end - p))))) {
            ++found;
            ++p;
        }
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

double TimeMemchrOf(LogBufferHandle handle) {
    const LogBuffer& buffer = Logs[handle];
    double best = 1e9;
    volatile size_t sink = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        const char* p = buffer.text.data();
        const char* end = p + buffer.text.size();
        size_t found = 0;
        while ((p = static_cast<const char*>(memchr(p, '\x01', static_cast<size_t>(end - p))))) {
            ++found;
            ++p;
        }
        sink = sink + found;
        best = std::min(best, Seconds(start));
    }
    return best;
}

// 100,000 commands of a player's history; the oldest is the only one that
// begins with "zz", so its first keystroke walks every line.
LogBufferHandle MakeHistory() {
    const LogBufferHandle handle = LogBufferCreate("bench history", nullptr);
    LogBufferAppend(handle, "zz the oldest command of all");
    char line[128];
    for (uint32_t i = 1; i < 100000; ++i) {
        switch (i % 4) {
        case 0:
            snprintf(line, sizeof line, "player.additem %08X %u", i * 2654435761u, i % 100);
            break;
        case 1:
            snprintf(line, sizeof line, "coc location_%u", i % 5000);
            break;
        case 2:
            snprintf(line, sizeof line, "help \"%u\" 4", i);
            break;
        default:
            snprintf(line, sizeof line, "tgm");
            break;
        }
        LogBufferAppend(handle, line);
    }
    return handle;
}

// Typing command one keystroke at a time, each round after a new command
// joined the history (the index takes it in on the first keystroke): the
// slowest keystroke and the whole command.
void TimeSuggestion(HistorySuggester* suggester, LogBufferHandle history, const char* command,
                    double* worst, double* whole) {
    *worst = 1e9;
    *whole = 1e9;
    for (int round = 0; round < 5; ++round) {
        LogBufferAppend(history, "tgm");
        std::string typed;
        double slowest = 0, total = 0;
        for (const char* c = command; *c; ++c) {
            typed.push_back(*c);
            const auto start = Clock::now();
            suggester->Suggest(history, typed.c_str());
            const double took = Seconds(start);
            slowest = std::max(slowest, took);
            total += took;
        }
        *worst = std::min(*worst, slowest);
        *whole = std::min(*whole, total);
    }
}

// The copy as simply as it can be written: every line and a line feed, then
// the clipboard.
double TimePlainCopy(LogBufferHandle output) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        std::string text;
        const uint32_t count = LogBufferGetLineCount(output);
        for (uint32_t i = 0; i < count; ++i) {
            text += LogBufferGetLine(output, i);
            text += '\n';
        }
        ImGui::SetClipboardText(text.c_str());
        best = std::min(best, Seconds(start));
    }
    return best;
}

// The frame in which "Copy" is released over a million lines of output (no
// selection: every line shown).
double TimeCopyFrame(LogBufferHandle output, double* plain) {
    console_output = output;
    console_history = output;
    command_mode = 0;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920, 1080);
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    auto draw = [] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(960, 540));
        ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoTitleBar);
        draw_console_window(ImGui::GetCurrentContext());
        ImGui::End();
        ImGui::Render();
    };
    double best = 1e9;
    io.DeltaTime = 1.0f / 60.0f;
    for (int frame_index = 0; frame_index < 5; ++frame_index) draw();
    const ImGuiStyle& style = ImGui::GetStyle();
    // "Copy" begins the second row of the tab.
    const float frame = ImGui::GetFontSize() + style.FramePadding.y * 2;
    const ImVec2 copy(style.WindowPadding.x + 6,
                      style.WindowPadding.y + frame + style.ItemSpacing.y + frame / 2);
    *plain = TimePlainCopy(output);
    for (int round = 0; round < 3; ++round) {
        ImGui::SetClipboardText("");
        io.AddMousePosEvent(copy.x, copy.y);
        draw();
        io.AddMouseButtonEvent(0, true);
        draw();

        io.AddMouseButtonEvent(0, false);
        const auto start = Clock::now();
        draw();
        best = std::min(best, Seconds(start));
        const char* copied = ImGui::GetClipboardText();
        if (copied == nullptr || strlen(copied) < Logs[output].text.size()) {
            printf("  (the copy frame copied nothing: the button was not hit)\n");
        }
        for (int frame_index = 0; frame_index < 30; ++frame_index) draw(); // no double click
    }
    ImGui::DestroyContext();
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
    const double text_mib = static_cast<double>(Logs[big].text.size()) / (1 << 20);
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

    const LogBufferHandle history = MakeHistory();
    double scan = 1e9, worst = 1e9, whole = 1e9, common_worst = 1e9, common_whole = 1e9;
    double build = 1e9;
    for (int turn = 0; turn < 5; ++turn) {
        scan = std::min(scan, TimeMemchrOf(history));
        HistorySuggester suggester;
        const auto start = Clock::now();
        suggester.Follow(history);
        build = std::min(build, Seconds(start));
        double a, b;
        TimeSuggestion(&suggester, history, "zz the oldest command of all", &a, &b);
        worst = std::min(worst, a);
        whole = std::min(whole, b);
        TimeSuggestion(&suggester, history, "player.additem 0000000F 100", &a, &b);
        common_worst = std::min(common_worst, a);
        common_whole = std::min(common_whole, b);
    }
    printf("suggestion over 100,000 history lines (%.1f MiB), against one memchr pass (%.0f us)\n",
           static_cast<double>(Logs[history].text.size()) / (1 << 20), scan * 1e6);
    printf(
        "  suggestion worst keystroke = %.2fx (target: at most 1x one scan of the history text)\n",
        worst / scan);
    printf("  suggestion whole rare command = %.2fx\n", whole / scan);
    printf("  suggestion worst keystroke, common command = %.2fx\n", common_worst / scan);
    printf("  suggestion whole common command = %.2fx\n", common_whole / scan);
    printf("  suggestion index built once (first frame of the console tab) = %.2fx (%.1f ms)\n",
           build / scan, build * 1e3);

    double plain = 0;
    const double copy_frame = TimeCopyFrame(big, &plain);
    printf("copy of 1,000,000 lines: frame %.1f ms, plain copy loop %.1f ms\n", copy_frame * 1e3,
           plain * 1e3);
    printf("  copy frame = %.2fx the copy itself (target: about 1x)\n", copy_frame / plain);
    return 0;
}
