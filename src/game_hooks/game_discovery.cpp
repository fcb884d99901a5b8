// Game function discovery, the pure part.
//
// [SECTION] Candidates and rounds
// [SECTION] Nearest candidate
// [SECTION] The executable's file as loaded
// [SECTION] Jumps
#include "game_hooks/game_discovery.h"

#include "debug_log/debug_log.h"
#include "hook_api/cpu_features.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include <immintrin.h>

// Locates the game's functions in its loaded executable by byte signatures. DiscoverGameFunctions
// lines up the candidates of each function and RunRounds tries them against the loaded image,
// then, for functions still undecided, against an image rebuilt from the file, which
// BuildFileImage can lay out and check. A function that matched nowhere gets the closest place as
// a hint through FindNearestCandidate. Large scans are split among threads by InParts, and the
// parts are merged in address order, so the number of parts does not change a result. JumpTarget
// stands apart and works out where a jump instruction leads.
const char* GameFunctionName(size_t function) {
    ASSERT(function < kGameFunctionCount && "no such game function");
    return kSignatureFileNames[function];
}

GameDiscoveryReport game_discovery_report;

// The comparison runs on a copy with part[3] set to zero, so that part of the game's version has
// no say in whether it is supported. Both limits count as supported.
bool GameVersionSupported(const GameVersion& version) {
    GameVersion three = version;
    three.part[3] = 0;
    return CompareGameVersions(three, kOldestSupportedGame) >= 0 &&
           CompareGameVersions(three, kNewestSupportedGame) <= 0;
}

std::string ModuleOffset(const char* module_name, size_t offset) {
    // The longest text is "+0x", 16 hex digits and the terminator, 20 characters in all, so the
    // buffer cannot cut an offset.
    char text[64];
    snprintf(text, sizeof text, "+0x%llX", static_cast<unsigned long long>(offset));
    return std::string(module_name) + text;
}

//-----------------------------------------------------------------------------
// [SECTION] Parts of the image
//-----------------------------------------------------------------------------

namespace {

// Start-up waits for the image to be read: a large image is read in parts
// by helper threads at once (each part once), which the memory system
// serves faster than one thread alone. The helpers end before the caller
// goes on.
size_t g_forced_parts = 0;

// Images under 16 MiB are scanned by the caller alone; larger ones get one to four parts.
// hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1. A
// forced count is kept between 1 and the image's size.
size_t PartCount(size_t size) {
    if (g_forced_parts != 0) return std::clamp<size_t>(g_forced_parts, 1, std::max<size_t>(size, 1));
    if (size < (size_t{16} << 20)) return 1;
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::clamp<size_t>(hardware, 1, 4);
}

} // namespace

// Zero gives the choice back to PartCount. The value is a plain variable without a lock, so it
// must not change while a scan is running.
void SetDiscoveryParts(size_t parts) {
    g_forced_parts = parts;
}

