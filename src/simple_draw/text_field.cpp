// Text fields that hold any text: the real text in the caller's buffer, the
// field's own copy with stand-ins for Dear ImGui.
#include "simple_draw/text_field.h"

#include "simple_draw/field_text.h"

#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// One field's copy, by its Dear ImGui identity.
struct Shadow {
    std::vector<char> field; // what Dear ImGui edits (size bytes)
    std::string real_seen;   // the caller's text as the field last left it
    std::string field_seen;  // the field's text real_seen was made from
    int drawn_frame = 0;
};
std::unordered_map<ImGuiID, Shadow> g_shadows;
ImGuiContext* g_shadows_context = nullptr; // the context the identities are of
int g_swept_frame = 0;

// Fields not drawn for a second are forgotten; one drawn again is made anew
// from the caller's text, which stays the truth.
constexpr int kForgetAfterFrames = 60;

// The clipboard of the context, wrapped once.
const char* (*g_clipboard_get)(void*) = nullptr;
void (*g_clipboard_set)(void*, const char*) = nullptr;
std::string g_clipboard_field;

Shadow* ActiveShadow() {
    if (g_shadows.empty() || ImGui::GetCurrentContext() != g_shadows_context) return nullptr;
    const auto found = g_shadows.find(ImGui::GetActiveID());
    return found == g_shadows.end() ? nullptr : &found->second;
}

const char* ClipboardGet(void* user_data) {
    const char* text = g_clipboard_get ? g_clipboard_get(user_data) : nullptr;
    const Shadow* active = ActiveShadow();
    if (text == nullptr || active == nullptr) return text;
    g_clipboard_field = FieldTextOf(text, active->field.data());
    return g_clipboard_field.c_str();
}

void ClipboardSet(void* user_data, const char* text) {
    std::string real;
    if (text != nullptr && ActiveShadow() != nullptr) {
        real = TextOfField(text);
        text = real.c_str();
    }
    if (g_clipboard_set) g_clipboard_set(user_data, text);
}

// Once per context (a mod that wraps the clipboard after this keeps its own);
// a new context starts with no shadows. A context made where an ended one
// was is told by its frame count starting again.
int g_last_frame = 0;

void FollowContext(int frame) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    const bool same = context == g_shadows_context && frame >= g_last_frame;
    g_last_frame = frame;
    if (same) return;
    g_shadows.clear();
    g_swept_frame = frame;
    g_shadows_context = context;
    ImGuiIO& io = ImGui::GetIO();
    g_clipboard_get = io.GetClipboardTextFn;
    g_clipboard_set = io.SetClipboardTextFn;
    io.GetClipboardTextFn = ClipboardGet;
    io.SetClipboardTextFn = ClipboardSet;
}

void Sweep(int frame) {
    if (frame - g_swept_frame < kForgetAfterFrames) return;
    g_swept_frame = frame;
    for (auto it = g_shadows.begin(); it != g_shadows.end();) {
        it = frame - it->second.drawn_frame > kForgetAfterFrames ? g_shadows.erase(it)
                                                                 : std::next(it);
    }
}

// Copies text cut to whole characters into out (size bytes, NUL ended).
size_t CopyCut(const std::string& text, char* out, size_t size) {
    const size_t length = Utf8WholeLength(text, size - 1);
    memcpy(out, text.data(), length);
    out[length] = '\0';
    return length;
}

} // namespace

bool TextField(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags,
               ImGuiInputTextCallback callback, void* user_data) {
    if (buffer == nullptr || size == 0) return false; // no room even for the NUL
    const int frame = ImGui::GetFrameCount();
    FollowContext(frame);
    Sweep(frame);
    Shadow& shadow = g_shadows[ImGui::GetID(label)];
    shadow.drawn_frame = frame;
    // Text others put into the buffer (a command run, a setting loaded, a
    // mod's own code) goes into the field. A buffer without its NUL is read
    // no further than its size.
    const char* end = static_cast<const char*>(memchr(buffer, '\0', size));
    const std::string_view real(buffer, end ? static_cast<size_t>(end - buffer) : size);
    if (shadow.field.size() != size || shadow.real_seen != real) {
        shadow.field.assign(size, '\0');
        shadow.field_seen.assign(shadow.field.data(),
                                 CopyCut(FieldTextOf(real, {}), shadow.field.data(), size));
        shadow.real_seen = real;
    }
    const bool result =
        ImGui::InputText(label, shadow.field.data(), size, flags, callback, user_data);
    // The field changed its text: the real text follows.
    if (shadow.field_seen != shadow.field.data()) {
        shadow.field_seen = shadow.field.data();
        shadow.real_seen.assign(buffer, CopyCut(TextOfField(shadow.field_seen), buffer, size));
    }
    return result;
}

uint32_t TextFieldChar(uint32_t code_point) {
    if (!FieldNeedsStandIn(code_point)) return code_point;
    const Shadow* active = ActiveShadow();
    return active ? FieldCharOf(code_point, active->field.data()) : code_point;
}
