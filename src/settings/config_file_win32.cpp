// Configuration file operations on Windows.
#include "settings/config_file.h"

#include <windows.h>

#include <new>

namespace {

void* OpenRead(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool Size(void* file, uint64_t* size) {
    LARGE_INTEGER li_file_size = {};
    if (!GetFileSizeEx(file, &li_file_size)) return false;
    *size = static_cast<uint64_t>(li_file_size.QuadPart);
    return true;
}

bool Read(void* file, void* data, uint32_t bytes) {
    DWORD read = 0;
    return ReadFile(file, data, bytes, &read, nullptr) && read == bytes;
}

void* Create(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool Write(void* file, const void* data, uint32_t bytes) {
    DWORD written = 0;
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

bool Flush(void* file) {
    return FlushFileBuffers(file) != 0;
}

void Close(void* file) {
    CloseHandle(file);
}

// One attempt: an editor or a virus scanner may hold the file for a moment,
// and the save's writer retries.
bool Replace(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void Remove(const char* path) {
    DeleteFileA(path);
}

bool Exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void SleepMs(uint32_t milliseconds) {
    Sleep(milliseconds);
}

struct Work {
    void (*work)(void*);
    void* context;
    HMODULE own_module; // a reference of the job's own
};

void CALLBACK RunWork(PTP_CALLBACK_INSTANCE instance, void* parameter) {
    Work* work = static_cast<Work*>(parameter);
    work->work(work->context);
    const HMODULE own_module = work->own_module;
    delete work;
    // The pool gives the reference back after this returns: no code of ours
    // runs after it is gone, and an unload asked for meanwhile happens then.
    FreeLibraryWhenCallbackReturns(instance, own_module);
}

// The system's thread pool: no thread of our own. The job holds a reference
// to the DLL while it runs (as the log store's writer thread does), so the
// DLL is never unloaded under it; an unload waits for it, and it is bounded
// (the retries of a held file last about half a second).
bool StartWorker(void (*work)(void*), void* context) {
    HMODULE own_module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&RunWork), &own_module))
        return false;
    Work* item = new (std::nothrow) Work{work, context, own_module};
    if (item != nullptr && TrySubmitThreadpoolCallback(RunWork, item, nullptr)) return true;
    delete item;
    FreeLibrary(own_module);
    return false;
}

} // namespace

const ConfigFileOps kPlatformConfigFileOps = {OpenRead, Size,   Read,    Create,     Write,
                                              Flush,    Close,  Replace, Remove,     Exists,
                                              SleepMs,  StartWorker};
