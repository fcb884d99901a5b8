// Log buffer store: reserved memory and the store lock on Windows.
#include "log_buffer/log_buffer_os.h"

#include <windows.h>

#include <io.h>

namespace {
// A slim reader/writer lock needs no set-up and takes no allocation.
SRWLOCK g_store_lock = SRWLOCK_INIT;

// The file writer. Starts happen under the store lock, one at a time; the
// wake-up event is made with the first and kept for the life of the process.
HANDLE g_wake_event = nullptr;
HANDLE g_writer_thread = nullptr;
DWORD g_writer_thread_id = 0;
void (*g_writer_run)() = nullptr;

DWORD WINAPI FileWriterMain(void* own_module) {
    g_writer_run();
    // The thread took a reference to the DLL when it was started: giving it
    // back and ending in one call means no code of ours runs after the
    // reference is gone, and an unload asked for meanwhile happens here.
    FreeLibraryAndExitThread(static_cast<HMODULE>(own_module), 0);
}

HANDLE OsHandle(FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}
} // namespace

namespace log_buffer_os {

void* ReserveRegion(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool CommitRegion(void* start, size_t bytes) {
    return VirtualAlloc(start, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void PopulateRegion(void* /*start*/, size_t /*bytes*/) {
    // Committed pages are taken as they are first written.
}

bool FileSize(FILE* file, uint64_t* size) {
    // The system's call, not the runtime's: this runs at process exit too,
    // where a killed thread may hold the runtime's lock of the file.
    LARGE_INTEGER length;
    const HANDLE handle = OsHandle(file);
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &length)) return false;
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
}

bool WriteToFile(FILE* file, const void* bytes, size_t count, uint64_t at) {
    const HANDLE handle = OsHandle(file);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (at == kAtEnd) {
        const LARGE_INTEGER zero = {};
        if (!SetFilePointerEx(handle, zero, nullptr, FILE_END)) return false;
    }
    const char* from = static_cast<const char*>(bytes);
    while (count > 0) {
        const DWORD part = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD wrote = 0;
        // The handle is synchronous: with an offset the write goes there and
        // returns once done.
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        if (!::WriteFile(handle, from, part, &wrote, at == kAtEnd ? nullptr : &where) ||
            wrote == 0)
            return false;
        from += wrote;
        count -= wrote;
        if (at != kAtEnd) at += wrote;
    }
    return true;
}

bool StartFileWriter(void (*run)()) {
    if (g_wake_event == nullptr) {
        g_wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (g_wake_event == nullptr) return false;
    }
    HMODULE own_module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&FileWriterMain), &own_module))
        return false;
    g_writer_run = run;
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 64 * 1024, FileWriterMain, own_module,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    if (thread == nullptr) {
        FreeLibrary(own_module);
        return false;
    }
    if (g_writer_thread) CloseHandle(g_writer_thread); // one that has returned
    g_writer_thread = thread;
    g_writer_thread_id = id;
    return true;
}

bool OnFileWriter() {
    return g_writer_thread != nullptr && GetCurrentThreadId() == g_writer_thread_id;
}

bool FileWriterGone() {
    return g_writer_thread == nullptr || WaitForSingleObject(g_writer_thread, 0) == WAIT_OBJECT_0;
}

void WakeFileWriter() {
    if (g_wake_event) SetEvent(g_wake_event);
}

void WaitForFileWriterWake(uint32_t timeout_ms) {
    if (g_wake_event) WaitForSingleObject(g_wake_event, timeout_ms);
}

void Pause(uint32_t round) {
    if (round < 64) {
        SwitchToThread();
        return;
    }
    Sleep(1);
}

void ReleaseRegion(void* start, size_t /*bytes*/) {
    VirtualFree(start, 0, MEM_RELEASE);
}

void LockExclusive() { AcquireSRWLockExclusive(&g_store_lock); }
bool TryLockExclusive() { return TryAcquireSRWLockExclusive(&g_store_lock) != 0; }
void UnlockExclusive() { ReleaseSRWLockExclusive(&g_store_lock); }
void LockShared() { AcquireSRWLockShared(&g_store_lock); }
bool TryLockShared() { return TryAcquireSRWLockShared(&g_store_lock) != 0; }
void UnlockShared() { ReleaseSRWLockShared(&g_store_lock); }

uint64_t NowMs() { return GetTickCount64(); }

uint64_t WallMs() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100 ns ticks since 1601.
    return ticks / 10000 - 11644473600000ull;
}

} // namespace log_buffer_os
