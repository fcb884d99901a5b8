// The overlay's font: a scalable monospace font from the system's fonts
// folder, rasterised at the size the player's FontScaleOverride asks for, so
// text is sharp at every scale; Dear ImGui's built-in 13-pixel font when no
// system font loads.
//
// Sizes stay what FontScaleOverride has always meant: text is 13 pixels times
// the percentage. With a system font the atlas is built at that size and
// io.FontGlobalScale is 1; with the built-in font io.FontGlobalScale carries
// the percentage. Either way ImGui::GetFontSize() is the same for mods, and
// the style metrics are not touched. (Dear ImGui rasterises at whole pixels,
// so at 150 % the 19.5-pixel text is the 19-pixel atlas scaled by 1.026.)
//
// Runs on the presenting thread, which owns the Dear ImGui context.
#pragma once

#include <cstdint>
#include <string>

// Makes the font atlas match the percentage (0: not set yet, as 100). True
// when the atlas was rebuilt: the renderer must make its font texture again
// before the next frame. Cheap when nothing changed (one comparison).
bool OverlayFontUpdate(uint32_t percent);

// The io.FontGlobalScale that gives the percentage's size with the atlas as
// it is built now (1 for a system font built at that whole size; 0 for 0).
float OverlayFontGlobalScale(uint32_t percent);

// The font file in use ("" for the built-in font) and the pixel size its
// atlas was rasterised at: what a check of the presented text must
// rasterise with.
const std::string& OverlayFontFile();
float OverlayFontPixelSize();

// The candidates, in the order tried: the monospace fonts every Windows has,
// then one that free systems and Wine prefixes often hold.
inline constexpr const char* kOverlayFontFiles[4] = {"consola.ttf", "lucon.ttf", "cour.ttf",
                                                    "DejaVuSansMono.ttf"};
// The size of text at 100 %, in pixels: the built-in font's own.
inline constexpr float kOverlayFontBaseSize = 13.0f;

// The folder holding the system's fonts, ending in its separator ("" when
// there is none). A seam, so tests can point it at a folder of their own.
extern std::string (*OverlayFontsFolder)();

// Forgets the built atlas (a new Dear ImGui context, in tests).
void OverlayFontReset();

namespace overlay_font_os {
std::string FontsFolder();
} // namespace overlay_font_os
