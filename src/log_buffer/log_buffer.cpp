// Log buffer store: the lines of every buffer in reserved chunks, their
// backing files' pending bytes, and the table's operations. Any thread may
// append or read (the store lock: exclusive for changes, shared for reads);
// the bytes for the files go on to the file writer (log_file_writer.cpp).
//
// [SECTION] Reserved storage
// [SECTION] Records
// [SECTION] Backing files
// [SECTION] Table operations
// [SECTION] System-side operations
#include "log_buffer/log_buffer.h"

#include "debug_log/debug_log.h"
#include "hook_api/cpu_features.h"
#include "log_buffer/log_buffer_os.h"
#include "log_buffer/log_file_writer.h"
#include "main/dll_dir.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

//-----------------------------------------------------------------------------
// [SECTION] Reserved storage
//-----------------------------------------------------------------------------

namespace {

// Memory is committed a page at a time while a storage is small, then in
// steps of at least 64 KiB and of an eighth of what is already held, so that
// a buffer of one line takes little and large buffers grow in few steps.
constexpr size_t kCommitPage = 4096;
constexpr size_t kCommitStep = 64 * 1024;

size_t RoundUp(size_t value, size_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

ReservedStorage::ReservedStorage(size_t capacity_bytes) {
    base_ = static_cast<char*>(log_buffer_os::ReserveRegion(capacity_bytes));
    if (base_) capacity_ = capacity_bytes;
}

ReservedStorage::ReservedStorage(ReservedStorage&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      committed_(std::exchange(other.committed_, 0)), size_(std::exchange(other.size_, 0)) {}

ReservedStorage& ReservedStorage::operator=(ReservedStorage&& other) noexcept {
    if (this != &other) {
        if (base_) log_buffer_os::ReleaseRegion(base_, capacity_);
        base_ = std::exchange(other.base_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        committed_ = std::exchange(other.committed_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ReservedStorage::~ReservedStorage() {
    if (base_) log_buffer_os::ReleaseRegion(base_, capacity_);
}

bool ReservedStorage::EnsureCommitted(size_t bytes) {
    if (bytes <= committed_) return true;
    if (bytes > capacity_) return false;
    size_t target;
    if (bytes <= kCommitStep) {
        target = RoundUp(bytes, kCommitPage);
    } else {
        target = RoundUp(bytes, kCommitStep);
        const size_t geometric = RoundUp(committed_ + committed_ / 8, kCommitStep);
        if (target < geometric) target = geometric;
    }
    if (target > capacity_) target = capacity_;
    if (!log_buffer_os::CommitRegion(base_ + committed_, target - committed_)) {
        // The exact size may still fit where the step did not.
        if (target == bytes || !log_buffer_os::CommitRegion(base_ + committed_, bytes - committed_))
            return false;
        target = bytes;
    }
    committed_ = target;
    return true;
}

bool ReservedStorage::CommitAhead(size_t bytes) {
    if (!EnsureCommitted(bytes)) return false;
    log_buffer_os::PopulateRegion(base_ + size_, committed_ - size_);
    return true;
}

bool ReservedStorage::Append(const void* bytes, size_t count) {
    char* at = Extend(count);
    if (!at) return false;
    memcpy(at, bytes, count);
    return true;
}

char* ReservedStorage::Extend(size_t count) {
    if (count > capacity_ - size_ || !EnsureCommitted(size_ + count)) return nullptr;
    char* at = base_ + size_;
    size_ += count;
    return at;
}

//-----------------------------------------------------------------------------
// [SECTION] Records
//-----------------------------------------------------------------------------

std::vector<LogBuffer> Logs;

namespace {

// Defined after Logs, so it is torn down before it: at unload or exit the
// writer is stopped and every file written while the buffers still stand.
struct FileWriterTeardown {
    FileWriterTeardown() = default;
    FileWriterTeardown(const FileWriterTeardown&) = delete;
    FileWriterTeardown& operator=(const FileWriterTeardown&) = delete;
    ~FileWriterTeardown() { TearDownFileWriter(); }
};
FileWriterTeardown g_file_writer_teardown;

} // namespace
size_t LogBufferRestoreChunkLimit = kLogChunkMaxBytes;

namespace {

// A chunk for at least bytes of text (a whole chunk's worth of line offsets:
// every line takes at least its zero byte). Null storage when the address
// space could not be had.
LogChunk MakeChunk(size_t bytes, uint32_t first_line) {
    LogChunk chunk;
    chunk.text = ReservedStorage(bytes);
    chunk.starts = ReservedStorage(bytes * sizeof(uint32_t));
    chunk.first_line = first_line;
    return chunk;
}

// The size of the chunk that follows one of previous bytes.
size_t NextChunkBytes(size_t previous) {
    if (previous == 0) return kLogChunkFirstBytes;
    return previous >= kLogChunkMaxBytes ? kLogChunkMaxBytes : previous * 2;
}

} // namespace

LogBuffer::LogBuffer(const char* name_, FILE* file_)
    : name(name_), file(file_), file_write_through(false) {}

LogBuffer::LogBuffer(LogBuffer&& other) noexcept
    : chunks(std::move(other.chunks)), lines(std::exchange(other.lines, 0)),
      text_bytes(std::exchange(other.text_bytes, 0)), name(other.name),
      file(std::exchange(other.file, nullptr)),
      file_block(std::exchange(other.file_block, nullptr)),
      file_pending_size(std::exchange(other.file_pending_size, 0)),
      file_pending_since(other.file_pending_since),
      file_pending_unclocked(other.file_pending_unclocked),
      file_write_through(other.file_write_through),
      file_needs_line_feed(other.file_needs_line_feed), clear_count(other.clear_count),
      source_counts(std::move(other.source_counts)), keep_times(other.keep_times) {}

LogBuffer::~LogBuffer() {
    // At unload whatever the file still lacks was written out already (the
    // teardown of the file writer runs first); the stream itself is left to
    // the runtime.
    if (file && file_pending_size) FlushFile();
    FreeFileBlock(std::exchange(file_block, nullptr));
}

const LogChunk& LogBuffer::ChunkOf(uint32_t index) const {
    // Most reads are of recent lines, in the last chunk, or of the first.
    if (index >= chunks.back().first_line) return chunks.back();
    if (index < chunks[1].first_line) return chunks[0];
    const auto after = std::upper_bound(
        chunks.begin(), chunks.end(), index,
        [](uint32_t line, const LogChunk& chunk) { return line < chunk.first_line; });
    return *(after - 1);
}

namespace {

// A chunk holds at most one line per byte of its text's capacity.
// Source bytes of the lines before index that were not written are 0.
void StoreLineByte(ReservedStorage* sources, uint32_t index, uint8_t source, size_t capacity) {
    if (!sources->reserved()) {
        *sources = ReservedStorage(capacity);
        if (!sources->reserved()) return;
    }
    const size_t have = sources->size();
    if (have > index) return;
    char* at = sources->Extend(index + 1 - have);
    if (!at) return; // no memory: the line counts as the game's
    memset(at, 0, index - have);
    at[index - have] = static_cast<char>(source);
}

void StoreLineTime(ReservedStorage* times, uint32_t index, uint32_t time, size_t capacity) {
    if (!times->reserved()) {
        *times = ReservedStorage(capacity * sizeof(uint32_t));
        if (!times->reserved()) return;
    }
    const size_t have = times->size() / sizeof(uint32_t);
    if (have > index) return;
    char* at = times->Extend((index + 1 - have) * sizeof(uint32_t));
    if (!at) return;
    for (size_t i = have; i < index; ++i) {
        const uint32_t none = kLogTimeNone;
        memcpy(at + (i - have) * sizeof(uint32_t), &none, sizeof none);
    }
    memcpy(at + (index - have) * sizeof(uint32_t), &time, sizeof time);
}

LogLineInfo InfoOf(const LogChunk& chunk, uint32_t line) {
    const uint32_t index = line - chunk.first_line;
    LogLineInfo info{0, kLogTimeNone};
    if (index < chunk.sources.size()) info.source = static_cast<uint8_t>(chunk.sources.data()[index]);
    if (index < chunk.times.size() / sizeof(uint32_t))
        memcpy(&info.time, chunk.times.data() + index * sizeof(uint32_t), sizeof info.time);
    return info;
}

// The wall clock at the first kept time; kept times count from it.
std::atomic<uint64_t> g_time_origin{0};

uint32_t TimeNow() {
    const uint64_t now = log_buffer_os::WallMs();
    uint64_t origin = g_time_origin.load(std::memory_order_relaxed);
    if (origin == 0) {
        uint64_t expected = 0;
        // A little before now, so that a clock set back a little still counts.
        const uint64_t mine = now > 60000 ? now - 60000 : 1;
        origin = g_time_origin.compare_exchange_strong(expected, mine) ? mine : expected;
    }
    if (now < origin) return 0;
    const uint64_t since = now - origin;
    return since >= kLogTimeNone ? kLogTimeNone - 1 : static_cast<uint32_t>(since);
}

} // namespace

uint64_t LogTimeWallMs(uint32_t time) {
    return g_time_origin.load(std::memory_order_relaxed) + time;
}

bool LogBuffer::StoreLine(const char* text, size_t length, uint8_t source, uint32_t time) {
    if (length >= kLogLineMaxBytes) return false;
    const size_t bytes = length + 1;
    LogChunk* chunk = chunks.empty() ? nullptr : &chunks.back();
    if (chunk == nullptr || chunk->text.capacity() - chunk->text.size() < bytes) {
        // An empty last chunk (left by a clear, or one a line did not fit) is
        // replaced, so a clear keeps no more than one chunk's memory.
        size_t size = NextChunkBytes(chunk ? chunk->text.capacity() : 0);
        if (chunk && chunk->line_count() == 0) size = chunk->text.capacity();
        if (size < bytes) size = RoundUp(bytes, kCommitStep);
        LogChunk fresh = MakeChunk(size, lines);
        if (!fresh.text.reserved() || !fresh.starts.reserved()) return false;
        if (chunk && chunk->line_count() == 0) {
            *chunk = std::move(fresh);
        } else {
            try {
                chunks.push_back(std::move(fresh));
            } catch (const std::bad_alloc&) {
                return false; // the chunk list could not grow: nothing changed
            }
        }
        chunk = &chunks.back();
    }
    const uint32_t start = static_cast<uint32_t>(chunk->text.size());
    char* at = chunk->text.Extend(bytes);
    if (!at) return false;
    if (!chunk->starts.Append(&start, sizeof start)) {
        chunk->text.ShrinkTo(start);
        return false;
    }
    memcpy(at, text, length);
    at[length] = '\0';
    const uint32_t index = lines - chunk->first_line;
    if (source != 0) StoreLineByte(&chunk->sources, index, source, chunk->text.capacity());
    if (keep_times) StoreLineTime(&chunk->times, index, time, chunk->text.capacity());
    ++lines;
    text_bytes += bytes;
    if (source_counts.empty()) source_counts.assign(kLogSourceCount, 0);
    ++source_counts[source];
    return true;
}

void LogBuffer::DropLines() {
    if (chunks.size() > 1) {
        // Keep the first (smallest) chunk for the lines that come next.
        chunks.erase(chunks.begin() + 1, chunks.end());
    }
    if (!chunks.empty()) {
        chunks[0].text.ShrinkTo(0);
        chunks[0].starts.ShrinkTo(0);
        chunks[0].sources.ShrinkTo(0);
        chunks[0].times.ShrinkTo(0);
        chunks[0].first_line = 0;
    }
    lines = 0;
    text_bytes = 0;
    source_counts.clear();
}

//-----------------------------------------------------------------------------
// [SECTION] Backing files
//-----------------------------------------------------------------------------

namespace {

// Files are written through our own blocks (or straight away), so the
// stream needs no buffer of its own.
FILE* OpenBackingFile(const char* file_name, const char* mode) {
    char path[kDllPathSize];
    if (strlen(DLL_DIR) + strlen(file_name) >= kDllPathSize) {
        DEBUG(" log buffer file name too long, the buffer has no file: '%s'", file_name);
        return nullptr;
    }
    GetPathInDllDir(path, file_name);
    FILE* file = fopen(path, mode);
    if (file) setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// Bytes that take no part in a block (too long for one, or no block could be
// had) go to the file on their own, after everything handed over before.
void WriteAlone(LogBuffer& buffer, const char* bytes, size_t count) {
    buffer.WritePending();
    if (buffer.file_write_through) {
        fwrite(bytes, 1, count, buffer.file);
        return;
    }
    if (LogFileBlock* block = NewFileBlock(buffer.file, count)) {
        memcpy(block->bytes(), bytes, count);
        block->size = count;
        HandOverLocked(block);
        return;
    }
    // Not even that memory: written here, after the queue.
    DrainHandedLocked(kNoLimit);
    log_buffer_os::WriteToFile(buffer.file, bytes, count);
}

// Marks the start of a pending block or range for the one-second bound.
void BeginPending(LogBuffer& buffer, uint64_t now) {
    buffer.file_pending_since = now;
    NotePendingLocked(now);
}

// Adds bytes to the buffer's pending block: a pending range, or a block they
// do not fit, is handed on first, and bytes that would not fit an empty
// block either (or when no block could be had) go on their own.
void AddToPending(LogBuffer& buffer, const char* bytes, size_t count, uint64_t now) {
    if (buffer.file_block && buffer.file_block->stored_lines) buffer.WritePending();
    if (buffer.file_pending_size + count > kFileBlockBytes) buffer.WritePending();
    if (count <= kFileBlockBytes && buffer.file_block == nullptr)
        buffer.file_block = NewFileBlock(buffer.file, kFileBlockBytes);
    if (buffer.file_block == nullptr || count > kFileBlockBytes) {
        WriteAlone(buffer, bytes, count);
        return;
    }
    if (buffer.file_pending_size == 0) BeginPending(buffer, now);
    memcpy(buffer.file_block->bytes() + buffer.file_pending_size, bytes, count);
    buffer.file_pending_size += count;
}

// A range of stored lines is handed on at this size at the latest.
constexpr size_t kRangeMostBytes = size_t{1} << 20;

// Adds the line just stored (the last bytes of the last chunk: the text
// without its one trailing line feed, then its zero byte) to the pending
// range when it follows it there and fits (a fresh range takes any line);
// false when it does not.
inline bool ExtendRange(LogBuffer& buffer, size_t stored_bytes, bool extra_feed) {
    LogFileBlock* range = buffer.file_block;
    const LogChunk& chunk = buffer.chunks.back();
    const char* line = chunk.text.data() + chunk.text.size() - stored_bytes;
    if (line != range->data + buffer.file_pending_size ||
        (buffer.file_pending_size && buffer.file_pending_size + stored_bytes > kRangeMostBytes) ||
        (extra_feed && range->extra_feeds == kRangeMostExtraFeeds))
        return false;
    buffer.file_pending_size += stored_bytes;
    range->size = buffer.file_pending_size;
    if (extra_feed) range->extra_feed_at[range->extra_feeds++] = static_cast<uint32_t>(range->size);
    return true;
}

// The bytes of one appended text as the file receives them: the text exactly
// as it was passed, then one line feed. stored: the text was kept in memory
// (without its one trailing line feed, if it had one).
void WriteLineToFileSlowly(LogBuffer& buffer, const char* text, size_t length, bool stored) {
    const uint64_t now = log_buffer_os::NowMs();
    buffer.file_pending_unclocked = 0;
    // A block that has waited long enough goes out with this line.
    if (buffer.file_pending_size && now - buffer.file_pending_since >= kLogFileFlushDelayMs)
        buffer.WritePending();
    if (stored && !buffer.file_write_through && !buffer.file_needs_line_feed) {
        // The stored line is the file's text: a range of it goes to the file.
        const bool trailing_feed = length > 0 && text[length - 1] == '\n';
        const size_t stored_bytes = length + (trailing_feed ? 0 : 1);
        if (buffer.file_block && buffer.file_block->stored_lines && buffer.file_pending_size &&
            ExtendRange(buffer, stored_bytes, trailing_feed))
            return;
        buffer.WritePending();
        if (buffer.file_block == nullptr) buffer.file_block = NewFileBlock(buffer.file, 0);
        if (buffer.file_block && buffer.file_block->stored_lines) {
            const LogChunk& chunk = buffer.chunks.back();
            buffer.file_block->data = chunk.text.data() + chunk.text.size() - stored_bytes;
            buffer.file_block->size = 0;
            buffer.file_block->extra_feeds = 0;
            BeginPending(buffer, now);
            ExtendRange(buffer, stored_bytes, trailing_feed); // a fresh range takes it
            return;
        }
        // No memory for a range: the text is copied as below.
    }
    if (buffer.file_needs_line_feed) {
        AddToPending(buffer, "\n", 1, now);
        buffer.file_needs_line_feed = false;
    }
    if (length + 1 <= kFileBlockBytes) {
        // Small lines with their line feed in one copy.
        if (buffer.file_pending_size + length + 1 > kFileBlockBytes) buffer.WritePending();
        AddToPending(buffer, text, length, now);
        if (buffer.file_block && !buffer.file_block->stored_lines &&
            buffer.file_pending_size < kFileBlockBytes) {
            buffer.file_block->bytes()[buffer.file_pending_size++] = '\n'; // room was made above
        } else {
            AddToPending(buffer, "\n", 1, now);
        }
    } else {
        WriteAlone(buffer, text, length);
        AddToPending(buffer, "\n", 1, now);
    }
    if (buffer.file_write_through) {
        buffer.WritePending();
        fflush(buffer.file);
    }
}

// Most lines of a batched file follow the pending range in their chunk: they
// only lengthen it, and the clock is read only at every
// kLogFileClockLines-th. Everything else (a range to begin or to hand on, a
// history's lines, a line memory could not keep) takes the slow path.
inline void WriteLineToFile(LogBuffer& buffer, const char* text, size_t length, bool stored) {
    LogFileBlock* range = buffer.file_block;
    if (stored && range && buffer.file_pending_size && range->stored_lines &&
        buffer.file_pending_unclocked + 1 < kLogFileClockLines) {
        const bool trailing_feed = length > 0 && text[length - 1] == '\n';
        if (ExtendRange(buffer, length + (trailing_feed ? 0 : 1), trailing_feed)) {
            ++buffer.file_pending_unclocked;
            return;
        }
    }
    WriteLineToFileSlowly(buffer, text, length, stored);
}

// Reads a restored file into the chunks of into, outside the store lock: the
// file's bytes are read straight into the chunk that keeps them, a large
// block at a time, and each line feed becomes its line's zero byte. A line
// longer than kRestorePieceBytes comes back as pieces of that size (what a
// line-by-line read with a 4096-byte buffer gives). Returns false when memory
// ran out; the lines read so far are kept.
constexpr size_t kRestoreReadBytes = size_t{1} << 20;
constexpr size_t kRestoreFirstChunkBytes = size_t{1} << 20;
constexpr size_t kRestorePieceBytes = 4095;

// A chunk for the rest of a restored file, rest bytes as far as its size
// tells (0 when unknown): room for all of them where LogBufferRestoreChunkLimit
// allows, with the zero bytes of long lines' pieces and the margin the read
// loop keeps at a chunk's end, and never less than at_least (chunks still
// double where the size was wrong). Its text is backed with memory in one
// step, so the file is read without a commit per step or a line carried from
// chunk to chunk, and a history of any common size takes one chunk.
LogChunk MakeRestoreChunk(uint64_t rest, size_t at_least, uint32_t first_line) {
    const uint64_t wanted = rest + rest / kRestorePieceBytes + 2 * kCommitStep;
    size_t limit = LogBufferRestoreChunkLimit;
    if (limit < kRestoreFirstChunkBytes) limit = kRestoreFirstChunkBytes;
    size_t size = wanted < limit ? static_cast<size_t>(wanted) : limit;
    if (at_least > limit) at_least = limit;
    if (size < at_least) size = at_least;
    LogChunk chunk = MakeChunk(size, first_line);
    if (!chunk.text.reserved() || !chunk.starts.reserved()) return chunk;
    // Failing here is no fault: the storage then commits as it fills.
    chunk.text.CommitAhead(wanted < size ? static_cast<size_t>(wanted) : size);
    return chunk;
}

// The restore's loop over whole groups of 64 bytes with one 64-byte compare
// a group: ends the line at every line feed of data from *q on while a group
// lies inside size bytes and inside the current line's piece (line_begin
// moves on as lines end); false when end_line failed.
template <typename EndLine>
ORVEL_NOINLINE ORVEL_TARGET_AVX512 bool EndLinesAvx512(char* data, size_t size, size_t* q,
                                                      const size_t& line_begin,
                                                      EndLine& end_line) {
    const __m512i feed = _mm512_set1_epi8('\n');
    size_t at = *q;
    while (at + 64 <= size && at + 64 <= line_begin + kRestorePieceBytes + 1) {
        uint64_t bits = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + at), feed);
        while (bits) {
            if (!end_line(at + LowestSetBit(bits))) {
                *q = at;
                return false;
            }
            bits &= bits - 1;
        }
        at += 64;
    }
    *q = at;
    return true;
}

bool ReadRestoredLines(FILE* file, LogBuffer& into, bool* ends_without_line_feed) {
    *ends_without_line_feed = false;
    uint64_t file_bytes = 0;
    if (!log_buffer_os::FileSize(file, &file_bytes)) file_bytes = 0;
    uint64_t read_bytes = 0; // of the file so far
    into.chunks.push_back(MakeRestoreChunk(file_bytes, kRestoreFirstChunkBytes, 0));
    LogChunk* chunk = &into.chunks.back();
    if (!chunk->text.reserved() || !chunk->starts.reserved()) return false;
    size_t line_begin = 0; // offset in the chunk of the line being read
    size_t scan = 0;       // bytes before this were looked at already

    // Ends the line [line_begin, end) at end, whose byte becomes its zero.
    auto end_line = [&](size_t end) {
        chunk->text.data()[end] = '\0';
        const uint32_t start = static_cast<uint32_t>(line_begin);
        if (!chunk->starts.Append(&start, sizeof start)) return false;
        into.lines++;
        into.text_bytes += end + 1 - line_begin;
        line_begin = end + 1;
        return true;
    };

    for (;;) {
        size_t free = chunk->text.capacity() - chunk->text.size();
        if (free < kCommitStep) {
            // A new chunk takes the unfinished line (shorter than a piece).
            const size_t carry = chunk->text.size() - line_begin;
            const uint64_t rest = file_bytes > read_bytes ? file_bytes - read_bytes : 0;
            LogChunk next =
                MakeRestoreChunk(rest + carry, NextChunkBytes(chunk->text.capacity()), into.lines);
            char* at = next.text.reserved() ? next.text.Extend(carry) : nullptr;
            if (!at || !next.starts.reserved()) return false;
            memcpy(at, chunk->text.data() + line_begin, carry);
            chunk->text.ShrinkTo(line_begin);
            try {
                into.chunks.push_back(std::move(next));
            } catch (const std::bad_alloc&) {
                return false;
            }
            chunk = &into.chunks.back();
            line_begin = 0;
            scan = 0;
            free = chunk->text.capacity() - chunk->text.size();
        }
        // Room for the read and for the zero bytes its pieces insert (the
        // unfinished line is always shorter than one piece).
        size_t want = free < kRestoreReadBytes ? free : kRestoreReadBytes;
        want -= want / kRestorePieceBytes + 2;
        const size_t before = chunk->text.size();
        char* at = chunk->text.Extend(want);
        if (!at) return false;
        const size_t got = fread(at, 1, want, file);
        chunk->text.ShrinkTo(before + got);
        if (got == 0) break;
        read_bytes += got;

        // Line feeds are found 64 bytes and then sixteen at a time while a
        // whole group lies inside the data read and inside the line's current
        // piece (ending lines moves the piece on, never back).
        size_t q = scan;
        const __m128i feed = _mm_set1_epi8('\n');
        auto feeds = [&](const char* at) {
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), feed))));
        };
        const bool wide = CpuVectorLevel() == VectorLevel::kAvx512;
        for (;;) {
            char* data = chunk->text.data();
            const size_t size = chunk->text.size();
            if (wide) {
                if (!EndLinesAvx512(data, size, &q, line_begin, end_line)) return false;
            } else {
                while (q + 64 <= size && q + 64 <= line_begin + kRestorePieceBytes + 1) {
                    uint64_t bits = feeds(data + q) | feeds(data + q + 16) << 16 |
                                    feeds(data + q + 32) << 32 | feeds(data + q + 48) << 48;
                    while (bits) {
                        if (!end_line(q + LowestSetBit(bits))) return false;
                        bits &= bits - 1;
                    }
                    q += 64;
                }
            }
            const size_t piece_end = line_begin + kRestorePieceBytes;
            if (q + 16 <= size && q + 16 <= piece_end + 1) {
                unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q)), feed)));
                while (bits) {
                    if (!end_line(q + LowestSetBit(bits))) return false;
                    bits &= bits - 1;
                }
                q += 16;
                continue;
            }
            if (q > piece_end) {
                // A full piece with more of its line after it: a zero byte goes
                // in between.
                if (!chunk->text.Extend(1)) return false;
                memmove(data + piece_end + 1, data + piece_end, size - piece_end);
                if (!end_line(piece_end)) return false;
                q = line_begin;
                continue;
            }
            if (q >= size) break;
            if (data[q] == '\n' && !end_line(q)) return false;
            ++q;
        }
        scan = q;
    }
    if (ferror(file)) DEBUG(" a restored file could not be read to its end");
    if (line_begin < chunk->text.size()) {
        // The last line has no line feed.
        *ends_without_line_feed = true;
        const size_t end = chunk->text.size();
        if (!chunk->text.Extend(1) || !end_line(end)) return false;
    }
    return true;
}

} // namespace

