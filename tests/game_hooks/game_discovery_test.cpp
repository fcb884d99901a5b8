// Game function discovery's pure part: the players' signature file, the
// choice among candidates (one place only), the executable's file as loaded,
// the nearest place of a missing function, and jumps of other modules.
#include "game_hooks/game_discovery.h"
#include "game_hooks/game_hook_init.h"
#include "game_hooks/signature_file.h"
#include "support/test_support.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Each parsed entry holds a mask in its high byte and the wanted value in its low byte, so keeping
// the low byte gives code that its own signature matches. A half wildcard keeps its fixed half:
// "4?" becomes 0x40.
std::vector<uint8_t> Bytes(const char* signature) {
    SignaturePattern pattern;
    EXPECT_TRUE(ParseSignature(signature, &pattern)) << signature;
    std::vector<uint8_t> bytes;
    for (uint16_t entry : pattern) bytes.push_back(static_cast<uint8_t>(entry & 0xFF)); // wildcards: 0
    return bytes;
}

// An image of random bytes with none of the signatures in it and each
// function's first signature planted at its given place (0: not planted).
struct Image {
    std::vector<uint8_t> bytes;
    explicit Image(size_t size) : bytes(size) {
        // The fixed seed gives the same filler in each run, so a failure can be repeated.
        std::mt19937 random(3);
        // Bytes that no signature starts with, so no chance match.
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(0xA0 + random() % 16);
    }
    // Nothing checks the range here: the caller must keep at + code.size() within the image.
    void Plant(size_t at, const std::vector<uint8_t>& code) { memcpy(bytes.data() + at, code.data(), code.size()); }
    void PlantFunction(size_t function, size_t at) { Plant(at, Bytes(kGameSignatures[function])); }
};

// Indexed by function number, like kGameSignatures. The gaps of 0x1000 keep the planted copies
// apart and leave room from 0x7000 up for the second copies that some tests add.
constexpr size_t kPlaces[kGameFunctionCount] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000};

// The size matters to the tests: offsets run up to 0xFFFF, so a file line with +65536 points past
// the end wherever it matches.
Image AllSix() {
    Image image(0x10000);
    for (size_t f = 0; f < kGameFunctionCount; ++f) image.PlantFunction(f, kPlaces[f]);
    return image;
}

// Each note ends with a newline, so comparing the whole text with EXPECT_EQ also checks how many
// notes there are and their order.
std::string Notes(const FunctionDiscovery& result) {
    std::string text;
    for (const std::string& note : result.notes) text += note + "\n";
    return text;
}

// One run of the discovery with its input and results. The parsed lines are members because the
// input only points to them and a test may look at the problems afterwards. The tests take a new
// Discovery for each run, so no lines or results carry over.
struct Discovery {
    FunctionDiscovery results[kGameFunctionCount];
    std::vector<SignatureFileLine> lines;
    std::vector<SignatureFileProblem> problems;
    void Go(const Image& image, const char* file = nullptr, const char* version = "1.13.61",
            const std::vector<uint8_t>* file_image = nullptr) {
        // Without a file text the list stays empty, and the discovery has only the built-in
        // signatures to try.
        if (file) ParseSignatureFile(file, strlen(file), &lines, &problems);
        DiscoveryInput input;
        input.image = image.bytes.data();
        input.size = image.bytes.size();
        input.module_name = "Game.exe";
        input.file_lines = &lines;
        // A null version stands for a game whose version could not be read; a file line with a
        // version tag is then skipped.
        input.has_game_version = version != nullptr;
        if (version) { EXPECT_TRUE(ParseGameVersion(version, version + strlen(version), &input.game_version)); }
        // The file's image is handed over as a callback that returns a pointer, not as a copy, so
        // the caller's vector must outlive this call. Without one the callback stays unset.
        if (file_image) input.file_image = [file_image] { return file_image; };
        DiscoverGameFunctions(input, results);
    }
};

} // namespace