namespace {

// run(part, first_start, last_start) for parts of the starts [0, starts).
template <typename Run>
void InParts(size_t starts, size_t parts, const Run& run) {
    // The parts are equal except that the last one also takes the remainder: 10 starts in 4 parts
    // give [0, 2), [2, 4), [4, 6) and [6, 10). With fewer starts than parts, the last part gets
    // them all and the others are empty.
    std::vector<std::thread> helpers;
    for (size_t p = 1; p < parts; ++p) {
        // The helpers hold run by reference, which is valid because they are joined before this
        // function returns.
        helpers.emplace_back([&run, p, parts, starts] { run(p, starts / parts * p, p + 1 == parts ? starts : starts / parts * (p + 1)); });
    }
    // The calling thread works on part 0 itself, so only parts - 1 threads are started.
    run(size_t{0}, size_t{0}, parts == 1 ? starts : starts / parts);
    for (std::thread& helper : helpers) helper.join();
}

// ScanSignaturesFirstTwo over the whole image, in parts.
void ScanFirstTwo(const uint8_t* image, size_t size, const std::vector<SignaturePattern>& patterns,
                  const uint8_t** first, const uint8_t** second) {
    const size_t count = patterns.size();
    const size_t parts = PartCount(size);
    if (parts == 1) {
        ScanSignaturesFirstTwo(image, size, patterns.data(), count, first, second);
        return;
    }
    size_t longest = 1;
    for (const SignaturePattern& pattern : patterns) longest = std::max(longest, pattern.size());
    // Each part owns a block of count first places followed by count second places, so the threads
    // write without a lock. With 3 patterns, part 1 has its first places at 6 to 8 and its second
    // places at 9 to 11.
    std::vector<const uint8_t*> places(parts * count * 2);
    std::vector<size_t> ends(parts);
    InParts(size, parts, [&](size_t part, size_t begin, size_t end) {
        ends[part] = end;
        // The part reads on past its end by a pattern's length, so that a
        // match starting in it is found whole; matches starting past its
        // end are the next part's.
        const size_t reach = std::min(size, end + longest - 1);
        const uint8_t** part_first = places.data() + part * count * 2;
        ScanSignaturesFirstTwo(image + begin, reach - begin, patterns.data(), count, part_first, part_first + count);
    });
    for (size_t i = 0; i < count; ++i) {
        first[i] = second[i] = nullptr;
        // Parts are visited in address order, so the first two places accepted are the lowest two
        // of the whole image. A pattern with two places is already ambiguous and needs no further
        // parts.
        for (size_t part = 0; part < parts && second[i] == nullptr; ++part) {
            for (const uint8_t* place : {places[part * count * 2 + i], places[part * count * 2 + count + i]}) {
                // The read-on is sized for the longest pattern, so a shorter one can also match
                // wholly past the part's end, where the next part finds it too. Without this test
                // a single place would be counted twice and its signature rejected as ambiguous.
                // The second place lies higher than the first, so nothing is lost by stopping
                // here.
                if (place == nullptr || static_cast<size_t>(place - image) >= ends[part]) break;
                (first[i] == nullptr ? first[i] : second[i]) = place;
                if (second[i] != nullptr) break;
            }
        }
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Candidates and rounds
//-----------------------------------------------------------------------------

namespace {

// One signature to try for a function. Exactly one of builtin and file_line is non-zero, which
// tells where it came from.
struct Candidate {
    SignaturePattern pattern;
    // Added to the start of the match to give the function's place; it stays 0 for the built-in
    // signatures.
    uint32_t offset = 0;
    int builtin = 0;   // 1-based, or 0 for a file line
    int file_line = 0;
};

std::string Describe(const Candidate& candidate, int builtin_count) {
    if (candidate.builtin != 0) {
        return "signature " + std::to_string(candidate.builtin) + " of " + std::to_string(builtin_count);
    }
    return "OrvelConsoleSignatures.txt line " + std::to_string(candidate.file_line);
}

// Bytes 3 to 6 (the displacement) and byte 9 (the field offset) are left open because they vary;
// GetGamePausedFlag reads exactly those from the place accepted here. The 11 bytes are the two
// instructions, 7 and 4 long.
bool ReadsAsPauseFlagCode(const uint8_t* at, size_t available) {
    return available >= 11 && at[0] == 0x48 && at[1] == 0x8B && at[2] == 0x0D && at[7] == 0x80 &&
           at[8] == 0x79 && at[10] == 0x00;
}

// Tries the candidates of every undecided function in rounds: each round
// takes each one's next candidate and finds the first two places of all of
// them in one pass over the image. A function is decided by its first
// candidate with exactly one place. In the common case one round decides all.
void RunRounds(const uint8_t* image, size_t size, const char* module_name,
               const std::vector<Candidate> (&candidates)[kGameFunctionCount],
               FunctionDiscovery* results, bool from_file) {
    // Index of each function's next untried candidate. It only grows, by one for every function
    // taking part in a round, so the loop ends once each function is found or out of candidates.
    size_t next[kGameFunctionCount] = {};
    while (true) {
        std::vector<SignaturePattern> patterns;
        // Runs parallel to patterns: owner[p] is the function that pattern p was taken for, since
        // found and exhausted functions leave gaps in the numbering.
        std::vector<size_t> owner;
        for (size_t f = 0; f < kGameFunctionCount; ++f) {
            if (results[f].state == FunctionState::kFound || next[f] >= candidates[f].size()) continue;
            patterns.push_back(candidates[f][next[f]].pattern);
            owner.push_back(f);
        }
        if (patterns.empty()) return;
        std::vector<const uint8_t*> first(patterns.size()), second(patterns.size());
        ScanFirstTwo(image, size, patterns, first.data(), second.data());
        for (size_t p = 0; p < patterns.size(); ++p) {
            const size_t f = owner[p];
            FunctionDiscovery& result = results[f];
            // The index moves on before the outcome is known, so that every "continue" below
            // leaves the function with its next candidate for the following round.
            const Candidate& candidate = candidates[f][next[f]++];
            const std::string what =
                std::string(" ") + GameFunctionName(f) + ": " + Describe(candidate, result.builtin_count);
            const std::string where = from_file ? " in the game executable's file" : "";
            if (first[p] == nullptr) {
                // Left unsaid for the file, because the pass over the loaded image has already
                // noted its own result for the same candidate.
                if (!from_file) result.notes.push_back(what + " matches nowhere");
                continue;
            }
            const size_t at = static_cast<size_t>(first[p] - image);
            if (second[p] != nullptr) {
                const size_t again = static_cast<size_t>(second[p] - image);
                if (!from_file) {
                    result.notes.push_back(what + " matches at " + ModuleOffset(module_name, at) + " and " +
                                           ModuleOffset(module_name, again) + ", not used");
                    // The first ambiguous pair is the one kept. The state does not end the search:
                    // a later candidate with a single place still turns it into kFound, while one
                    // that matches nowhere leaves it as it is.
                    if (result.state == FunctionState::kNotFound) {
                        result.state = FunctionState::kAmbiguous;
                        result.ambiguous[0] = at;
                        result.ambiguous[1] = again;
                    }
                }
                continue;
            }
            // Compared by subtraction so that a large offset cannot overflow the sum; at is below
            // size, so the difference is at least 1. With size 100 and a match at 90, offset 9
            // gives the last byte and offset 10 is refused.
            if (candidate.offset >= size - at) {
                result.notes.push_back(what + where + ": +" + std::to_string(candidate.offset) +
                                       " from " + ModuleOffset(module_name, at) +
                                       " lies past the image's end, not used");
                continue;
            }
            // The pause flag is found by reading this code, so a place that
            // does not hold it is never used.
            if (f == kIsGamePaused && !ReadsAsPauseFlagCode(image + at + candidate.offset,
                                                            size - at - candidate.offset)) {
                result.notes.push_back(what + where + ": " +
                                       ModuleOffset(module_name, at + candidate.offset) +
                                       " does not hold the pause-flag code (48 8B 0D ?? ?? ?? ?? 80 79 ?? 00), not used");
                continue;
            }
            // From here on the function is skipped by later rounds. The offset is relative to the
            // image's start, which is why a place found in the file is usable in the loaded image
            // as well.
            result.state = FunctionState::kFound;
            result.offset = at + candidate.offset;
            result.builtin = candidate.builtin;
            result.file_line = candidate.file_line;
            result.from_file = from_file;
            result.notes.push_back(what + (from_file ? ", found in the game executable's file at "
                                                       : ", at ") +
                                   ModuleOffset(module_name, result.offset));
        }
    }
}

} // namespace

// Works in three steps, each for what the one before left open: the loaded image, the file's
// image, then the nearest place. The results are reset first, so nothing of an earlier call
// remains, and each function's notes gather in the order things were tried.
void DiscoverGameFunctions(const DiscoveryInput& input, FunctionDiscovery results[kGameFunctionCount]) {
    std::vector<Candidate> candidates[kGameFunctionCount];
    for (size_t f = 0; f < kGameFunctionCount; ++f) {
        results[f] = FunctionDiscovery{};
        results[f].builtin_count = static_cast<int>(kBuiltinSignatures[f].count);
    }
    // The players' lines first, in file order: they are there because the
    // built-in ones no longer fit this game.
    if (input.file_lines != nullptr) {
        for (const SignatureFileLine& line : *input.file_lines) {
            // The function number is used as an index without a check, so the lines passed in must
            // hold numbers below kGameFunctionCount.
            FunctionDiscovery& result = results[line.function];
            if (line.has_version && !input.has_game_version) {
                result.notes.push_back(" OrvelConsoleSignatures.txt line " + std::to_string(line.line) +
                                       " is for game version " + FormatGameVersion(line.version) +
                                       ", and this game's version is unknown: skipped");
                continue;
            }
            if (!line.ForVersion(input.game_version)) {
                result.notes.push_back(" OrvelConsoleSignatures.txt line " + std::to_string(line.line) +
                                       " is for game version " + FormatGameVersion(line.version) +
                                       ", not " + FormatGameVersion(input.game_version) + ": skipped");
                continue;
            }
            Candidate candidate;
            candidate.pattern = line.pattern;
            candidate.offset = line.offset;
            candidate.file_line = line.line;
            candidates[line.function].push_back(std::move(candidate));
        }
    }
    // The built-in signatures go in after all file lines and in their own order. The search for
    // the nearest place relies on that to find the first built-in one again.
    for (size_t f = 0; f < kGameFunctionCount; ++f) {
        for (size_t b = 0; b < kBuiltinSignatures[f].count; ++b) {
            Candidate candidate;
            // The built-in texts are well formed (a test parses each).
            ParseSignature(kBuiltinSignatures[f].texts[b], &candidate.pattern);
            // Counted from 1 because 0 marks a candidate from the players' file.
            candidate.builtin = static_cast<int>(b + 1);
            candidates[f].push_back(std::move(candidate));
        }
    }
    // With an empty image nothing is searched, and the results hold no more than their signature
    // counts and the notes on skipped lines.
    if (input.size == 0) return;
    RunRounds(input.image, input.size, input.module_name, candidates, results, false);

    // A function another module hooked first no longer reads as its
    // signature in the loaded image; the file still holds its code.
    bool missing = false;
    for (size_t f = 0; f < kGameFunctionCount; ++f)
        missing = missing || results[f].state != FunctionState::kFound;
    // The file's image is asked for through a callback, so the cost of building it is paid only
    // when a function is still open.
    if (missing && input.file_image) {
        const std::vector<uint8_t>* file_image = input.file_image();
        // The sizes must agree because offsets found in the file's image are reported as offsets
        // into the loaded one.
        if (file_image != nullptr && file_image->size() == input.size) {
            FunctionDiscovery from_file[kGameFunctionCount];
            for (size_t f = 0; f < kGameFunctionCount; ++f) {
                from_file[f].builtin_count = results[f].builtin_count;
                // Marking these as found makes RunRounds pass over them. Their from_file stays
                // false, so the copy back below cannot mistake them for finds of the file pass.
                if (results[f].state == FunctionState::kFound) from_file[f].state = FunctionState::kFound;
            }
            RunRounds(file_image->data(), file_image->size(), input.module_name, candidates, from_file, true);
            for (size_t f = 0; f < kGameFunctionCount; ++f) {
                if (results[f].state == FunctionState::kFound || !from_file[f].from_file) continue;
                if (from_file[f].state != FunctionState::kFound) continue;
                // The earlier notes are moved out before the whole result is replaced, then put
                // back with the file pass's notes behind them. When the file does not settle a
                // function, its earlier result stays and the file pass's notes are dropped.
                std::vector<std::string> notes = std::move(results[f].notes);
                notes.insert(notes.end(), from_file[f].notes.begin(), from_file[f].notes.end());
                results[f] = std::move(from_file[f]);
                results[f].notes = std::move(notes);
            }
        }
    }

    // For a function no candidate matched anywhere: the place that comes
    // closest to its first built-in signature, for a player to write a line.
    for (size_t f = 0; f < kGameFunctionCount; ++f) {
        FunctionDiscovery& result = results[f];
        // An ambiguous function is left out: its notes already name the places where a signature
        // matched.
        if (result.state != FunctionState::kNotFound || kBuiltinSignatures[f].count == 0) continue;
        // The built-in signatures are the tail of the list. With 2 file lines and 3 built-in ones
        // the list has 5 entries, and 5 - 3 = 2 is the index of the first built-in one.
        const SignaturePattern& pattern = candidates[f][candidates[f].size() - kBuiltinSignatures[f].count].pattern;
        size_t offset = 0, matching = 0;
        if (!FindNearestCandidate(input.image, input.size, pattern, &offset, &matching)) continue;
        result.has_nearest = true;
        result.nearest_offset = offset;
        result.nearest_matching = matching;
        result.nearest_count = pattern.size();
        result.nearest_bytes = BytesAsSignature(input.image + offset, pattern);
        result.notes.push_back(std::string(" ") + GameFunctionName(f) + ": nearest to signature 1 at " +
                               ModuleOffset(input.module_name, offset) + ", " + std::to_string(matching) +
                               " of " + std::to_string(pattern.size()) +
                               " bytes match: " + result.nearest_bytes);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Nearest candidate
//-----------------------------------------------------------------------------

namespace {

// A pattern entry holds a mask in its high byte and the wanted value in its low byte. Mask 0xFF
// means an exact byte, 0x00 a full wildcard, and 0xF040 accepts 0x40 to 0x4F. The value must have
// no bits outside the mask, or the entry matches nothing.
uint8_t EntryMask(uint16_t entry) {
    return static_cast<uint8_t>(entry >> 8);
}
uint8_t EntryValue(uint16_t entry) {
    return static_cast<uint8_t>(entry & 0xFF);
}

// How often code matches an entry, in parts of 65536 (a wildcard half
// widens it to all the bytes it allows).
uint32_t MatchFrequency(uint16_t entry) {
    if (EntryMask(entry) == 0xFF) return CodeByteFrequency(EntryValue(entry));
    // For 0xF040 this adds up the frequencies of the 16 bytes from 0x40 to 0x4F.
    uint32_t sum = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if ((byte & EntryMask(entry)) == EntryValue(entry)) sum += CodeByteFrequency(static_cast<uint8_t>(byte));
    }
    return sum;
}

// Reads pattern.size() bytes, so the caller must leave that many after the start. A full wildcard
// counts as a match, and NearestAvx2 adds its wildcards to the total to arrive at the same score.
size_t ScoreAt(const uint8_t* at, const SignaturePattern& pattern) {
    size_t score = 0;
    for (size_t k = 0; k < pattern.size(); ++k)
        score += (at[k] & EntryMask(pattern[k])) == EntryValue(pattern[k]);
    return score;
}

// The starts of a chunk go in lanes of byte counters; each pattern entry
// that is not a wildcard adds its comparison to all of them. The chunk's
// bytes stay in the first-level cache while the entries pass over them.
constexpr size_t kLanes = 32;
constexpr size_t kRegisters = 8;
// 32 lanes in 8 registers score 256 neighbouring starts together.
constexpr size_t kChunk = kLanes * kRegisters;

// Needs a processor with AVX2, which FindNearestCandidate checks before it calls. The image must
// be readable for the pattern's length less one beyond the last start, and fixed may hold at most
// 255 entries, because each start is counted in a single byte.
ORVEL_TARGET_AVX2
void NearestAvx2(const uint8_t* image, size_t starts, const SignaturePattern& pattern,
                 const std::vector<size_t>& fixed, size_t wildcards, size_t* best_offset,
                 size_t* best_score, bool* any) {
    const size_t count = fixed.size();
    std::vector<uint8_t> masks(count), values(count);
    for (size_t e = 0; e < count; ++e) {
        masks[e] = EntryMask(pattern[fixed[e]]);
        values[e] = EntryValue(pattern[fixed[e]]);
    }
    size_t s = 0;
    // Only whole chunks are taken. The furthest byte loaded is s + 255 + fixed[e], which is still
    // inside the pattern as placed at the chunk's last start, so the loads stay within the image.
    for (; s + kChunk <= starts; s += kChunk) {
        __m256i score[kRegisters];
        for (size_t r = 0; r < kRegisters; ++r) score[r] = _mm256_setzero_si256();
        const uint8_t* base = image + s;
        size_t e = 0;
        bool pruned = false;
        for (; e < count; ++e) {
            const uint8_t* at = base + fixed[e];
            const __m256i value = _mm256_set1_epi8(static_cast<char>(values[e]));
            if (masks[e] == 0xFF) {
                for (size_t r = 0; r < kRegisters; ++r) {
                    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + r * kLanes));
                    // A matching lane compares to 0xFF, which is -1 as a byte, so subtracting the
                    // comparison adds 1 to that lane's counter.
                    score[r] = _mm256_sub_epi8(score[r], _mm256_cmpeq_epi8(bytes, value));
                }
            } else {
                const __m256i mask = _mm256_set1_epi8(static_cast<char>(masks[e]));
                for (size_t r = 0; r < kRegisters; ++r) {
                    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + r * kLanes));
                    score[r] = _mm256_sub_epi8(score[r], _mm256_cmpeq_epi8(_mm256_and_si256(bytes, mask), value));
                }
            }
            // Every four entries: can any start of the chunk still beat the
            // best so far? Only a higher score replaces it (ties keep the
            // lowest start).
            if ((e & 3) == 3 && *any) {
                // Folds the 256 counters to the largest one: 8 registers into one of 32 lanes,
                // then 16, 8, 4, 2 and 1, left in the low byte.
                __m256i top = score[0];
                for (size_t r = 1; r < kRegisters; ++r) top = _mm256_max_epu8(top, score[r]);
                __m128i half = _mm_max_epu8(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
                half = _mm_max_epu8(half, _mm_srli_si128(half, 8));
                half = _mm_max_epu8(half, _mm_srli_si128(half, 4));
                half = _mm_max_epu8(half, _mm_srli_si128(half, 2));
                half = _mm_max_epu8(half, _mm_srli_si128(half, 1));
                const size_t top_score = static_cast<size_t>(_mm_cvtsi128_si32(half) & 0xFF);
                // The best any start can still reach is its count so far plus every entry not yet
                // compared plus the wildcards. With 20 entries, 12 of them done, a top count of 3
                // and 4 wildcards, that is 3 + 8 + 4 = 15, so a best score of 15 already gives the
                // chunk up.
                if (top_score + (count - e - 1) + wildcards <= *best_score) {
                    pruned = true;
                    break;
                }
            }
        }
        if (pruned) continue;
        // The aligned store below requires the 32-byte alignment.
        alignas(32) uint8_t lanes[kChunk];
        for (size_t r = 0; r < kRegisters; ++r)
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + r * kLanes), score[r]);
        // Lanes are read in address order and replaced only by a higher total, which keeps the
        // lowest start among equals.
        for (size_t l = 0; l < kChunk; ++l) {
            const size_t total = lanes[l] + wildcards;
            if (!*any || total > *best_score) {
                *any = true;
                *best_score = total;
                *best_offset = s + l;
            }
        }
    }
    // The fewer than 256 starts left over are scored one at a time under the same rule, so loads
    // of a full chunk never run past the image.
    for (; s < starts; ++s) {
        const size_t total = ScoreAt(image + s, pattern);
        if (!*any || total > *best_score) {
            *any = true;
            *best_score = total;
            *best_offset = s;
        }
    }
}

} // namespace