// Both checks report the calling operation's own name.
#define CHECK_LOG_HANDLE(handle)                                                                   \
    ASSERT(handle != 0);                                                                           \
    ASSERT(handle < Logs.size())

//-----------------------------------------------------------------------------
// [SECTION] Table operations
//-----------------------------------------------------------------------------

LogBufferHandle LogBufferCreate(const char* name, const char* file_name) {
    FILE* file = file_name ? OpenBackingFile(file_name, "ab") : nullptr;
    ExclusiveStoreLock lock;
    if (Logs.empty()) Logs.emplace_back("(null)", nullptr);
    Logs.emplace_back(name, file);
    return static_cast<LogBufferHandle>(Logs.size() - 1);
}

uint32_t LogBufferGetLineCount(LogBufferHandle handle) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    return Logs[handle].line_count();
}

const char* LogBufferGetLine(LogBufferHandle handle, uint32_t index) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    const LogBuffer& buffer = Logs[handle];
    ASSERT(index < buffer.line_count() && "LogBufferGetLine: line index past the line count");
    return buffer.Line(index);
}

namespace {

// An append under the store's exclusive lock, to a checked handle.
void AppendLocked(LogBuffer& buffer, const char* text, size_t length, uint8_t source) {
    // One trailing line feed is not kept in memory (the file still gets it).
    const size_t kept = (length > 0 && text[length - 1] == '\n') ? length - 1 : length;
    const bool stored =
        buffer.StoreLine(text, kept, source, buffer.keep_times ? TimeNow() : kLogTimeNone);
    if (!stored) {
        // Out of memory (or a line of 4 GiB): this line is not kept in
        // memory, the buffer stays whole and the file still receives it.
        DEBUG(" log buffer '%s' could not grow, a line of %llu bytes was not kept", buffer.name,
              static_cast<unsigned long long>(length));
    }
    if (buffer.file) WriteLineToFile(buffer, text, length, stored);
}

} // namespace