// One text covers the accepted forms: a byte order mark, both kinds of line end, comments, a blank
// line, decimal and hexadecimal offsets, offset and version in either order, and a last line
// without a line end.
TEST(SignatureFile, GoodLinesWithOffsetsVersionsAndComments) {
    const char* text =
        "\xEF\xBB\xBF# found after the 1.14 update\r\n"
        "ConsolePrint = 48 85 D2 0F 84 ?? ?? 00 00 +4\r\n"
        "  executecommand=48 8b c4 4? @1.14.70   # names in any case\n"
        "\n"
        "GetFormName = 48 89 4c 24 +0x10 @1.14.70.2\n"
        "is_game_paused = 48 8b 0d @1.14.70 +0";
    std::vector<SignatureFileLine> lines;
    std::vector<SignatureFileProblem> problems;
    ParseSignatureFile(text, strlen(text), &lines, &problems);
    // The message reads problems[0] only when the check fails, that is, when there is at least one
    // problem.
    EXPECT_TRUE(problems.empty()) << problems[0].line << ": " << problems[0].what;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].function, kConsolePrint);
    EXPECT_EQ(lines[0].line, 2);
    EXPECT_EQ(lines[0].offset, 4u);
    EXPECT_FALSE(lines[0].has_version);
    // The text kept for a line is the signature alone, without the offset.
    EXPECT_EQ(lines[0].text, "48 85 D2 0F 84 ?? ?? 00 00");
    EXPECT_EQ(lines[0].pattern.size(), 9u);
    EXPECT_EQ(lines[1].function, kExecuteCommand);
    // "4?" fixes only the upper half of the byte: mask 0xF0 in the high byte, value 0x40 in the
    // low one.
    EXPECT_EQ(lines[1].pattern.back(), 0xF040);
    EXPECT_TRUE(lines[1].has_version);
    EXPECT_EQ(FormatGameVersion(lines[1].version), "1.14.70");
    // "+0x10" is read as hexadecimal: 16.
    EXPECT_EQ(lines[2].offset, 16u);
    EXPECT_EQ(FormatGameVersion(lines[2].version), "1.14.70.2");
    EXPECT_EQ(lines[3].function, kIsGamePaused);
    EXPECT_EQ(lines[3].line, 6);
    GameVersion game;
    const char* game_text = "1.14.70";
    // The parser takes a begin and an end pointer; 7 is the length of "1.14.70".
    ASSERT_TRUE(ParseGameVersion(game_text, game_text + 7, &game));
    // A line without a version tag fits whatever version the game has.
    EXPECT_TRUE(lines[0].ForVersion(game));
    EXPECT_TRUE(lines[1].ForVersion(game));
    EXPECT_FALSE(lines[2].ForVersion(game)) << "a fourth part must fit too";
    // A tag of three parts is for every revision of that version.
    const char* revised_text = "1.14.70.2";
    GameVersion revised;
    ASSERT_TRUE(ParseGameVersion(revised_text, revised_text + 9, &revised));
    EXPECT_TRUE(lines[1].ForVersion(revised));
    EXPECT_TRUE(lines[2].ForVersion(revised));
    // 1.14.70 is not among the supported versions, so a line tagged for it must not apply to the
    // newest supported one.
    EXPECT_FALSE(lines[1].ForVersion(kNewestSupportedGame));
}