bool FindNearestCandidateNaive(const uint8_t* image, size_t size, const SignaturePattern& pattern,
                               size_t* offset, size_t* matching) {
    if (pattern.empty() || pattern.size() > size) return false;
    size_t best = 0, best_score = 0;
    for (size_t s = 0; s + pattern.size() <= size; ++s) {
        const size_t score = ScoreAt(image + s, pattern);
        // The first start is taken even with a score of 0, so the function has a place to return
        // for every pattern that fits.
        if (s == 0 || score > best_score) {
            best = s;
            best_score = score;
        }
    }
    *offset = best;
    *matching = best_score;
    return true;
}

bool FindNearestCandidate(const uint8_t* image, size_t size, const SignaturePattern& pattern,
                          size_t* offset, size_t* matching) {
    // Byte counters hold at most 255 matches; longer patterns (never a game
    // function's) take the plain way.
    if (pattern.empty() || pattern.size() > size) return false;
    // The AVX2 path is taken only when the scan width reported is at least 32 bytes. Both ways
    // give the same place and score, so the choice affects speed alone.
    if (SignatureScanWidth() < 32 || pattern.size() > 255)
        return FindNearestCandidateNaive(image, size, pattern, offset, matching);
    std::vector<size_t> fixed;
    size_t wildcards = 0;
    for (size_t k = 0; k < pattern.size(); ++k) {
        // Full wildcards match everywhere, so they are counted once here instead of being compared
        // at each start.
        if (EntryMask(pattern[k]) == 0) {
            ++wildcards;
        } else {
            fixed.push_back(k);
        }
    }
    // Entries that code rarely matches first: the chunk's best possible
    // score then falls by about one per entry, and most chunks are given up
    // early once a good place is known.
    std::stable_sort(fixed.begin(), fixed.end(), [&](size_t a, size_t b) {
        return MatchFrequency(pattern[a]) < MatchFrequency(pattern[b]);
    });
    // The pattern fits, so there is at least one start; an image of 100 bytes and a pattern of 20
    // give 81.
    const size_t starts = size - pattern.size() + 1;
    const size_t parts = PartCount(size);
    struct Best {
        size_t offset = 0, score = 0;
        bool any = false;
    };
    std::vector<Best> bests(parts);
    // The starts are divided here, not the bytes, so no place can turn up in two parts. Each part
    // reads past its last start by the rest of the pattern, and for the last part that ends
    // exactly at the image's end.
    InParts(starts, parts, [&](size_t part, size_t begin, size_t end) {
        Best& best = bests[part];
        NearestAvx2(image + begin, end - begin, pattern, fixed, wildcards, &best.offset, &best.score, &best.any);
        // NearestAvx2 counts from the start it was given; this makes the offset relative to the
        // whole image. For an empty part the value means nothing and is passed over below, as any
        // is false.
        best.offset += begin;
    });
    // In address order: a later part's place wins only with more bytes.
    Best best;
    for (const Best& part : bests) {
        if (part.any && (!best.any || part.score > best.score)) best = part;
    }
    *offset = best.offset;
    *matching = best.score;
    return best.any;
}