// Each checks its handle itself, so that a failed check names the operation.
void LogBufferAppend(LogBufferHandle handle, const char* text) {
    const size_t length = strlen(text);
    ExclusiveStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    AppendLocked(Logs[handle], text, length, 0);
}

void LogBufferAppendFrom(LogBufferHandle handle, const char* text, uint8_t source) {
    const size_t length = strlen(text);
    ExclusiveStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    AppendLocked(Logs[handle], text, length, source);
}

LogBufferHandle LogBufferRestore(const char* name, const char* file_name) {
    const LogBufferHandle handle = LogBufferCreate(name, nullptr);
    FILE* file = OpenBackingFile(file_name, "r+b");
    bool writable = file != nullptr;
    // A file that can be read but not written (read-only, or held by another
    // program) still gives its lines; new ones are kept in memory only.
    if (file == nullptr) file = OpenBackingFile(file_name, "rb");
    if (file == nullptr) {
        // The first run: the file does not exist yet.
        file = OpenBackingFile(file_name, "ab");
        ExclusiveStoreLock lock;
        Logs[handle].file = file;
        Logs[handle].file_write_through = true;
        return handle;
    }
    LogBuffer read(name, nullptr);
    bool ends_without_line_feed = false;
    if (!ReadRestoredLines(file, read, &ends_without_line_feed)) {
        DEBUG(" log buffer '%s' ran out of memory while restoring '%s'", name, file_name);
        // The lines read so far stay; bytes of an unfinished one go.
        for (LogChunk& chunk : read.chunks) {
            const uint32_t lines = chunk.line_count();
            if (lines == 0) {
                chunk.text.ShrinkTo(0);
                continue;
            }
            const char* last = chunk.text.data() + chunk.line_starts()[lines - 1];
            chunk.text.ShrinkTo(static_cast<size_t>(last - chunk.text.data()) + strlen(last) + 1);
        }
    }
    if (writable) {
        // Reading ended at the end of the file; appends go there.
        fseek(file, 0, SEEK_END);
    } else {
        fclose(file);
        file = nullptr;
        DEBUG(" '%s' cannot be written: commands of this run are kept in memory only", file_name);
    }
    ExclusiveStoreLock lock;
    LogBuffer& buffer = Logs[handle];
    buffer.chunks = std::move(read.chunks);
    buffer.lines = read.lines;
    buffer.text_bytes = read.text_bytes;
    buffer.source_counts.assign(kLogSourceCount, 0);
    buffer.source_counts[0] = read.lines; // restored lines have no source of their own
    buffer.file = file;
    buffer.file_write_through = true;
    buffer.file_needs_line_feed = ends_without_line_feed;
    return handle;
}

