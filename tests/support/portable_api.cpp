/*
 * Fills one constant root table at file scope, and PortableApi hands out its address. The table is
 * initialised by position: ten table pointers, the magic and version numbers, then ten slot counts
 * in the same order as the pointers. A table added here needs both its pointer and its count, at
 * matching places.
 */
#include "support/portable_api.h"

#include "callback/callback.h"
#include "game_hooks/console_bridge.h"
#include "log_buffer/log_buffer.h"
#include "settings/config_bindings.h"
#include "simple_draw/simple_draw.h"

namespace {
// Filled by position, so the order has to follow the members of CallbackTable.
const CallbackTable kCallbacks = {RegisterMod,
                                  RegisterDrawCallback,
                                  RegisterConfigCallback,
                                  RegisterHotkeyCallback,
                                  RequestHotkey,
                                  nullptr};
// A table of six pointers takes 48 bytes where a pointer has 8, which gives 6 slots.
constexpr uint32_t SlotsOf(size_t bytes) {
    return static_cast<uint32_t>(bytes / sizeof(void*));
}
// The tables it lacks have no slots.
const OrvelAPI kApi = {nullptr,
                       &kLogBufferTable,
                       &kDrawTable,
                       &kCallbacks,
                       &kConfigTable,
                       nullptr,
                       &kConsoleTable,
                       nullptr,
                       nullptr,
                       nullptr,
                       ORVEL_API_MAGIC,
                       ORVEL_API_VERSION,
                       0,
                       SlotsOf(sizeof(LogBufferTable)),
                       SlotsOf(sizeof(DrawTable)),
                       SlotsOf(sizeof(CallbackTable)),
                       SlotsOf(sizeof(ConfigTable)),
                       0,
                       SlotsOf(sizeof(ConsoleTable)),
                       0,
                       0,
                       0};
} // namespace

const OrvelAPI* PortableApi() {
    return &kApi;
}
