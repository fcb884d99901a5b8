// The log store's file writer: the blocks of file bytes that appends hand
// over, the one thread that writes them (started with the first block, gone
// after two quiet seconds), the drains that write them on the caller's own
// thread (a flush, a clear, a backlog grown too large), the teardown at
// unload and exit, and the crash flush.
//
// Appending threads enter it holding the store lock (HandOverLocked and the
// other ...Locked functions); the writer thread enters it holding no lock and
// takes the store lock only to end; the teardown and the crash flush enter it
// from a process that is ending, where any other thread may have been killed
// with a lock held.
//
// [SECTION] Handing blocks over and writing them
// [SECTION] Teardown
// [SECTION] The crash flush
#include "log_buffer/log_file_writer.h"

#include "debug_log/debug_log.h"
#include "log_buffer/log_buffer_os.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

//-----------------------------------------------------------------------------
// [SECTION] Handing blocks over and writing them
//-----------------------------------------------------------------------------

bool LogBufferFileWriterEnabled = true;

namespace {

// Blocks handed over by the appending threads are written in the order they
// were handed over, by one party at a time (the writer thread, or a flush
// that writes them itself) so that every file gets its bytes in order.
// Handing a block over and taking the handed blocks are single atomic steps,
// so the writer thread never takes the store lock while appends go on (an
// append never waits for it), and writes without holding any lock: a writer
// killed at process exit leaves no lock held.
//
// Everything here is plain and needs no destructor: a writer thread still
// running while the process ends touches nothing torn down.
constexpr uint64_t kSizeNotTold = UINT64_MAX;
// The writer thread ends after this long without a block (and starts again
// with the next one), so that a quiet game keeps no thread of ours.
constexpr uint64_t kWriterLingerMs = 2000;
// More handed-over bytes than this make the appending thread write them
// itself: with a disk slower than the output, the backlog (what a crash
// could still lose, and the copied blocks' memory) stays bounded.
constexpr size_t kMostHandedBytes = size_t{16} << 20;
// How long a crashing process waits for a run the writer is writing.
constexpr uint64_t kCrashRunWaitMs = 2000;
// How long the teardown at unload or exit waits for it.
constexpr uint64_t kTeardownRunWaitMs = 10000;

// The handed-over blocks not yet taken, newest first; pushed under the store
// lock (one pusher at a time), taken whole by an exchange.
std::atomic<LogFileBlock*> g_handed{nullptr};
// Bytes handed over and not yet written.
std::atomic<size_t> g_handed_bytes{0};

enum class WriterState { kNone, kRunning, kUnavailable };
WriterState g_writer = WriterState::kNone; // under the store lock
std::atomic<bool> g_writer_stop{false};    // set by the teardown and the crash flush

// Held by the one party writing blocks; g_run is the first block of its run
// not yet wholly written (null once all are).
std::atomic<bool> g_writing{false};
std::atomic<LogFileBlock*> g_run{nullptr};

// One written block and one written range kept for the next, so that steady
// output allocates nothing.
std::atomic<LogFileBlock*> g_spare_block{nullptr};
std::atomic<LogFileBlock*> g_spare_range{nullptr};

std::atomic<LogFileBlock*>* SpareFor(size_t capacity) {
    if (capacity == kFileBlockBytes) return &g_spare_block;
    return capacity == 0 ? &g_spare_range : nullptr;
}

} // namespace

// A block of capacity own bytes (0: a range, whose data the caller sets).
LogFileBlock* NewFileBlock(FILE* file, size_t capacity) {
    std::atomic<LogFileBlock*>* spare = SpareFor(capacity);
    LogFileBlock* block = spare ? spare->exchange(nullptr, std::memory_order_acquire) : nullptr;
    if (block == nullptr) {
        block = static_cast<LogFileBlock*>(malloc(sizeof(LogFileBlock) + capacity));
        if (block == nullptr) return nullptr;
        block->capacity = capacity;
    }
    block->next = nullptr;
    block->file = file;
    block->data = capacity ? block->bytes() : nullptr;
    block->size = 0;
    block->file_size_before = kSizeNotTold;
    block->stored_lines = capacity == 0;
    block->extra_feeds = 0;
    return block;
}

