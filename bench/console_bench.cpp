// The console: searches over a million-line output against one memchr pass
// over the same text (one term, several terms against their rarest one, and
// typing a query letter by letter with a frame's budget a frame), a frame of
// the console tab with 1,000 and with 1,000,000 lines of output, the inline
// suggestion over 100,000 history lines against one memchr pass over the
// history's text, the console tab's first frame with a long and a short
// history, and the frames that copy a million lines. Ratios from one run.
#include "console/console.h"
#include "console/console_lines.h"
#include "console/console_look.h"
#include "game_hooks/console_bridge.h"
#include "log_buffer/log_buffer.h"
#include "log_buffer/log_search.h"
#include "bench_support.h"
#include "main/dll_dir.h"
#include "simple_draw/simple_draw.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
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

// A query as the console runs it (terms and all), to the end in one step.
double TimeQuery(LogBufferHandle output, const char* text, size_t* matched = nullptr) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        std::vector<uint32_t> matches;
        LogSearch search(&matches);
        const auto start = Clock::now();
        search.Update(output, text);
        search.Step(0);
        best = std::min(best, Seconds(start));
        if (matched) *matched = matches.size();
    }
    return best;
}

bool MemchrSpan(const LogTextSpan& span, void* context) {
    const char* p = span.base + span.starts[0];
    const char* end = span.base + span.end;
    size_t& found = *static_cast<size_t*>(context);
    // One pass for a byte the text does not hold.
    while ((p = static_cast<const char*>(memchr(p, '\x01', static_cast<size_t>(end - p))))) {
        ++found;
        ++p;
    }
    return true;
}

// One memchr pass over the buffer's text, span by span.
double TimeMemchr(LogBufferHandle output) {
    double best = 1e9;
    volatile size_t sink = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        size_t found = 0;
        LogBufferVisitSpans(output, 0, UINT32_MAX, MemchrSpan, &found);
        sink = sink + found;
        best = std::min(best, Seconds(start));
    }
    return best;
}

// Typing text letter by letter into the search field, each letter once the
// search of the one before has finished, a frame's budget a frame: the cost
// of each frame's search work, in frame order (the same frames every turn),
// and in letters the letter each frame belongs to (0 for the first).
std::vector<double> TimeTyping(LogBufferHandle output, const char* text,
                               std::vector<int>* letters = nullptr,
                               size_t (*budget)(LogBufferHandle) = LogSearchFrameBudget) {
    std::vector<double> frames;
    if (letters) letters->clear();
    std::vector<uint32_t> matches;
    LogSearch search(&matches);
    std::string typed;
    for (const char* c = text; *c; ++c) {
        typed.push_back(*c);
        bool first = true;
        do {
            const auto start = Clock::now();
            if (first) search.Update(output, typed.c_str());
            first = false;
            search.Step(budget(output));
            frames.push_back(Seconds(start));
            if (letters) letters->push_back(static_cast<int>(c - text));
        } while (!search.complete());
    }
    return frames;
}

// The best time of each frame over the turns so far.
void KeepBestFrames(const std::vector<double>& frames, std::vector<double>* best) {
    if (best->size() != frames.size()) best->assign(frames.size(), 1e9);
    for (size_t i = 0; i < frames.size(); ++i) (*best)[i] = std::min((*best)[i], frames[i]);
}

// The console over output in a Dear ImGui context of a 1920 x 1080 screen.
ImGuiContext* BeginConsoleContext(LogBufferHandle output) {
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
    return context;
}

double TimeFrames(LogBufferHandle output) {
    ImGuiContext* context = BeginConsoleContext(output);
    ImGuiIO& io = ImGui::GetIO();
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

// The suggestion's reference: one memchr pass straight over the chunks'
// text, as its figure has been measured from the start (the search's
// reference above goes through the span visitor, lock and all).
double TimeMemchrOf(LogBufferHandle handle) {
    const LogBuffer& buffer = Logs[handle];
    double best = 1e9;
    volatile size_t sink = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        size_t found = 0;
        for (const LogChunk& chunk : buffer.chunks) {
            const char* p = chunk.text.data();
            const char* end = p + chunk.text.size();
            while (
                (p = static_cast<const char*>(memchr(p, '\x01', static_cast<size_t>(end - p))))) {
                ++found;
                ++p;
            }
        }
        sink = sink + found;
        best = std::min(best, Seconds(start));
    }
    return best;
}

