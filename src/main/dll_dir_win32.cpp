// DLL_DIR from the DLL's module handle.
#include "main/dll_dir.h"

#include <windows.h>

void SetDllDir(void* module) {
    char path[kDllPathSize] = {};
    GetModuleFileNameA(static_cast<HMODULE>(module), path, static_cast<DWORD>(kDllPathSize));
    path[kDllPathSize - 1] = '\0';
    SetDllDirFromModulePath(path);
}
