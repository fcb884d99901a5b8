// Calls into mods.
//
// [SECTION] Switched-off mods
// [SECTION] Dear ImGui's stacks around a call
// [SECTION] The calls
#include "callback/mod_calls.h"

#include "callback/callback.h"
#include "callback/guarded_call.h"
#include "debug_log/debug_log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

bool (*ModCodeIsOwn)(const void* code) = GuardIsOwnCode;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Switched-off mods
//-----------------------------------------------------------------------------

constexpr size_t kStopMessageSize = 600;
// A module file name (up to MAX_PATH) and its offset, and a note on where it is.
constexpr size_t kPlaceSize = 300;
constexpr size_t kWhereSize = 400;

// The flag lives in the mod's record; the hot paths read it without a lock.
// The messages are read only while a mod is switched off, under the mutex.
std::mutex g_stop_mutex;
std::map<ModHandle, std::string> g_stop_messages;

std::atomic_ref<bool> StoppedFlag(ModHandle owner) {
    return std::atomic_ref<bool>(RegisteredMods[owner].stopped);
}

// Where a fault is shown to have happened: a C++ exception is named by the
// callback it escaped from (its throw lies somewhere in the runtime). A
// hardware fault at an address no module holds is most often a call through
// a slot past the end of a table, from a mod built against a newer header:
// the text says so.
void DescribeFault(const GuardFault& fault, const void* callback, char* words, size_t words_size,
                   char* where, size_t where_size) {
    GuardDescribeFault(fault, words, words_size);
    const bool thrown = fault.code == kGuardCxxException;
    const uintptr_t address = thrown ? reinterpret_cast<uintptr_t>(callback) : fault.address;
    char place[kPlaceSize];
    if (GuardDescribeAddress(address, place, sizeof place) || thrown) {
        snprintf(where, where_size, "%s", place);
    } else {
        snprintf(where, where_size,
                 "%s (called an address outside every module: a slot this version lacks?)", place);
    }
}

// Switches the mod off with its message (logged once, here).
void StopMod(ModHandle owner, const char* callback_name, const void* callback,
             const GuardFault& fault) {
    char words[96];
    char where[kWhereSize];
    DescribeFault(fault, callback, words, sizeof words, where, sizeof where);
    char message[kStopMessageSize];
    snprintf(message, sizeof message, "%s stopped: %s in %s at %s", CallbackGetName(owner), words,
             callback_name, where);
    {
        std::lock_guard<std::mutex> lock(g_stop_mutex);
        g_stop_messages[owner] = message;
        StoppedFlag(owner).store(true, std::memory_order_release);
    }
    DEBUG(" %s", message);
}

// The message and the button, where the mod would have drawn.
void DrawStopped(ModHandle owner) {
    char message[kStopMessageSize];
    if (!ModStopMessage(owner, message, sizeof message)) return;
    ImGui::TextWrapped("%s", message);
    if (ImGui::Button("Re-enable")) ModReenable(owner);
}

//-----------------------------------------------------------------------------
// [SECTION] Dear ImGui's stacks around a call
//-----------------------------------------------------------------------------

// Where Dear ImGui's stacks stood when a callback was called: after a fault
// everything the callback left open is closed, innermost first, the way
// Dear ImGui's own error recovery does at the end of a frame. Besides the
// stacks that recovery knows (tables, tab bars, tree nodes, groups, IDs,
// disabled blocks, colours, item flags, style variables, fonts, focus
// scopes, and the windows and popups begun), a frame can leave open: list
// clippers, legacy columns, item widths, text wrap positions, clip rects and
// texture IDs of the draw list, a drag-and-drop source or target, and the
// next window's and item's settings. Each is put back here.
struct ImGuiMark {
    ImGuiContext* context = nullptr;
    int window_stack = 0;
    int tab_bar_stack = 0;
    int tables = 0;
    int clippers = 0;
    int tree_depth = 0;
    int clip_rects = 0;
    int texture_ids = 0;
    int item_widths = 0;
    int text_wraps = 0;
    ImGuiOldColumns* columns = nullptr;
    bool drag_source = false;
    bool drag_target = false;
    ImGuiStackSizes sizes;
};

ImGuiMark MarkImGui() {
    ImGuiMark mark;
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || context->CurrentWindow == nullptr) return mark;
    ImGuiContext& g = *context;
    ImGuiWindow* window = g.CurrentWindow;
    mark.context = context;
    mark.window_stack = g.CurrentWindowStack.Size;
    mark.tab_bar_stack = g.CurrentTabBarStack.Size;
    mark.tables = g.TablesTempDataStacked;
    mark.clippers = g.ClipperTempDataStacked;
    mark.tree_depth = window->DC.TreeDepth;
    mark.clip_rects = window->DrawList->_ClipRectStack.Size;
    mark.texture_ids = window->DrawList->_TextureIdStack.Size;
    mark.item_widths = window->DC.ItemWidthStack.Size;
    mark.text_wraps = window->DC.TextWrapPosStack.Size;
    mark.columns = window->DC.CurrentColumns;
    mark.drag_source = g.DragDropWithinSource;
    mark.drag_target = g.DragDropWithinTarget;
    mark.sizes.SetToContextState(context);
    return mark;
}

