// The listener of the tests' Dear ImGui build: called for every labelled item
// a frame adds (buttons, fields, tabs, list rows).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

extern void (*ImguiItemInfoListener)(ImGuiContext* context, ImGuiID id, const char* label);
// Called for every item a frame adds, with its rectangle.
extern void (*ImguiItemAddListener)(ImGuiContext* context, ImGuiID id, const ImRect& bb);
