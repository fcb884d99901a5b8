// The log buffer store inside a DLL of its own, as in the game: the tests of
// a batched file at process exit and at unload load it, fill a buffer, and
// then end the process or unload the DLL while its file writer runs.
#include "log_buffer/log_buffer.h"
#include "main/dll_dir.h"

#include <string>

extern "C" __declspec(dllexport) LogBufferHandle
    StoreCreate(const char* dir, const char* file_name) {
    SetDllDirFromModulePath((std::string(dir) + "store.dll").c_str());
    return LogBufferCreate("store", file_name);
}

extern "C" __declspec(dllexport) void StoreAppend(LogBufferHandle handle, const char* text) {
    LogBufferAppend(handle, text);
}