void LogBufferClear(LogBufferHandle handle) {
    ExclusiveStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    LogBuffer& buffer = Logs[handle];
    // The file writer may still read the lines about to go.
    if (buffer.file && !buffer.file_write_through) {
        HandPendingLocked(buffer);
        DrainHandedLocked(kNoLimit);
    }
    buffer.DropLines();
    ++buffer.clear_count;
}

namespace {

// The table's copy-out read: the system-side one with a 32-bit size.
bool ModCopyLine(LogBufferHandle handle, uint32_t index, char* buffer, uint32_t size) {
    return LogBufferCopyLine(handle, index, buffer, size);
}

} // namespace

const LogBufferTable kLogBufferTable = {
    LogBufferCreate,  LogBufferGetLineCount, LogBufferGetLine, LogBufferAppend,
    LogBufferRestore, LogBufferClear,        ModCopyLine,
};

//-----------------------------------------------------------------------------
// [SECTION] System-side operations
//-----------------------------------------------------------------------------

bool LogBufferCopyLine(LogBufferHandle handle, uint32_t index, char* out, size_t out_size) {
    if (out_size == 0) return false;
    out[0] = '\0';
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    const LogBuffer& buffer = Logs[handle];
    if (index >= buffer.line_count()) return false;
    const char* line = buffer.Line(index);
    const size_t length = strnlen(line, out_size - 1);
    memcpy(out, line, length);
    out[length] = '\0';
    return true;
}