// Each bad line stands between two good ones. The parser must report it once, with its number and
// a reason, and still take the lines before and after it.
TEST(SignatureFile, EachBadLineIsNamedAndTheRestCounts) {
    struct Case {
        const char* line;
        const char* why; // a part of the reason
    };
    // The reasons are matched as parts of the message. A byte needs exactly two digits and a space
    // around it, a version needs at least three parts, and no byte may follow the offset. The last
    // case repeats the good line above it, so it is a duplicate, not a syntax error.
    const Case cases[] = {
        {"ConsoleWrite = 48 85", "unknown function 'ConsoleWrite'"},
        {"ConsolePrint = 48 8", "bad token '8'"},
        {"ConsolePrint = 48 8G", "bad token '8G'"},
        {"ConsolePrint = 488B", "bad token '488B'"},
        {"ConsolePrint = 48,8B", "bad token '48,8B'"},
        {"ConsolePrint = 48 +x", "bad offset '+x'"},
        {"ConsolePrint = 48 +", "bad offset '+'"},
        {"ConsolePrint = 48 +99999999999", "bad offset"},
        {"ConsolePrint = 48 +1 +2", "a second offset"},
        {"ConsolePrint = 48 @1.x", "bad game version '@1.x'"},
        {"ConsolePrint = 48 @1.14", "bad game version"},
        {"ConsolePrint = 48 @1.14.70 @1.14.71", "a second game version"},
        {"ConsolePrint = 48 +4 8B", "after the offset"},
        {"ConsolePrint 48 85", "no '='"},
        {"ConsolePrint =   # nothing", "no signature"},
        {"ConsolePrint = ?? ??", "all wildcards"},
        {"ExecuteCommand = 48 8b c4", "the same as line 1"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("ExecuteCommand = 48 8b c4\n") + c.line + "\nGetFormByID = 88 54 24\n";
        std::vector<SignatureFileLine> lines;
        std::vector<SignatureFileProblem> problems;
        ParseSignatureFile(text.data(), text.size(), &lines, &problems);
        // Exactly one problem: a line with a fault must not be reported again for what follows the
        // fault. ASSERT is used because problems[0] is read next.
        ASSERT_EQ(problems.size(), 1u) << c.line;
        EXPECT_EQ(problems[0].line, 2) << c.line;
        EXPECT_NE(problems[0].what.find(c.why), std::string::npos) << c.line << ": " << problems[0].what;
        ASSERT_EQ(lines.size(), 2u) << c.line;
        EXPECT_EQ(lines[0].line, 1);
        EXPECT_EQ(lines[1].line, 3);
        EXPECT_EQ(lines[1].function, kGetFormByID);
    }
    // The same signature with another offset or version is another line.
    const char* text = "ConsolePrint = 48 85\nConsolePrint = 48 85 +1\nConsolePrint = 48 85 @1.14.70\n";
    std::vector<SignatureFileLine> lines;
    std::vector<SignatureFileProblem> problems;
    ParseSignatureFile(text, strlen(text), &lines, &problems);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(problems.empty());
}

// Checks the built-in tables themselves, without an image, so a badly typed or repeated signature
// shows up here and not as a function that is missing in the game.
TEST(GameDiscovery, BuiltInCandidatesAreWellFormedAndDistinct) {
    for (size_t f = 0; f < kGameFunctionCount; ++f) {
        ASSERT_GE(kBuiltinSignatures[f].count, 1u);
        EXPECT_STREQ(kBuiltinSignatures[f].texts[0], kGameSignatures[f]) << "the first is the established one";
        std::vector<SignaturePattern> seen;
        for (size_t b = 0; b < kBuiltinSignatures[f].count; ++b) {
            SignaturePattern pattern;
            ASSERT_TRUE(ParseSignature(kBuiltinSignatures[f].texts[b], &pattern)) << kBuiltinSignatures[f].texts[b];
            size_t fixed = 0;
            for (uint16_t entry : pattern) fixed += (entry >> 8) == 0xFF;
            EXPECT_GE(fixed, 14u) << GameFunctionName(f) << " " << b + 1;
            // Parsed patterns are compared, not texts, so two spellings of one signature (upper or
            // lower case) still count as the same.
            for (const SignaturePattern& other : seen) EXPECT_NE(other, pattern) << GameFunctionName(f);
            seen.push_back(pattern);
        }
    }
}

TEST(GameDiscovery, EachFunctionByItsFirstSignatureAtItsOnePlace) {
    Discovery run;
    run.Go(AllSix());
    for (size_t f = 0; f < kGameFunctionCount; ++f) {
        EXPECT_EQ(run.results[f].state, FunctionState::kFound) << GameFunctionName(f);
        EXPECT_EQ(run.results[f].offset, kPlaces[f]);
        // The number of the built-in signature counts from 1, as in the notes, so 1 is the first
        // one.
        EXPECT_EQ(run.results[f].builtin, 1);
        EXPECT_FALSE(run.results[f].from_file);
        EXPECT_FALSE(run.results[f].has_nearest);
    }
    EXPECT_EQ(Notes(run.results[kExecuteCommand]), " ExecuteCommand: signature 1 of 2, at Game.exe+0x1000\n");
}

TEST(GameDiscovery, AnAmbiguousCandidateIsNeverUsed) {
    Image image = AllSix();
    // ExecuteCommand twice: both built-in candidates match at both places.
    image.PlantFunction(kExecuteCommand, 0x8000);
    // ConsolePrint's first candidate twice too, and its second (the short
    // jump's form) once: the second is used.
    image.PlantFunction(kConsolePrint, 0x9000);
    // The second signature is planted at one place only, so ConsolePrint can still be found
    // although its first signature is ambiguous.
    image.Plant(0xA000, Bytes(kBuiltinSignatures[kConsolePrint].texts[1]));
    Discovery run;
    run.Go(image);
    // Two matches of one signature are enough for this state, even when the next signature matches
    // nowhere. A wrong guess would mean working on the wrong code, so no place is chosen.
    EXPECT_EQ(run.results[kExecuteCommand].state, FunctionState::kAmbiguous);
    EXPECT_FALSE(run.results[kExecuteCommand].has_nearest);
    // The two places are kept in rising order, so the note can name both.
    EXPECT_EQ(run.results[kExecuteCommand].ambiguous[0], 0x1000u);
    EXPECT_EQ(run.results[kExecuteCommand].ambiguous[1], 0x8000u);
    EXPECT_EQ(Notes(run.results[kExecuteCommand]),
              " ExecuteCommand: signature 1 of 2 matches at Game.exe+0x1000 and Game.exe+0x8000, not used\n"
              " ExecuteCommand: signature 2 of 2 matches nowhere\n");
    EXPECT_EQ(run.results[kConsolePrint].state, FunctionState::kFound);
    EXPECT_EQ(run.results[kConsolePrint].builtin, 2);
    EXPECT_EQ(run.results[kConsolePrint].offset, 0xA000u);
    EXPECT_EQ(Notes(run.results[kConsolePrint]),
              " ConsolePrint: signature 1 of 2 matches at Game.exe+0x2000 and Game.exe+0x9000, not used\n"
              " ConsolePrint: signature 2 of 2, at Game.exe+0xA000\n");
    EXPECT_EQ(run.results[kGetFormName].state, FunctionState::kFound);

    // A file line that tells them apart wins over both.
    std::vector<uint8_t> longer = Bytes(kGameSignatures[kExecuteCommand]);
    // The added byte tells the copies apart: the copy at 0x1000 is followed by filler from 0xA0 to
    // 0xAF, never by 0x77.
    longer.push_back(0x77);
    image.Plant(0x8000, longer);
    Discovery fixed;
    // The signature matches only at 0x8000, and the offset +2 moves the result to 0x8002.
    fixed.Go(image, "ExecuteCommand = 48 8b c4 48 89 50 ?? 4c 89 40 ?? 4c 89 48 ?? 55 53 56 57 41 55 41 56 41 57 48 8d 77 +2");
    EXPECT_EQ(fixed.results[kExecuteCommand].state, FunctionState::kFound);
    EXPECT_EQ(fixed.results[kExecuteCommand].offset, 0x8002u);
    EXPECT_EQ(fixed.results[kExecuteCommand].file_line, 1);
    // The text has one note only: once a file line gives a place, the built-in signatures leave no
    // notes.
    EXPECT_EQ(Notes(fixed.results[kExecuteCommand]),
              " ExecuteCommand: OrvelConsoleSignatures.txt line 1, at Game.exe+0x8002\n");
}

TEST(GameDiscovery, AChangedFunctionGetsItsNearestPlaceAndAFileLineBringsItBack) {
    Image image = AllSix();
    // One changed byte is enough to make the whole signature fail, while the rest still points
    // clearly to the old place.
    image.bytes[kPlaces[kConsolePrint]] = 0x49; // 48 85 D2 became 49 85 D2
    Discovery run;
    run.Go(image);
    const FunctionDiscovery& missing = run.results[kConsolePrint];
    EXPECT_EQ(missing.state, FunctionState::kNotFound);
    ASSERT_TRUE(missing.has_nearest);
    EXPECT_EQ(missing.nearest_offset, kPlaces[kConsolePrint]);
    // Wildcards count as matching bytes. The signature has 31 entries, 4 of them wildcards, and
    // only the first byte differs, which leaves 30.
    EXPECT_EQ(missing.nearest_count, 31u);
    EXPECT_EQ(missing.nearest_matching, 30u);
    // These are the image's own bytes with the signature's wildcards kept, in the form that a line
    // of the signature file takes.
    EXPECT_EQ(missing.nearest_bytes, "49 85 D2 0F 84 ?? ?? 00 00 48 89 5C 24 ?? 55 56 57 41 56 41 57 48 8B EC 48 83 EC ?? 4C 8B FA");
    EXPECT_NE(Notes(missing).find(" ConsolePrint: nearest to signature 1 at Game.exe+0x2000, 30 of 31 bytes match: 49 85 D2"),
              std::string::npos)
        << Notes(missing);

    struct Case {
        const char* file;
        const char* version;
        FunctionState state;
        size_t offset;
        const char* note;
    };
    // The second line matches one byte into the function, at 0x2001, and 0x2001 + 0x1F is 0x2020.
    // The last one matches at 0x2000, but 0x2000 + 65536 is 0x12000, past the image's 0x10000
    // bytes. A function that is not found keeps offset 0.
    const Case cases[] = {
        {"ConsolePrint = 49 85 D2 0F 84", "1.14.70", FunctionState::kFound, 0x2000, "line 1, at Game.exe+0x2000"},
        {"ConsolePrint = 85 D2 0F 84 +0x1F @1.14.70", "1.14.70", FunctionState::kFound, 0x2020, "line 1, at Game.exe+0x2020"},
        {"ConsolePrint = 49 85 D2 0F 84 @1.14.71", "1.14.70", FunctionState::kNotFound, 0,
         " OrvelConsoleSignatures.txt line 1 is for game version 1.14.71, not 1.14.70: skipped"},
        {"ConsolePrint = 49 85 D2 0F 84 @1.14.70", nullptr, FunctionState::kNotFound, 0, "this game's version is unknown"},
        {"ConsolePrint = 49 85 D2 0F 84 +65536", "1.14.70", FunctionState::kNotFound, 0, "lies past the image's end"},
    };
    for (const Case& c : cases) {
        Discovery fixed;
        fixed.Go(image, c.file, c.version);
        EXPECT_EQ(fixed.results[kConsolePrint].state, c.state) << c.file;
        EXPECT_EQ(fixed.results[kConsolePrint].offset, c.offset) << c.file;
        EXPECT_NE(Notes(fixed.results[kConsolePrint]).find(c.note), std::string::npos)
            << c.file << "\n" << Notes(fixed.results[kConsolePrint]);
        EXPECT_EQ(fixed.results[kExecuteCommand].offset, kPlaces[kExecuteCommand]) << "the others stay";
    }
}

TEST(GameDiscovery, ThePauseFlagCodeIsOnlyTakenWhereItReadsAsThatCode) {
    Discovery run;
    run.Go(AllSix(), "is_game_paused = 80 79 ?? 00 +2\nis_game_paused = 80 79 ?? 00 0f 94 -7");
    // The second line is bad ("-7"): logged, not tried. The first points
    // into the code, not at its start: skipped for the built-in signature.
    ASSERT_EQ(run.problems.size(), 1u);
    EXPECT_EQ(run.results[kIsGamePaused].state, FunctionState::kFound);
    EXPECT_EQ(run.results[kIsGamePaused].builtin, 1);
    // One single match is not enough for this function: the bytes at the place with its offset
    // added must also read as the pause-flag code. A file line that fails this is noted, and the
    // search goes on with the built-in signatures.
    EXPECT_NE(Notes(run.results[kIsGamePaused]).find("does not hold the pause-flag code"), std::string::npos);
}

// A jump written over a function's start hides its signature in memory, but the executable's file
// still has the original bytes. A place found there holds for the loaded image too, as both have
// the same layout.
TEST(GameDiscovery, AFunctionAnotherModuleHookedIsFoundInTheFile) {
    Image file = AllSix();
    Image live = file;
    const uint8_t jump[] = {0xE9, 0x10, 0x20, 0x00, 0x00};
    // The five bytes of the jump cover 48 85 D2 0F 84, the fixed bytes that ConsolePrint's
    // signature starts with.
    live.Plant(kPlaces[kConsolePrint], std::vector<uint8_t>(jump, jump + 5));
    Discovery run;
    run.Go(live, nullptr, "1.13.61", &file.bytes);
    EXPECT_EQ(run.results[kConsolePrint].state, FunctionState::kFound);
    EXPECT_TRUE(run.results[kConsolePrint].from_file);
    EXPECT_EQ(run.results[kConsolePrint].offset, kPlaces[kConsolePrint]);
    EXPECT_FALSE(run.results[kConsolePrint].has_nearest);
    EXPECT_NE(Notes(run.results[kConsolePrint]).find(
                  " ConsolePrint: signature 1 of 2, found in the game executable's file at Game.exe+0x2000"),
              std::string::npos)
        << Notes(run.results[kConsolePrint]);
    // The jump touches only ConsolePrint; a function whose code is unchanged is found in the
    // loaded image as usual.
    EXPECT_FALSE(run.results[kExecuteCommand].from_file);

    // Not found in the file either: missing, with the nearest place in the
    // loaded image.
    Image other = file;
    // The second byte of the signature is 0x85, so the file's copy no longer matches either.
    other.bytes[kPlaces[kConsolePrint] + 1] = 0x00;
    Discovery missing;
    missing.Go(live, nullptr, "1.13.61", &other.bytes);
    EXPECT_EQ(missing.results[kConsolePrint].state, FunctionState::kNotFound);
    EXPECT_TRUE(missing.results[kConsolePrint].has_nearest);
}

// Compares the fast search with the plain one on random input at each vector level this machine
// has. Both must agree on whether there is a result, on the place and on the score, so ties must
// be settled the same way too.
TEST(GameDiscovery, NearestPlaceAgreesWithThePlainDefinition) {
    std::mt19937 random(11);
    for (VectorLevel level : VectorLevelsHere()) {
        // Forces the level until the end of the loop body, so the scan width has to be read after
        // it.
        const ScopedVectorLevel forced(level);
        const int width = SignatureScanWidth();
        for (int round = 0; round < 200; ++round) {
            // Sizes run from 0 to 4999, so empty images and images shorter than the pattern come
            // up as well.
            std::vector<uint8_t> bytes(random() % 5000);
            // With only three byte values, near matches and equal scores are frequent, which is
            // where a fast search would most easily differ.
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 3);
            std::string text;
            for (size_t t = 0, n = 1 + random() % 40; t < n; ++t) {
                if (!text.empty()) text += ' ';
                const uint32_t kind = random() % 10;
                const char digits[] = "012";
                text += kind == 0 ? std::string("??")
                        : kind == 1 ? std::string("0?")
                                    : std::string("0") + digits[random() % 3];
            }
            SignaturePattern pattern;
            ASSERT_TRUE(ParseSignature(text.c_str(), &pattern));
            size_t fast_at = 0, fast_score = 0, naive_at = 0, naive_score = 0;
            const bool fast = FindNearestCandidate(bytes.data(), bytes.size(), pattern, &fast_at, &fast_score);
            const bool naive = FindNearestCandidateNaive(bytes.data(), bytes.size(), pattern, &naive_at, &naive_score);
            ASSERT_EQ(fast, naive) << text << ", " << bytes.size() << " bytes";
            // Without a result there is no place or score to compare.
            if (!fast) continue;
            ASSERT_EQ(fast_at, naive_at) << "width " << width << ", " << text << ", " << bytes.size() << " bytes";
            ASSERT_EQ(fast_score, naive_score) << text;
        }
    }
}

