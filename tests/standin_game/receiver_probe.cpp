// A second plug-in that takes OrvelConsole's table from the broadcast, as a
// mod would, and notes each call in receiver_probe.txt beside the game.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

struct VersionRecord {
    uint32_t data_version;
    uint32_t plugin_version;
    char name[256];
    char author[256];
    uint32_t first_flags;
    uint32_t second_flags;
    uint32_t compatible_versions[16];
    uint32_t reserved[3];
};

extern "C" __declspec(dllexport) const VersionRecord SFSEPlugin_Version = {
    1, 1, "ReceiverProbe", "Tests", 1, 1, {0x010D03D0}, {0, 0, 0}};

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*) {
    return true;
}

extern "C" __declspec(dllexport) void OrvelConsoleReceiver(const void* api) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path = exe;
    path = path.substr(0, path.find_last_of('\\') + 1) + "receiver_probe.txt";
    using GetApiFn = const void* (*)();
    auto get_api = reinterpret_cast<GetApiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("OrvelConsole.dll"), "GetOrvelAPI")));
    FILE* file = fopen(path.c_str(), "a");
    if (file == nullptr) return;
    fprintf(file, "called with %p: %s\n", api,
            get_api != nullptr && get_api() == api ? "same table as GetOrvelAPI" : "another table");
    fclose(file);
}
