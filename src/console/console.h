// The console: a mod of the system like any other ("OrvelConsole"). Its tab
// has a pause button, one input field and one scrolling view, in three modes
// switched with Tab: Command Mode (run commands, Up/Down recall the history),
// Search Output and Search History. Sixteen hotkey commands run stored
// console commands.
#pragma once

#include "orvel_console.h"

#include <cstdint>
#include <vector>

// The console window's state, process-wide (values at load).
extern uint32_t command_mode;                 // 0 command, 1 search output, 2 search history
inline constexpr uint32_t kConsoleInputSize = 0x40000;
extern char console_input[kConsoleInputSize]; // shared by the three modes
extern int32_t history_cursor;                // -1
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

void setup_console(const OrvelAPI* api);
void draw_console_window(void* imgui_context);
void console_config_callback(ConfigAction action);
void console_hotkey_callback(uint64_t userdata);

// The frame's questions to the console field (presenting thread). Opened:
// the overlay was just opened, the field asks for the keyboard. Holds: the
// field waits for the focus it asked for; keys typed meanwhile wait for it
// (true for a few frames at most, and never once the field is active).
void ConsoleOverlayOpened();
bool ConsoleHoldsKeyboard();

// Whether a line contains the search text (the input text), ignoring the
// case of the letters A to Z; an empty search text matches every line.
bool search_matches(const char* line);
