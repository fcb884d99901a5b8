// CSV reader: reading a whole file on Windows.
#include "csv_parser/csv_parser.h"

#include <windows.h>

#include <cstdlib>

namespace csv_os {

bool ReadWholeFile(const char* path, char** data, uint32_t* size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER file_size = {};
    // Offsets are 32-bit and the zero after the text must fit as well.
    if (!GetFileSizeEx(file, &file_size) || file_size.QuadPart >= 0xFFFFFFFFLL - 4096) {
        CloseHandle(file);
        return false;
    }
    const uint32_t bytes = static_cast<uint32_t>(file_size.QuadPart);
    char* buffer = static_cast<char*>(malloc((bytes + 4096u) / 4096u * 4096u));
    if (buffer == nullptr) {
        CloseHandle(file);
        return false;
    }
    buffer[bytes] = '\0';
    DWORD read = 0;
    const BOOL ok = ReadFile(file, buffer, bytes, &read, nullptr);
    CloseHandle(file);
    if (!ok || read != bytes) {
        free(buffer);
        return false;
    }
    *data = buffer;
    *size = bytes;
    return true;
}

} // namespace csv_os
