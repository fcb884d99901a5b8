// Log buffer store.
//
// [SECTION] Reserved storage
// [SECTION] Records and the store lock
// [SECTION] Table operations
// [SECTION] System-side operations
#include "log_buffer/log_buffer.h"

#include "debug_log/debug_log.h"
#include "hook_api/cpu_features.h"
#include "log_buffer/log_buffer_os.h"
#include "main/dll_dir.h"

#include <immintrin.h>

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

namespace {

// How common a byte is in console text, roughly: the vectors look for the
// needle's least common pair of neighbouring bytes.
int ByteCommonness(char c) {
    const char lower = AsciiLower(c);
    if (lower == ' ') return 9;
    if (lower >= 'a' && lower <= 'z') return strchr("etaoinsrhldcu", lower) ? 8 : 5;
    if (lower >= '0' && lower <= '9') return 6;
    return 3;
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// How much of the text chooses a search's anchor: at most this many bytes,
// and at most this many byte comparisons over all of the needle's pairs.
constexpr size_t kAnchorSampleBytes = 16384;
constexpr size_t kAnchorSampleBudget = 262144;
constexpr size_t kAnchorPairs = 32;

// Two neighbouring bytes, ASCII case folded, as one number.
inline uint16_t PairKey(char a, char b) {
    return static_cast<uint16_t>(static_cast<uint8_t>(AsciiLower(a)) << 8 |
                                 static_cast<uint8_t>(AsciiLower(b)));
}

// The anchor pair of a search: needle bytes k and k2 in either case.
struct SearchAnchor {
    size_t k, k2;
    char a_low, a_up, b_low, b_up;
};

// Hands the starts of one vector step whose anchor bytes matched (bit i:
// start q + i) to on_candidate, in order, up to last_start; returns where the
// scan goes on: the next step, or further when on_candidate says that the
// rest of a matched line need not be looked at.
template <typename OnCandidate>
inline size_t VisitCandidates(uint64_t bits, size_t q, size_t step, size_t last_start,
                              OnCandidate& on_candidate) {
    const size_t next = q + step;
    while (bits) {
        const size_t start = q + LowestSetBit(bits);
        if (start <= last_start) {
            const size_t resume = on_candidate(start);
            if (resume >= next) return resume;
        }
        bits &= bits - 1;
    }
    return next;
}

// Calls on_candidate(q) for every start q <= last_start, in order, whose two
// anchor bytes match, 32 starts at a time while whole vectors fit, and goes
// on from the start on_candidate returns when that lies further on (the rest
// of a line that matched is not looked at); returns the first start it did
// not look at.
template <typename OnCandidate>
ORVEL_TARGET_AVX2 size_t ScanAnchorsAvx2(const char* text, size_t size, size_t last_start,
                                         const SearchAnchor& anchor, OnCandidate& on_candidate) {
    const __m256i a_low = _mm256_set1_epi8(anchor.a_low), a_up = _mm256_set1_epi8(anchor.a_up);
    const __m256i b_low = _mm256_set1_epi8(anchor.b_low), b_up = _mm256_set1_epi8(anchor.b_up);
    const auto hits_at = [&](size_t at) ORVEL_TARGET_AVX2_LAMBDA {
        const __m256i x =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + anchor.k));
        const __m256i y =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + anchor.k2));
        return _mm256_and_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(x, a_low), _mm256_cmpeq_epi8(x, a_up)),
            _mm256_or_si256(_mm256_cmpeq_epi8(y, b_low), _mm256_cmpeq_epi8(y, b_up)));
    };
    size_t q = 0;
    // Two vectors a step: most steps hold no candidate and cost one test.
    while (q + anchor.k2 + 64 <= size && q + 32 <= last_start) {
        const __m256i first = hits_at(q), second = hits_at(q + 32);
        const __m256i any = _mm256_or_si256(first, second);
        if (_mm256_testz_si256(any, any)) {
            q += 64;
            continue;
        }
        const uint64_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(first)) |
                              uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(second))} << 32;
        q = VisitCandidates(bits, q, 64, last_start, on_candidate);
    }
    while (q + anchor.k2 + 32 <= size && q <= last_start) {
        q = VisitCandidates(static_cast<uint32_t>(_mm256_movemask_epi8(hits_at(q))), q, 32,
                            last_start, on_candidate);
    }
    return q;
}

bool MatchesAtIgnoringCase(const char* at, const char* needle, size_t length) {
    for (size_t k = 0; k < length; ++k) {
        if (AsciiLower(at[k]) != AsciiLower(needle[k])) return false;
    }
    return true;
}

} // namespace

bool LogBufferSearchUsesAvx2 = CpuHasAvx2();

