// The console: a mod of the system like any other ("OrvelConsole"). Its tab
// has a pause button, one input field and one scrolling view, in three modes
// switched with Tab: Command Mode (run commands, Up/Down recall the history),
// Search Output and Search History. Sixteen hotkey commands run stored
// console commands.
#pragma once

#include "orvel_console.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The console window's state, process-wide (values at load).
extern uint32_t command_mode; // 0 command, 1 search output, 2 search history
inline constexpr uint32_t kConsoleInputSize = 0x40000;
extern char console_input[kConsoleInputSize]; // shared by the three modes
extern int32_t history_cursor;                // -1: the fresh field below the newest command
extern bool console_focus_request;            // true
extern bool console_scroll_request;           // false
extern uint32_t last_output_count;            // 0
extern std::vector<uint32_t> output_matches;  // line indices of "ConsoleOutput"
extern std::vector<uint32_t> history_matches; // line indices of "ConsoleInput"
extern LogBufferHandle console_output;
extern LogBufferHandle console_history;

// The tables the console reaches everything through, kept at setup.
extern const LogBufferTable* console_logs;
extern const DrawTable* console_draw;
extern const ConfigTable* console_config;
extern const ConsoleTable* console_game;

inline constexpr uint32_t kHotkeyCommandCount = 16;
inline constexpr uint32_t kHotkeyCommandSize = 512;
extern char hotkey_commands[kHotkeyCommandCount][kHotkeyCommandSize];

// The colours (Dear ImGui's packed RGBA) behind a search's matched text and
// behind the line chosen from the matches in the full view.
inline constexpr uint32_t kConsoleHighlightColour = 0x961EA0C8; // 200, 160, 30, alpha 150
inline constexpr uint32_t kConsoleMarkColour = 0x96E68C3C;      // 60, 140, 230, alpha 150

// How the finished text of a copy reaches the clipboard, in steps: begin is
// given the text (alive and unchanged until step says it is done or drop is
// called), step does about budget_bytes of work and says whether the text is
// on the clipboard, drop ends a hand-off under way. By default Dear ImGui's
// clipboard takes it in one step; on Windows the DLL gives the system's
// clipboard its UTF-16 text in steps (console/system_clipboard.h).
struct ClipboardHandOff {
    void (*begin)(const std::string& text);
    bool (*step)(size_t budget_bytes);
    void (*drop)();
};
extern ClipboardHandOff console_clipboard;

void setup_console(const OrvelAPI* api);
// The end of every frame of the presenting thread, the overlay shown or not
// (frame exclusivity held, no lock of ours): the console's work that goes on
// while its tab is not drawn, a copy under way, takes its step here.
void ConsoleFrameEnded();
void draw_console_window(void* imgui_context);
void console_config_callback(ConfigAction action);
void console_hotkey_callback(uint64_t userdata);

// Forgets the views' searches, marks, selections and the suggestion: the
// buffers were (re)created.
void reset_console_views();
// The greyed rest of a history command shown after the cursor in the last
// frame (empty: none).
const std::string& console_suggestion();

// The line of text beside the "Copy" button in the last frame: the number of
// matching lines, or which match the full view marks.
const std::string& console_status_text();

// The frame's questions to the console field (presenting thread). Opened:
// the overlay was just opened, the field asks for the keyboard. Holds: the
// field waits for the focus it asked for; keys typed meanwhile wait for it
// (true for a few frames at most, and never once the field is active).
void ConsoleOverlayOpened();
bool ConsoleHoldsKeyboard();

// Search Output's source filter: whether the lines of a source (the game, a
// module, game_hooks/print_sources.h) are shown; the checkboxes of the row
// call it. Every source is shown again at each opening of the mode.
void console_show_source(uint8_t source, bool shown);

// The bytes of history text Ctrl+R's search looks at in one frame: a
// thirty-second of the text, never less than 256 KiB. Commands are short
// lines, each costing the search more than its bytes, so its share is
// smaller than the output search's (LogSearchFrameBudget).
size_t ReverseSearchFrameBudget(LogBufferHandle history);

// Whether a line contains the search text (the input text), upper and lower
// case alike; an empty search text matches every line.
bool search_matches(const char* line);
