// Each of the game signatures matches exactly once in every variant of the
// stand-in game's image, found by a plain byte-by-byte reference scan.
#include "game_hooks/game_hook_init.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Token {
    int value; // -1: any byte
};

std::vector<Token> Parse(const char* text) {
    std::vector<Token> tokens;
    for (const char* at = text; at[0] != '\0' && at[1] != '\0';) {
        if (at[0] == '?') {
            tokens.push_back({-1});
        } else {
            const char digits[3] = {at[0], at[1], '\0'};
            tokens.push_back({static_cast<int>(strtol(digits, nullptr, 16))});
        }
        at += 2;
        while (*at == ' ') ++at;
    }
    return tokens;
}

size_t CountMatches(const uint8_t* image, size_t size, const std::vector<Token>& tokens) {
    size_t count = 0;
    for (size_t i = 0; i + tokens.size() <= size; ++i) {
        size_t j = 0;
        while (j < tokens.size() && (tokens[j].value < 0 || image[i + j] == tokens[j].value)) ++j;
        if (j == tokens.size()) ++count;
    }
    return count;
}

} // namespace

TEST(StandinGame, EachSignatureMatchesExactlyOnceInEveryVariant) {
    for (const char* exe : {"standin_game.exe", "standin_game_sl.exe", "standin_game_noraw.exe"}) {
        const std::string path = std::string(ORVEL_STANDIN_DIR) + "/" + exe;
        HMODULE module = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(module, nullptr) << path << ": " << GetLastError();
        const auto* base = reinterpret_cast<const uint8_t*>(module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        // Section by section: the gaps between them are not mapped.
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (size_t s = 0; s < kGameSignatureCount; ++s) {
            const std::vector<Token> tokens = Parse(kGameSignatures[s]);
            size_t matches = 0;
            for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
                const size_t size = section[i].Misc.VirtualSize < section[i].SizeOfRawData
                                        ? section[i].Misc.VirtualSize
                                        : section[i].SizeOfRawData;
                matches += CountMatches(base + section[i].VirtualAddress, size, tokens);
            }
            EXPECT_EQ(matches, 1u) << exe << ": signature " << s + 1;
        }
        FreeLibrary(module);
    }
}