namespace {

// Blocks no longer needed once the writer was stopped: a process that is
// ending keeps them (a thread it killed may have held the heap's lock).
std::atomic<LogFileBlock*> g_kept_blocks{nullptr};

} // namespace

void FreeFileBlock(LogFileBlock* block) {
    if (block == nullptr) return;
    if (g_writer_stop.load(std::memory_order_relaxed)) {
        block->next = g_kept_blocks.load(std::memory_order_relaxed);
        while (
            !g_kept_blocks.compare_exchange_weak(block->next, block, std::memory_order_relaxed)) {
        }
        return;
    }
    if (std::atomic<LogFileBlock*>* spare = SpareFor(block->capacity)) {
        LogFileBlock* none = nullptr;
        if (spare->compare_exchange_strong(none, block, std::memory_order_release,
                                           std::memory_order_relaxed))
            return;
    }
    free(block);
}

namespace {

// Stored lines become the file's text in this buffer, a piece at a time; only
// the party writing blocks uses it.
constexpr size_t kTranslateBytes = 256 * 1024;
char g_translated[kTranslateBytes];

// n bytes of stored lines as the file has them: zero bytes become line feeds.
void TranslateStoredLines(char* out, const char* in, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = in[i] == '\0' ? '\n' : in[i];
}

// Writes what the file receives of block, without its first skip bytes:
// where the block begins in the file (file_size_before) when that is known,
// so that a piece written twice lands on itself. Under Wine a writer thread
// that the end of the process killed is reported gone before it has stopped,
// and may finish the write it was in after the teardown measured the file and
// wrote the rest of the block again.
void WriteBlock(const LogFileBlock* block, size_t skip) {
    const uint64_t base = block->file_size_before;
    auto offset = [base](size_t in_block) {
        return base == kSizeNotTold ? log_buffer_os::kAtEnd : base + in_block;
    };
    if (!block->stored_lines) {
        if (skip < block->size)
            log_buffer_os::WriteToFile(block->file, block->data + skip, block->size - skip,
                                       offset(skip));
        return;
    }
    size_t at = 0;     // in data
    uint32_t feed = 0; // the next extra line feed
    size_t made = 0;   // file bytes made before those in g_translated
    size_t used = 0;   // of g_translated
    auto write_out = [&] {
        if (made + used > skip) {
            const size_t from = skip > made ? skip - made : 0;
            log_buffer_os::WriteToFile(block->file, g_translated + from, used - from,
                                       offset(made + from));
        }
        made += used;
        used = 0;
    };
    while (at < block->size || feed < block->extra_feeds) {
        const size_t until = feed < block->extra_feeds ? block->extra_feed_at[feed] : block->size;
        while (at < until) {
            const size_t room = kTranslateBytes - used;
            const size_t n = until - at < room ? until - at : room;
            TranslateStoredLines(g_translated + used, block->data + at, n);
            used += n;
            at += n;
            if (used == kTranslateBytes) write_out();
        }
        if (feed < block->extra_feeds) {
            g_translated[used++] = '\n';
            ++feed;
            if (used == kTranslateBytes) write_out();
        }
    }
    if (used) write_out();
}

// The blocks handed over so far, oldest first.
LogFileBlock* TakeHanded() {
    LogFileBlock* newest = g_handed.exchange(nullptr, std::memory_order_acquire);
    LogFileBlock* oldest = nullptr;
    while (newest) {
        LogFileBlock* next = newest->next;
        newest->next = oldest;
        oldest = newest;
        newest = next;
    }
    return oldest;
}

// Writes a run, in order, freeing each block once it is written. Write
// errors are ignored, as for every write of the store.
void WriteRun(LogFileBlock* run) {
    g_run.store(run, std::memory_order_release);
    while (run) {
        uint64_t before = kSizeNotTold;
        if (!log_buffer_os::FileSize(run->file, &before)) before = kSizeNotTold;
        run->file_size_before = before;
        std::atomic_thread_fence(std::memory_order_release);
        WriteBlock(run, 0);
        LogFileBlock* next = run->next;
        g_run.store(next, std::memory_order_release);
        g_handed_bytes.fetch_sub(run->size, std::memory_order_relaxed);
        FreeFileBlock(run);
        run = next;
    }
}

// Finishes the run of a writer that is gone (the ending process killed it,
// or this very thread faulted inside it): the block it was writing from
// where the file shows that it stopped, then the others. The caller then
// holds g_writing in its place.
void FinishAbandonedRun() {
    std::atomic_thread_fence(std::memory_order_acquire);
    LogFileBlock* run = g_run.load(std::memory_order_acquire);
    if (run == nullptr) return;
    size_t done = 0;
    uint64_t now = 0;
    if (run->file_size_before != kSizeNotTold && log_buffer_os::FileSize(run->file, &now) &&
        now >= run->file_size_before) {
        const uint64_t grown = now - run->file_size_before;
        done = grown < run->file_bytes() ? static_cast<size_t>(grown) : run->file_bytes();
    }
    WriteBlock(run, done);
    LogFileBlock* rest = run->next;
    g_handed_bytes.fetch_sub(run->size, std::memory_order_relaxed);
    FreeFileBlock(run);
    WriteRun(rest);
}

bool TryBeginWriting() {
    bool writing = false;
    return g_writing.compare_exchange_strong(writing, true, std::memory_order_acquire,
                                             std::memory_order_relaxed);
}

} // namespace

