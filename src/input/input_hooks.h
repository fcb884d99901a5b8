// The game window's subclass procedure and the game's raw-input and cursor
// imports: the overlay takes the keyboard and mouse while it is shown. Only
// what the player types (key presses and characters) is kept from the game's
// procedure then; every other message reaches it.
#pragma once

#include <windows.h>

#include <atomic>

using GetRawInputDataFn = UINT(WINAPI*)(HRAWINPUT raw_input, UINT command, LPVOID data, PUINT size,
                                        UINT header_size);
using GetRawInputBufferFn = UINT(WINAPI*)(PRAWINPUT data, PUINT size, UINT header_size);
using ClipCursorFn = BOOL(WINAPI*)(const RECT* rect);

extern HWND LastWindow; // the window thread's: the last window a message came for
// The window the overlay draws for, as the window procedure learned it; the
// frame binds Dear ImGui's Win32 backend to it.
extern std::atomic<HWND> OverlayWindow;
extern GetRawInputDataFn OLD_GetRawInputData;     // null: the game does not import it
extern GetRawInputBufferFn OLD_GetRawInputBuffer; // null: the game does not import it
extern ClipCursorFn OLD_ClipCursor;
extern WNDPROC OLD_Wndproc;

LRESULT CALLBACK FAKE_Wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
UINT WINAPI FAKE_GetRawInputData(HRAWINPUT raw_input, UINT command, LPVOID data, PUINT size,
                                 UINT header_size);
// The buffered form: every keyboard and mouse record of the batch is treated
// as FAKE_GetRawInputData treats its one record.
UINT WINAPI FAKE_GetRawInputBuffer(PRAWINPUT data, PUINT size, UINT header_size);
BOOL WINAPI FAKE_ClipCursor(const RECT* rect);

// Called once the Dear ImGui context exists: the input method is placed only
// from the game window's own thread.
void KeepImeOnWindowThread();
