// The game window's subclass procedure and the game's raw-input and cursor
// imports: the overlay takes the keyboard and mouse while it is shown without
// ever taking a window message away from the game.
#pragma once

#include <windows.h>

using GetRawInputDataFn = UINT(WINAPI*)(HRAWINPUT raw_input, UINT command, LPVOID data, PUINT size,
                                        UINT header_size);
using GetRawInputBufferFn = UINT(WINAPI*)(PRAWINPUT data, PUINT size, UINT header_size);
using ClipCursorFn = BOOL(WINAPI*)(const RECT* rect);

extern HWND LastWindow;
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