uint32_t LogBufferVisitSpans(LogBufferHandle handle, uint32_t first_line, uint32_t count,
                             LogSpanVisitor visit, void* context) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    const LogBuffer& buffer = Logs[handle];
    const uint32_t total = buffer.line_count();
    if (first_line >= total || count == 0) return total;
    if (count > total - first_line) count = total - first_line;
    const uint32_t after = first_line + count;
    // From the chunk of the first line on, one span per chunk.
    size_t c = static_cast<size_t>(&buffer.ChunkOf(first_line) - buffer.chunks.data());
    uint32_t line = first_line;
    for (; line < after && c < buffer.chunks.size(); ++c) {
        const LogChunk& chunk = buffer.chunks[c];
        const uint32_t chunk_lines = chunk.line_count();
        if (chunk_lines == 0) continue;
        const uint32_t chunk_after = chunk.first_line + chunk_lines;
        const uint32_t span_after = after < chunk_after ? after : chunk_after;
        const uint32_t* starts = chunk.line_starts();
        const LogTextSpan span = {
            chunk.text.data(), starts + (line - chunk.first_line), line, span_after - line,
            span_after < chunk_after ? size_t{starts[span_after - chunk.first_line]}
                                     : chunk.text.size()};
        if (!visit(span, context)) break;
        line = span_after;
    }
    return total;
}

