// Simple draw widgets.
#include "simple_draw/simple_draw.h"

#include <imgui.h>

namespace simple_draw {

bool Checkbox(const char* label, bool* value) {
    return ImGui::Checkbox(label, value);
}

bool DragFloat(const char* label, float* value, float min, float max) {
    return ImGui::DragFloat(label, value, 1.0f, min, max, "%.3f");
}

} // namespace simple_draw
