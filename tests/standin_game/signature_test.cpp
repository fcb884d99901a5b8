// Each of the game signatures matches exactly once in every variant of the
// stand-in game's image, found by the scanner's plain byte-by-byte reference
// scan.
#include "game_hooks/game_discovery.h"
#include "game_hooks/game_hook_init.h"
#include "hook_api/signature_scanner.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every match, by the scanner's plain byte-by-byte reference scan.
size_t CountMatches(const uint8_t* image, size_t size, const SignaturePattern& pattern) {
    size_t count = 0;
    for (size_t at = 0; at < size;) {
        const uint8_t* found = ScanSignatureNaive(image + at, size - at, pattern);
        if (found == nullptr) break;
        ++count;
        at = static_cast<size_t>(found - image) + 1;
    }
    return count;
}

} // namespace

// The variants after a game update: how often each function's first
// built-in signature matches (the updated print function nowhere, the
// command function twice, the other version's like the game's).
size_t ExpectedMatches(const std::string& exe, size_t signature) {
    if (exe == "standin_game_updated.exe" && signature == kConsolePrint) return 0;
    if (exe == "standin_game_ambiguous.exe" && signature == kExecuteCommand) return 2;
    return 1;
}

TEST(StandinGame, EachSignatureMatchesOnceOrAsTheVariantIntends) {
    for (const char* exe : {"standin_game.exe", "standin_game_sl.exe", "standin_game_noraw.exe",
                            "standin_game_updated.exe", "standin_game_ambiguous.exe",
                            "standin_game_newversion.exe"}) {
        const std::string path = std::string(ORVEL_STANDIN_DIR) + "/" + exe;
        HMODULE module = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(module, nullptr) << path << ": " << GetLastError();
        const auto* base = reinterpret_cast<const uint8_t*>(module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        // Section by section: the gaps between them are not mapped.
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (size_t s = 0; s < kGameSignatureCount; ++s) {
            SignaturePattern pattern;
            ASSERT_TRUE(ParseSignature(kGameSignatures[s], &pattern)) << kGameSignatures[s];
            size_t matches = 0;
            for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
                const size_t size = section[i].Misc.VirtualSize < section[i].SizeOfRawData
                                        ? section[i].Misc.VirtualSize
                                        : section[i].SizeOfRawData;
                matches += CountMatches(base + section[i].VirtualAddress, size, pattern);
            }
            EXPECT_EQ(matches, ExpectedMatches(exe, s)) << exe << ": signature " << s + 1;
            // The later built-in candidates find nothing else in the game.
            for (size_t b = 1; b < kBuiltinSignatures[s].count; ++b) {
                SignaturePattern later;
                ASSERT_TRUE(ParseSignature(kBuiltinSignatures[s].texts[b], &later));
                size_t others = 0;
                for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
                    const size_t size = std::min<size_t>(section[i].Misc.VirtualSize, section[i].SizeOfRawData);
                    others += CountMatches(base + section[i].VirtualAddress, size, later);
                }
                EXPECT_EQ(others, 0u) << exe << ": " << GameFunctionName(s) << " candidate " << b + 1;
            }
        }
        FreeLibrary(module);
    }
}

