// Log buffer store: reserved memory and the store lock on Windows.
#include "log_buffer/log_buffer_os.h"

#include <windows.h>

#include <io.h>

namespace {
// A slim reader/writer lock needs no set-up and takes no allocation.
SRWLOCK g_store_lock = SRWLOCK_INIT;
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
    const __int64 length = _filelengthi64(_fileno(file));
    if (length < 0) return false;
    *size = static_cast<uint64_t>(length);
    return true;
}

void ReleaseRegion(void* start, size_t /*bytes*/) {
    VirtualFree(start, 0, MEM_RELEASE);
}

void LockExclusive() { AcquireSRWLockExclusive(&g_store_lock); }
bool TryLockExclusive() { return TryAcquireSRWLockExclusive(&g_store_lock) != 0; }
void UnlockExclusive() { ReleaseSRWLockExclusive(&g_store_lock); }
void LockShared() { AcquireSRWLockShared(&g_store_lock); }
void UnlockShared() { ReleaseSRWLockShared(&g_store_lock); }

uint64_t NowMs() { return GetTickCount64(); }

} // namespace log_buffer_os
