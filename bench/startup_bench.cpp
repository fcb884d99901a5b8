// Start-up: what the DLL does inside the game's first factory creation, with
// a 256 MiB executable image (real x86-64 code), a history of a million
// commands and an output file of a million lines, against one streaming read
// of the image plus one plain read loop over each file, in the same run.
//
// The portable steps of start-up run here with the product's code: the
// players' signature file read and parsed, the six functions found in one
// pass over the image (each candidate's first two places, so that only a
// candidate with one place is used; the six planted once each), the command
// history restored, the output buffer created on its file, the configuration
// read and indexed. The Windows-only steps (import patches, the broadcast to
// other modules) touch no data of this size.
#include "bench_support.h"
#include "game_hooks/game_discovery.h"
#include "game_hooks/game_hook_init.h"
#include "game_hooks/signature_file.h"
#include "hook_api/signature_scanner.h"
#include "log_buffer/log_buffer.h"
#include "settings/config_file.h"

#include <imgui.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr uint32_t kLines = 1000000;

std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size == 0) return bytes;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        bytes.resize(size);
        if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
        fclose(file);
    }
    return bytes;
}

// The executable sections of the ELF and PE files of this machine, up to
// limit bytes: real code, as the game's image holds.
std::vector<uint8_t> CollectCode(size_t limit) {
    std::vector<uint8_t> code;
    code.reserve(limit);
    auto read = [](const std::vector<uint8_t>& file, size_t at, auto zero) {
        decltype(zero) value{};
        if (at + sizeof value <= file.size()) memcpy(&value, file.data() + at, sizeof value);
        return value;
    };
    auto append = [&](const std::vector<uint8_t>& file, size_t offset, size_t size) {
        if (offset + size > file.size()) return;
        size = std::min(size, limit - code.size());
        code.insert(code.end(), file.begin() + offset, file.begin() + offset + size);
    };
    const char* dirs[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                          "/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/libexec"};
    while (code.size() < limit) {
        const size_t before = code.size();
        for (const char* dir : dirs) {
            std::error_code error;
            for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
                 !error && it != std::filesystem::recursive_directory_iterator() &&
                 code.size() < limit;
                 it.increment(error)) {
                if (!it->is_regular_file(error) || it->file_size(error) <= 4096) continue;
                const std::vector<uint8_t> file = ReadWhole(it->path());
                if (file.size() > 64 &&
                    memcmp(file.data(),
                           "\x7F"
                           "ELF",
                           4) == 0 &&
                    file[4] == 2) {
                    const uint64_t table = read(file, 0x28, uint64_t{});
                    const uint16_t entry = read(file, 0x3A, uint16_t{});
                    const uint16_t count = read(file, 0x3C, uint16_t{});
                    for (uint16_t i = 0; i < count && code.size() < limit; ++i) {
                        const size_t header = table + size_t{i} * entry;
                        if (read(file, header + 0x08, uint64_t{}) & 4) // executable
                            append(file, read(file, header + 0x18, uint64_t{}),
                                   read(file, header + 0x20, uint64_t{}));
                    }
                } else if (file.size() > 64 && file[0] == 'M' && file[1] == 'Z') {
                    const uint32_t pe = read(file, 0x3C, uint32_t{});
                    const uint16_t count = read(file, pe + 6, uint16_t{});
                    const uint16_t optional = read(file, pe + 20, uint16_t{});
                    for (uint16_t i = 0; i < count && code.size() < limit; ++i) {
                        const size_t section = pe + 24 + optional + size_t{i} * 40;
                        if (read(file, section + 36, uint32_t{}) & 0x20000000)
                            append(file, read(file, section + 20, uint32_t{}),
                                   read(file, section + 16, uint32_t{}));
                    }
                }
            }
        }
        if (code.size() == before) break;
    }
    return code;
}

uint64_t StreamingRead(const uint8_t* data, size_t size) {
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (size_t i = 0; i + 64 <= size; i += 64) {
        a = _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        b = _mm_or_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16)));
        c = _mm_or_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32)));
        d = _mm_or_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48)));
    }
    const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(all));
}

size_t PlainRead(const std::string& path) {
    static std::vector<char> block(size_t{1} << 20);
    size_t total = 0, got;
    FILE* file = fopen(path.c_str(), "rb");
    while ((got = fread(block.data(), 1, block.size(), file)) > 0) total += got;
    fclose(file);
    return total;
}

// A million lines: commands, or what the game printed.
void WriteLines(const std::string& path, bool commands) {
    FILE* file = fopen(path.c_str(), "wb");
    for (uint32_t i = 0; i < kLines; ++i) {
        if (commands)
            fprintf(file, "player.additem %08x %u\n", i * 2654435761u, i % 1000);
        else
            fprintf(file, "Item %08x added to the player's inventory (%u)\n", i * 2654435761u, i);
    }
    fclose(file);
}

} // namespace