namespace {

// A 64-bit PE file: headers, one code section at 0x1000 (file offset 0x400)
// holding a pointer into itself, and its base relocation at 0x2000.
constexpr uint64_t kPreferredBase = 0x140000000;
// Three pages of 0x1000 bytes: the headers, the code at 0x1000 and the relocations at 0x2000.
constexpr size_t kImageSize = 0x3000;

// memcpy allows any alignment, which the packed header fields need. The type is named at each call
// because it sets how many bytes are written; the range is not checked.
template <typename T>
void Put(std::vector<uint8_t>* bytes, size_t at, T value) {
    memcpy(bytes->data() + at, &value, sizeof value);
}

// Writes the header fields at their offsets in the PE format, so the test needs no Windows
// headers. The file has 0x400 bytes of headers, then 0x200 bytes for each of the two sections,
// 0x800 in all. What is not written stays zero, the section names included.
std::vector<uint8_t> PeFile() {
    std::vector<uint8_t> file(0x800, 0);
    file[0] = 'M';
    file[1] = 'Z';
    // The optional header follows the 4-byte signature and the 20-byte file header, hence 24.
    const size_t nt = 0x80, optional = nt + 24;
    Put<uint32_t>(&file, 0x3C, nt);
    Put<uint32_t>(&file, nt, 0x00004550);
    Put<uint16_t>(&file, nt + 4, 0x8664);
    Put<uint16_t>(&file, nt + 6, 2);
    Put<uint16_t>(&file, nt + 20, 240);
    Put<uint16_t>(&file, optional, 0x20B);
    Put<uint64_t>(&file, optional + 24, kPreferredBase);
    Put<uint32_t>(&file, optional + 56, kImageSize);
    Put<uint32_t>(&file, optional + 60, 0x400);
    Put<uint32_t>(&file, optional + 108, 16);
    // Entry 5 of the data directories is the base relocation table. Each entry has 8 bytes: the
    // address in the image, then the size.
    Put<uint32_t>(&file, optional + 112 + 5 * 8, 0x2000);
    Put<uint32_t>(&file, optional + 112 + 5 * 8 + 4, 12);
    // The section table starts right after the 240 bytes of the optional header, the size given
    // above in the file header. Its entries are 40 bytes each, so the second one is at table + 40.
    const size_t table = optional + 240;
    // .text: 0x200 bytes of code.
    Put<uint32_t>(&file, table + 8, 0x200);
    Put<uint32_t>(&file, table + 12, 0x1000);
    Put<uint32_t>(&file, table + 16, 0x200);
    Put<uint32_t>(&file, table + 20, 0x400);
    Put<uint32_t>(&file, table + 36, 0x60000020);
    // .reloc
    Put<uint32_t>(&file, table + 40 + 8, 12);
    Put<uint32_t>(&file, table + 40 + 12, 0x2000);
    Put<uint32_t>(&file, table + 40 + 16, 0x200);
    Put<uint32_t>(&file, table + 40 + 20, 0x600);
    Put<uint32_t>(&file, table + 40 + 36, 0x42000040);
    // Bytes from 0x90 to 0x96 in turn; none of them is 0xE9, so the jump that the test writes
    // later is a real difference.
    for (size_t k = 0; k < 0x200; ++k) file[0x400 + k] = static_cast<uint8_t>(0x90 + k % 7);
    Put<uint64_t>(&file, 0x400 + 0x10, kPreferredBase + 0x1000); // mov rax, imm64 target
    // One relocation block for the page at 0x1000: 8 bytes of header and two entries of 2 bytes
    // make 12. In 0xA010 the type is 10, a 64-bit address, and the place is 0x010, so the pointer
    // at 0x1010 is adjusted. The second entry stays zero, which is padding.
    Put<uint32_t>(&file, 0x600, 0x1000);
    Put<uint32_t>(&file, 0x604, 12);
    Put<uint16_t>(&file, 0x608, 0xA010);
    return file;
}

} // namespace