// Commands of a player's history (100,000 unless told); the oldest is the
// only one that begins with "zz", so its first keystroke walks every line.
LogBufferHandle MakeHistory(uint32_t lines = 100000) {
    const LogBufferHandle handle = LogBufferCreate("bench history", nullptr);
    LogBufferAppend(handle, "zz the oldest command of all");
    char line[128];
    for (uint32_t i = 1; i < lines; ++i) {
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

// A stand-in for the system's clipboard on Windows (console/
// system_clipboard_win32.cpp), which the native build lacks: it takes the
// text in the same steps, widening it to 16-bit units a budget at a time
// into memory first touched there, and takes it over whole at the end.
struct WideningClipboard {
    static inline const std::string* text = nullptr;
    static inline std::unique_ptr<char16_t[]> wide;
    static inline size_t done = 0;
    static inline size_t taken = 0; // the bytes of the last text taken over
    static void Begin(const std::string& t) {
        text = &t;
        wide.reset(new char16_t[t.size() + 1]);
        done = 0;
    }
    static bool Step(size_t budget) {
        const size_t end = std::min(text->size(), done + std::max<size_t>(budget, 1));
        const unsigned char* from = reinterpret_cast<const unsigned char*>(text->data());
        for (size_t i = done; i < end; ++i) wide[i] = from[i];
        done = end;
        if (done < text->size()) return false;
        wide[done] = 0;
        taken = done;
        return true;
    }
    static void Drop() { wide.reset(); }
};

// The frames from the one in which "Copy" is released over a million lines
// of output (no selection: every line shown) to the one that puts the text
// on the clipboard: the largest of them, and how many there were.
double TimeCopyFrames(LogBufferHandle output, double* plain, int* frames) {
    BeginConsoleContext(output);
    ImGuiIO& io = ImGui::GetIO();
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
    const ClipboardHandOff saved = console_clipboard;
    console_clipboard = {WideningClipboard::Begin, WideningClipboard::Step, WideningClipboard::Drop};
    for (int round = 0; round < 3; ++round) {
        WideningClipboard::taken = 0;
        io.AddMousePosEvent(copy.x, copy.y);
        draw();
        io.AddMouseButtonEvent(0, true);
        draw();

        io.AddMouseButtonEvent(0, false);
        double largest = 0;
        int count = 0;
        do {
            const auto start = Clock::now();
            draw();
            largest = std::max(largest, Seconds(start));
            ++count;
        } while (WideningClipboard::taken == 0 && count < 10000);
        WideningClipboard::wide.reset(); // the system's to free, out of the frames
        best = std::min(best, largest);
        *frames = count;
        if (WideningClipboard::taken < LogBufferTextBytes(output)) {
            printf("  (the copy frames copied nothing: the button was not hit)\n");
        }
        for (int frame_index = 0; frame_index < 30; ++frame_index) draw(); // no double click
    }
    console_clipboard = saved;
    ImGui::DestroyContext();
    return best;
}

// The console tab's first frame over a history: the suggestion's index
// begins there (the overlay's first opening after a start).
double TimeFirstFrame(LogBufferHandle output, LogBufferHandle history) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        ImGuiContext* context = BeginConsoleContext(output);
        console_history = history;
        reset_console_views();
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        const auto start = Clock::now();
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(960, 540));
        ImGui::Begin("console");
        draw_console_window(context);
        ImGui::End();
        ImGui::Render();
        best = std::min(best, Seconds(start));
        ImGui::DestroyContext(context);
    }
    return best;
}

// The index's work frame by frame, a frame's budget each, as the console tab
// does it: the largest step and how many steps the whole index took.
double TimeIndexSteps(LogBufferHandle history, int* steps) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        HistorySuggester suggester;
        double largest = 0;
        int count = 0;
        bool done = false;
        while (!done) {
            const auto start = Clock::now();
            done = suggester.Follow(history, LogSearchFrameBudget(history));
            largest = std::max(largest, Seconds(start));
            ++count;
        }
        best = std::min(best, largest);
        *steps = count;
    }
    return best;
}

//-----------------------------------------------------------------------------
// Recall, reverse search, filters and rules, and text beyond ASCII
//-----------------------------------------------------------------------------