// With the store lock held: writes every handed-over block on this thread,
// after the run being written (the writer takes no lock inside a run, so it
// ends). A run whose writer is gone is finished here. False, with nothing
// written, when a live writer is still inside its run after limit_ms.
bool DrainHandedLocked(uint64_t limit_ms) {
    const uint64_t start = log_buffer_os::NowMs();
    for (uint32_t round = 0; !TryBeginWriting(); ++round) {
        // With the store lock held, only the writer thread can be writing.
        if (log_buffer_os::OnFileWriter() || log_buffer_os::FileWriterGone()) {
            FinishAbandonedRun();
            break;
        }
        if (limit_ms != kNoLimit && log_buffer_os::NowMs() - start >= limit_ms) return false;
        log_buffer_os::Pause(round);
    }
    WriteRun(TakeHanded());
    g_writing.store(false, std::memory_order_release);
    return true;
}

namespace {

// When the earliest pending block is due (0: none pends).
uint64_t PendingDueAt() {
    const uint64_t earliest = LogFileEarliestPending.load(std::memory_order_acquire);
    return earliest == 0 ? 0 : earliest + kLogFileFlushDelayMs;
}

// The writer thread: writes what was handed over; hands over, by its own
// timer, pending blocks that have waited their second (a game that hangs
// draws no frame and prints nothing more, and a player who ends it then
// still finds the last lines in the file); ends after kWriterLingerMs with
// nothing handed over or pending, or when stopped.
void RunFileWriter() {
    uint64_t idle_since = log_buffer_os::NowMs();
    for (uint32_t round = 0;;) {
        const bool stop = g_writer_stop.load(std::memory_order_acquire);
        if (!stop && g_handed.load(std::memory_order_seq_cst) != nullptr) {
            if (TryBeginWriting()) {
                WriteRun(TakeHanded());
                g_writing.store(false, std::memory_order_seq_cst);
                idle_since = log_buffer_os::NowMs();
                round = 0;
            } else {
                log_buffer_os::Pause(round++); // a flush is writing them
            }
            continue;
        }
        const uint64_t now = log_buffer_os::NowMs();
        const uint64_t due = PendingDueAt();
        if (!stop && due != 0 && now >= due) {
            // Held for the hand-over only (a few pointer moves): the blocks
            // are written by this loop, without the lock.
            ExclusiveStoreLock lock;
            HandDueLocked(now, false);
            idle_since = now;
            continue;
        }
        if (stop || (due == 0 && now - idle_since >= kWriterLingerMs)) {
            // Blocks are handed over, and pending ones begun, under the store
            // lock: one after this look finds no writer and starts one.
            ExclusiveStoreLock lock;
            if (g_writer_stop.load(std::memory_order_relaxed) ||
                (g_handed.load(std::memory_order_acquire) == nullptr &&
                 LogFileEarliestPending.load(std::memory_order_relaxed) == 0)) {
                g_writer = WriterState::kNone;
                return;
            }
            continue;
        }
        uint64_t wait = kWriterLingerMs;
        if (due != 0) wait = due - now;
        log_buffer_os::WaitForFileWriterWake(static_cast<uint32_t>(wait < 1 ? 1 : wait));
    }
}

// With the store lock held: starts the writer when none runs; false when
// there is none to be had (or none is wanted).
bool EnsureWriterLocked() {
    if (!LogBufferFileWriterEnabled || g_writer_stop.load(std::memory_order_relaxed)) return false;
    if (g_writer == WriterState::kRunning) return true;
    if (g_writer == WriterState::kUnavailable) return false;
    if (log_buffer_os::StartFileWriter(RunFileWriter)) {
        g_writer = WriterState::kRunning;
        return true;
    }
    g_writer = WriterState::kUnavailable;
    DEBUG(" no file writer thread could be started: files are written as lines come");
    return false;
}

// With the store lock held: puts a block after the ones handed over before;
// returns the bytes handed over and not yet written.
size_t PushHandedLocked(LogFileBlock* block) {
    block->next = g_handed.load(std::memory_order_relaxed);
    while (!g_handed.compare_exchange_weak(block->next, block, std::memory_order_seq_cst,
                                           std::memory_order_relaxed)) {
    }
    return g_handed_bytes.fetch_add(block->size, std::memory_order_relaxed) + block->size;
}

} // namespace