TEST(GameDiscovery, TheExecutablesFileLaidOutAsLoaded) {
    const std::vector<uint8_t> file = PeFile();
    std::vector<uint8_t> live(kImageSize, 0);
    // Lays the file out by hand as the loader would: headers at 0, each section at its own address
    // in the image.
    memcpy(live.data(), file.data(), 0x400);
    memcpy(live.data() + 0x1000, file.data() + 0x400, 0x200);
    memcpy(live.data() + 0x2000, file.data() + 0x600, 12);
    // The loaded image's base is the address of this vector, so the pointer holds that base +
    // 0x1000. The vector must not be resized after this, or the pointer would be out of date.
    Put<uint64_t>(&live, 0x1010, reinterpret_cast<uintptr_t>(live.data()) + 0x1000);
    // 0x1100 in the image is 0x500 in the file, where the byte is 0x94. Such a small difference
    // must not make the file count as another program.
    live[0x1100] = 0xE9; // another module's jump: a few bytes differ

    std::vector<uint8_t> image;
    std::string why;
    ASSERT_TRUE(BuildFileImage(file.data(), file.size(), live.data(), live.size(), &image, &why)) << why;
    uint64_t pointer = 0;
    memcpy(&pointer, image.data() + 0x1010, 8);
    EXPECT_EQ(pointer, reinterpret_cast<uintptr_t>(live.data()) + 0x1000) << "relocated for the loaded address";
    EXPECT_EQ(image[0x1100], file[0x500]) << "the file's bytes, not the hook's";
    EXPECT_EQ(image[0x11FF], file[0x5FF]);

    struct Case {
        const char* what;
        void (*change)(std::vector<uint8_t>* file, std::vector<uint8_t>* live);
        const char* why;
    };
    // Each change breaks one condition: code that differs in every byte, a code section with a raw
    // size of 0, an image size other than the header's, the 32-bit magic number, a file that ends
    // inside the NT headers, and a missing "MZ".
    const Case cases[] = {
        {"packed", [](std::vector<uint8_t>* f, std::vector<uint8_t>*) { for (size_t k = 0x400; k < 0x600; ++k) (*f)[k] ^= 0x5A; },
         "does not read as the loaded code"},
        {"no code bytes", [](std::vector<uint8_t>* f, std::vector<uint8_t>*) { Put<uint32_t>(f, 0x80 + 24 + 240 + 16, 0); },
         "no bytes in the file"},
        {"another size", [](std::vector<uint8_t>*, std::vector<uint8_t>* l) { l->resize(kImageSize + 0x1000); },
         "image size differs"},
        {"32-bit", [](std::vector<uint8_t>* f, std::vector<uint8_t>*) { Put<uint16_t>(f, 0x80 + 24, 0x10B); }, "not a 64-bit"},
        {"cut short", [](std::vector<uint8_t>* f, std::vector<uint8_t>*) { f->resize(0x90); }, "64-bit"},
        {"not PE", [](std::vector<uint8_t>* f, std::vector<uint8_t>*) { (*f)[0] = 'X'; }, "not a PE file"},
    };
    for (const Case& c : cases) {
        // Each case works on new copies, so one change does not reach the next case.
        std::vector<uint8_t> bad_file = file, bad_live = live;
        c.change(&bad_file, &bad_live);
        EXPECT_FALSE(BuildFileImage(bad_file.data(), bad_file.size(), bad_live.data(), bad_live.size(), &image, &why))
            << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        // The vector still holds the good image when the first case starts, so this shows that a
        // failure clears it and leaves no old bytes to search.
        EXPECT_TRUE(image.empty()) << c.what;
    }
}

