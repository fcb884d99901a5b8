// Dear ImGui's test hooks, compiled into the tests' build of Dear ImGui. They
// hand every labelled item to whoever listens (HeadlessImgui).
#include "support/imgui_test_hooks.h"

void (*ImguiItemInfoListener)(ImGuiContext* context, ImGuiID id, const char* label) = nullptr;
void (*ImguiItemAddListener)(ImGuiContext* context, ImGuiID id, const ImRect& bb) = nullptr;

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* context, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*) {
    if (ImguiItemAddListener) ImguiItemAddListener(context, id, bb);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* context, ImGuiID id, const char* label, ImGuiItemStatusFlags) {
    if (ImguiItemInfoListener) ImguiItemInfoListener(context, id, label);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) {
    return nullptr;
}
