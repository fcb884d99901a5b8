// A Dear ImGui context without a window or a renderer, for drawing frames in
// tests and feeding them mouse and keyboard input.
#pragma once

#include <imgui.h>

#include <functional>

class HeadlessImgui {
  public:
    HeadlessImgui(float width = 1280, float height = 720);
    ~HeadlessImgui();
    HeadlessImgui(const HeadlessImgui&) = delete;
    HeadlessImgui& operator=(const HeadlessImgui&) = delete;

    // One whole frame: draw runs inside a full-screen window named "test".
    void Frame(const std::function<void()>& draw);

    // A click (press in one frame, release in the next) at a point.
    void Click(ImVec2 at, const std::function<void()>& draw);

    ImGuiContext* context() const { return context_; }

  private:
    ImGuiContext* context_;
};
