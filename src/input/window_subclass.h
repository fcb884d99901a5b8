// The game windows this DLL has subclassed, each with the procedure it had
// before. Another module may subclass a window after us (its procedure then
// calls ours as its previous one) and the game may create swap chains for
// several windows: every message must reach the procedure its own window had,
// and never ours or one that leads back to ours.
#pragma once

#include <windows.h>

// Subclasses `window` with `procedure` once. A window already in the table is
// left alone, whoever subclassed it since; so is a window whose procedure is
// `procedure` already. Returns true when this call subclassed it. Safe on any
// thread.
bool SubclassWindowOnce(HWND window, WNDPROC procedure);

// The procedure `window` had before it was subclassed, or null.
WNDPROC OriginalWindowProc(HWND window);

// Calls the original procedure of `window` with the message; a window that is
// not in the table goes to DefWindowProcW (logged once). At WM_NCDESTROY the
// window's entry is dropped after the call, so a later window with the same
// handle starts afresh.
LRESULT CallOriginalWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
