// Simple draw: the reduced widget set over Dear ImGui that mods and the
// system's own tabs draw with (the DrawTable). Call only while a frame is
// being built, on the presenting thread.
#pragma once

#include <cstdint>

namespace simple_draw {

bool Checkbox(const char* label, bool* value);
bool DragFloat(const char* label, float* value, float min, float max);

} // namespace simple_draw