void LogBufferKeepTimes(LogBufferHandle handle) {
    ExclusiveStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    Logs[handle].keep_times = true;
}

bool LogBufferCopyLineInfo(LogBufferHandle handle, uint32_t index, char* out, size_t out_size,
                           LogLineInfo* info) {
    *info = {0, kLogTimeNone};
    if (out_size == 0) return false;
    out[0] = '\0';
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    const LogBuffer& buffer = Logs[handle];
    if (index >= buffer.line_count()) return false;
    const LogChunk& chunk = buffer.ChunkOf(index);
    const char* line = chunk.text.data() + chunk.line_starts()[index - chunk.first_line];
    const size_t length = strnlen(line, out_size - 1);
    memcpy(out, line, length);
    out[length] = '\0';
    *info = InfoOf(chunk, index);
    return true;
}

void LogBufferLineInfos(LogBufferHandle handle, const uint32_t* lines, uint32_t first,
                        uint32_t count, LogLineInfo* out) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    const LogBuffer& buffer = Logs[handle];
    const uint32_t total = buffer.line_count();
    const LogChunk* chunk = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t line = lines ? lines[i] : first + i;
        if (line >= total) {
            out[i] = {0, kLogTimeNone};
            continue;
        }
        // Lines mostly come in order: the chunk of the last one is tried first.
        if (chunk == nullptr || line < chunk->first_line ||
            line - chunk->first_line >= chunk->line_count()) {
            chunk = &buffer.ChunkOf(line);
        }
        out[i] = InfoOf(*chunk, line);
    }
}

