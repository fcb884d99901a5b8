// The root interface table. Each sub-table is constant data owned by its
// subsystem; a slot whose subsystem has not landed in this build is null.
#include "main/orvel_api.h"

#include "callback/callback.h"
#include "csv_parser/csv_parser.h"
#include "game_hooks/console_bridge.h"
#include "hook_api/hook_api.h"
#include "log_buffer/log_buffer.h"
#include "parser/number_parser.h"
#include "settings/config_bindings.h"
#include "simple_draw/simple_draw.h"
#include "winapi/winapi_wrappers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const StdTable kStdTable = {malloc, free, snprintf, memcpy, memset};

const CallbackTable kCallbackTable = {
    RegisterMod,
    RegisterDrawCallback,
    RegisterConfigCallback,
    RegisterHotkeyCallback,
    RequestHotkey,
    nullptr, // the end of the table
};

const OrvelAPI API = {
    &kHookTable,
    &kLogBufferTable,
    &kDrawTable,
    &kCallbackTable,
    &kConfigTable,
    &kStdTable,
    &kConsoleTable,
    &kWinApiTable,
    &kCsvTable,
    &kParseTable,
    ORVEL_API_MAGIC,
    ORVEL_API_VERSION,
    sizeof(HookTable) / sizeof(void*),
    sizeof(LogBufferTable) / sizeof(void*),
    sizeof(DrawTable) / sizeof(void*),
    sizeof(CallbackTable) / sizeof(void*),
    sizeof(ConfigTable) / sizeof(void*),
    sizeof(StdTable) / sizeof(void*),
    sizeof(ConsoleTable) / sizeof(void*),
    sizeof(WinApiTable) / sizeof(void*),
    sizeof(CsvTable) / sizeof(void*),
    sizeof(ParseTable) / sizeof(void*),
};

extern "C" const OrvelAPI* GetOrvelAPI() {
    return &API;
}