//-----------------------------------------------------------------------------
// [SECTION] The executable's file as loaded
//-----------------------------------------------------------------------------

namespace {

template <typename T>
bool Read(const uint8_t* bytes, size_t size, size_t offset, T* value) {
    // The offset is tested first so that the subtraction cannot wrap. On failure the value keeps
    // what it held, which is why callers set theirs to 0 beforehand.
    if (offset > size || size - offset < sizeof(T)) return false;
    memcpy(value, bytes + offset, sizeof(T));
    return true;
}

} // namespace

bool BuildFileImage(const uint8_t* file, size_t file_size, const uint8_t* live, size_t size,
                    std::vector<uint8_t>* image, std::string* why) {
    // Cleared at the start and again on each later failure, so a false return leaves an empty
    // image and a reason in why.
    image->clear();
    uint32_t nt = 0, signature = 0;
    uint16_t machine = 0, sections = 0, optional_size = 0, magic = 0;
    uint64_t preferred_base = 0;
    uint32_t image_size = 0, headers_size = 0, reloc_rva = 0, reloc_size = 0, directories = 0;
    if (file_size < 0x40 || file[0] != 'M' || file[1] != 'Z' || !Read(file, file_size, 0x3C, &nt) ||
        !Read(file, file_size, nt, &signature) || signature != 0x00004550) {
        *why = "not a PE file";
        return false;
    }
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const size_t optional = size_t{nt} + 24;
    if (!Read(file, file_size, size_t{nt} + 4, &machine) || !Read(file, file_size, size_t{nt} + 6, &sections) ||
        !Read(file, file_size, size_t{nt} + 20, &optional_size) || !Read(file, file_size, optional, &magic) ||
        machine != 0x8664 || magic != 0x20B) {
        *why = "not a 64-bit PE file";
        return false;
    }
    if (!Read(file, file_size, optional + 24, &preferred_base) ||
        !Read(file, file_size, optional + 56, &image_size) ||
        !Read(file, file_size, optional + 60, &headers_size) ||
        !Read(file, file_size, optional + 108, &directories)) {
        *why = "its headers are cut short";
        return false;
    }
    // Beyond catching a different file, this guarantees that one offset means the same place in
    // both images and that the comparison at the end stays within the loaded one.
    if (image_size != size) {
        *why = "its image size differs from the loaded one's";
        return false;
    }
    // Entry 5 of the data directories is the base relocation table; entries are 8 bytes each and
    // begin at 112. If the header is too short to hold it, reloc_rva stays 0 and no relocation is
    // applied.
    if (directories > 5 && optional_size >= 112 + 6 * 8) {
        Read(file, file_size, optional + 112 + 5 * 8, &reloc_rva);
        Read(file, file_size, optional + 112 + 5 * 8 + 4, &reloc_size);
    }
    // Bytes that the file does not supply, such as the part of a section beyond its raw data, read
    // as zero, as they do in a freshly loaded image.
    image->assign(size, 0);
    const size_t headers = headers_size < file_size ? headers_size : file_size;
    memcpy(image->data(), file, headers < size ? headers : size);

    // The section table begins after the optional header's stated size, not after a fixed one;
    // each of its entries takes 40 bytes.
    const size_t table = optional + optional_size;
    size_t code_bytes = 0, equal_bytes = 0;
    for (uint16_t i = 0; i < sections; ++i) {
        const size_t header = table + size_t{i} * 40;
        uint32_t virtual_size = 0, rva = 0, raw_size = 0, raw = 0, characteristics = 0;
        if (!Read(file, file_size, header + 8, &virtual_size) || !Read(file, file_size, header + 12, &rva) ||
            !Read(file, file_size, header + 16, &raw_size) || !Read(file, file_size, header + 20, &raw) ||
            !Read(file, file_size, header + 36, &characteristics)) {
            *why = "its section table is cut short";
            image->clear();
            return false;
        }
        // Raw data is padded to the file's alignment, so the smaller size is copied: virtual
        // 0x1234 and raw 0x1400 give 0x1234 bytes. A virtual size of 0 falls back to the raw size.
        size_t length = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
        // The length is cut first to what the file holds, then to what the image has room for.
        // Testing for "beyond the end" first keeps both subtractions from wrapping.
        if (raw > file_size) length = 0;
        else if (length > file_size - raw) length = file_size - raw;
        if (rva > size) length = 0;
        else if (length > size - rva) length = size - rva;
        const bool code = (characteristics & 0x20000000) != 0; // IMAGE_SCN_MEM_EXECUTE
        if (code && length == 0 && virtual_size != 0) {
            *why = "a code section has no bytes in the file (a packed file?)";
            image->clear();
            return false;
        }
        memcpy(image->data() + rva, file + raw, length);
    }

    // Base relocations, for the loaded address: they touch pointers that
    // code holds as immediates, which a signature may cover.
    const uint64_t delta = reinterpret_cast<uintptr_t>(live) - preferred_base;
    if (delta != 0 && reloc_rva != 0) {
        if (reloc_rva > size || reloc_size > size - reloc_rva) {
            *why = "its relocations lie outside the image";
            image->clear();
            return false;
        }
        size_t at = reloc_rva;
        const size_t end = size_t{reloc_rva} + reloc_size;
        while (at + 8 <= end) {
            uint32_t page = 0, block = 0;
            Read(image->data(), size, at, &page);
            Read(image->data(), size, at + 4, &block);
            // A block counts its own 8-byte header, so a smaller size is malformed, and a size of
            // 0 would keep the loop in place for ever. What has been relocated up to then stays.
            if (block < 8 || block > end - at) break;
            for (size_t e = at + 8; e + 2 <= at + block; e += 2) {
                uint16_t entry = 0;
                Read(image->data(), size, e, &entry);
                // The low 12 bits are the offset in the page and the high 4 the type: entry 0xA123
                // in page 0x5000 is type 10 at 0x5123. Types other than 10 and 3, such as the
                // padding type 0, are passed over.
                const size_t place = size_t{page} + (entry & 0xFFF);
                if ((entry >> 12) == 10) { // IMAGE_REL_BASED_DIR64
                    uint64_t value = 0;
                    // The bounds check in Read also covers the write back, which touches the same
                    // bytes.
                    if (Read(image->data(), size, place, &value)) {
                        value += delta;
                        memcpy(image->data() + place, &value, 8);
                    }
                } else if ((entry >> 12) == 3) { // IMAGE_REL_BASED_HIGHLOW
                    uint32_t value = 0;
                    if (Read(image->data(), size, place, &value)) {
                        value += static_cast<uint32_t>(delta);
                        memcpy(image->data() + place, &value, 4);
                    }
                }
            }
            at += block;
        }
    }

    // The file's code must be the code that runs: hooks change a few bytes,
    // a packer or an encryption nearly all of them.
    for (uint16_t i = 0; i < sections; ++i) {
        const size_t header = table + size_t{i} * 40;
        uint32_t virtual_size = 0, rva = 0, raw_size = 0, characteristics = 0;
        // The results need no check here: the first loop has already read the same fields of every
        // section or returned.
        Read(file, file_size, header + 8, &virtual_size);
        Read(file, file_size, header + 12, &rva);
        Read(file, file_size, header + 16, &raw_size);
        Read(file, file_size, header + 36, &characteristics);
        if (!(characteristics & 0x20000000) || rva >= size) continue;
        size_t length = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
        if (length > size - rva) length = size - rva;
        code_bytes += length;
        const uint8_t* a = image->data() + rva;
        const uint8_t* b = live + rva;
        for (size_t k = 0; k < length; ++k) equal_bytes += a[k] == b[k];
    }
    // At least nine tenths must agree: of 1000 code bytes, 900 equal ones pass and 899 do not. An
    // image without any code bytes is refused as well, since nothing would vouch for it.
    if (code_bytes == 0 || equal_bytes < code_bytes - code_bytes / 10) {
        *why = "its code does not read as the loaded code (a packed or encrypted file?)";
        image->clear();
        return false;
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Jumps
//-----------------------------------------------------------------------------

bool JumpTarget(const uint8_t* code, size_t available, uintptr_t address,
                const std::function<bool(uintptr_t slot, uintptr_t* value)>& read_pointer,
                uintptr_t* target) {
    // The displacement is signed and counts from the next instruction, 5 bytes on. At address
    // 0x1000 a displacement of -0x10 leads to 0xFF5. The address is passed apart from the bytes,
    // so code may point to a copy.
    if (available >= 5 && code[0] == 0xE9) {
        int32_t rel;
        memcpy(&rel, code + 1, 4);
        *target = address + 5 + static_cast<intptr_t>(rel);
        return true;
    }
    if (available >= 2 && code[0] == 0xEB) {
        *target = address + 2 + static_cast<int8_t>(code[1]);
        return true;
    }
    if (available >= 6 && code[0] == 0xFF && code[1] == 0x25) {
        int32_t rel;
        memcpy(&rel, code + 2, 4);
        // This form jumps through a pointer in memory, so the sum is the address of the slot, not
        // the target. Reading it is left to the callback, whose failure becomes this function's
        // result.
        return read_pointer(address + 6 + static_cast<intptr_t>(rel), target);
    }
    // Loads a 64-bit constant into rax and jumps to it, so the target is absolute and the
    // instruction's own address plays no part.
    if (available >= 12 && code[0] == 0x48 && code[1] == 0xB8 && code[10] == 0xFF && code[11] == 0xE0) {
        uint64_t value;
        memcpy(&value, code + 2, 8);
        *target = static_cast<uintptr_t>(value);
        return true;
    }
    return false;
}