void LogBufferSourceCounts(LogBufferHandle handle, uint32_t* counts) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    const std::vector<uint32_t>& kept = Logs[handle].source_counts;
    for (uint32_t i = 0; i < kLogSourceCount; ++i) counts[i] = kept.empty() ? 0 : kept[i];
}

uint32_t LogBufferClearCount(LogBufferHandle handle) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    return Logs[handle].clear_count;
}

size_t LogBufferTextBytes(LogBufferHandle handle) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    return Logs[handle].text_bytes;
}

void LogBufferFlushAll() {
    ExclusiveStoreLock lock;
    HandAllPendingLocked();
    DrainHandedLocked(kNoLimit);
    for (LogBuffer& buffer : Logs) {
        if (buffer.file) fflush(buffer.file);
    }
    LogFileEarliestPending.store(0, std::memory_order_relaxed);
}

void LogBufferTearDown() {
    TearDownFileWriter();
}

void LogBufferFlushDue() {
    const uint64_t earliest = LogFileEarliestPending.load(std::memory_order_relaxed);
    if (earliest == 0) return;
    const uint64_t now = log_buffer_os::NowMs();
    if (now - earliest < kLogFileFlushDelayMs) return;
    ExclusiveStoreLock lock;
    HandDueLocked(now, true);
}
