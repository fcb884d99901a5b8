// A second plug-in that takes OrvelConsole's table from the broadcast, as a
// mod would, and notes each call in receiver_probe.txt beside the game.
#include "standin_game/plugin_record.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" __declspec(dllexport) const PluginVersionRecord SFSEPlugin_Version = {
    1, 1, "ReceiverProbe", "Tests", 1, 1, {kStandinGameVersion}, {0, 0, 0}};

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*) {
    return true;
}

extern "C" __declspec(dllexport) void OrvelConsoleReceiver(const void* api) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path = exe;
    path = path.substr(0, path.find_last_of('\\') + 1) + "receiver_probe.txt";
    using GetApiFn = const void* (*)();
    auto get_api = reinterpret_cast<GetApiFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("OrvelConsole.dll"), "GetOrvelAPI")));
    FILE* file = fopen(path.c_str(), "a");
    if (file == nullptr) return;
    fprintf(file, "called with %p: %s\n", api,
            get_api != nullptr && get_api() == api ? "same table as GetOrvelAPI" : "another table");
    fclose(file);
}
