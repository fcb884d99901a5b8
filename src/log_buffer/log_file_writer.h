// The log store's file writer, as the store sees it: the blocks a backing
// file's bytes travel in, and the calls that hand them over and write them.
// Only the store (log_buffer.cpp) and the writer (log_file_writer.cpp)
// include this; everything else uses log_buffer.h.
#pragma once

#include "log_buffer/log_buffer.h"
#include "log_buffer/log_buffer_os.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// A backing file receives its lines in blocks of this size.
constexpr size_t kFileBlockBytes = 64 * 1024;

// No time limit, for DrainHandedLocked.
constexpr uint64_t kNoLimit = UINT64_MAX;

// Lines that ended in a line feed (which memory does not keep) one range of
// stored lines can hold; a range ends earlier when more come.
inline constexpr uint32_t kRangeMostExtraFeeds = 4094;

// A piece of a file's bytes on its way to the file: either bytes of its own
// (capacity of them, after this header), or a range of a chunk's stored
// lines, which are the file's text as they stand except that each line's
// zero byte is the file's line feed, and that a line whose text ended in a
// line feed gets one more. Chunks never move, and a clear waits until no
// range of its buffer is left, so the writer reads the range in place: the
// appending thread copies nothing for the file.
struct LogFileBlock {
    LogFileBlock* next; // among the handed-over ones, or in the run being written
    FILE* file;
    const char* data;
    size_t size;     // of data
    size_t capacity; // own bytes; 0 for a range
    // The file's size just before the writer began writing this block
    // (kSizeNotTold before that, or when the size could not be told).
    uint64_t file_size_before;
    bool stored_lines; // a range
    uint32_t extra_feeds;
    // Offsets in data, ascending, after which one more line feed goes.
    uint32_t extra_feed_at[kRangeMostExtraFeeds];

    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    // What the file receives of it.
    size_t file_bytes() const { return size + extra_feeds; }
};

// The store lock held for a scope: exclusive for every change, shared for
// reads.
struct ExclusiveStoreLock {
    ExclusiveStoreLock() { log_buffer_os::LockExclusive(); }
    ~ExclusiveStoreLock() { log_buffer_os::UnlockExclusive(); }
    ExclusiveStoreLock(const ExclusiveStoreLock&) = delete;
    ExclusiveStoreLock& operator=(const ExclusiveStoreLock&) = delete;
};

struct SharedStoreLock {
    SharedStoreLock() { log_buffer_os::LockShared(); }
    ~SharedStoreLock() { log_buffer_os::UnlockShared(); }
    SharedStoreLock(const SharedStoreLock&) = delete;
    SharedStoreLock& operator=(const SharedStoreLock&) = delete;
};

// A block of capacity own bytes (0: a range, whose data the caller sets);
// null when no memory could be had.
LogFileBlock* NewFileBlock(FILE* file, size_t capacity);
// Frees a written (or never used) block, or keeps it for the next one.
void FreeFileBlock(LogFileBlock* block);

// With the store lock held: hands a block over and sees that it gets
// written: by the writer thread (started if none runs), or here when there is
// no writer or the backlog has grown too large.
void HandOverLocked(LogFileBlock* block);
// With the store lock held (or in a process that is ending): hands the
// buffer's pending block over for a drain that follows, without starting or
// waking the writer; a write-through file gets its bytes at once.
void HandPendingLocked(LogBuffer& buffer);
// The same for every buffer.
void HandAllPendingLocked();
// With the store lock held: writes every handed-over block on this thread,
// after the run being written. False, with nothing written, when a live
// writer is still inside its run after limit_ms.
bool DrainHandedLocked(uint64_t limit_ms);

// The earliest time a buffer's pending block began (0: no block pends), so
// that the per-frame check costs one clock read and no lock. Changed under
// the store lock.
extern std::atomic<uint64_t> LogFileEarliestPending;
// With the store lock held: a buffer's pending block began now. The writer
// thread is started (or woken) so that its own timer writes the block within
// about a second even when no frame comes and nothing more is appended.
void NotePendingLocked(uint64_t now);
// With the store lock held: hands every pending block that began
// kLogFileFlushDelayMs or more before now to the writer, and sees that they
// get written (see_written: as HandOverLocked does; else the caller, the
// writer thread, writes them after it lets go of the lock).
void HandDueLocked(uint64_t now, bool see_written);

// At unload or process exit, before the buffers go: stops the writer and
// writes everything it has not written.
void TearDownFileWriter();