TEST(GameDiscovery, JumpsOfOtherModules) {
    const uintptr_t at = 0x7FF600001000;
    // Stands in for reading the process's memory: one slot can be read, any other address fails.
    // The slot is at the end of the 6-byte instruction FF 25 plus its displacement 0x100.
    auto memory = [](uintptr_t slot, uintptr_t* value) {
        if (slot != 0x7FF600001000 + 6 + 0x100) return false;
        *value = 0x7FFA12345678;
        return true;
    };
    struct Case {
        std::vector<uint8_t> code;
        bool jump;
        uintptr_t target;
    };
    // Relative jumps count from the end of the instruction: 0x0FFB + 5 gives at + 0x1000, and EB
    // FE is -2 + 2, a jump to itself. The displacement is signed, so 0x80000000 goes backwards. An
    // indirect jump whose slot cannot be read is no jump, and mov rax with jmp rax gives its
    // 64-bit constant.
    const Case cases[] = {
        {{0xE9, 0xFB, 0x0F, 0x00, 0x00}, true, at + 0x1000},
        {{0xE9, 0x00, 0x00, 0x00, 0x80}, true, at + 5 - 0x80000000ll},
        {{0xEB, 0xFE}, true, at},
        {{0xFF, 0x25, 0x00, 0x01, 0x00, 0x00}, true, 0x7FFA12345678},
        {{0xFF, 0x25, 0x00, 0x02, 0x00, 0x00}, false, 0},
        {{0x48, 0xB8, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xFF, 0xE0}, true, 0x1122334455667788},
        {{0x48, 0x85, 0xD2, 0x0F, 0x84}, false, 0},
        {{0xE9, 0x00}, false, 0}, // cut short
    };
    for (const Case& c : cases) {
        uintptr_t target = 0;
        // The cast to int prints the first byte as a number and not as a character.
        EXPECT_EQ(JumpTarget(c.code.data(), c.code.size(), at, memory, &target), c.jump) << int(c.code[0]);
        if (c.jump) { EXPECT_EQ(target, c.target) << int(c.code[0]); }
    }
}

