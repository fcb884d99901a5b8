// Signature scan over 256 MiB of real x86-64 code (the code sections of this
// machine's binaries), against a plain streaming read of the same buffer in
// the same run.
#include "game_hooks/game_discovery.h"
#include "game_hooks/game_hook_init.h"
#include "hook_api/signature_scanner.h"
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <immintrin.h>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The size comes from a seek to the end. A file that cannot be opened, is empty or gives a short
// read comes back as an empty vector, which AppendCode passes over because it asks for more than
// 64 bytes.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        fseek(file, 0, SEEK_END);
        const long size = ftell(file);
        fseek(file, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
        }
        fclose(file);
    }
    return bytes;
}

// Copies with memcpy because header fields can lie at any alignment. A field that reaches past the
// end of the file reads as zero, so a cut-off header gives a section count of 0 and the loops in
// AppendCode do not run.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Appends the executable sections of an ELF or PE file.
void AppendCode(const std::vector<uint8_t>& file, std::vector<uint8_t>* code, size_t limit) {
    // A range that ends past the file is dropped whole, while one that would overfill the buffer
    // is cut to the room left. The subtraction cannot wrap, since both loops call this only while
    // code is shorter than limit.
    auto append = [&](size_t offset, size_t size) {
        if (offset + size > file.size()) return;
        size = std::min(size, limit - code->size());
        code->insert(code->end(), file.begin() + offset, file.begin() + offset + size);
    };
    // The literal is split because E is a hex digit and would otherwise be taken into the \x
    // escape. A fifth byte of 2 marks a 64-bit ELF, the layout that the offsets below belong to.
    if (file.size() > 64 && memcmp(file.data(), "\x7F" "ELF", 4) == 0 && file[4] == 2) {
        const uint64_t table = At<uint64_t>(file, 0x28);
        const uint16_t entry_size = At<uint16_t>(file, 0x3A), count = At<uint16_t>(file, 0x3C);
        for (uint16_t i = 0; i < count && code->size() < limit; ++i) {
            const size_t header = table + static_cast<size_t>(i) * entry_size;
            if (At<uint64_t>(file, header + 0x08) & 4) { // SHF_EXECINSTR
                append(At<uint64_t>(file, header + 0x18), At<uint64_t>(file, header + 0x20));
            }
        }
    } else if (file.size() > 64 && file[0] == 'M' && file[1] == 'Z') {
        const uint32_t pe = At<uint32_t>(file, 0x3C);
        const uint16_t count = At<uint16_t>(file, pe + 6), optional = At<uint16_t>(file, pe + 20);
        for (uint16_t i = 0; i < count && code->size() < limit; ++i) {
            // The section table follows the 4-byte signature, the 20-byte file header and the
            // optional header, in entries of 40 bytes. With an optional header of 240 bytes,
            // section 0 is at pe + 264 and section 1 at pe + 304.
            const size_t section = pe + 24 + optional + static_cast<size_t>(i) * 40;
            // The flag marks a section as executable. The two fields read next are its position
            // and size in the file, not its address and size in memory.
            if (At<uint32_t>(file, section + 36) & 0x20000000) {
                append(At<uint32_t>(file, section + 20), At<uint32_t>(file, section + 16));
            }
        }
    }
}

// The reference for the scans: four separate accumulators, so that one load's OR need not wait for
// the one before it. The returned value depends on the loaded data, which keeps the loop from
// being optimised away. A tail shorter than 64 bytes is not read: of 100 bytes, 64 are.
uint64_t StreamingRead(const uint8_t* data, size_t size) {
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        a = _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        b = _mm_or_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16)));
        c = _mm_or_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32)));
        d = _mm_or_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48)));
    }
    const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(all)) + static_cast<uint64_t>(_mm_extract_epi16(all, 7));
}


} // namespace

