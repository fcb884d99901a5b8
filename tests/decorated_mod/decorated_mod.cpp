// A mod compiled as C++ whose receiver lacks C linkage: the compiler exports
// it under a decorated name, which OrvelConsole never calls. The start-up log
// must name the module and say what to write instead. Its version record has
// C linkage, so the loader does load it.
#include "orvel_console.h"

ORVEL_PLUGIN_VERSION("DecoratedMod", "OrvelConsole tests", 1, ORVEL_GAME_VERSION(1, 13, 61));

ORVEL_EXTERN_C ORVEL_EXPORT bool SFSEPlugin_Load(const void*) {
    return true;
}

__declspec(dllexport) void OrvelConsoleReceiver(const OrvelAPI* api) {
    api->callback->RegisterMod("Decorated Mod");
}
