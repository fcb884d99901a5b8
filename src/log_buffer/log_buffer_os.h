// The operating-system side of the log buffer store: address space that is
// reserved up front and backed with memory as a buffer fills, and the store's
// reader/writer lock. log_buffer_win32.cpp and log_buffer_posix.cpp.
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
void UnlockShared();

// A monotonic clock in milliseconds, cheap enough to read at every append
// (a coarse clock: its steps may be some milliseconds long).
uint64_t NowMs();

} // namespace log_buffer_os
