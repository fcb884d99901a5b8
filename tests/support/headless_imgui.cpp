#include "support/headless_imgui.h"

#include "support/imgui_test_hooks.h"

#include <map>

namespace {
std::map<ImGuiContext*, HeadlessImgui*> g_instances;
}

void RecordItem(ImGuiContext* context, ImGuiID id, const char* label) {
    auto found = g_instances.find(context);
    if (found == g_instances.end() || label == nullptr) return;
    const ImGuiLastItemData& last = context->LastItemData;
    found->second->building_.push_back({id, label, last.Rect.Min, last.Rect.Max});
}


HeadlessImgui::HeadlessImgui(float width, float height) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    context_->TestEngineHookItems = true;
    g_instances[context_] = this;
    ImguiItemInfoListener = RecordItem;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
}

HeadlessImgui::~HeadlessImgui() {
    g_instances.erase(context_);
    ImGui::DestroyContext(context_);
}

void HeadlessImgui::Frame(const std::function<void()>& draw, bool bare) {
    ImGui::SetCurrentContext(context_);
    building_.clear();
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
    items_ = building_;
}

void HeadlessImgui::Click(ImVec2 at, const std::function<void()>& draw, bool bare) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    Frame(draw, bare);
    io.AddMouseButtonEvent(0, true);
    Frame(draw, bare);
    io.AddMouseButtonEvent(0, false);
    Frame(draw, bare);
}

bool HeadlessImgui::ClickLabel(const std::string& label, const std::function<void()>& draw, bool bare) {
    const Item* item = FindLabel(label);
    if (item == nullptr) return false;
    const ImVec2 centre((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    Click(centre, draw, bare);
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
    const Item* found = nullptr;
    for (const Item& item : items_) {
        if (item.label == label) found = &item;
    }
    return found;
}
