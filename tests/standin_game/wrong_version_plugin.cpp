// A plug-in built for another game version: the loader must refuse it.
#include "standin_game/plugin_record.h"

#include <cstdint>

extern "C" __declspec(dllexport) const PluginVersionRecord SFSEPlugin_Version = {
    1, 1, "WrongVersion", "Tests", 1, 1, {0x010C0000}, {0, 0, 0}};

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*) {
    return true;
}
