// The configuration's save worker inside a DLL of its own, as in the game:
// the tests of unload and process exit while a save waits for a held file
// load it, start a save and then unload it or end the process at once. Its
// detach does what the product's does.
#include "debug_log/debug_log.h"
#include "main/dll_dir.h"
#include "main/shutdown.h"
#include "settings/config_save_worker.h"

#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) void SaveConfigText(const char* dir, const char* text) {
    SetDllDirFromModulePath((std::string(dir) + "config_save.dll").c_str());
    DEBUG(" saving from the test DLL");
    SubmitConfigSave(std::string(dir) + "OrvelConsoleConfig.txt", text);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) ShutDownFiles();
    return TRUE;
}
