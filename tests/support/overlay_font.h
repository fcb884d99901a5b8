// The font the overlay draws its text with, added to a font atlas. The
// overlay's own atlas and the atlas a test reads the screen with are built
// here alike, so that a change of the overlay's font is one change.
#pragma once

#include <imgui.h>

// The overlay's font at a scale (1 for the player's 100 %); null when the
// font could not be added.
ImFont* AddOverlayFont(ImFontAtlas* atlas, float scale);
