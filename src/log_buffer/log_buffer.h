// Log buffer store: named, append-only line stores with optional file
// persistence (console output, command history, mods' own logs).
//
// Every operation takes the store's one reader/writer lock, so the game's
// threads may append while the presenting thread reads. A buffer's lines live
// in chunks that never move, and the system's own views copy lines under the
// lock (LogBufferCopyLine) instead of keeping a line pointer across frames.
#pragma once

#include "orvel_console.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Contiguous storage that never moves: its whole capacity is reserved as
// address space when it is created and backed with memory only as it fills,
// so growing it copies nothing and takes no more memory than it holds. A
// reservation that fails leaves it without capacity: every Append fails.
class ReservedStorage {
  public:
    ReservedStorage() = default;
    explicit ReservedStorage(size_t capacity_bytes);
    ReservedStorage(ReservedStorage&& other) noexcept;
    ReservedStorage& operator=(ReservedStorage&& other) noexcept;
    ReservedStorage(const ReservedStorage&) = delete;
    ReservedStorage& operator=(const ReservedStorage&) = delete;
    ~ReservedStorage();

    bool reserved() const { return base_ != nullptr; }
    char* data() const { return base_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // False (and nothing stored) when the capacity would be exceeded or no
    // memory could be committed.
    bool Append(const void* bytes, size_t count);
    // Makes count more bytes writable at data() + size() and counts them as
    // held; null (and nothing changed) where Append would fail.
    char* Extend(size_t count);
    // Backs the first bytes (no more than the capacity) with memory in one
    // step, for a storage whose size is known before it is filled; false
    // when the memory could not be had (the storage is unchanged).
    // The memory is also taken at once where the system allows.
    bool CommitAhead(size_t bytes);
    // Shortens the storage to size bytes (no more than it holds) and puts a
    // zero byte there; the memory behind it is kept for reuse.
    void ShrinkTo(size_t size) {
        if (size < size_) size_ = size;
        if (size_ < committed_) base_[size_] = '\0';
    }

  private:
    bool EnsureCommitted(size_t bytes);

    char* base_ = nullptr;
    size_t capacity_ = 0;
    size_t committed_ = 0;
    size_t size_ = 0;
};

// One piece of a buffer's storage: whole lines back to back, each ended by a
// zero byte, and the 32-bit offset of each line in the piece. A chunk never
// moves, so the line pointers handed to mods stay where they are while the
// buffer grows; a new chunk is started when the last one is full.
struct LogChunk {
    ReservedStorage text;
    ReservedStorage starts; // uint32_t entries
    // Who appended each line (LogSource), from the chunk's first line on;
    // lines past its end came from source 0. Reserved at the first line of
    // another source, so a buffer that only one source fills takes nothing.
    ReservedStorage sources;
    // Each line's arrival (LogTimeNone: unknown), in milliseconds after
    // LogTimeOrigin, for the buffers that keep times (LogBufferKeepTimes);
    // lines past its end have none.
    ReservedStorage times; // uint32_t entries
    uint32_t first_line = 0;

    uint32_t line_count() const { return static_cast<uint32_t>(starts.size() / sizeof(uint32_t)); }
    const uint32_t* line_starts() const { return reinterpret_cast<const uint32_t*>(starts.data()); }
};

// Chunks grow from kLogChunkFirstBytes to kLogChunkMaxBytes, doubling; a line
// longer than the next chunk gets a chunk of its own size. One line holds
// less than kLogLineMaxBytes (its offsets are 32-bit).
inline constexpr size_t kLogChunkFirstBytes = 64 * 1024;
inline constexpr size_t kLogChunkMaxBytes = 64 * 1024 * 1024;
inline constexpr size_t kLogLineMaxBytes = (size_t{1} << 32) - 1;

// The largest chunk a restore sizes for the file up front (files beyond it
// take several; never less than a megabyte); tests lower it to restore
// across chunks.
extern size_t LogBufferRestoreChunkLimit;

// A piece of a file's bytes on its way to the file (log_buffer.cpp).
struct LogFileBlock;

// One buffer: its chunks in line order.
struct LogBuffer {
    std::vector<LogChunk> chunks;
    uint32_t lines = 0;
    size_t text_bytes = 0; // over all chunks, zero bytes included
    const char* name;      // the creator's pointer, not copied
    FILE* file;            // backing file or null; never closed

