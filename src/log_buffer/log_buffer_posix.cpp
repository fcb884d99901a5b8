// Log buffer store: reserved memory and the store lock, natively.
#include "log_buffer/log_buffer_os.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <shared_mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {
std::shared_mutex g_store_lock;

// The file writer's wake-up: statically initialised and never destroyed, so
// a writer still waiting while the process ends touches nothing torn down.
pthread_mutex_t g_wake_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_wake_cond = PTHREAD_COND_INITIALIZER;
bool g_woken = false;

std::atomic<bool> g_writer_started{false};
pthread_t g_writer_thread;
void (*g_writer_run)() = nullptr;

void* FileWriterMain(void*) {
    g_writer_run();
    return nullptr;
}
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
bool TryLockShared() { return g_store_lock.try_lock_shared(); }
void UnlockShared() { g_store_lock.unlock_shared(); }

bool WriteToFile(FILE* file, const void* bytes, size_t count, uint64_t /*at*/) {
    // Always at the end: the file is open for appending, where even pwrite
    // appends. The offset only matters where the end of the process can stop
    // the writer thread in the middle of its write (Windows), not here.
    const int fd = fileno(file);
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t wrote = write(fd, at, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        at += wrote;
        count -= static_cast<size_t>(wrote);
    }
    return true;
}

bool StartFileWriter(void (*run)()) {
    // The store lock is held: one start at a time, and never while a writer runs.
    g_writer_run = run;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const bool started =
        pthread_create(&g_writer_thread, &attributes, FileWriterMain, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (started) g_writer_started.store(true, std::memory_order_release);
    return started;
}

bool OnFileWriter() {
    return g_writer_started.load(std::memory_order_acquire) &&
           pthread_equal(pthread_self(), g_writer_thread);
}

// No thread of a process is killed before it ends here (exit runs the
// teardown while the others go on): a writer inside a run always finishes it.
bool FileWriterGone() {
    return false;
}

void WakeFileWriter() {
    pthread_mutex_lock(&g_wake_mutex);
    g_woken = true;
    pthread_cond_signal(&g_wake_cond);
    pthread_mutex_unlock(&g_wake_mutex);
}

void WaitForFileWriterWake(uint32_t timeout_ms) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeout_ms / 1000;
    until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    pthread_mutex_lock(&g_wake_mutex);
    while (!g_woken) {
        if (pthread_cond_timedwait(&g_wake_cond, &g_wake_mutex, &until) == ETIMEDOUT) break;
    }
    g_woken = false;
    pthread_mutex_unlock(&g_wake_mutex);
}

void Pause(uint32_t round) {
    if (round < 64) {
        sched_yield();
        return;
    }
    const timespec millisecond = {0, 1000000};
    nanosleep(&millisecond, nullptr);
}

uint64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

uint64_t WallMs() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

} // namespace log_buffer_os
