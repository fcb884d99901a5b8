// Log buffer store: reserved memory and the store lock, natively.
#include "log_buffer/log_buffer_os.h"

#include <shared_mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

namespace {
std::shared_mutex g_store_lock;
} // namespace

namespace log_buffer_os {

void* ReserveRegion(size_t bytes) {
    void* start = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return start == MAP_FAILED ? nullptr : start;
}

bool CommitRegion(void* start, size_t bytes) {
    return mprotect(start, bytes, PROT_READ | PROT_WRITE) == 0;
}

void PopulateRegion(void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    madvise(start, bytes, MADV_POPULATE_WRITE); // a kernel without it: faults as usual
#else
    (void)start;
    (void)bytes;
#endif
}

bool FileSize(FILE* file, uint64_t* size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

void ReleaseRegion(void* start, size_t bytes) {
    munmap(start, bytes);
}

void LockExclusive() { g_store_lock.lock(); }
bool TryLockExclusive() { return g_store_lock.try_lock(); }
void UnlockExclusive() { g_store_lock.unlock(); }
void LockShared() { g_store_lock.lock_shared(); }
void UnlockShared() { g_store_lock.unlock_shared(); }

uint64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

} // namespace log_buffer_os
