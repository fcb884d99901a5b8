// The Help tab's "Game functions" section: what start-up found of each game
// function, what needs it, and a report to copy for a bug report.
#pragma once

#include "game_hooks/game_discovery.h"

#include <string>

// "found: built-in 1", "found: file line 3", "already hooked by X.dll+0x10,
// found: built-in 1", "ambiguous", "not found, nearest 30 of 31", ...
std::string GameFunctionState(const FunctionDiscovery& result);
// What stops working without the function ("commands", "form lookups").
const char* GameFunctionFeatures(size_t function);
// "Game version: 1.13.61", and the notice for a version outside the ones
// this build names (empty for one of them).
std::string GameVersionText();
std::string GameVersionNotice();
// The OrvelConsole and game versions, the table, and the log's first lines.
std::string GameFunctionsReport();
// Why the console tab waits, or is short of something, when a game function
// it needs is missing; empty when nothing is.
std::string ConsoleMissingFunctionsText();

// Draws the section (inside the Help tab).
void DrawGameFunctions();
