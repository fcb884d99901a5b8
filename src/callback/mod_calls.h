// Calls into mods. Every call OrvelConsole makes into a mod's code goes
// through one of these: each runs the callback inside a guarded call
// (callback/guarded_call.h), so a fault there switches that mod off and
// nothing else. A switched-off mod's callbacks are no longer called and its
// hotkeys do not fire; its tab stays and shows what stopped it, with a button
// that switches it on again for the rest of the run. The same text goes to
// the debug log once per fault.
//
// OrvelConsole's own callbacks (the console, "(internal)") are called
// directly: a fault in OrvelConsole's own code keeps the fatal path.
//
// No lock of OrvelConsole's may be held while one of these runs.
#pragma once

#include "orvel_console.h"

#include <cstddef>

// The owner's DrawCallback, inside its tab; a switched-off mod's tab shows
// its message and the button instead. Dear ImGui's stacks are unwound to
// where they stood at the call when the callback faults.
void CallDrawCallback(ModHandle owner, void* imgui_context);

// The owner's ConfigCallback. False when the mod is switched off (before or
// by this call): its settings were not read, written or drawn. For
// ConfigAction_Edit a switched-off mod's message and button are drawn.
bool CallConfigCallback(ModHandle owner, ConfigAction action);

// The owner's HotkeyCallback. False when the mod is switched off: the hotkey
// did not fire (and the key press goes on to the game).
bool CallHotkeyCallback(ModHandle owner, uint64_t userdata);

// A module's receiver during the start-up broadcast. A fault switches off
// the mods the module registered before it (if any) and is logged.
using OrvelReceiver = void (*)(const OrvelAPI* api);
void CallReceiver(OrvelReceiver receiver, const OrvelAPI* api, const char* module_path);

bool ModIsStopped(ModHandle owner);
// Copies the message that switched the mod off; false when it runs.
bool ModStopMessage(ModHandle owner, char* buffer, size_t size);
void ModReenable(ModHandle owner);

// Whether code lies inside OrvelConsole itself (called unguarded). A seam:
// tests whose callbacks are linked into the test program replace it.
extern bool (*ModCodeIsOwn)(const void* code); // GuardIsOwnCode by default
