/*
 * Runs Dear ImGui frames with no window and turns what they drew into a searchable list of
 * labelled rectangles. While a frame is drawn, the two hook listeners collect labels and
 * rectangles separately in the instance that owns the context; Frame joins them after rendering.
 * The input methods queue events and then run frames to have them handled, while the label lookups
 * read the list the last frame left. A label must therefore have been drawn in a frame before it
 * can be clicked or dragged.
 */
#include "support/headless_imgui.h"

#include "support/imgui_test_hooks.h"

#include <map>

namespace {
// The hooks are plain function pointers that receive only the context, so this map leads from it
// back to the instance.
std::map<ImGuiContext*, HeadlessImgui*> g_instances;
}

// Labels and rectangles come through two hooks; they are joined by item id
// when the frame ends.
void RecordItem(ImGuiContext* context, ImGuiID id, const char* label) {
    auto found = g_instances.find(context);
    if (found == g_instances.end() || label == nullptr) return;
    // The rectangle is a placeholder until Frame fills it in.
    found->second->building_.push_back({id, label, ImVec2(0, 0), ImVec2(0, 0)});
}

// Keeps one rectangle per id, the latest one; id 0 marks an item without identity, which could not
// be joined to a label.
void RecordRect(ImGuiContext* context, ImGuiID id, const ImRect& bb) {
    auto found = g_instances.find(context);
    if (found == g_instances.end() || id == 0) return;
    found->second->rects_[id] = bb;
}

HeadlessImgui::HeadlessImgui(float width, float height) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    // Dear ImGui calls the test hooks only while this flag is set.
    context_->TestEngineHookItems = true;
    g_instances[context_] = this;
    ImguiItemInfoListener = RecordItem;
    ImguiItemAddListener = RecordRect;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    // No settings file, so window layout does not carry over from one run to another.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels go unused; the call is made because it builds the font atlas, which no renderer
    // does here.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
}

HeadlessImgui::~HeadlessImgui() {
    g_instances.erase(context_);
    ImGui::DestroyContext(context_);
}

void HeadlessImgui::Frame(const std::function<void()>& draw, bool bare) {
    ImGui::SetCurrentContext(context_);
    building_.clear();
    rects_.clear();
    ImGui::NewFrame();
    if (bare) {
        draw();
    } else {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
    }
    ImGui::Render();
    // The old list is replaced only now, so draw can still look up the previous frame's items.
    items_.clear();
    for (Item item : building_) {
        const auto rect = rects_.find(item.id);
        // A label whose id got no rectangle in this frame is dropped.
        if (rect == rects_.end()) continue;
        item.min = rect->second.Min;
        item.max = rect->second.Max;
        items_.push_back(item);
    }
    rects_.clear();
}

void HeadlessImgui::Click(ImVec2 at, const std::function<void()>& draw, bool bare) {
    ImGuiIO& io = ImGui::GetIO();
    // The move gets its own frame so that the widget is already hovered when the press arrives;
    // draw runs three times in all.
    io.AddMousePosEvent(at.x, at.y);
    Frame(draw, bare);
    io.AddMouseButtonEvent(0, true);
    Frame(draw, bare);
    io.AddMouseButtonEvent(0, false);
    Frame(draw, bare);
}

bool HeadlessImgui::ClickLabel(const std::string& label, const std::function<void()>& draw,
                               bool bare) {
    const Item* item = FindLabel(label);
    if (item == nullptr) return false;
    // The centre is worked out before clicking because Frame rebuilds the list that item points
    // into.
    const ImVec2 centre((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    Click(centre, draw, bare);
    return true;
}

void HeadlessImgui::Drag(ImVec2 from, ImVec2 to, const std::function<void()>& draw, bool bare) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(from.x, from.y);
    Frame(draw, bare);
    io.AddMouseButtonEvent(0, true);
    Frame(draw, bare);
    constexpr int kSteps = 8;
    // Ends exactly on the target: from x 0 to 80 the mouse stops at 10, 20 and so on up to 80.
    for (int i = 1; i <= kSteps; ++i) {
        const float t = static_cast<float>(i) / kSteps;
        io.AddMousePosEvent(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        Frame(draw, bare);
    }
    io.AddMouseButtonEvent(0, false);
    Frame(draw, bare);
}

bool HeadlessImgui::DragLabel(const std::string& label, ImVec2 by,
                              const std::function<void()>& draw, bool bare) {
    const Item* item = FindLabel(label);
    if (item == nullptr) return false;
    const ImVec2 centre((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    Drag(centre, ImVec2(centre.x + by.x, centre.y + by.y), draw, bare);
    return true;
}

void HeadlessImgui::Key(ImGuiKey key, const std::function<void()>& draw, bool bare) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(key, true);
    Frame(draw, bare);
    io.AddKeyEvent(key, false);
    Frame(draw, bare);
}

void HeadlessImgui::Type(const char* text, const std::function<void()>& draw, bool bare) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    Frame(draw, bare);
}

bool HeadlessImgui::HasLabel(const std::string& label) const {
    return FindLabel(label) != nullptr;
}

const HeadlessImgui::Item* HeadlessImgui::FindLabel(const std::string& label) const {
    // Items without an area yet (a tab bar lays itself out over two frames)
    // cannot be found by a player either.
    const Item* found = nullptr;
    // The search runs to the end, so the last match wins: "Save" finds "Save" or "Save###id", but
    // not "Save as". The pointer holds until the next frame.
    for (const Item& item : items_) {
        // A label's "###" part names the item without being shown.
        const bool same = item.label == label || item.label.rfind(label + "###", 0) == 0;
        if (same && item.max.x > item.min.x && item.max.y > item.min.y) found = &item;
    }
    return found;
}