// List clippers begun after the mark lived in frames the guard abandoned:
// their End() never runs. Left counted, every later clipper's End() would
// write its back pointer into the dead clipper's memory. They are forgotten,
// and the clipper still open at the mark (ours, further out) gets its back
// pointer again, since a nested Begin may have moved the stack's storage.
void ForgetClippers(const ImGuiMark& mark) {
    ImGuiContext& g = *mark.context;
    if (g.ClipperTempDataStacked <= mark.clippers) return;
    g.ClipperTempDataStacked = mark.clippers;
    if (mark.clippers > 0) {
        ImGuiListClipperData* data = &g.ClipperTempData[mark.clippers - 1];
        if (data->ListClipper != nullptr) data->ListClipper->TempData = data;
    }
}

// Pops the current window's stacks down to the given sizes, innermost kind
// first (as Dear ImGui's own error recovery orders them).
void PopStacksTo(const ImGuiStackSizes& sizes, int tree_depth, int id_floor, int focus_floor) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    while (window->DC.TreeDepth > tree_depth) ImGui::TreePop();
    while (g.GroupStack.Size > sizes.SizeOfGroupStack) ImGui::EndGroup();
    while (window->IDStack.Size > id_floor) ImGui::PopID();
    while (g.DisabledStackSize > sizes.SizeOfDisabledStack) ImGui::EndDisabled();
    while (g.ColorStack.Size > sizes.SizeOfColorStack) ImGui::PopStyleColor();
    while (g.ItemFlagsStack.Size > sizes.SizeOfItemFlagsStack) ImGui::PopItemFlag();
    while (g.StyleVarStack.Size > sizes.SizeOfStyleVarStack) ImGui::PopStyleVar();
    while (g.FontStack.Size > sizes.SizeOfFontStack) ImGui::PopFont();
    while (g.FocusScopeStack.Size > focus_floor) ImGui::PopFocusScope();
}

// Ends every table whose window is the current one, and every tab bar the
// callback began (the tab bar stack is global, so a child window's recovery
// must stop at the mark: below it lie the tab bars of the window the mod's
// tab sits in). Legacy columns begun in the window end with them.
void EndTablesAndTabBars(const ImGuiMark& mark, ImGuiOldColumns* columns_floor) {
    ImGuiContext& g = *GImGui;
    while (g.CurrentTable && g.TablesTempDataStacked > mark.tables &&
           (g.CurrentTable->OuterWindow == g.CurrentWindow ||
            g.CurrentTable->InnerWindow == g.CurrentWindow)) {
        ImGui::EndTable();
    }
    if (g.CurrentWindow->DC.CurrentColumns != nullptr &&
        g.CurrentWindow->DC.CurrentColumns != columns_floor) {
        ImGui::EndColumns();
    }
    while (g.CurrentTabBarStack.Size > mark.tab_bar_stack) ImGui::EndTabBar();
}

void UnwindImGui(const ImGuiMark& mark) {
    if (mark.context == nullptr) return;
    // A callback that faulted in the middle of a Dear ImGui call of its own
    // may have left the context switched; ours is the one it was given.
    ImGui::SetCurrentContext(mark.context);
    ImGuiContext& g = *mark.context;
    ForgetClippers(mark);
    // A drag source or target it began ends with it (its tooltip window is
    // ended with the other windows below).
    if (g.DragDropWithinSource && !mark.drag_source) g.DragDropWithinSource = false;
    if (g.DragDropWithinTarget && !mark.drag_target) g.DragDropWithinTarget = false;
    // Settings meant for a next window or item the callback never made.
    g.NextWindowData.ClearFlags();
    g.NextItemData.ClearFlags();
    // Windows, popups and child windows it began, innermost first, each
    // emptied to the state of its own Begin and then ended.
    while (g.CurrentWindowStack.Size > mark.window_stack) {
        EndTablesAndTabBars(mark, nullptr);
        const ImGuiStackSizes& begin = g.CurrentWindowStack.back().StackSizesOnBegin;
        // A window's Begin pushes its ID and its focus scope after taking the sizes.
        PopStacksTo(begin, 0, 1, begin.SizeOfFocusScopeStack + 1);
        if (g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow) {
            ImGui::EndChild();
        } else {
            ImGui::End();
        }
    }
    // Then what it left open in the window its tab sits in.
    EndTablesAndTabBars(mark, mark.columns);
    PopStacksTo(mark.sizes, mark.tree_depth, mark.sizes.SizeOfIDStack,
                mark.sizes.SizeOfFocusScopeStack);
    ImGuiWindow* window = g.CurrentWindow;
    while (window->DC.ItemWidthStack.Size > mark.item_widths) ImGui::PopItemWidth();
    while (window->DC.TextWrapPosStack.Size > mark.text_wraps) ImGui::PopTextWrapPos();
    while (window->DrawList->_TextureIdStack.Size > mark.texture_ids) window->DrawList->PopTextureID();
    // Through Dear ImGui's own pop, so that the window's clip rect follows.
    while (window->DrawList->_ClipRectStack.Size > mark.clip_rects) ImGui::PopClipRect();
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] The calls
//-----------------------------------------------------------------------------