int main(int argc, char** argv) {
    const char* level = VectorLevelName(BenchVectorLevel(argc, argv));
    constexpr size_t kSize = 256u << 20;
    std::vector<uint8_t> code;
    code.reserve(kSize);
    const char* dirs[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/x86_64-linux-gnu",
                          "/usr/bin", "/usr/lib/llvm-14/lib", "/usr/libexec"};
    // Goes over the directories again until the buffer is full, so code may repeat on a machine
    // with few binaries. A directory that cannot be opened sets the error and is skipped.
    while (code.size() < kSize) {
        const size_t before = code.size();
        for (const char* dir : dirs) {
            std::error_code error;
            for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
                 !error && it != std::filesystem::recursive_directory_iterator() && code.size() < kSize;
                 it.increment(error)) {
                if (it->is_regular_file(error) && it->file_size(error) > 4096) {
                    AppendCode(ReadFile(it->path()), &code, kSize);
                }
            }
        }
        // A whole pass that added nothing means no later one would; without this the loop would
        // not end.
        if (code.size() == before) break;
    }
    printf("signature scan over %zu MiB of x86-64 code, vectors of %d bytes\n", code.size() >> 20,
           SignatureScanWidth());

    std::vector<SignaturePattern> patterns(6);
    for (int i = 0; i < 6; ++i) ParseSignature(kGameSignatures[i], &patterns[i]);

    // Each figure keeps its shortest time over the rounds; the large start value gives way to the
    // first measurement.
    double stream = 1e9, one = 1e9, six = 1e9, six_two = 1e9, nearest = 1e9, nearest_one_thread = 1e9;
    size_t nearest_at = 0, nearest_matching = 0;
    // Takes something from each result, so that the compiler has to keep the timed work.
    volatile uint64_t sink = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        sink = sink + StreamingRead(code.data(), code.size());
        stream = std::min(stream, Seconds(start));

        start = Clock::now();
        const uint8_t* found = ScanSignature(code.data(), code.size(), patterns[1]);
        one = std::min(one, Seconds(start));
        sink = sink + (found ? 1 : 0);

        const uint8_t* results[6];
        start = Clock::now();
        ScanSignatures(code.data(), code.size(), patterns.data(), 6, results);
        six = std::min(six, Seconds(start));
        sink = sink + (results[0] ? 1 : 0);

        // The uniqueness check: on to each one's second place, to the end.
        const uint8_t* seconds[6];
        start = Clock::now();
        ScanSignaturesFirstTwo(code.data(), code.size(), patterns.data(), 6, results, seconds);
        six_two = std::min(six_two, Seconds(start));
        sink = sink + (seconds[0] ? 1 : 0);

        // A missing function's nearest place: the longest of the six.
        start = Clock::now();
        FindNearestCandidate(code.data(), code.size(), patterns[1], &nearest_at, &nearest_matching);
        nearest = std::min(nearest, Seconds(start));
        sink = sink + nearest_at;
        SetDiscoveryParts(1);
        start = Clock::now();
        FindNearestCandidate(code.data(), code.size(), patterns[1], &nearest_at, &nearest_matching);
        nearest_one_thread = std::min(nearest_one_thread, Seconds(start));
        // Back to the setting the first search of each round ran with; the next round and the
        // changed-function search below rely on it.
        SetDiscoveryParts(0);
    }
    // Taken from the bytes really collected, so the rates hold for a buffer that did not fill. The
    // rate ratio turns the times round: a read of 0.020 s and a scan of 0.025 s give 0.80x. The
    // lines that compare times divide by the read instead, so there lower is better.
    const double gib = static_cast<double>(code.size()) / (1u << 30);
    printf("  streaming read:  %.2f GiB/s\n", gib / stream);
    printf("  one signature:   %.2f GiB/s = %.2fx the streaming read (target: at least 0.95x) [%s]\n",
           gib / one, stream / one, level);
    printf("  six signatures:  %.2fx the time of one streaming read (target: at most 1.3x) [%s]\n",
           six / stream, level);
    printf("  six, first two places each (one thread): %.2fx\n", six_two / stream);
    printf("  nearest place:   %.2fx the time of one streaming read (target: at most 4x; %zu of %zu bytes)\n",
           nearest / stream, nearest_matching, patterns[1].size());
    printf("  ... on one thread: %.2fx\n", nearest_one_thread / stream);

    // As after a game update: the function is there with two bytes changed,
    // three quarters into the image.
    const size_t planted = code.size() / 4 * 3;
    // Overwrites the collected code, so it has to come after the rounds above. Only the low byte
    // of each pattern element is written.
    for (size_t k = 0; k < patterns[1].size(); ++k) code[planted + k] = static_cast<uint8_t>(patterns[1][k] & 0xFF);
    // XOR with a nonzero value changes the byte whatever it was, so these two places differ from
    // what was just planted.
    code[planted + 21] ^= 0x02;
    code[planted + 23] ^= 0x09;
    double changed = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        FindNearestCandidate(code.data(), code.size(), patterns[1], &nearest_at, &nearest_matching);
        changed = std::min(changed, Seconds(start));
    }
    // Only the exact planted offset counts as found; another place chosen as nearest prints NOT
    // FOUND, and the exit code stays 0.
    printf("  nearest place of a changed function: %.2fx (%s, %zu of %zu bytes)\n", changed / stream,
           nearest_at == planted ? "found" : "NOT FOUND", nearest_matching, patterns[1].size());
    return 0;
}
