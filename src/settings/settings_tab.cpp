// The Settings tab.
#include "settings/settings_tab.h"

#include "callback/callback.h"
#include "callback/mod_calls.h"
#include "settings/config_file.h"
#include "simple_draw/simple_draw.h"

// Draws the configuration's status and, when callbacks are registered, a save button and a list of
// their owners; the picked row, kept here between draws, indexes ConfigCallbackOwners and decides
// whose callback is called to edit.
uint32_t SettingsSelectedMod = 0;

namespace {

const char* OwnerName(void*, uint32_t row, char*, uint32_t) {
    return CallbackGetName(ConfigCallbackOwners[row]);
}

} // namespace

void DrawSettingsTab() {
    if (const char* status = ConfigSaveStatus()) simple_draw::Text("%s", status);
    if (ConfigCallbackOwners.empty()) {
        simple_draw::Text("No configuration callbacks registered");
        return;
    }
    simple_draw::HBoxLeft(0.0f, 12.0f);
    if (simple_draw::Button("Save Configuration")) SaveSettingsRegistry();
    simple_draw::SelectionList(&SettingsSelectedMod, nullptr, static_cast<uint32_t>(ConfigCallbackOwners.size()),
                               OwnerName);
    simple_draw::HBoxRight();
    // A row past the end calls nothing: with 3 owners, only rows 0 to 2 reach a callback.
    if (SettingsSelectedMod < ConfigCallbackOwners.size()) {
        CallConfigCallback(ConfigCallbackOwners[SettingsSelectedMod], ConfigAction_Edit);
    }
    simple_draw::PaneEnd();
}
