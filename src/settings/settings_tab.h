// The Settings tab of the "Mod Menu": the mods with a ConfigCallback on the
// left with "Save Configuration" above them, the chosen mod's widgets on the
// right. Drawn on the presenting thread inside a frame.
#pragma once

#include <cstdint>

extern uint32_t SettingsSelectedMod; // row of ConfigCallbackOwners

void DrawSettingsTab();
