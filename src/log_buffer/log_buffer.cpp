// Log buffer store.
//
// [SECTION] Reserved storage
// [SECTION] Records and the store lock
// [SECTION] Table operations
// [SECTION] System-side operations
#include "log_buffer/log_buffer.h"

#include "debug_log/debug_log.h"
#include "log_buffer/log_buffer_os.h"
#include "main/dll_dir.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

//-----------------------------------------------------------------------------
// [SECTION] Reserved storage
//-----------------------------------------------------------------------------

namespace {

// Memory is committed in steps of at least this much, and of an eighth of
// what is already held, so large buffers grow in few steps.
constexpr size_t kCommitStep = 64 * 1024;

// The index holds one 32-bit offset per line, and every line takes at least
// its zero byte of text.
constexpr size_t kLineStartsCapacity = kLogBufferMaxTextBytes * sizeof(uint32_t);

// A backing file receives its lines in blocks of this size.
constexpr size_t kFileBlockBytes = 64 * 1024;

size_t RoundUp(size_t value, size_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

ReservedStorage::ReservedStorage(size_t capacity_bytes) : capacity_(capacity_bytes) {
    base_ = static_cast<char*>(log_buffer_os::ReserveRegion(capacity_bytes));
    ASSERT(base_ != nullptr && "could not reserve address space for a log buffer");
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
    size_t target = RoundUp(bytes, kCommitStep);
    const size_t geometric = RoundUp(committed_ + committed_ / 8, kCommitStep);
    if (target < geometric) target = geometric;
    if (target > capacity_) target = capacity_;
    if (!log_buffer_os::CommitRegion(base_ + committed_, target - committed_)) return false;
    committed_ = target;
    return true;
}

bool ReservedStorage::Append(const void* bytes, size_t count) {
    if (count > capacity_ - size_ || !EnsureCommitted(size_ + count)) return false;
    memcpy(base_ + size_, bytes, count);
    size_ += count;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Records and the store lock
//-----------------------------------------------------------------------------

std::vector<LogBuffer> Logs;

LogBuffer::LogBuffer(const char* name_, FILE* file_)
    : text(kLogBufferMaxTextBytes), line_starts(kLineStartsCapacity), name(name_), file(file_),
      file_write_through(false) {}

LogBuffer::LogBuffer(LogBuffer&& other) noexcept
    : text(std::move(other.text)), line_starts(std::move(other.line_starts)), name(other.name),
      file(std::exchange(other.file, nullptr)), file_pending(std::move(other.file_pending)),
      file_write_through(other.file_write_through), clear_count(other.clear_count) {}

LogBuffer& LogBuffer::operator=(LogBuffer&& other) noexcept {
    if (this != &other) {
        text = std::move(other.text);
        line_starts = std::move(other.line_starts);
        name = other.name;
        file = std::exchange(other.file, nullptr);
        file_pending = std::move(other.file_pending);
        clear_count = other.clear_count;
        file_write_through = other.file_write_through;
    }
    return *this;
}

LogBuffer::~LogBuffer() {
    // At unload whatever the file still lacks is written out; the stream
    // itself is left to the runtime.
    if (file && !file_pending.empty()) FlushFile();
}

void LogBuffer::FlushFile() {
    if (!file) return;
    if (!file_pending.empty()) {
        fwrite(file_pending.data(), 1, file_pending.size(), file);
        file_pending.clear();
    }
    fflush(file);
}

namespace {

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

// The bytes of one appended text as the file receives them: the text exactly
// as it was passed, then one line feed.
void WriteLineToFile(LogBuffer& buffer, const char* text, size_t length) {
    if (buffer.file_write_through) {
        buffer.file_pending.assign(text, text + length);
        buffer.file_pending.push_back('\n');
        buffer.FlushFile();
        return;
    }
    if (buffer.file_pending.capacity() < kFileBlockBytes)
        buffer.file_pending.reserve(kFileBlockBytes);
    if (buffer.file_pending.size() + length + 1 > kFileBlockBytes) {
        fwrite(buffer.file_pending.data(), 1, buffer.file_pending.size(), buffer.file);
        buffer.file_pending.clear();
        if (length + 1 > kFileBlockBytes) {
            fwrite(text, 1, length, buffer.file);
            fputc('\n', buffer.file);
            return;
        }
    }
    buffer.file_pending.insert(buffer.file_pending.end(), text, text + length);
    buffer.file_pending.push_back('\n');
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
    const uint32_t start = buffer.line_start(index);
    if (start >= buffer.text.size()) return "";
    return buffer.text.data() + start;
}

void LogBufferAppend(LogBufferHandle handle, const char* text) {
    const size_t length = strlen(text);
    // One trailing line feed is not kept in memory (the file still gets it).
    const size_t kept = (length > 0 && text[length - 1] == '\n') ? length - 1 : length;

    ExclusiveStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    LogBuffer& buffer = Logs[handle];
    const size_t start = buffer.text.size();
    const char zero = '\0';
    if (kept + 1 > kLogBufferMaxTextBytes - start) {
        DEBUG(" log buffer '%s' is full (4 GiB), a line of %u bytes was dropped", buffer.name,
              static_cast<unsigned>(length));
        return;
    }
    const uint32_t start32 = static_cast<uint32_t>(start);
    const bool stored = buffer.text.Append(text, kept) && buffer.text.Append(&zero, 1) &&
                        buffer.line_starts.Append(&start32, sizeof start32);
    if (!stored) {
        // Out of memory: drop the line and keep the buffer whole.
        buffer.text.ShrinkTo(start);
        DEBUG(" log buffer '%s' could not grow, a line of %u bytes was dropped", buffer.name,
              static_cast<unsigned>(length));
        return;
    }
    if (buffer.file) WriteLineToFile(buffer, text, length);
}

LogBufferHandle LogBufferRestore(const char* name, const char* file_name) {
    const LogBufferHandle handle = LogBufferCreate(name, nullptr);
    FILE* file = OpenBackingFile(file_name, "r+b");
    if (file == nullptr) {
        // The first run: the file does not exist yet.
        file = OpenBackingFile(file_name, "ab");
    } else {
        char line[4096];
        while (fgets(line, sizeof line, file)) {
            const size_t length = strlen(line);
            if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
            LogBufferAppend(handle, line);
        }
        // Reading ended at the end of the file; appends go there.
        fseek(file, 0, SEEK_END);
    }
    ExclusiveStoreLock lock;
    Logs[handle].file = file;
    Logs[handle].file_write_through = true;
    return handle;
}

void LogBufferClear(LogBufferHandle handle) {
    ExclusiveStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    LogBuffer& buffer = Logs[handle];
    buffer.line_starts.ShrinkTo(0);
    buffer.text.ShrinkTo(0);
    ++buffer.clear_count;
}

const LogBufferTable kLogBufferTable = {
    LogBufferCreate, LogBufferGetLineCount, LogBufferGetLine,
    LogBufferAppend, LogBufferRestore,      LogBufferClear,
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
    const uint32_t start = buffer.line_start(index);
    if (start >= buffer.text.size()) return true;
    const char* line = buffer.text.data() + start;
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
    const uint32_t* starts = reinterpret_cast<const uint32_t*>(buffer.line_starts.data());
    const uint32_t after = first_line + count;
    const LogTextSpan span = {buffer.text.data(), starts + first_line, first_line, count,
                              after < total ? size_t{starts[after]} : buffer.text.size()};
    visit(span, context);
    return total;
}

uint32_t LogBufferClearCount(LogBufferHandle handle) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    return Logs[handle].clear_count;
}

void LogBufferFlushAll() {
    ExclusiveStoreLock lock;
    for (LogBuffer& buffer : Logs) buffer.FlushFile();
}
