// Configuration file operations on Windows.
#include "settings/config_file.h"

#include <windows.h>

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

// An editor or a virus scanner may hold the file for a moment.
bool Replace(const char* from, const char* to) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
            error != ERROR_LOCK_VIOLATION) {
            return false;
        }
        Sleep(50);
    }
    return false;
}

void Remove(const char* path) {
    DeleteFileA(path);
}

} // namespace

const ConfigFileOps kPlatformConfigFileOps = {OpenRead, Size,  Read,    Create, Write,
                                              Flush,    Close, Replace, Remove};
