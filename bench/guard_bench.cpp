// The guarded call's cost (windows preset, under Wine: the guard that matters
// is the Windows one).
//   - a guarded call to an empty callback against a plain indirect call;
//   - a Dear ImGui frame that draws ten mod tabs' content through the mod
//     calls, guarded against called directly.
// Each figure is the best of several turns, the two sides in alternation.
#include "callback/callback.h"
#include "callback/guarded_call.h"
#include "callback/mod_calls.h"
#include "main/dll_dir.h"

#include <imgui.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
double Nanoseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

__attribute__((noinline)) void Empty(void*) {
    __asm__ volatile("");
}

// A plain indirect call, through a pointer the compiler cannot see through.
GuardedFunction volatile g_target = Empty;

double PlainCalls(int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) g_target(nullptr);
    return Nanoseconds(start) / count;
}

double GuardedCalls(int count) {
    GuardFault fault;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) GuardedCall(g_target, nullptr, &fault);
    return Nanoseconds(start) / count;
}

// A mod tab's content: a few rows of the usual widgets.
void DrawTab(void*) {
    for (int row = 0; row < 8; ++row) {
        ImGui::PushID(row);
        ImGui::Text("Setting %d of this mod", row);
        ImGui::SameLine();
        ImGui::Button("Apply");
        ImGui::PopID();
    }
}

bool g_guarded = true;
bool IsOwn(const void*) {
    return !g_guarded;
}

// CallDrawCallback alone, for a mod whose tab draws nothing, inside a frame.
double TabCalls(int count, bool guarded, ModHandle empty_mod) {
    g_guarded = guarded;
    ImGui::NewFrame();
    ImGui::Begin("OrvelConsole");
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) CallDrawCallback(empty_mod, ImGui::GetCurrentContext());
    const double ns = Nanoseconds(start) / count;
    ImGui::End();
    ImGui::EndFrame();
    return ns;
}

double Frames(int count, bool guarded) {
    g_guarded = guarded;
    const auto start = Clock::now();
    for (int frame = 0; frame < count; ++frame) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("OrvelConsole");
        for (ModHandle mod = 0; mod < 10; ++mod) {
            ImGui::PushID(static_cast<int>(mod));
            CallDrawCallback(mod, ImGui::GetCurrentContext());
            ImGui::PopID();
        }
        ImGui::End();
        ImGui::Render();
    }
    return Nanoseconds(start) / count;
}

} // namespace

int main() {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    SetDllDirFromModulePath((std::string(dir) + "orvel-guard-bench.dll").c_str());

    constexpr int kCalls = 2000000;
    constexpr int kTurns = 9;
    double plain = 1e300, guarded = 1e300;
    for (int turn = 0; turn < kTurns; ++turn) {
        const double p = PlainCalls(kCalls);
        const double g = GuardedCalls(kCalls);
        if (p < plain) plain = p;
        if (g < guarded) guarded = g;
    }
    printf("plain indirect call = %.2f ns\n", plain);
    printf("guarded call = %.2f ns\n", guarded);
    printf("guarded call: +%.2f ns per call (target <= 30 ns)\n", guarded - plain);

    static const char* const kNames[10] = {"Mod A", "Mod B", "Mod C", "Mod D", "Mod E",
                                           "Mod F", "Mod G", "Mod H", "Mod I", "Mod J"};
    for (const char* name : kNames) RegisterDrawCallback(RegisterMod(name), DrawTab);
    ModCodeIsOwn = IsOwn;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // Short batches in many turns: the machine is shared, and the best batch
    // of each side is the one least disturbed.
    constexpr int kFrames = 40;
    constexpr int kFrameTurns = 101;
    double with = 1e300, without = 1e300;
    Frames(50, true); // warm up: windows, IDs, font glyphs
    for (int turn = 0; turn < kFrameTurns; ++turn) {
        const double a = Frames(kFrames, false);
        const double b = Frames(kFrames, true);
        if (a < without) without = a;
        if (b < with) with = b;
    }
    const ModHandle empty_mod = RegisterMod("Empty Mod");
    RegisterDrawCallback(empty_mod, Empty);
    double tab_plain = 1e300, tab_guarded = 1e300;
    for (int turn = 0; turn < kTurns; ++turn) {
        const double a = TabCalls(200000, false, empty_mod);
        const double b = TabCalls(200000, true, empty_mod);
        if (a < tab_plain) tab_plain = a;
        if (b < tab_guarded) tab_guarded = b;
    }
    printf("mod tab call, unguarded = %.2f ns\n", tab_plain);
    printf("mod tab call, guarded = %.2f ns (+%.2f ns)\n", tab_guarded, tab_guarded - tab_plain);
    printf("frame with ten mod tabs, unguarded = %.0f ns\n", without);
    printf("frame with ten mod tabs, guarded = %.0f ns\n", with);
    printf("frame with ten mod tabs guarded / unguarded = %.4fx (target <= 1.02)\n",
           with / without);
    ImGui::DestroyContext();
    return 0;
}