int main(int argc, char** argv) {
    const ScratchDllDir scratch;
    const char* level = VectorLevelName(BenchVectorLevel(argc, argv));
    std::vector<uint8_t> image = CollectCode(size_t{256} << 20);
    // The six functions once each, spread over the image as in the game.
    for (size_t f = 0; f < kGameSignatureCount; ++f) {
        SignaturePattern pattern;
        ParseSignature(kGameSignatures[f], &pattern);
        const size_t at = image.size() / 7 * (f + 1);
        for (size_t k = 0; k < pattern.size(); ++k) image[at + k] = static_cast<uint8_t>(pattern[k] & 0xFF);
    }
    const std::string dir = DLL_DIR;
    // A players' file with lines for two functions (they are tried first)
    // and comments around them.
    if (FILE* signatures = fopen((dir + "OrvelConsoleSignatures.txt").c_str(), "wb")) {
        fprintf(signatures, "# after the update\nConsolePrint = %s\n"
                            "GetFormName = %s @1.13.61  # for this version only\n",
                kGameSignatures[1], kGameSignatures[5]);
        fclose(signatures);
    }
    WriteLines(dir + "OrvelConsoleInput.txt", true);
    WriteLines(dir + "OrvelConsoleOutput.txt", false);
    FILE* config = fopen((dir + "OrvelConsoleConfig.txt").c_str(), "wb");
    for (int i = 0; i < 16; ++i) fprintf(config, "OrvelConsole:Hotkey Command%d!\"\"\n", i);
    fclose(config);

    double reference = 1e9, startup = 1e9, startup_one_thread = 1e9;
    volatile uint64_t sink = 0;
    for (int turn = 0; turn < 10; ++turn) {
        // Every other turn reads the image on the start-up thread alone.
        SetDiscoveryParts(turn % 2 == 0 ? 0 : 1);
        auto start = Clock::now();
        sink = sink + StreamingRead(image.data(), image.size());
        sink = sink + PlainRead(dir + "OrvelConsoleInput.txt");
        sink = sink + PlainRead(dir + "OrvelConsoleOutput.txt");
        reference = std::min(reference, Seconds(start));

        start = Clock::now();
        ImGuiContext* context = ImGui::CreateContext();
        ImGui::StyleColorsDark();
        const std::vector<uint8_t> file = ReadWhole(dir + "OrvelConsoleSignatures.txt");
        std::vector<SignatureFileLine> lines;
        std::vector<SignatureFileProblem> problems;
        ParseSignatureFile(reinterpret_cast<const char*>(file.data()), file.size(), &lines, &problems);
        DiscoveryInput input;
        input.image = image.data();
        input.size = image.size();
        input.module_name = "Starfield.exe";
        input.file_lines = &lines;
        input.has_game_version = true;
        input.game_version = kNewestSupportedGame;
        FunctionDiscovery found[kGameFunctionCount];
        DiscoverGameFunctions(input, found);
        const LogBufferHandle history = LogBufferRestore("ConsoleInput", "OrvelConsoleInput.txt");
        LogBufferCreate("ConsoleOutput", "OrvelConsoleOutput.txt");
        if (OrvelConsoleConfig) {
            free(OrvelConsoleConfig->file_buffer);
            delete OrvelConsoleConfig;
            OrvelConsoleConfig = nullptr;
        }
        LoadSettingsRegistry();
        (turn % 2 == 0 ? startup : startup_one_thread) =
            std::min(turn % 2 == 0 ? startup : startup_one_thread, Seconds(start));
        ImGui::DestroyContext(context);
        for (size_t f = 0; f < kGameFunctionCount; ++f) {
            const bool from_file = f == kConsolePrint || f == kGetFormName;
            if (found[f].state != FunctionState::kFound || (found[f].file_line != 0) != from_file) {
                fprintf(stderr, "%s was not found as it should be\n", GameFunctionName(f));
                return 1;
            }
        }
        if (LogBufferGetLineCount(history) != kLines) {
            fprintf(stderr, "the history has %u lines\n", LogBufferGetLineCount(history));
            return 1;
        }
    }
    printf("start-up with a %zu MiB image, %u history lines and %u output lines\n",
           image.size() >> 20, kLines, kLines);
    printf("  start-up:      %.2fx one streaming read of the image plus plain reads of both "
           "files (target: at most 1.5x) [%s]\n",
           startup / reference, level);
    printf("  ... its image read on one thread: %.2fx\n", startup_one_thread / reference);
    return 0;
}