bool ModIsStopped(ModHandle owner) {
    return owner < RegisteredMods.size() && StoppedFlag(owner).load(std::memory_order_acquire);
}

bool ModStopMessage(ModHandle owner, char* buffer, size_t size) {
    if (!ModIsStopped(owner) || size == 0) return false;
    std::lock_guard<std::mutex> lock(g_stop_mutex);
    snprintf(buffer, size, "%s", g_stop_messages[owner].c_str());
    return true;
}

void ModReenable(ModHandle owner) {
    if (!ModIsStopped(owner)) return;
    {
        std::lock_guard<std::mutex> lock(g_stop_mutex);
        StoppedFlag(owner).store(false, std::memory_order_release);
    }
    DEBUG(" %s re-enabled", CallbackGetName(owner));
}

void CallDrawCallback(ModHandle owner, void* imgui_context) {
    auto callback = reinterpret_cast<DrawCallback>(CallbackGetCallback(CallbackType_Draw, owner));
    if (callback == nullptr) return;
    if (ModIsStopped(owner)) return DrawStopped(owner);
    if (ModCodeIsOwn(reinterpret_cast<const void*>(callback))) return callback(imgui_context);
    const ImGuiMark mark = MarkImGui();
    auto call = [&] { callback(imgui_context); };
    GuardFault fault;
    if (GuardedCallOf(call, &fault)) return;
    UnwindImGui(mark);
    StopMod(owner, "DrawCallback", reinterpret_cast<const void*>(callback), fault);
    DrawStopped(owner);
}

bool CallConfigCallback(ModHandle owner, ConfigAction action) {
    auto callback =
        reinterpret_cast<ConfigCallback>(CallbackGetCallback(CallbackType_Config, owner));
    if (callback == nullptr) return true;
    if (ModIsStopped(owner)) {
        if (action == ConfigAction_Edit) DrawStopped(owner);
        return false;
    }
    if (ModCodeIsOwn(reinterpret_cast<const void*>(callback))) {
        callback(action);
        return true;
    }
    const ImGuiMark mark = action == ConfigAction_Edit ? MarkImGui() : ImGuiMark{};
    auto call = [&] { callback(action); };
    GuardFault fault;
    if (GuardedCallOf(call, &fault)) return true;
    UnwindImGui(mark);
    StopMod(owner, "ConfigCallback", reinterpret_cast<const void*>(callback), fault);
    if (action == ConfigAction_Edit) DrawStopped(owner);
    return false;
}

bool CallHotkeyCallback(ModHandle owner, uint64_t userdata) {
    auto callback =
        reinterpret_cast<HotkeyCallback>(CallbackGetCallback(CallbackType_Hotkey, owner));
    if (ModIsStopped(owner)) return false;
    if (callback == nullptr) return true;
    if (ModCodeIsOwn(reinterpret_cast<const void*>(callback))) {
        callback(userdata);
        return true;
    }
    auto call = [&] { callback(userdata); };
    GuardFault fault;
    if (!GuardedCallOf(call, &fault)) {
        StopMod(owner, "HotkeyCallback", reinterpret_cast<const void*>(callback), fault);
    }
    return true;
}

void CallReceiver(OrvelReceiver receiver, const OrvelAPI* api, const char* module_path) {
    if (ModCodeIsOwn(reinterpret_cast<const void*>(receiver))) return receiver(api);
    const size_t before = RegisteredMods.size();
    auto call = [&] { receiver(api); };
    GuardFault fault;
    if (GuardedCallOf(call, &fault)) return;
    const size_t after = RegisteredMods.size();
    if (after == before) {
        char words[96];
        char where[kWhereSize];
        DescribeFault(fault, reinterpret_cast<const void*>(receiver), words, sizeof words, where,
                      sizeof where);
        DEBUG(" %s stopped: %s in OrvelConsoleReceiver at %s", module_path, words, where);
        return;
    }
    for (size_t handle = before; handle < after; ++handle) {
        StopMod(static_cast<ModHandle>(handle), "OrvelConsoleReceiver",
                reinterpret_cast<const void*>(receiver), fault);
    }
}