void LogBufferSearchLines(LogBufferHandle handle, const char* needle, std::vector<uint32_t>* lines,
                          uint32_t* line_count) {
    SharedStoreLock lock;
    CHECK_LOG_HANDLE(handle);
    const LogBuffer& buffer = Logs[handle];
    const uint32_t count = buffer.line_count();
    *line_count = count;
    if (needle[0] == '\0') {
        for (uint32_t i = 0; i < count; ++i) lines->push_back(i);
        return;
    }
    const size_t length = strlen(needle);
    const char* text = buffer.text.data();
    const size_t size = buffer.text.size();
    // The anchor: the pair of neighbouring needle bytes at k, k + 1 that
    // occurs least often in a sample of the text (a one-byte needle is its own
    // anchor). Output repeats its shapes, so a pair rare in the sample is
    // rare throughout; the general byte ranking breaks ties.
    size_t k = 0;
    if (length >= 2) {
        // The first kAnchorPairs pairs are candidates; the text's bytes are
        // folded once and compared with all of them.
        const size_t pairs = length - 1 < kAnchorPairs ? length - 1 : kAnchorPairs;
        uint16_t keys[kAnchorPairs];
        size_t counts[kAnchorPairs] = {};
        for (size_t i = 0; i < pairs; ++i) keys[i] = PairKey(needle[i], needle[i + 1]);
        size_t sample = size < kAnchorSampleBytes ? size : kAnchorSampleBytes;
        if (sample > kAnchorSampleBudget / pairs) sample = kAnchorSampleBudget / pairs;
        for (size_t j = 0; j + 1 < sample; ++j) {
            const uint16_t key = PairKey(text[j], text[j + 1]);
            for (size_t i = 0; i < pairs; ++i) counts[i] += keys[i] == key;
        }
        size_t best_count = SIZE_MAX;
        int best_score = 1000;
        for (size_t i = 0; i < pairs; ++i) {
            const int score = ByteCommonness(needle[i]) + ByteCommonness(needle[i + 1]);
            if (counts[i] < best_count || (counts[i] == best_count && score < best_score)) {
                best_count = counts[i];
                best_score = score;
                k = i;
            }
        }
    }
    const size_t k2 = length >= 2 ? k + 1 : k;
    const __m128i a_low = _mm_set1_epi8(AsciiLower(needle[k])),
                  a_up = _mm_set1_epi8(AsciiUpper(needle[k]));
    const __m128i b_low = _mm_set1_epi8(AsciiLower(needle[k2])),
                  b_up = _mm_set1_epi8(AsciiUpper(needle[k2]));

    const uint32_t* starts = reinterpret_cast<const uint32_t*>(buffer.line_starts.data());
    // Starts of a match: q in [0, size - length]; its anchor lies at q + k.
    if (size < length) return;
    const size_t last_start = size - length; // inclusive
    size_t floor = 0;                        // no match may start before this (its line is in)
    uint32_t line = 0;
    // Returns where the next match may start.
    auto try_start = [&](size_t q) -> size_t {
        if (q < floor || !MatchesAtIgnoringCase(text + q, needle, length)) return floor;
        // The line holding q: matches come in order, so walk forward from the
        // last one a few lines (common matches lie close together), then
        // gallop and bisect the last step.
        const uint32_t offset = static_cast<uint32_t>(q);
        uint32_t low = line;
        for (int walk = 0; walk < 8 && low + 1 < count && starts[low + 1] <= offset; ++walk) ++low;
        if (low + 1 < count && starts[low + 1] <= offset) {
            uint32_t step = 1;
            while (low + step < count && starts[low + step] <= offset) {
                low += step;
                step *= 2;
            }
            const uint32_t high = low + step < count ? low + step : count;
            low = static_cast<uint32_t>(std::upper_bound(starts + low, starts + high, offset) -
                                        starts) -
                  1;
        }
        line = low;
        lines->push_back(line);
        floor = line + 1 < count ? starts[line + 1] : size; // on to the next line
        return floor;
    };
    // Anchor bytes read at q + k2 + 31 (or + 15) at most: whole vectors while
    // that is inside the text, then single starts.
    const SearchAnchor anchor = {k,
                                 k2,
                                 AsciiLower(needle[k]),
                                 AsciiUpper(needle[k]),
                                 AsciiLower(needle[k2]),
                                 AsciiUpper(needle[k2])};
    size_t q =
        LogBufferSearchUsesAvx2 ? ScanAnchorsAvx2(text, size, last_start, anchor, try_start) : 0;
    while (q + k2 + 16 <= size && q <= last_start) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q + k2));
        const __m128i hits =
            _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a_low), _mm_cmpeq_epi8(x, a_up)),
                          _mm_or_si128(_mm_cmpeq_epi8(y, b_low), _mm_cmpeq_epi8(y, b_up)));
        q = VisitCandidates(static_cast<uint32_t>(_mm_movemask_epi8(hits)), q, 16, last_start,
                            try_start);
    }
    while (q <= last_start) {
        const size_t resume = try_start(q);
        q = resume > q ? resume : q + 1;
    }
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

bool LogBufferTryFlushAll() {
    // A crashed thread may hold the store lock itself (a fault in the middle
    // of an append): then nothing is written rather than waiting for ever.
    if (!log_buffer_os::TryLockExclusive()) return false;
    for (LogBuffer& buffer : Logs) buffer.FlushFile();
    log_buffer_os::UnlockExclusive();
    return true;
}