    // What the file is still to get: the console's output is gathered into
    // large pieces instead of one write per print. Most lines only lengthen a
    // range of the stored lines themselves (nothing is copied); a text memory
    // keeps otherwise, or a restored buffer's, is copied into a block. A full
    // piece, or one whose first byte has waited about a second
    // (LogBufferFlushDue), is handed to the file writer, a thread that
    // writes pieces in the order they were handed over, so that the
    // appending thread never waits for the system's write.
    LogFileBlock* file_block = nullptr;
    size_t file_pending_size = 0;    // bytes of file_block's data in use
    uint64_t file_pending_since = 0; // milliseconds (log_buffer_os::NowMs)
    // Lines added to the pending block since the clock was last read for it
    // (kLogFileClockLines).
    uint32_t file_pending_unclocked = 0;
    // Restored buffers (the command history) hand every line to the file at
    // once, so a crash of the game loses none.
    bool file_write_through;
    // The restored file's last byte was not a line feed: the next line
    // written to it begins with one, so it does not run on from that line.
    bool file_needs_line_feed = false;
    // LogBufferClear calls so far (LogBufferClearCount).
    uint32_t clear_count = 0;
    // Lines per source since the last clear (LogBufferSourceCounts); empty
    // until a line is counted.
    std::vector<uint32_t> source_counts;
    // Whether each appended line's arrival time is kept (LogBufferKeepTimes).
    bool keep_times = false;

    LogBuffer(const char* name, FILE* file);
    // Records move when Logs grows; the moved-from one gives up its file.
    // Records are only ever added to Logs, never put in one another's place.
    LogBuffer(LogBuffer&& other) noexcept;
    LogBuffer& operator=(LogBuffer&& other) = delete;
    ~LogBuffer();

