#include "support/portable_api.h"

#include "callback/callback.h"
#include "game_hooks/console_bridge.h"
#include "log_buffer/log_buffer.h"
#include "settings/config_bindings.h"
#include "simple_draw/simple_draw.h"

namespace {
const CallbackTable kCallbacks = {RegisterMod,
                                  RegisterDrawCallback,
                                  RegisterConfigCallback,
                                  RegisterHotkeyCallback,
                                  RequestHotkey,
                                  nullptr};
const OrvelAPI kApi = {nullptr, &kLogBufferTable, &kDrawTable, &kCallbacks, &kConfigTable,
                       nullptr, &kConsoleTable,   nullptr,     nullptr,     nullptr};
} // namespace

const OrvelAPI* PortableApi() {
    return &kApi;
}
