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

struct ImVec2;
// Where a window of pos and size goes so that all of it lies on a display of
// that size (smaller where it is larger); false when it already does.
bool MainWindowFitInside(const ImVec2& pos, const ImVec2& size, const ImVec2& display,
                         ImVec2* fitted_pos, ImVec2* fitted_size);

// The project's web address for the Help tab, set by the build
// (ORVEL_PROJECT_URL); empty in the default build, which then shows none.
extern const char* const kProjectUrl;