// With the store lock held: hands a block over and sees that it gets
// written: by the writer thread (started if none runs), or here when there is
// no writer or the backlog has grown too large.
void HandOverLocked(LogFileBlock* block) {
    const size_t handed = PushHandedLocked(block);
    const bool stopped = g_writer_stop.load(std::memory_order_relaxed);
    const bool was_running = g_writer == WriterState::kRunning;
    const bool running = EnsureWriterLocked();
    if (was_running && !g_writing.load(std::memory_order_seq_cst)) {
        // A writer inside a run looks for more before it waits (both sides
        // are sequentially consistent, so one of them sees the other).
        log_buffer_os::WakeFileWriter();
    }
    if (!LogBufferFileWriterEnabled || stopped || !running || handed > kMostHandedBytes)
        DrainHandedLocked(kNoLimit);
}

std::atomic<uint64_t> LogFileEarliestPending{0};

void NotePendingLocked(uint64_t now) {
    // Changed under the store lock only: no compare-exchange needed.
    if (LogFileEarliestPending.load(std::memory_order_relaxed) != 0) return;
    LogFileEarliestPending.store(now ? now : 1, std::memory_order_release);
    // The writer's timer now has a time to keep: a waiting writer looks again.
    const bool was_running = g_writer == WriterState::kRunning;
    if (EnsureWriterLocked() && was_running) log_buffer_os::WakeFileWriter();
}

void HandDueLocked(uint64_t now, bool see_written) {
    uint64_t still_pending = 0;
    for (LogBuffer& buffer : Logs) {
        if (buffer.file_pending_size == 0) continue;
        if (now - buffer.file_pending_since >= kLogFileFlushDelayMs) {
            // To the writer thread: the caller does not wait for the write.
            // The writer itself only hands them over and writes them after.
            if (see_written) {
                buffer.WritePending();
            } else {
                HandPendingLocked(buffer);
            }
        } else if (still_pending == 0 || buffer.file_pending_since < still_pending) {
            still_pending = buffer.file_pending_since ? buffer.file_pending_since : 1;
        }
    }
    LogFileEarliestPending.store(still_pending, std::memory_order_release);
}

// With the store lock held (or in a process that is ending): hands the
// buffer's pending block over for a drain that follows, without starting or
// waking the writer; a write-through file gets its bytes at once.
void HandPendingLocked(LogBuffer& buffer) {
    if (!buffer.file || buffer.file_pending_size == 0) return;
    if (buffer.file_write_through) {
        buffer.WritePending();
        return;
    }
    LogFileBlock* block = std::exchange(buffer.file_block, nullptr);
    block->size = std::exchange(buffer.file_pending_size, 0);
    PushHandedLocked(block);
}