// 1,000,000 commands: the history of a long-played game.
LogBufferHandle MakeLongHistory() {
    const LogBufferHandle handle = LogBufferCreate("bench long history", nullptr);
    char line[128];
    for (uint32_t i = 0; i < 1000000; ++i) {
        switch (i % 5) {
        case 0:
            snprintf(line, sizeof line, "player.additem %08X %u", i * 2654435761u, i % 100);
            break;
        case 1:
            snprintf(line, sizeof line, "coc location_%u", i % 50000);
            break;
        case 2:
            snprintf(line, sizeof line, "set fov %u", 60 + i % 40);
            break;
        case 3:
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

// Up pressed again and again with text typed: each press's time, in order.
std::vector<double> TimeRecall(HistorySuggester* suggester, LogBufferHandle history,
                               const char* typed, int presses) {
    std::vector<double> times;
    int64_t line = INT64_MAX;
    for (int i = 0; i < presses; ++i) {
        const auto start = Clock::now();
        const int64_t older = suggester->Older(history, typed, line);
        times.push_back(Seconds(start));
        if (older < 0) break;
        line = older;
    }
    return times;
}

// Search Output over the million lines with "e" typed (nearly every line
// shown), drawn until the search and the filters have caught up; then the
// best of further frames.
double TimeSearchFrames(LogBufferHandle output, bool filtered_and_ruled) {
    ImGuiContext* context = BeginConsoleContext(output);
    ImGuiIO& io = ImGui::GetIO();
    ResetConsoleLook();
    if (!filtered_and_ruled) {
        for (HighlightRule& rule : highlight_rules) rule.text[0] = '\0';
    }
    snprintf(console_input, kConsoleInputSize, "%s", "e");
    command_mode = 1;
    double best = 1e9;
    for (int frame = 0; frame < 260; ++frame) {
        const auto start = Clock::now();
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(960, 540));
        ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoTitleBar);
        draw_console_window(context);
        ImGui::End();
        ImGui::Render();
        // The mod's lines left out, as its checkbox does.
        if (frame == 3 && filtered_and_ruled) console_show_source(1, false);
        if (frame > 200) best = std::min(best, Seconds(start));
    }
    command_mode = 0;
    console_input[0] = '\0';
    ImGui::DestroyContext(context);
    return best;
}

// 1,000,000 lines of which one in ten is French or Russian.
LogBufferHandle MakeMixedOutput() {
    const LogBufferHandle handle = LogBufferCreate("bench mixed output", nullptr);
    char line[160];
    for (uint32_t i = 0; i < 1000000; ++i) {
        if (i % 20 == 3) {
            snprintf(line, sizeof line, "[%07u] Objet ajouté : épée_%u x%u à l'inventaire", i,
                     i % 97, i % 13);
        } else if (i % 20 == 13) {
            snprintf(line, sizeof line, "[%07u] Предмет добавлен: патроны_%u x%u в инвентарь", i,
                     i % 97, i % 13);
        } else {
            snprintf(line, sizeof line,
                     "[%07u] Item added: ammo_%u x%u (form %08X) to the player's inventory", i,
                     i % 97, i % 13, i * 2654435761u);
        }
        LogBufferAppend(handle, line);
    }
    return handle;
}

void RunRecallFiltersAndFolding() {
    const LogBufferHandle history = MakeLongHistory();
    const double history_mib = static_cast<double>(LogBufferTextBytes(history)) / (1 << 20);
    double scan = 1e9;
    std::vector<double> rare_presses, common_presses;
    std::vector<double> reverse_rare, reverse_common;
    HistorySuggester suggester;
    suggester.Follow(history);
    for (int turn = 0; turn < 5; ++turn) {
        scan = std::min(scan, TimeMemchr(history));
        // Each press's best over the turns, as the frames of the typing.
        KeepBestFrames(TimeRecall(&suggester, history, "coc location_4999", 20), &rare_presses);
        KeepBestFrames(TimeRecall(&suggester, history, "s", 20), &common_presses);
        // As Ctrl+R searches: the console's budget for the history.
        KeepBestFrames(TimeTyping(history, "location_4999", nullptr, ReverseSearchFrameBudget),
                       &reverse_rare);
        KeepBestFrames(TimeTyping(history, "set", nullptr, ReverseSearchFrameBudget),
                       &reverse_common);
    }
    const double rare_recall = *std::max_element(rare_presses.begin(), rare_presses.end());
    const double common_recall = *std::max_element(common_presses.begin(), common_presses.end());
    printf("history of 1,000,000 commands (%.0f MiB), against one memchr pass of its text "
           "(%.1f us)\n",
           history_mib, scan * 1e6);
    printf("  recall by beginning, slowest Up: rare %.3fx, common (\"s\") %.3fx "
           "(target: at most 0.25x)\n",
           rare_recall / scan, common_recall / scan);
    for (auto [text, frames] : {std::pair{"location_4999", &reverse_rare}, {"set", &reverse_common}}) {
        const double largest = *std::max_element(frames->begin(), frames->end());
        printf("  Ctrl+R typing '%s': largest frame = %.3fx (target: at most 0.25x), %d frames\n",
               text, largest / scan, static_cast<int>(frames->size()));
    }

    // The million lines of output, one in a hundred printed by a mod.
    const LogBufferHandle output = LogBufferCreate("bench sourced output", nullptr);
    {
        char line[128];
        for (uint32_t i = 0; i < 1000000; ++i) {
            snprintf(line, sizeof line, "[%07u] Item added: ammo_%u (form %08X)%s", i, i % 97,
                     i * 2654435761u, i % 10 == 3 ? " warning: weight" : "");
            LogBufferAppendFrom(output, line, i % 100 == 7 ? 1 : 0);
        }
    }
    double plain_frame = 1e9, filtered_frame = 1e9;
    for (int turn = 0; turn < 3; ++turn) {
        plain_frame = std::min(plain_frame, TimeSearchFrames(output, false));
        filtered_frame = std::min(filtered_frame, TimeSearchFrames(output, true));
    }
    printf("Search Output frame over 1,000,000 lines: %.1f us plain, %.1f us with a source "
           "filter and the highlight rules = %.2fx (target: at most 1.1x)\n",
           plain_frame * 1e6, filtered_frame * 1e6, filtered_frame / plain_frame);

    const LogBufferHandle mixed = MakeMixedOutput();
    double mixed_scan = 1e9, french = 1e9, russian = 1e9, ascii = 1e9, french_any = 1e9;
    for (int turn = 0; turn < 8; ++turn) {
        mixed_scan = std::min(mixed_scan, TimeMemchr(mixed));
        french = std::min(french, TimeQuery(mixed, "ÉPÉE"));
        french_any = std::min(french_any, TimeQuery(mixed, "AJOUTÉ"));
        russian = std::min(russian, TimeQuery(mixed, "ПАТРОНЫ"));
        ascii = std::min(ascii, TimeQuery(mixed, "ammo_4"));
    }
    printf("search over 1,000,000 lines, one in ten beyond ASCII (%.0f MiB), against one memchr "
           "pass\n",
           static_cast<double>(LogBufferTextBytes(mixed)) / (1 << 20));
    printf("  'ÉPÉE' %.2fx, 'AJOUTÉ' %.2fx, 'ПАТРОНЫ' %.2fx (target: at most 2x); ASCII "
           "'ammo_4' %.2fx\n",
           french / mixed_scan, french_any / mixed_scan, russian / mixed_scan, ascii / mixed_scan);
}

} // namespace

