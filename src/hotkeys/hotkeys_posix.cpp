// Hotkeys natively: no keyboard. Tests hold keys through HotkeyIsKeyHeld.
#include "hotkeys/hotkeys.h"

namespace hotkeys_os {

bool IsKeyHeld(int) {
    return false;
}

int KeyName(uint32_t, char*, int) {
    return 0;
}

} // namespace hotkeys_os