    uint32_t line_count() const { return lines; }
    // The chunk that holds line index (< line_count()).
    const LogChunk& ChunkOf(uint32_t index) const;
    // Line index (< line_count()), zero-terminated.
    const char* Line(uint32_t index) const {
        const LogChunk& chunk = ChunkOf(index);
        return chunk.text.data() + chunk.line_starts()[index - chunk.first_line];
    }
    // Stores one line of length bytes (no zero among them); false, with the
    // buffer unchanged, when no memory could be had for it. A source or time
    // that could not be kept leaves the line as if from source 0, or without
    // a time.
    bool StoreLine(const char* text, size_t length, uint8_t source = 0, uint32_t time = 0xFFFFFFFF);
    // Forgets every line; the first chunk is kept for reuse.
    void DropLines();
    // Hands the pending block on (WritePending) and writes every block that
    // was handed to the writer before; flushes the stream of a restored one.
    void FlushFile();
    // Hands the pending block on: to the file at once for a restored buffer,
    // to the file writer for the others.
    void WritePending();
};

// Every buffer, indexed by handle; entry 0 is the "(null)" placeholder.
extern std::vector<LogBuffer> Logs;

// The LogBufferTable operations, in slot order.
LogBufferHandle LogBufferCreate(const char* name, const char* file_name);
uint32_t LogBufferGetLineCount(LogBufferHandle handle);
const char* LogBufferGetLine(LogBufferHandle handle, uint32_t index);
void LogBufferAppend(LogBufferHandle handle, const char* text);
LogBufferHandle LogBufferRestore(const char* name, const char* file_name);
void LogBufferClear(LogBufferHandle handle);

extern const LogBufferTable kLogBufferTable;

// Who appended a line: 0 for the game and for every line appended without a
// source (LogBufferAppend, a restore); other values are the callers that the
// console bridge tells apart (game_hooks/print_sources.h).
inline constexpr uint32_t kLogSourceCount = 256;

// Appends as LogBufferAppend does, with the line's source.
void LogBufferAppendFrom(LogBufferHandle handle, const char* text, uint8_t source);

// From now on the buffer keeps each appended line's arrival time in memory
// (four bytes a line; the file gets none). Lines before have none.
void LogBufferKeepTimes(LogBufferHandle handle);

// Arrival times are kept as milliseconds after the first time any buffer
// kept one (wall clock, UTC); LogTimeNone: unknown.
inline constexpr uint32_t kLogTimeNone = 0xFFFFFFFF;
// The wall-clock time of a kept time, in milliseconds since 1970 (UTC).
uint64_t LogTimeWallMs(uint32_t time);

// What the store knows about a line besides its text.
struct LogLineInfo {
    uint8_t source;
    uint32_t time; // kLogTimeNone: unknown
};

// Copies line index as LogBufferCopyLine does, and its source and time.
bool LogBufferCopyLineInfo(LogBufferHandle handle, uint32_t index, char* out, size_t out_size,
                           LogLineInfo* info);
// The source and time of count lines, under one lock: the listed lines, or
// with lines null the lines from first on. A line the buffer no longer has
// reads as source 0 without a time.
void LogBufferLineInfos(LogBufferHandle handle, const uint32_t* lines, uint32_t first,
                        uint32_t count, LogLineInfo* out);
// The buffer's lines per source since its last clear (kLogSourceCount
// entries).
void LogBufferSourceCounts(LogBufferHandle handle, uint32_t* counts);

// Copies line index into out (at most out_size - 1 bytes, always terminated)
// under the store lock. False, with out emptied, when the buffer no longer
// has that line (another thread cleared it since the caller counted).
bool LogBufferCopyLine(LogBufferHandle handle, uint32_t index, char* out, size_t out_size);

// The letters A to Z as a to z; every other byte unchanged.
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Appends to lines the index of every line that contains needle, ignoring
// the case of A to Z (an empty needle: every line), and sets line_count to
// the number of lines searched: the whole search in one call, as
// LogSearch's steps would find it (log_search.cpp).
void LogBufferSearchLines(LogBufferHandle handle, const char* needle, std::vector<uint32_t>* lines,
                          uint32_t* line_count);

// One run of whole lines stored back to back, each ended by its zero byte:
// line first_line + i begins at base + starts[i], and the run's last line
// ends (zero byte included) at base + end. The pointers are valid only inside
// the visitor.
struct LogTextSpan {
    const char* base;
    const uint32_t* starts;
    uint32_t first_line;
    uint32_t line_count;
    size_t end;
};

// Hands visit the runs that hold lines [first_line, first_line + count) of
// the buffer (cut to the lines it has), in line order, under the store's
// shared lock; visit returns false to stop early. Returns the buffer's line
// count at that moment. The visitor must not call back into the store.
using LogSpanVisitor = bool (*)(const LogTextSpan& span, void* context);
uint32_t LogBufferVisitSpans(LogBufferHandle handle, uint32_t first_line, uint32_t count,
                             LogSpanVisitor visit, void* context);

// How many times the buffer was cleared: a reader that kept line indices
// across frames compares it to know they no longer name the same lines.
uint32_t LogBufferClearCount(LogBufferHandle handle);

// The bytes of the buffer's text, each line's zero byte included: what a
// visit of all its spans passes over.
size_t LogBufferTextBytes(LogBufferHandle handle);

// Hands every buffered line to its file and flushes the files, returning
// once they are written: at every configuration save and when the DLL is
// unloaded.
void LogBufferFlushAll();

// Whether batched files are written by the file writer thread; when false
// (or when no thread can be started) the appending thread writes each block
// itself. Tests run both.
extern bool LogBufferFileWriterEnabled;

// Hands to the file writer every block whose first byte has waited about a
// second (kLogFileFlushDelayMs) or longer, without waiting for the write;
// costs one clock read when none is due.
// Called once per frame, so output reaches its file while the game runs.
// Appends look at the clock too, when they start a block and at every
// kLogFileClockLines-th line after, so that a block also goes out while no
// frame is drawn (a loading screen) as soon as output goes on.
inline constexpr uint64_t kLogFileFlushDelayMs = 1000;
inline constexpr uint32_t kLogFileClockLines = 16;
void LogBufferFlushDue();

// At unload and at process exit: stops the file writer and writes every
// line still to be written, waiting for nothing for ever (a thread the
// ending process killed may hold the store lock or be halfway through a
// write). Later appends are written by the appending thread.
void LogBufferTearDown();

// The same as LogBufferFlushAll without waiting for the store lock, for a
// crashing process: false (and nothing written) when the lock is held. It
// waits a little for a block the writer thread is writing, never for ever.
bool LogBufferTryFlushAll();
