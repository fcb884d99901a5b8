// The system's own receiver: the broadcast reaches this DLL too, and this is
// where the console and the "(internal)" mod register.
#include "main/receiver.h"

#include "console/console.h"
#include "console/system_clipboard.h"
#include "debug_log/debug_log.h"
#include "main/internal_mod.h"
#include "main/orvel_api.h"

bool orvelapi_load_selftest = false;

extern "C" void OnOrvelConsoleLoad(const OrvelAPI* api) {
    // Another copy of the system broadcasting its table to this one.
    ASSERT(
        api == &API &&
        "Orvelconsole already loaded?? Do you have multiple versions of OrvelConsole installed?");
    setup_console(api);
    // Long copies go to the system's clipboard in steps.
    console_clipboard = kSystemClipboard;
    RegisterInternalMod(api);
    orvelapi_load_selftest = true;
    DEBUG(" Self Test Complete");
}
