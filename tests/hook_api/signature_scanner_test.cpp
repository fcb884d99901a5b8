// The signature scanner: the text format, first-match rules, and the fast
// scan against the plain definition on random data.
#include "hook_api/signature_scanner.h"
#include "support/test_support.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const uint8_t* Find(const std::vector<uint8_t>& bytes, const char* signature) {
    SignaturePattern pattern;
    if (!ParseSignature(signature, &pattern)) return nullptr;
    return ScanSignature(bytes.data(), bytes.size(), pattern);
}

long OffsetOf(const std::vector<uint8_t>& bytes, const char* signature) {
    const uint8_t* at = Find(bytes, signature);
    return at ? at - bytes.data() : -1;
}

} // namespace

TEST(SignatureScanner, TokensCaseWildcardsAndSeparators) {
    std::vector<uint8_t> code(200, 0x00);
    const uint8_t planted[] = {0x48, 0x8B, 0x0D, 0x44, 0x05, 0xFF, 0x4F};
    std::copy(planted, planted + sizeof planted, code.begin() + 100);
    struct Case {
        const char* signature;
        long offset;
    } cases[] = {
        {"48 8b 0D 44", 100}, {"48 8B 0d 44 05 FF 4F", 100}, {"48 ?? 0d", 100}, {"4? 8? ?D", 100},
        {"?8 ?B", 100},       {"48 8b 0d 44 ", 100},         {"05 ff 4f", 104}, {"05 FE", -1},
        {"FF 4F 00", 105},    {"48 8B 0D 44 05 FF 4E", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(OffsetOf(code, c.signature), c.offset) << c.signature;
}

TEST(SignatureScanner, FirstMatchAndOverlappingPartialMatches) {
    const std::vector<uint8_t> code = {0x90, 0x48, 0x48, 0x48, 0x8B, 0x90, 0x48, 0x48, 0x8B};
    EXPECT_EQ(OffsetOf(code, "48 48 8B"), 2) << "the lower of two matches, inside a partial one";
    EXPECT_EQ(OffsetOf(code, "48 8B"), 3);
}

TEST(SignatureScanner, MatchesLieWhollyInsideTheRange) {
    const std::vector<uint8_t> code = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(OffsetOf(code, "03 04"), 2) << "at the last possible start";
    EXPECT_EQ(OffsetOf(code, "04 ??"), -1) << "would extend past the end";
    EXPECT_EQ(OffsetOf(code, "01 02 03 04 ??"), -1);
    EXPECT_EQ(OffsetOf(code, ""), -1) << "an empty signature matches nowhere";
}

TEST(SignatureScanner, ABadSeparatorIsLoggedAndGivesNull) {
    const size_t start = DebugLogSize();
    SignaturePattern pattern;
    EXPECT_FALSE(ParseSignature("48,8B 0D", &pattern));
    EXPECT_NE(DebugLogSince(start).find("> signature-bad format: 48,8B 0D\n"), std::string::npos);
    const size_t later = DebugLogSize();
    EXPECT_FALSE(ParseSignature("48 8B;0D", &pattern));
    EXPECT_NE(DebugLogSince(later).find("> signature-bad format: 8B;0D\n"), std::string::npos);
}

TEST(SignatureScannerDeathTest, InvalidCharactersAreAssertions) {
    const std::string dir = TestDirectory();
    for (const char* signature : {"48  8B", "4G", "48 8", "x8"}) {
        EXPECT_DEATH(
            {
                UseDllDir(dir);
                SignaturePattern pattern;
                ParseSignature(signature, &pattern);
            },
            "");
        EXPECT_NE(ReadFileBytes(dir + "OrvelConsoleLog.txt")
                      .find("Message:    ' false && \"invalid character in signature\"'"),
                  std::string::npos)
            << signature;
    }
}

namespace {

std::string Token(uint8_t mask, uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    std::string token;
    token += (mask & 0xF0) ? digits[value >> 4] : '?';
    token += (mask & 0x0F) ? digits[value & 0xF] : '?';
    return token;
}

} // namespace

TEST(SignatureScanner, FastScanAgreesWithThePlainDefinition) {
    std::mt19937 random(20261230);
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        const int width = SignatureScanWidth();
        for (int round = 0; round < 3000; ++round) {
            // Few distinct byte values, so that partial matches are common;
            // long enough for a few steps of the widest loop.
            std::vector<uint8_t> bytes(random() % 700);
            const uint8_t alphabet = static_cast<uint8_t>(2 + random() % 6);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(0x40 + random() % alphabet);

            std::string text;
            const size_t tokens = 1 + random() % 8;
            for (size_t t = 0; t < tokens; ++t) {
                const uint32_t kind = random() % 8;
                const uint8_t mask = kind == 0 ? 0x00 : kind == 1 ? 0xF0 : kind == 2 ? 0x0F : 0xFF;
                const uint8_t value = static_cast<uint8_t>(0x40 + random() % alphabet);
                if (!text.empty()) text += ' ';
                text += Token(mask, value);
            }
            SignaturePattern pattern;
            ASSERT_TRUE(ParseSignature(text.c_str(), &pattern));
            // Sometimes plant the pattern at the last possible start.
            if (round % 4 == 0 && bytes.size() >= pattern.size()) {
                const size_t at = bytes.size() - pattern.size();
                for (size_t k = 0; k < pattern.size(); ++k) {
                    bytes[at + k] = static_cast<uint8_t>((bytes[at + k] & ~(pattern[k] >> 8)) |
                                                         (pattern[k] & 0xFF));
                }
            }
            const uint8_t* fast = ScanSignature(bytes.data(), bytes.size(), pattern);
            const uint8_t* naive = ScanSignatureNaive(bytes.data(), bytes.size(), pattern);
            ASSERT_EQ(fast, naive) << "width " << width << ", signature '" << text << "', "
                                   << bytes.size() << " bytes";
        }
    }
}

TEST(SignatureScanner, SeveralSignaturesInOnePass) {
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        const int width = SignatureScanWidth();
        std::mt19937 random(7);
        std::vector<uint8_t> bytes(300000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        const char* texts[] = {"11 22 33 44", "48 8b 0d ?? ?? ?? ?? 80 79", "C3 C3 C3 C3 C3",
                               "AA ?? BB"};
        const uint8_t plant0[] = {0x11, 0x22, 0x33, 0x44};
        std::copy(plant0, plant0 + 4, bytes.begin() + 250000);
        std::copy(plant0, plant0 + 4, bytes.begin() + 70000);
        const uint8_t plant1[] = {0x48, 0x8B, 0x0D, 1, 2, 3, 4, 0x80, 0x79};
        std::copy(plant1, plant1 + 9, bytes.begin() + 299991); // at the very end
        std::vector<SignaturePattern> patterns(4);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(ParseSignature(texts[i], &patterns[i]));
        const uint8_t* results[4];
        ScanSignatures(bytes.data(), bytes.size(), patterns.data(), 4, results);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(results[i], ScanSignatureNaive(bytes.data(), bytes.size(), patterns[i]))
                << "width " << width << ", " << texts[i];
        }
        EXPECT_EQ(results[0], bytes.data() + 70000);
        EXPECT_EQ(results[1], bytes.data() + 299991);
    }
}

