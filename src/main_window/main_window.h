// The overlay's one window: the "Mod Menu" tab (Settings, Hotkeys, Help) and
// one tab per mod with a DrawCallback. Drawn once per frame while the overlay
// is shown, between the frame's start and its render.
#pragma once

#include <cstdint>

// The font scale in percent (0: not set yet); a setting of the "(internal)" mod.
extern uint32_t FontScaleOverride;

// Set by the first frame (the window's first placement) and by the first
// frame that shows a mod tab's content; never cleared.
extern bool MainWindowPlaced;
extern bool ModTabShown;

void DrawMainWindow();

// The project's web address for the Help tab, set by the build
// (ORVEL_PROJECT_URL); empty in the default build, which then shows none.
extern const char* const kProjectUrl;