void LogBuffer::WritePending() {
    if (!file || file_pending_size == 0) return;
    if (file_write_through) {
        fwrite(file_block->bytes(), 1, file_pending_size, file);
        file_pending_size = 0;
        return;
    }
    LogFileBlock* block = std::exchange(file_block, nullptr);
    block->size = std::exchange(file_pending_size, 0);
    HandOverLocked(block);
}

void LogBuffer::FlushFile() {
    if (!file) return;
    HandPendingLocked(*this);
    if (!file_write_through) DrainHandedLocked(kNoLimit);
    fflush(file);
}

// With the store lock held (or in a process that is ending): hands every
// buffer's pending block over, without writing any, for the flush that
// follows to write them all after the run being written.
void HandAllPendingLocked() {
    for (LogBuffer& buffer : Logs) HandPendingLocked(buffer);
}

//-----------------------------------------------------------------------------
// [SECTION] Teardown
//-----------------------------------------------------------------------------

// At unload or process exit, before the buffers go: stops the writer and
// writes everything it has not written. On Windows the ending process has
// killed every other thread by now, maybe one holding the store lock, so the
// lock is only tried; a run a killed writer left is finished from where its
// file shows it stopped.
void TearDownFileWriter() {
    bool locked = false;
    for (uint32_t round = 0; round < 200 && !(locked = log_buffer_os::TryLockExclusive()); ++round)
        log_buffer_os::Pause(round);
    g_writer_stop.store(true, std::memory_order_release);
    HandAllPendingLocked();
    DrainHandedLocked(kTeardownRunWaitMs);
    if (locked) log_buffer_os::UnlockExclusive();
    log_buffer_os::WakeFileWriter(); // a waiting writer sees the stop and returns
}

//-----------------------------------------------------------------------------
// [SECTION] The crash flush
//-----------------------------------------------------------------------------

namespace {

// How long a crashing process tries for the store lock.
constexpr uint64_t kCrashLockWaitMs = 1000;
// One crash flush at a time: two threads may crash at once.
std::atomic<bool> g_crash_flushing{false};

} // namespace

// Why this cannot deadlock in a crashing process: it never blocks on the
// lock, it only tries it, for a bounded time. Whoever holds the lock holds it
// briefly and waits for nothing of ours meanwhile: a reader (the frame
// copying lines, a search step, a count) reads and lets go; an append copies
// its text and lets go; the writer thread takes it only to end, never while
// it writes. Every such holder runs on: the crashing thread stops only
// itself. If the crashing thread itself held the lock exclusively (a fault in
// the middle of an append), the bound is reached and nothing is written
// rather than waiting for ever.
//
// Readers never look at the pending blocks (only appends, flushes and clears
// change them, all exclusively), so holding the lock shared beside readers
// is enough to hand every pending block over and write it: the crash path
// does not need readers to leave, and a reader that is the crashing thread
// itself does not stop it.
bool LogBufferTryFlushAll() {
    if (g_crash_flushing.exchange(true, std::memory_order_acq_rel)) return false;
    bool exclusive = false, shared = false;
    const uint64_t start = log_buffer_os::NowMs();
    for (uint32_t round = 0;; ++round) {
        if ((exclusive = log_buffer_os::TryLockExclusive())) break;
        if ((shared = log_buffer_os::TryLockShared())) break;
        if (log_buffer_os::NowMs() - start >= kCrashLockWaitMs) break;
        log_buffer_os::Pause(round);
    }
    if (!exclusive && !shared) {
        g_crash_flushing.store(false, std::memory_order_release);
        return false;
    }
    // No writer thread is started in a crashing process: from here on this
    // thread and any other that appends write the blocks themselves. The
    // streams are not flushed: they keep no buffer (and flushing one would
    // wait for the runtime's lock of it).
    g_writer_stop.store(true, std::memory_order_release);
    HandAllPendingLocked();
    const bool written = DrainHandedLocked(kCrashRunWaitMs);
    if (exclusive) {
        log_buffer_os::UnlockExclusive();
    } else {
        log_buffer_os::UnlockShared();
    }
    g_crash_flushing.store(false, std::memory_order_release);
    return written;
}
