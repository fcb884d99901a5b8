// The fault mod's parts that need C++: Dear ImGui called directly (on
// OrvelConsole's context), and a C++ exception.
#include "orvel_console.h"

#include <imgui.h>

#include <stdexcept>

extern "C" {

void FaultConfigSettings(ConfigAction action); // fault_mod.c

void FaultWithChildOpen(void* imgui_context) {
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(imgui_context));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(200, 0, 0, 255));
    ImGui::BeginChild("FChild's child", ImVec2(200, 80), true);
    ImGui::PushID("inside");
    ImGui::Text("FChild is about to fault");
    *static_cast<volatile int*>(nullptr) = 2;
}

// Reads and draws its one setting; a save throws.
void ThrowFromConfig(ConfigAction action) {
    if (action == ConfigAction_Write) throw std::runtime_error("FConfig cannot save");
    FaultConfigSettings(action);
}

} // extern "C"
