// The DLL's identity towards the plug-in loader.
#include "main/plugin_identity.h"

#include "game_hooks/game_discovery.h"

extern "C" {

const SFSEPluginVersionRecord SFSEPlugin_Version = {
    1,              // data_version
    1,              // plugin_version
    "OrvelConsole", // name
    "Ferrand",      // author
    1,              // first_flags
    1,              // second_flags
    {kGameVersion_1_13_61},
    {0, 0, 0},
};

bool SFSEPlugin_Load(const void* /*loader_interface*/) {
    return true;
}

} // extern "C"

// The Help tab and the start-up's version line name the same newest version.
static_assert(PackGameVersion(kNewestSupportedGame.part[0], kNewestSupportedGame.part[1],
                              kNewestSupportedGame.part[2]) == kGameVersion_1_13_61);