TEST(SignatureScanner, OnePassOverManyAgreesWithThePlainDefinition) {
    std::mt19937 random(99);
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        const int width = SignatureScanWidth();
        for (int round = 0; round < 500; ++round) {
            std::vector<uint8_t> bytes(random() % 2000);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 4 | (random() % 2) << 4);
            // Up to ten patterns (eight share one pass's buckets), of whole
            // bytes, wildcards and wildcard halves, one token long and more.
            std::vector<SignaturePattern> patterns(2 + random() % 9);
            for (SignaturePattern& pattern : patterns) {
                std::string text;
                for (size_t t = 0, n = 1 + random() % 6; t < n; ++t) {
                    if (!text.empty()) text += ' ';
                    const uint32_t kind = random() % 10;
                    const uint8_t value = static_cast<uint8_t>(random() % 4 | (random() % 2) << 4);
                    text += kind == 0   ? std::string("??")
                            : kind == 1 ? Token(0xF0, value)
                            : kind == 2 ? Token(0x0F, value)
                                        : Token(0xFF, value);
                }
                ASSERT_TRUE(ParseSignature(text.c_str(), &pattern));
            }
            std::vector<const uint8_t*> results(patterns.size());
            ScanSignatures(bytes.data(), bytes.size(), patterns.data(), patterns.size(), results.data());
            for (size_t p = 0; p < patterns.size(); ++p) {
                ASSERT_EQ(results[p], ScanSignatureNaive(bytes.data(), bytes.size(), patterns[p]))
                    << "width " << width << ", pattern " << p << ", round " << round;
            }
        }
    }
}

// The first two places of each pattern, in the one pass, against the plain
// definition applied twice; with the buckets (two to eight patterns), the
// blocks (more) and one pattern alone, and matches that overlap.
TEST(SignatureScanner, FirstTwoPlacesAgreeWithThePlainDefinition) {
    std::mt19937 random(4711);
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        const int width = SignatureScanWidth();
        for (int round = 0; round < 500; ++round) {
            std::vector<uint8_t> bytes(random() % 3000);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 4 | (random() % 2) << 4);
            std::vector<SignaturePattern> patterns(1 + random() % 10);
            for (SignaturePattern& pattern : patterns) {
                std::string text;
                for (size_t t = 0, n = 1 + random() % 5; t < n; ++t) {
                    if (!text.empty()) text += ' ';
                    const uint8_t value = static_cast<uint8_t>(random() % 4 | (random() % 2) << 4);
                    text += random() % 8 == 0 ? std::string("??") : Token(0xFF, value);
                }
                ASSERT_TRUE(ParseSignature(text.c_str(), &pattern));
            }
            std::vector<const uint8_t*> first(patterns.size()), second(patterns.size());
            ScanSignaturesFirstTwo(bytes.data(), bytes.size(), patterns.data(), patterns.size(), first.data(),
                                   second.data());
            for (size_t p = 0; p < patterns.size(); ++p) {
                const uint8_t* naive = ScanSignatureNaive(bytes.data(), bytes.size(), patterns[p]);
                const uint8_t* naive_second = nullptr;
                if (naive) {
                    const size_t next = static_cast<size_t>(naive - bytes.data()) + 1;
                    naive_second = ScanSignatureNaive(bytes.data() + next, bytes.size() - next, patterns[p]);
                }
                ASSERT_EQ(first[p], naive) << "width " << width << ", pattern " << p << ", round " << round;
                ASSERT_EQ(second[p], naive_second)
                    << "width " << width << ", pattern " << p << " of " << patterns.size() << ", round " << round;
            }
        }
    }
}
