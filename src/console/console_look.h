// How the console draws output lines, as the player sets it: the arrival
// time in front of each line ("Show times") and up to eight highlight rules
// (text -> colour) that draw the lines holding their text in their colour.
// Saved in the console's section of the configuration.
#pragma once

#include "orvel_console.h"

#include <cstddef>
#include <cstdint>

extern bool console_show_times; // false

inline constexpr uint32_t kHighlightRuleCount = 8;
inline constexpr uint32_t kHighlightTextSize = 128;
struct HighlightRule {
    char text[kHighlightTextSize]; // empty: no rule
    uint32_t colour;               // Dear ImGui's packed RGBA (0xAABBGGRR)
};
// The rules in order; the first one a line holds gives its colour. At load:
// "error" in red and "warning" in amber.
extern HighlightRule highlight_rules[kHighlightRuleCount];
inline constexpr uint32_t kHighlightErrorColour = 0xFF4040FF;   // 255, 64, 64
inline constexpr uint32_t kHighlightWarningColour = 0xFF20B0FF; // 255, 176, 32

// Reads, writes or draws the settings above (the console's ConfigCallback
// calls it after the hotkey commands).
void console_look_config(const ConfigTable* config, ConfigAction action);

// Puts the default rules back (setup, tests).
void ResetConsoleLook();

// The colour of the first rule whose text the line holds (upper and lower
// case alike, as the search compares), or 0 when none does.
uint32_t HighlightColourOf(const char* line);

// Changes whenever a rule's text or colour changed since the last call:
// colours kept per line stay good while it does not. Once a frame.
uint32_t HighlightRulesVersion();

// A kept arrival time (log_buffer.h) as local "hh:mm:ss.mmm" (12 characters
// and a zero byte); blanks of the same width for a line without one.
inline constexpr size_t kTimeTextSize = 13;
void FormatArrivalTime(uint32_t time, char* out);
