// The console tab.
#include "console/console.h"

#include "debug_log/debug_log.h"
#include "log_buffer/log_buffer.h"

#include <imgui.h>

#include <cstring>

uint32_t command_mode = 0;
char console_input[kConsoleInputSize];
int32_t history_cursor = -1;
bool console_focus_request = true;
bool console_scroll_request = false;
uint32_t last_output_count = 0;
std::vector<uint32_t> output_matches;
std::vector<uint32_t> history_matches;
LogBufferHandle console_output = 0;
LogBufferHandle console_history = 0;

namespace {

// The line counts of the two buffers as last seen: a buffer whose count falls
// was cleared (by "Clear" or by a mod), and its match list goes with it.
uint32_t g_output_matched_count = 0;
uint32_t g_history_matched_count = 0;

int cycle_command_mode(ImGuiInputTextCallbackData*) {
    output_matches.clear();
    history_matches.clear();
    console_focus_request = true;
    if (command_mode == 0) {
        command_mode = 1;
    } else if (command_mode == 1) {
        command_mode = 2;
    } else {
        command_mode = 0;
        console_scroll_request = true;
    }
    return 0;
}

int history_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        const int32_t count = static_cast<int32_t>(console_logs->LogBufferGetLineCount(console_history));
        if (data->EventKey == ImGuiKey_UpArrow) --history_cursor;
        if (data->EventKey == ImGuiKey_DownArrow) ++history_cursor;
        if (history_cursor < 0) history_cursor = 0;
        if (history_cursor >= count) history_cursor = count - 1;
        if (count > 0) {
            // The line is copied under the store's lock before it goes in.
            static char line[kConsoleInputSize];
            LogBufferCopyLine(console_history, static_cast<uint32_t>(history_cursor), line, sizeof line);
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, line);
        }
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        cycle_command_mode(data);
    }
    return 0;
}

// The lines of buffer that match the search text, found over the buffer's
// text in one pass.
void RebuildMatches(LogBufferHandle buffer, std::vector<uint32_t>* matches, uint32_t* matched_count) {
    matches->clear();
    LogBufferSearchLines(buffer, console_input, matches, matched_count);
}

// Empties a match list whose buffer was cleared since the last frame (its
// line count fell), so the view is never given a line the buffer lost.
void ForgetClearedMatches(LogBufferHandle buffer, std::vector<uint32_t>* matches, uint32_t* seen_count) {
    const uint32_t count = console_logs->LogBufferGetLineCount(buffer);
    if (count < *seen_count) matches->clear();
    *seen_count = count;
}

void ClearButton(LogBufferHandle buffer, std::vector<uint32_t>* matches, uint32_t* matched_count) {
    console_draw->SameLine();
    if (console_draw->Button("Clear")) {
        console_logs->LogBufferClear(buffer);
        matches->clear();
        *matched_count = 0;
    }
}

void SearchMode(const char* label, LogBufferHandle buffer, std::vector<uint32_t>* matches,
                uint32_t* matched_count) {
    if (ImGui::InputText(label, console_input, kConsoleInputSize, ImGuiInputTextFlags_CallbackCompletion,
                         cycle_command_mode, nullptr)) {
        RebuildMatches(buffer, matches, matched_count);
    }
    ClearButton(buffer, matches, matched_count);
    ForgetClearedMatches(buffer, matches, matched_count);
    // A list that never held a match has no storage, and the view takes a
    // null list for "every line": zero matches show as zero lines.
    static const uint32_t kNoMatch = 0;
    const uint32_t* lines = matches->empty() ? &kNoMatch : matches->data();
    console_draw->ShowFilteredLogBuffer(buffer, lines, static_cast<uint32_t>(matches->size()), console_scroll_request);
}

} // namespace

bool search_matches(const char* line) {
    if (console_input[0] == '\0') return true;
    // The letters A to Z match a to z; every other byte only itself (the
    // game's locale has no say).
    const char first = AsciiLower(console_input[0]);
    const char* rest = console_input + 1;
    const size_t rest_length = strlen(rest);
    for (const char* p = line; *p; ++p) {
        if (AsciiLower(*p) != first) continue;
        size_t k = 0;
        while (k < rest_length && p[1 + k] != '\0' && AsciiLower(p[1 + k]) == AsciiLower(rest[k])) ++k;
        if (k == rest_length) return true;
    }
    return false;
}

void draw_console_window(void*) {
    if (!console_game->IsConsoleReady()) {
        console_draw->Text("Waiting for console to become ready...");
        return;
    }
    const bool paused = console_game->IsGamePaused();
    if (console_draw->Button(paused ? "Resume Game" : "Pause Game")) console_game->SetGamePaused(!paused);
    ImGui::SameLine();
    // The field ends 12 font sizes short of the right edge: room for its
    // label and the "Clear" button.
    ImGui::SetNextItemWidth(-12.0f * ImGui::GetFontSize());

    const uint32_t output_count = console_logs->LogBufferGetLineCount(console_output);
    if (output_count != last_output_count) {
        last_output_count = output_count;
        console_scroll_request = true;
    }
    if (console_focus_request) {
        ImGui::SetKeyboardFocusHere();
        console_focus_request = false;
    }

    switch (command_mode) {
    case 0: {
        const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue |
                                          ImGuiInputTextFlags_CallbackCompletion |
                                          ImGuiInputTextFlags_CallbackHistory;
        if (ImGui::InputText("Command Mode  ", console_input, kConsoleInputSize, flags, history_callback,
                             nullptr)) {
            history_cursor = static_cast<int32_t>(console_logs->LogBufferGetLineCount(console_history));
            console_game->RunCommand(console_input);
            console_input[0] = '\0';
            console_focus_request = true;
        }
        ClearButton(console_output, &output_matches, &g_output_matched_count);
        console_draw->ShowLogBuffer(console_output, console_scroll_request);
        break;
    }
    case 1:
        SearchMode("Search Output ", console_output, &output_matches, &g_output_matched_count);
        break;
    case 2:
        SearchMode("Search History", console_history, &history_matches, &g_history_matched_count);
        break;
    default:
        ASSERT(false && "Invalid command mode");
    }

    if (console_scroll_request) {
        ImGui::SetScrollHereY(1.0f);
        console_scroll_request = false;
    }
}
