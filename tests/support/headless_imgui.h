// A Dear ImGui context without a window or a renderer, for drawing frames in
// tests and feeding them mouse and keyboard input. Every item Dear ImGui adds
// is recorded with its label and rectangle (through Dear ImGui's test hooks),
// so a test can find a widget the way a player sees it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class HeadlessImgui {
  public:
    struct Item {
        ImGuiID id;
        std::string label;
        ImVec2 min, max;
    };

    HeadlessImgui(float width = 1280, float height = 720);
    ~HeadlessImgui();
    HeadlessImgui(const HeadlessImgui&) = delete;
    HeadlessImgui& operator=(const HeadlessImgui&) = delete;

    // One whole frame: draw runs inside a full-screen window named "test"
    // (or, with bare, directly between the frame's start and its render).
    void Frame(const std::function<void()>& draw, bool bare = false);
    // A click (press in one frame, release in the next) at a point.
    void Click(ImVec2 at, const std::function<void()>& draw, bool bare = false);
    // Clicks the centre of the last item of the previous frame with this
    // label; false when there was none.
    bool ClickLabel(const std::string& label, const std::function<void()>& draw, bool bare = false);
    // A press at from, the mouse moved to to in steps of a frame, a release.
    void Drag(ImVec2 from, ImVec2 to, const std::function<void()>& draw, bool bare = false);
    // Drags from the centre of the last item with this label by an offset.
    bool DragLabel(const std::string& label, ImVec2 by, const std::function<void()>& draw,
                   bool bare = false);
    // A key pressed and released, over two frames.
    void Key(ImGuiKey key, const std::function<void()>& draw, bool bare = false);
    // Characters typed, one frame for all.
    void Type(const char* text, const std::function<void()>& draw, bool bare = false);

    // The labelled items (buttons, fields, tabs, list rows, ...) of the last frame.
    const std::vector<Item>& items() const { return items_; }
    bool HasLabel(const std::string& label) const;
    const Item* FindLabel(const std::string& label) const;

    ImGuiContext* context() const { return context_; }

  private:
    friend void RecordItem(ImGuiContext*, ImGuiID, const char*);
    friend void RecordRect(ImGuiContext*, ImGuiID, const ImRect&);
    ImGuiContext* context_;
    std::vector<Item> items_;
    std::vector<Item> building_;
    std::map<ImGuiID, ImRect> rects_;
};
