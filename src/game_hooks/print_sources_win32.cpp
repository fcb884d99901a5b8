/*
 * Finds the loaded image that holds an address and fills in its range and short file name, as the
 * default behind the PrintSourceImageOf pointer. The range comes first, from the memory query and
 * the image's headers, and a failure there gives false. Once the range is known the answer is
 * true, and a failing file name step only leaves the name empty.
 */
#include "game_hooks/print_sources.h"

#include <windows.h>

#include <cstring>

namespace {

// The memory query and the image's own headers give its range without the
// loader's lock; the file name comes from the loader, once per module.
bool ImageOf(const void* address, ModuleImage* image) {
    MEMORY_BASIC_INFORMATION info;
    if (address == nullptr || VirtualQuery(address, &info, sizeof info) == 0 ||
        info.Type != MEM_IMAGE || info.AllocationBase == nullptr) {
        return false;
    }
    const auto* base = static_cast<const unsigned char*>(info.AllocationBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    image->start = reinterpret_cast<uintptr_t>(base);
    image->end = image->start + nt->OptionalHeader.SizeOfImage;

    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(reinterpret_cast<HMODULE>(info.AllocationBase), path,
                                            MAX_PATH);
    image->file_name[0] = '\0';
    // A length equal to the buffer's size means the path was cut, so its tail is not the file
    // name.
    if (length == 0 || length >= MAX_PATH) return true;
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'\\' || *p == L'/') name = p + 1;
    }
    char utf8[MAX_PATH * 3];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (bytes <= 0) return true;
    size_t size = strlen(utf8);
    if (size > 4 && (_stricmp(utf8 + size - 4, ".dll") == 0 || _stricmp(utf8 + size - 4, ".exe") == 0))
        size -= 4;
    // Cut to the name's room on a character's boundary.
    if (size >= sizeof image->file_name) {
        // Leaves room for the zero. If byte 63 is the second byte of a two-byte character, size
        // steps back to 62 and the whole character is dropped.
        size = sizeof image->file_name - 1;
        while (size > 0 && (static_cast<unsigned char>(utf8[size]) & 0xC0) == 0x80) --size;
    }
    memcpy(image->file_name, utf8, size);
    image->file_name[size] = '\0';
    return true;
}

} // namespace

bool (*PrintSourceImageOf)(const void* address, ModuleImage* image) = ImageOf;