int main(int argc, char** argv) {
    const ScratchDllDir scratch;
    const char* level = VectorLevelName(BenchVectorLevel(argc, argv));
    console_ready = true;
    console_logs = &kLogBufferTable;
    console_draw = &kDrawTable;
    console_game = &kConsoleTable;

    const LogBufferHandle big = MakeOutput(1000000);
    const size_t text_bytes = LogBufferTextBytes(big);
    const double text_mib = static_cast<double>(text_bytes) / (1 << 20);
    // Everything is measured in turns, so that a busy moment of a shared
    // machine weighs on all of it alike; each keeps its best time.
    struct MultiTerm {
        const char* query;
        std::vector<const char*> terms; // each alone, as the user would type it
        double time = 1e9;
        double rarest = 1e9; // the time of the term that matches fewest lines
    };
    std::vector<MultiTerm> multi = {
        {"critical failure", {"critical", "failure"}},
        {"ammo_4 x1", {"ammo_4", "x1"}},
        {"inventory ammo_4 \"form 0\"", {"inventory", "ammo_4", "\"form 0\""}},
        {"ammo_4 -x1", {"ammo_4", "-x1"}},
        {"-critical", {"-critical"}},
    };
    double reference = 1e9, rare = 1e9, common = 1e9, letter = 1e9;
    std::vector<double> rare_typing, common_typing;
    std::vector<int> rare_letters, common_letters;
    for (int turn = 0; turn < 12; ++turn) {
        reference = std::min(reference, TimeMemchr(big));
        rare = std::min(rare, TimeSearch(big, "critical failure"));
        common = std::min(common, TimeSearch(big, "ammo_4"));
        letter = std::min(letter, TimeQuery(big, "e"));
        for (MultiTerm& m : multi) {
            m.time = std::min(m.time, TimeQuery(big, m.query));
            size_t fewest = SIZE_MAX;
            double rarest = 1e9;
            for (const char* term : m.terms) {
                size_t matched = 0;
                const double time = TimeQuery(big, term, &matched);
                if (matched < fewest) {
                    fewest = matched;
                    rarest = time;
                }
            }
            m.rarest = std::min(m.rarest, rarest);
        }
        KeepBestFrames(TimeTyping(big, "critic", &rare_letters), &rare_typing);
        KeepBestFrames(TimeTyping(big, "ammo_4", &common_letters), &common_typing);
    }
    printf("console search over 1,000,000 lines (%.0f MiB of text), the search's vectors: %s\n",
           text_mib, level);
    printf("  rare query:    %.2fx one memchr pass (target: at most 1.4x) [%s]\n", rare / reference,
           level);
    printf("  common query:  %.2fx one memchr pass (target: at most 1.4x) [%s]\n",
           common / reference, level);
    printf("  one letter:    %.2fx one memchr pass (target: at most 1.4x) [%s]\n",
           letter / reference, level);
    for (const MultiTerm& m : multi) {
        printf("  query %-28s = %.2fx its rarest single term (target: at most 1.5x), %.2fx one "
               "memchr pass [%s]\n",
               (std::string("'") + m.query + "'").c_str(), m.time / m.rarest, m.time / reference,
               level);
    }
    for (auto [text, frames] : {std::pair{"critic", &rare_typing}, {"ammo_4", &common_typing}}) {
        double largest = 0, total = 0;
        for (double frame : *frames) {
            largest = std::max(largest, frame);
            total += frame;
        }
        printf("  typing '%s':  largest frame = %.2fx one memchr pass (target: at most 0.25x), "
               "all six searches = %.2fx (target: at most 2x), %d frames [%s]\n",
               text, largest / reference, total / reference, static_cast<int>(frames->size()),
               level);
    }
    // Where the six searches' cost goes: the frames of each letter typed.
    for (auto [text, frames, letters] : {std::tuple{"critic", &rare_typing, &rare_letters},
                                         {"ammo_4", &common_typing, &common_letters}}) {
        std::vector<double> by_letter(strlen(text), 0.0);
        for (size_t i = 0; i < frames->size() && i < letters->size(); ++i)
            by_letter[static_cast<size_t>((*letters)[i])] += (*frames)[i];
        printf("  typing '%s' by letter (each against one memchr pass):", text);
        for (size_t i = 0; i < by_letter.size(); ++i)
            printf(" %.*s %.2fx", static_cast<int>(i + 1), text, by_letter[i] / reference);
        printf("\n");
    }

    const LogBufferHandle small = MakeOutput(1000);
    // In turns, each side keeping its best: a busy moment weighs on both.
    double small_frame = 1e9, big_frame = 1e9;
    for (int turn = 0; turn < 5; ++turn) {
        small_frame = std::min(small_frame, TimeFrames(small));
        big_frame = std::min(big_frame, TimeFrames(big));
    }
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
           static_cast<double>(LogBufferTextBytes(history)) / (1 << 20), scan * 1e6);
    printf(
        "  suggestion worst keystroke = %.2fx (target: at most 1x one scan of the history text)\n",
        worst / scan);
    printf("  suggestion whole rare command = %.2fx\n", whole / scan);
    printf("  suggestion worst keystroke, common command = %.2fx\n", common_worst / scan);
    printf("  suggestion whole common command = %.2fx\n", common_whole / scan);
    printf("  suggestion index built at once = %.2fx (%.1f ms)\n", build / scan, build * 1e3);

    // The first frame of the tab with a long history against one with a
    // short one, in alternating turns.
    const LogBufferHandle short_history = MakeHistory(1000);
    const LogBufferHandle long_history = MakeHistory(1000000);
    double short_first = 1e9, long_first = 1e9;
    for (int turn = 0; turn < 3; ++turn) {
        short_first = std::min(short_first, TimeFirstFrame(small, short_history));
        long_first = std::min(long_first, TimeFirstFrame(small, long_history));
    }
    int index_steps = 0;
    const double index_step = TimeIndexSteps(long_history, &index_steps);
    printf("console tab's first frame: %.2f ms with 1,000 history lines, %.2f ms with 1,000,000 "
           "= %.2f ms more (target: at most 2 ms more)\n",
           short_first * 1e3, long_first * 1e3, (long_first - short_first) * 1e3);
    printf("  suggestion index of 1,000,000 lines in %d frames' steps, the largest %.2f ms\n",
           index_steps, index_step * 1e3);

    double plain = 0;
    int copy_frames = 0;
    const double copy_frame = TimeCopyFrames(big, &plain, &copy_frames);
    printf("copy of 1,000,000 lines, to a stand-in of the Windows clipboard's steps: %d frames, "
           "the largest %.2f ms (target: at most 4 ms), plain copy loop %.1f ms\n",
           copy_frames, copy_frame * 1e3, plain * 1e3);

    RunRecallFiltersAndFolding();
    return 0;
}
