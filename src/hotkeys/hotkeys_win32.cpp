// Hotkeys: key state and key names from Windows.
#include "hotkeys/hotkeys.h"

#include <windows.h>

namespace hotkeys_os {

bool IsKeyHeld(int virtual_key) {
    return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

int KeyName(uint32_t virtual_key, char* buffer, int size) {
    // No extended-key bit: keys that share a scan code with a keypad key get
    // the keypad key's name.
    const UINT scan_code = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
    return GetKeyNameTextA(static_cast<LONG>(scan_code << 16), buffer, size);
}

} // namespace hotkeys_os
