// Other modules of a player's game, as the stand-in plays them: one that
// subclasses the game window after OrvelConsole, capture tools that patch
// DXGI's Present in place, and a post-processing tool whose factory hands the
// game wrapper objects around DXGI's own.
#pragma once

#include <windows.h>
#include <dxgi1_4.h>

#include <cstdint>

namespace other_mods {

// Subclasses the window now; its procedure counts the messages and passes
// each on to the procedure it found.
void SubclassWindow(HWND window);
uint64_t SubclassedMessages();

// Patches DXGI's Present in place with a jump to a capture hook, which counts
// each frame and calls what it found there (DXGI's code or an earlier
// capture hook). Up to four. Returns the hook's number, or -1.
int InstallCaptureHook(void* present);
uint64_t CaptureFrames(int hook);
// The next `frames` Presents that reach the first capture hook return
// `result` without presenting (a lost device, as the game would see it).
void FailPresents(HRESULT result, int frames);

// Replaces the game's import of dxgi.dll's CreateDXGIFactory2 with the
// post-processing tool's, which wraps every factory and swap chain. Its
// Present clears the top 16 rows of the back buffer green before DXGI's.
// With `fail_get_buffer`, GetBuffer fails for callers outside the game.
bool InstallWrapperFactory(bool fail_get_buffer);
uint64_t WrapperPresents();

// An input tool that registers the keyboard's raw input for a window of its
// own once the game runs: the registration is the process's, so it replaces
// the game's, and the game window gets no raw keyboard record until it
// registers again. False when the window or the registration failed.
bool TakeRawKeyboard();

// The game executable's import slot of module!function, or null.
void** ImportSlot(const char* module_name, const char* function);

} // namespace other_mods
