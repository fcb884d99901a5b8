// The operating-system side of the log buffer store: address space that is
// reserved up front and backed with memory as a buffer fills, the store's
// reader/writer lock, and the thread that writes batched files.
// log_buffer_win32.cpp and log_buffer_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace log_buffer_os {

// Reserves bytes of address space (no memory behind it yet); null on failure.
void* ReserveRegion(size_t bytes);

// Makes [start, start + bytes) of a reserved region readable and writable.
// Memory is only taken when a page is first touched.
bool CommitRegion(void* start, size_t bytes);

// The size of an open file in bytes; false when it cannot be told.
bool FileSize(FILE* file, uint64_t* size);

// Backs a committed range with memory now, in one call, where the system
// offers that (instead of one fault per page as it is first written): for a
// range that is about to be filled whole. Nothing happens elsewhere.
void PopulateRegion(void* start, size_t bytes);

// Gives a whole reserved region back.
void ReleaseRegion(void* start, size_t bytes);

// The one lock of the store: exclusive for every change, shared for reads.
void LockExclusive();
// Without waiting: false when any thread (this one included) holds the lock.
bool TryLockExclusive();
void UnlockExclusive();
void LockShared();
// Without waiting: false when a thread holds the lock exclusively (or waits
// for it so).
bool TryLockShared();
void UnlockShared();

// Writes count bytes to an open file straight through the system, past the
// runtime's stream (and its lock, which a thread killed at process exit may
// hold): at offset at, or at the end for kAtEnd; false when not all of them
// could be written. Writing at a known offset makes a write idempotent: the
// same bytes written again at the same place change nothing.
inline constexpr uint64_t kAtEnd = UINT64_MAX;
bool WriteToFile(FILE* file, const void* bytes, size_t count, uint64_t at = kAtEnd);

// Starts the file writer: a thread that calls run and ends when run returns.
// On Windows it keeps the DLL loaded while it runs, so the DLL is never
// unloaded under it. False when no thread could be started.
bool StartFileWriter(void (*run)());
// Whether the calling thread is the file writer.
bool OnFileWriter();
// Whether no file writer runs: none was started, it has returned, or the
// ending process killed it.
bool FileWriterGone();
// Wakes the writer from WaitForFileWriterWake, or makes its next wait
// return at once.
void WakeFileWriter();
// Waits until woken or until timeout_ms have passed.
void WaitForFileWriterWake(uint32_t timeout_ms);
// Gives up the processor while waiting for another thread: the first rounds
// only yield, later ones sleep a millisecond.
void Pause(uint32_t round);

// A monotonic clock in milliseconds, cheap enough to read at every append
// (a coarse clock: its steps may be some milliseconds long).
uint64_t NowMs();

// The wall clock in milliseconds since 1970 (UTC), to the millisecond.
uint64_t WallMs();

} // namespace log_buffer_os