TEST(GameDiscovery, GameVersions) {
    struct Case {
        const char* text;
        bool ok;
        const char* formatted;
        bool supported;
    };
    // A fourth part of 0 is dropped when formatting, other values stay. 1.11.36 is supported and
    // 1.11.35 is not, which fixes the lower limit. A version needs three or four parts, none
    // empty; 65536 is one more than 16 bits can hold, and text after the last part is refused.
    const Case cases[] = {
        {"1.13.61", true, "1.13.61", true},   {"1.13.61.0", true, "1.13.61", true},
        {"1.11.36", true, "1.11.36", true},   {"1.11.35", true, "1.11.35", false},
        {"1.14.70", true, "1.14.70", false},  {"1.13.61.5", true, "1.13.61.5", true},
        {"1.13", false, "", false},           {"1.13.61.0.1", false, "", false},
        {"1..61", false, "", false},          {"1.13.65536", false, "", false},
        {"1.13.61x", false, "", false},       {"", false, "", false},
    };
    for (const Case& c : cases) {
        GameVersion version;
        EXPECT_EQ(ParseGameVersion(c.text, c.text + strlen(c.text), &version), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(FormatGameVersion(version), c.formatted);
        EXPECT_EQ(GameVersionSupported(version), c.supported) << c.text;
    }
}

// A large image is read in parts on helper threads: matches and near
// places that straddle a part's end, or lie at both sides of it, give what
// one pass gives.
TEST(GameDiscovery, PartsOfTheImageGiveWhatOnePassGives) {
    std::mt19937 random(2027);
    for (size_t parts : {2, 3, 4, 7}) {
        for (int round = 0; round < 30; ++round) {
            Image image(0x3000 + random() % 0x3000);
            const size_t size = image.bytes.size();
            for (size_t f = 0; f < kGameFunctionCount; ++f) {
                const size_t length = Bytes(kGameSignatures[f]).size();
                // Near a part's end, so that some copies straddle it.
                const size_t end = size / parts * (1 + random() % (parts - 1));
                // Starts the copy 0 to 39 bytes before the border. With 12288 bytes in 2 parts the
                // border is 6144; 10 bytes back is 6134, so a copy of 31 bytes has 10 bytes before
                // it and 21 after. The inner min stops the subtraction from going below zero, the
                // outer one keeps the copy inside the image.
                const size_t at = std::min(size - length, end - std::min(end, size_t(random() % 40)));
                if (random() % 4 != 0) image.PlantFunction(f, at);
                // A second copy now and then makes the signature ambiguous, often with its two
                // matches in different parts.
                if (random() % 3 == 0) image.PlantFunction(f, std::min(size - length, size_t(random() % size)));
                // Flipping a bit turns some exact copies into near ones, so the nearest place is
                // compared across borders as well.
                if (random() % 3 == 0) image.bytes[at + random() % length] ^= 0x10;
            }
            Discovery one, in_parts;
            SetDiscoveryParts(1);
            one.Go(image);
            SetDiscoveryParts(parts);
            in_parts.Go(image);
            // Set back before the checks: a failed ASSERT leaves the test at once, and the forced
            // number of parts would stay for the tests after it.
            SetDiscoveryParts(0);
            for (size_t f = 0; f < kGameFunctionCount; ++f) {
                const FunctionDiscovery& a = one.results[f];
                const FunctionDiscovery& b = in_parts.results[f];
                ASSERT_EQ(a.state, b.state) << parts << " parts, round " << round << ", " << GameFunctionName(f);
                EXPECT_EQ(a.offset, b.offset);
                EXPECT_EQ(a.ambiguous[0], b.ambiguous[0]);
                EXPECT_EQ(a.ambiguous[1], b.ambiguous[1]);
                EXPECT_EQ(a.nearest_offset, b.nearest_offset);
                EXPECT_EQ(a.nearest_matching, b.nearest_matching);
                // The notes must be equal in text and order, so the log does not depend on how
                // many parts were used.
                EXPECT_EQ(a.notes, b.notes);
            }
        }
    }
}

#ifndef _WIN32
// The example the package ships is all comments, and each example line,
// once its "# " is taken away, is a good line.
TEST(SignatureFile, TheShippedExampleIsInactiveAndItsLinesAreGood) {
    const std::string text = ReadFileBytes(ORVEL_SIGNATURES_EXAMPLE);
    ASSERT_FALSE(text.empty());
    std::vector<SignatureFileLine> lines;
    std::vector<SignatureFileProblem> problems;
    ParseSignatureFile(text.data(), text.size(), &lines, &problems);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(problems.empty());
    std::string active;
    size_t examples = 0;
    for (size_t at = 0; at < text.size();) {
        // find gives npos for a last line without a line end; min turns that into the end of the
        // text.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        // rfind with position 0 tests only whether the line starts with "# ". The " = " tells
        // example lines from plain explanation.
        if (line.rfind("# ", 0) == 0 && line.find(" = ") != std::string::npos) {
            active += line.substr(2) + "\n";
            ++examples;
        }
        at = end + 1;
    }
    ParseSignatureFile(active.data(), active.size(), &lines, &problems);
    // Both lists were empty after the first parse, so this count is that of the uncommented
    // examples alone.
    EXPECT_EQ(lines.size(), examples);
    // Without a lower limit the test would also pass if no example were recognized.
    EXPECT_GE(examples, 3u);
    EXPECT_TRUE(problems.empty()) << problems[0].line << ": " << problems[0].what;
}
#endif

#ifdef _WIN32
// This test program's own file, laid out as loaded, holds the code that
// runs: byte for byte in its code sections.
TEST(GameDiscovery, AProgramsOwnFileLaidOutAsLoaded) {
    // The module handle of a loaded program is the address of its headers, so the image can be
    // read straight from it.
    const auto* live = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(live);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(live + dos->e_lfanew);
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> bytes(GetFileSize(file, nullptr));
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
    CloseHandle(file);
    std::vector<uint8_t> image;
    std::string why;
    ASSERT_TRUE(BuildFileImage(bytes.data(), bytes.size(), live, nt->OptionalHeader.SizeOfImage, &image, &why)) << why;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    size_t compared = 0;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        // Only code is compared: data sections change while the program runs, for example its
        // variables and import addresses.
        if (!(section[i].Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
        // The size in the file is rounded up to the file alignment, and the size in memory can be
        // larger than what the file holds. The smaller of the two is what both sides really have.
        const size_t length = std::min<size_t>(section[i].Misc.VirtualSize, section[i].SizeOfRawData);
        // Equal bytes also show that addresses within the code were relocated to where this
        // program was loaded.
        EXPECT_EQ(memcmp(image.data() + section[i].VirtualAddress, live + section[i].VirtualAddress, length), 0)
            << reinterpret_cast<const char*>(section[i].Name);
        compared += length;
    }
    // Makes sure that real code was compared, and not just empty or skipped sections.
    EXPECT_GT(compared, 4096u);
}
#endif
