// The configuration file: the parser's line rules, lookups, the exact bytes
// of a save, its 4096-byte blocks, and saves killed at every step.
#include "settings/config_bindings.h"
#include "callback/mod_calls.h"
#include "settings/config_file.h"
#include "settings/settings_fixture.h"

#include "log_buffer/log_buffer.h"
#include "main/dll_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Parses text as the loader would hand it over (a line feed and zeros after).
Pairs Parse(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\n');
    buffer.push_back('\0');
    ConfigFile file{};
    file.file_buffer = buffer.data();
    ConfigParse(&file);
    ConfigBuildIndex(&file);
    Pairs pairs;
    EXPECT_EQ(file.key_places.size(), file.key_table.size());
    for (size_t i = 0; i < file.key_table.size() && i < file.key_places.size(); ++i) {
        const ConfigKey& key = file.key_table[i];
        EXPECT_EQ(key.hash, ConfigHash(buffer.data() + key.key_offset));
        EXPECT_EQ(file.key_places[i], ConfigSlotHash(buffer.data() + key.key_offset));
        pairs.emplace_back(buffer.data() + key.key_offset, buffer.data() + key.value_offset);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace

TEST(ConfigParser, LineRules) {
    struct Case {
        const char* what;
        std::string text;
        Pairs pairs;
    } cases[] = {
        {"plain line", "m:k!v\n", {{"m:k", "v"}}},
        {"no final line feed", "m:k!v", {{"m:k", "v"}}},
        {"white space around key and value", "  m:key  !  value  \n", {{"m:key", "value"}}},
        {"tabs and other white space", "\tm:k\v!\f v \t\n", {{"m:k", "v"}}},
        {"inner blanks stay", "m:a key!a value\n", {{"m:a key", "a value"}}},
        {"the last '!' separates", "a!b!c\n", {{"a!b", "c"}}},
        {"comment", "#m:k!v\n", {}},
        {"comment after blanks", "   #m:k!v\n", {}},
        {"'#' inside a key", "m:k#1!v\n", {{"m:k#1", "v"}}},
        {"line starting with '!'", "!v\n", {}},
        {"line ending with '!'", "m:k!\n", {}},
        {"line ending with '!' and blanks", "m:k!   \n", {}},
        {"no '!'", "m:k v\n", {}},
        {"zero byte ends the data", std::string("a!1\nb!2\0c!3\n", 12), {{"a", "1"}}},
        {"CRLF like LF", "a!1\r\nb!2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"empty lines", "\n\na!1\n\n", {{"a", "1"}}},
        {"duplicated key kept twice", "a!1\na!2\n", {{"a", "1"}, {"a", "2"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.pairs) << c.what;
}

TEST(ConfigParser, FnvOneAHash) {
    EXPECT_EQ(ConfigHash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(ConfigHash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(ConfigHash("foobar"), 0x85944171f73967e8ull);
}

TEST_F(SettingsTest, LoadLogsEveryRecognisedLineAndLookupsAreExact) {
    WriteConfig("Mod:Count!5\nMod:Name!\"x\"\n# a comment!no\nmod:Count!6\n");
    const size_t start = DebugLogSize();
    LoadSettingsRegistry();
    const std::string log = DebugLogSince(start);
    EXPECT_NE(log.find("> Reading config file: 'OrvelConsoleConfig.txt'\n"), std::string::npos);
    EXPECT_NE(log.find("> KEY{Mod:Count}, VALUE{5}, HASH{"), std::string::npos) << log;
    EXPECT_EQ(log.find("comment"), std::string::npos);

    ConfigSetMod("Mod");
    ASSERT_NE(ConfigLookupKey("Count"), nullptr);
    EXPECT_STREQ(ConfigLookupKey("Count"), "5");
    EXPECT_EQ(ConfigLookupKey("count"), nullptr) << "keys are case-sensitive";
    ConfigSetMod("mod");
    EXPECT_STREQ(ConfigLookupKey("Count"), "6");
    ConfigSetMod("Other");
    EXPECT_EQ(ConfigLookupKey("Count"), nullptr);
}

TEST_F(SettingsTest, AMissingFileLeavesEveryDefault) {
    LoadSettingsRegistry();
    ASSERT_NE(OrvelConsoleConfig, nullptr);
    EXPECT_EQ(OrvelConsoleConfig->file_buffer, nullptr);
    ConfigSetMod("Mod");
    EXPECT_EQ(ConfigLookupKey("Anything"), nullptr);
}

TEST_F(SettingsTest, KeysOfMoreThan127CharactersAreFound) {
    const std::string long_key(130, 'k');
    WriteConfig("M:" + long_key + "!1\n");
    LoadSettingsRegistry();
    ConfigSetMod("M");
    EXPECT_STREQ(ConfigLookupKey(long_key.c_str()), "1");
    EXPECT_EQ(ConfigLookupKey(long_key.substr(0, 125).c_str()), nullptr);
}

namespace {

uint32_t g_count = 5;
char g_name[64] = "a\nb!c\\d\"e";
bool g_on = true;
float g_scale = 1.5f;
uint8_t g_blob[2] = {0xAB, 0x01};
bool g_other = false;

void ModAConfig(ConfigAction action) {
    ConfigU32(action, "Count", &g_count);
    ConfigString(action, "Name", g_name, sizeof g_name);
    ConfigBool(action, "On", &g_on);
    ConfigFloat(action, "Scale", &g_scale);
    ConfigBinary(action, "Blob", g_blob, sizeof g_blob);
}

void ModBConfig(ConfigAction action) {
    ConfigBool(action, "Other", &g_other);
}

} // namespace

TEST_F(SettingsTest, SaveWritesEveryModsLinesInOwnerOrder) {
    WriteConfig("ModA:Count!7\nGone:Setting!1\n# comment!x\n");
    RegisterConfigCallback(RegisterMod("ModA"), ModAConfig);
    RegisterConfigCallback(RegisterMod("ModB"), ModBConfig);
    LoadSettingsRegistry();
    EXPECT_EQ(g_count, 7u);
    EXPECT_STREQ(g_name, "a\nb!c\\d\"e") << "a string the file does not hold keeps its default";

    snprintf(g_name, sizeof g_name, "%s", "a\nb!c\\d\"e");
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "ModA:Count!7\n"
                            "ModA:Name!\"a\\nb\\ec\\\\d\\\"e\"\n"
                            "ModA:On!1\n"
                            "ModA:Scale!1.500000\n"
                            "ModA:Blob!AB01\n"
                            "ModB:Other!0\n");

    // The index is still the file as it was at start-up.
    ConfigSetMod("ModA");
    EXPECT_STREQ(ConfigLookupKey("Count"), "7");
    EXPECT_EQ(ConfigLookupKey("On"), nullptr);

    // The next start reads back exactly what was saved.
    g_count = 0;
    g_on = false;
    g_scale = 0;
    memset(g_blob, 0, sizeof g_blob);
    memset(g_name, 0, sizeof g_name);
    Restart();
    RegisterConfigCallback(RegisterMod("ModA"), ModAConfig);
    LoadSettingsRegistry();
    EXPECT_EQ(g_count, 7u);
    EXPECT_STREQ(g_name, "a\nb!c\\d\"e");
    EXPECT_TRUE(g_on);
    EXPECT_FLOAT_EQ(g_scale, 1.5f);
    EXPECT_EQ(g_blob[0], 0xAB);
    EXPECT_EQ(g_blob[1], 0x01);
}

namespace {

uint32_t g_font_scale = 100;
bool g_pause = true;

void InternalConfig(ConfigAction action) {
    ConfigU32(action, "FontScaleOverride", &g_font_scale);
    ConfigBool(action, "Pause Game when OrvelConsole opened", &g_pause);
    if (action == ConfigAction_Write) HotkeysSave();
}

} // namespace

TEST_F(SettingsTest, WorkedExampleOfTheInternalMod) {
    const ModHandle internal = RegisterMod("(internal)");
    RegisterConfigCallback(internal, InternalConfig);
    HotkeyAdd(internal, "OrvelConsole", 0, 0x70);
    LoadSettingsRegistry();
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "(internal):FontScaleOverride!100\n"
                            "(internal):Pause Game when OrvelConsole opened!1\n"
                            "(hotkeys):(internal)-OrvelConsole!112\n");
}

TEST_F(SettingsTest, SavingWithoutCallbacksLeavesAnEmptyFile) {
    WriteConfig("Old:Line!1\n");
    LoadSettingsRegistry();
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "");
    EXPECT_EQ(ReadFileBytes(ConfigPath() + kConfigTempSuffix), "");
}

namespace {

std::vector<uint32_t> g_write_sizes;
std::string g_long_value;

bool RecordingWrite(void* file, const void* data, uint32_t bytes) {
    g_write_sizes.push_back(bytes);
    return kPlatformConfigFileOps.write(file, data, bytes);
}

void LongValueConfig(ConfigAction action) {
    ConfigU32(action, g_long_value.c_str(), &g_count);
}

} // namespace

TEST_F(SettingsTest, SavesAreWrittenInBlocksOf4096Bytes) {
    static ConfigFileOps recording = kPlatformConfigFileOps;
    recording.write = RecordingWrite;
    struct Case {
        size_t total;
        std::vector<uint32_t> writes;
    } cases[] = {{4096, {4096}}, {4097, {4096, 1}}, {100, {100}}};
    for (const Case& c : cases) {
        Restart();
        config_file_ops = &recording;
        g_count = 7; // "Mod:<key>!7\n"
        g_long_value = std::string(c.total - strlen("Mod:!7\n"), 'k');
        RegisterConfigCallback(RegisterMod("Mod"), LongValueConfig);
        LoadSettingsRegistry();
        g_write_sizes.clear();
        SaveSettingsRegistry();
        EXPECT_EQ(g_write_sizes, c.writes) << c.total;
        EXPECT_EQ(ConfigText().size(), c.total);
    }
}

namespace {

// Which step of a save fails; each kills it at a different point.
enum class Failure { Create, FirstWrite, LastWrite, Flush, Replace };
Failure g_failure;
int g_writes;

void* FailingCreate(const char* path) {
    return g_failure == Failure::Create ? nullptr : kPlatformConfigFileOps.create(path);
}
bool FailingWrite(void* file, const void* data, uint32_t bytes) {
    ++g_writes;
    if (g_failure == Failure::FirstWrite && g_writes == 1) return false;
    if (g_failure == Failure::LastWrite && bytes < 4096) {
        kPlatformConfigFileOps.write(file, data, bytes / 2); // half of it reached the disk
        return false;
    }
    return kPlatformConfigFileOps.write(file, data, bytes);
}
bool FailingFlush(void* file) {
    return g_failure == Failure::Flush ? false : kPlatformConfigFileOps.flush(file);
}
bool FailingReplace(const char* from, const char* to) {
    return g_failure == Failure::Replace ? false : kPlatformConfigFileOps.replace(from, to);
}

} // namespace

TEST_F(SettingsTest, ASaveKilledAtAnyStepKeepsTheOldFile) {
    static ConfigFileOps failing = kPlatformConfigFileOps;
    failing.create = FailingCreate;
    failing.write = FailingWrite;
    failing.flush = FailingFlush;
    failing.replace = FailingReplace;
    const std::string old_file = "ModA:Count!3\n" + std::string(5000, '#') + "\n";
    struct Case {
        Failure failure;
        const char* log;
    } cases[] = {
        {Failure::Create, "> Could not create '"}, {Failure::FirstWrite, "> Writing '"},
        {Failure::LastWrite, "> Writing '"},       {Failure::Flush, "> Flushing '"},
        {Failure::Replace, "> Replacing '"},
    };
    for (const Case& c : cases) {
        Restart();
        WriteConfig(old_file);
        g_long_value = std::string(5000, 'v'); // more than one block
        RegisterConfigCallback(RegisterMod("ModA"), LongValueConfig);
        LoadSettingsRegistry();
        config_file_ops = &failing;
        g_failure = c.failure;
        g_writes = 0;
        const size_t start = DebugLogSize();
        SaveSettingsRegistry();
        ConfigWaitForSaves();
        EXPECT_EQ(ConfigText(), old_file) << static_cast<int>(c.failure);
        ASSERT_NE(ConfigSaveStatus(), nullptr) << "the Settings tab tells the player";
        EXPECT_NE(DebugLogSince(start).find(c.log), std::string::npos)
            << static_cast<int>(c.failure);
        EXPECT_FALSE(std::ifstream(ConfigPath() + kConfigTempSuffix).good())
            << "the half-written file is removed";
        // The game goes on, and the next save succeeds.
        config_file_ops = &kPlatformConfigFileOps;
        SaveSettingsRegistry();
        EXPECT_EQ(ConfigText().substr(0, 6), "ModA:v");
        EXPECT_EQ(ConfigSaveStatus(), nullptr);
    }
}

TEST_F(SettingsTest, ALeftoverFileOfAKilledSaveIsHarmless) {
    WriteConfig("ModA:Count!9\n");
    FILE* stale = fopen((ConfigPath() + kConfigTempSuffix).c_str(), "wb");
    fputs("ModA:Count!1234\ngarbage", stale);
    fclose(stale);
    g_long_value = "Count";
    RegisterConfigCallback(RegisterMod("ModA"), LongValueConfig);
    LoadSettingsRegistry();
    EXPECT_EQ(g_count, 9u) << "the leftover is not read";
    EXPECT_FALSE(std::ifstream(ConfigPath() + kConfigTempSuffix).good())
        << "a leftover is removed at start-up, not kept until a save";
    g_count = 10;
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "ModA:Count!10\n");
    EXPECT_FALSE(std::ifstream(ConfigPath() + kConfigTempSuffix).good());
}

TEST_F(SettingsTest, ALockedFileIsRetriedAwayFromTheSavingThread) {
#ifdef _WIN32
    WriteConfig("ModA:Count!1\n");
    g_long_value = "Count";
    RegisterConfigCallback(RegisterMod("ModA"), LongValueConfig);
    LoadSettingsRegistry();
    // An editor holding the file without sharing it for a moment: the save
    // returns at once, and its retries replace the file once it is free.
    FILE* holder = _fsopen(ConfigPath().c_str(), "rb", 0x10 /* _SH_DENYRW */);
    ASSERT_NE(holder, nullptr);
    g_count = 2;
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "") << "still held";
    fclose(holder);
    ConfigWaitForSaves();
    EXPECT_EQ(ConfigText(), "ModA:Count!2\n");
    EXPECT_EQ(ConfigSaveStatus(), nullptr);

    // Held through every retry: the save fails, the file stays as it was,
    // and the log and the Settings tab say so.
    holder = _fsopen(ConfigPath().c_str(), "rb", 0x10 /* _SH_DENYRW */);
    ASSERT_NE(holder, nullptr);
    g_count = 3;
    const size_t start = DebugLogSize();
    SaveSettingsRegistry();
    ConfigWaitForSaves();
    fclose(holder);
    EXPECT_EQ(ConfigText(), "ModA:Count!2\n");
    EXPECT_NE(DebugLogSince(start).find("> Replacing '"), std::string::npos);
    EXPECT_NE(ConfigSaveStatus(), nullptr);
    SaveSettingsRegistry();
    ConfigWaitForSaves();
    EXPECT_EQ(ConfigText(), "ModA:Count!3\n");
    EXPECT_EQ(ConfigSaveStatus(), nullptr);
#else
    GTEST_SKIP() << "file locks of this kind exist on Windows only";
#endif
}

namespace {

// Replaces that fail until told otherwise, and saves that overlap them.
std::atomic<int> g_replace_failures{0};
std::vector<std::string> g_replaced_texts;
bool HeldReplace(const char* from, const char* to) {
    if (g_replace_failures > 0) {
        --g_replace_failures;
        return false;
    }
    g_replaced_texts.push_back(ReadFileBytes(from));
    return kPlatformConfigFileOps.replace(from, to);
}

} // namespace

// Saves while the writer retries are not written at the same time: the
// latest text wins, and no save is lost behind it.
TEST_F(SettingsTest, SavesDuringRetriesWriteTheLatestText) {
    static ConfigFileOps held = kPlatformConfigFileOps;
    held.replace = HeldReplace;
    held.sleep_ms = [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    g_long_value = "Count";
    RegisterConfigCallback(RegisterMod("ModA"), LongValueConfig);
    LoadSettingsRegistry();
    config_file_ops = &held;
    g_replaced_texts.clear();
    g_replace_failures = 3; // the first attempt and two retries
    for (uint32_t value : {1u, 2u, 3u, 4u}) {
        g_count = value;
        SaveSettingsRegistry();
    }
    ConfigWaitForSaves();
    config_file_ops = &kPlatformConfigFileOps;
    EXPECT_EQ(ConfigText(), "ModA:Count!4\n");
    ASSERT_FALSE(g_replaced_texts.empty());
    EXPECT_EQ(g_replaced_texts.back(), "ModA:Count!4\n");
    EXPECT_LE(g_replaced_texts.size(), 2u) << "texts overtaken by a later save are not written";
}

namespace {
std::vector<std::string> g_created;
void* RecordingCreate(const char* path) {
    g_created.push_back(path);
    return kPlatformConfigFileOps.create(path);
}
} // namespace

// A held replace leaves the temporary file complete: its retries on the
// worker replace the configuration with it, without writing it again; one
// that has gone meanwhile is written again, so the save still lands.
TEST_F(SettingsTest, RetriesOfAHeldReplaceDoNotWriteTheTextAgain) {
    static ConfigFileOps held = kPlatformConfigFileOps;
    held.create = RecordingCreate;
    held.replace = HeldReplace;
    held.sleep_ms = [](uint32_t) {};
    g_long_value = "Count";
    RegisterConfigCallback(RegisterMod("ModA"), LongValueConfig);
    LoadSettingsRegistry();
    config_file_ops = &held;
    for (const bool temp_removed : {false, true}) {
        g_created.clear();
        g_replaced_texts.clear();
        g_replace_failures = 3; // the first attempt and two retries
        g_count = temp_removed ? 6 : 5;
        held.exists = temp_removed ? [](const char*) { return false; } : kPlatformConfigFileOps.exists;
        SaveSettingsRegistry();
        ConfigWaitForSaves();
        const std::string text = temp_removed ? "ModA:Count!6\n" : "ModA:Count!5\n";
        EXPECT_EQ(ConfigText(), text) << temp_removed;
        EXPECT_EQ(g_created.size(), temp_removed ? 2u : 1u) << temp_removed;
        EXPECT_EQ(g_replaced_texts, std::vector<std::string>{text}) << temp_removed;
        EXPECT_EQ(ConfigSaveStatus(), nullptr);
    }
    config_file_ops = &kPlatformConfigFileOps;
}

// A folder so deep that the configuration's name just fits the path limit:
// the save's own file gets a name no longer than the configuration's.
TEST_F(SettingsTest, SavesWorkWhereLoadsDoNearThePathLimit) {
    std::string deep = dir_;
    const size_t room = kDllPathSize - 1 - strlen(kConfigFileName);
    ASSERT_LT(deep.size() + 2, room);
    while (deep.size() < room) {
        const size_t left = room - deep.size(); // the part's characters and its separator
        size_t part = std::min<size_t>(100, left - 1);
        if (left - 1 > 100 && left - 101 == 1) part = 99; // never leave room for a separator alone
        deep += std::string(part, 'd') + dir_.back();
        std::filesystem::create_directories(deep);
    }
    ASSERT_EQ(deep.size() + strlen(kConfigFileName), kDllPathSize - 1);
    ScopedDllDir in_deep(deep);
    static ConfigFileOps recording = kPlatformConfigFileOps;
    recording.create = RecordingCreate;
    g_created.clear();
    g_long_value = "Count";
    RegisterConfigCallback(RegisterMod("ModA"), LongValueConfig);
    LoadSettingsRegistry();
    config_file_ops = &recording;
    g_count = 8;
    SaveSettingsRegistry();
    ConfigWaitForSaves();
    config_file_ops = &kPlatformConfigFileOps;
    ASSERT_EQ(g_created.size(), 1u);
    EXPECT_LT(g_created[0].size(), kDllPathSize);
    EXPECT_EQ(ReadFileBytes(deep + kConfigFileName), "ModA:Count!8\n");
    EXPECT_EQ(ConfigSaveStatus(), nullptr);
}

namespace {

// Which step of a load fails.
enum class LoadFailure { None, Open, Size, Read };
LoadFailure g_load_failure;
void* FailingOpenRead(const char* path) {
    return g_load_failure == LoadFailure::Open ? nullptr : kPlatformConfigFileOps.open_read(path);
}
bool FailingSize(void* file, uint64_t* size) {
    return g_load_failure == LoadFailure::Size ? false : kPlatformConfigFileOps.size(file, size);
}
bool FailingRead(void* file, void* data, uint32_t bytes) {
    return g_load_failure == LoadFailure::Read ? false
                                               : kPlatformConfigFileOps.read(file, data, bytes);
}

} // namespace

// A file that is there but cannot be read is never saved over: the game runs
// on defaults, and the log and the Settings tab say so. A missing file is no
// failure at all.
TEST_F(SettingsTest, AFileThatCannotBeReadIsNeverSavedOver) {
    static ConfigFileOps failing = kPlatformConfigFileOps;
    failing.open_read = FailingOpenRead;
    failing.size = FailingSize;
    failing.read = FailingRead;
    const std::string old_file = "ModA:Count!3\n";
    for (LoadFailure failure : {LoadFailure::Open, LoadFailure::Size, LoadFailure::Read}) {
        Restart();
        WriteConfig(old_file);
        g_long_value = "Count";
        g_count = 5;
        RegisterConfigCallback(RegisterMod("ModA"), LongValueConfig);
        config_file_ops = &failing;
        g_load_failure = failure;
        const size_t start = DebugLogSize();
        LoadSettingsRegistry();
        EXPECT_EQ(g_count, 5u) << "defaults";
        EXPECT_NE(DebugLogSince(start).find("exists but cannot be read"), std::string::npos)
            << static_cast<int>(failure);
        EXPECT_NE(ConfigSaveStatus(), nullptr);
        g_load_failure = LoadFailure::None;
        g_count = 6;
        SaveSettingsRegistry();
        ConfigWaitForSaves();
        EXPECT_EQ(ConfigText(), old_file) << static_cast<int>(failure);
    }
    // Missing: defaults, no status, and the first save creates the file.
    Restart();
    std::filesystem::remove(ConfigPath());
    g_long_value = "Count";
    RegisterConfigCallback(RegisterMod("ModA"), LongValueConfig);
    LoadSettingsRegistry();
    EXPECT_EQ(ConfigSaveStatus(), nullptr);
    g_count = 7;
    SaveSettingsRegistry();
    ConfigWaitForSaves();
    EXPECT_EQ(ConfigText(), "ModA:Count!7\n");
}

TEST_F(SettingsTest, ASaveFlushesTheConsoleOutputFile) {
    LoadSettingsRegistry();
    const LogBufferHandle output = LogBufferCreate("ConsoleOutput", "save-flush-output.txt");
    LogBufferAppend(output, "printed before the save");
    SaveSettingsRegistry();
    EXPECT_EQ(ReadFileBytes(dir_ + "save-flush-output.txt"), "printed before the save\n");
}

TEST_F(SettingsTest, DeathOnMisuse) {
    struct Case {
        int which;
        const char* message;
    } cases[] = {
        {0, " OrvelConsoleConfig == nullptr && \"OrvelConsoleConfig is already loaded\""},
        {1, " OrvelConsoleConfig != nullptr && \"OrvelConsoleConfig was not loaded\""},
        {2, " OrvelConsoleConfig != NULL"},
        {3, " !::isspace((unsigned char)*mod_name) && \"mod_name cannot start with whitespace\""},
        {4, " OrvelConsoleConfig->mod_name"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                UseDllDir(dir_);
                if (c.which == 0 || c.which >= 3) LoadSettingsRegistry();
                switch (c.which) {
                case 0:
                    LoadSettingsRegistry();
                    break;
                case 1:
                    SaveSettingsRegistry();
                    break;
                case 2:
                    ConfigSetMod("Mod");
                    break;
                case 3:
                    ConfigSetMod(" Mod");
                    break;
                case 4:
                    ConfigLookupKey("Key");
                    break;
                }
            },
            "");
        EXPECT_NE(ReadFileBytes(dir_ + "OrvelConsoleLog.txt")
                      .find(std::string("Message:    '") + c.message + "'"),
                  std::string::npos)
            << c.message;
    }
}

namespace {

void ThrowingConfig(ConfigAction) {
    throw std::runtime_error("a broken mod");
}

// Reads its settings, and faults half-way through writing them: one line
// written whole, the next cut after its key.
uint32_t g_half_count = 0;
void FaultsWhileWritingConfig(ConfigAction action) {
    ConfigU32(action, "Count", &g_half_count);
    if (action != ConfigAction_Write) return;
    ConfigWriteText("Half:Kept!");
    throw std::runtime_error("a mod broken half-way through its save");
}

} // namespace

TEST_F(SettingsTest, ASwitchedOffModsSettingsAreSavedAsTheyWereLoaded) {
    WriteConfig("Broken:Kept!7\nBroken:Text!\"a b\"\nModB:Other!1\n");
    bool (*const saved)(const void*) = ModCodeIsOwn;
    ModCodeIsOwn = [](const void*) { return false; };
    const ModHandle broken = RegisterMod("Broken");
    RegisterConfigCallback(broken, ThrowingConfig);
    RegisterConfigCallback(RegisterMod("ModB"), ModBConfig);
    LoadSettingsRegistry(); // Broken's read throws: it is switched off
    EXPECT_TRUE(ModIsStopped(broken));
    EXPECT_TRUE(g_other) << "the next mod still read its settings";
    g_other = false;
    SaveSettingsRegistry();
    ModCodeIsOwn = saved;
    EXPECT_EQ(ConfigText(), "Broken:Kept!7\n"
                            "Broken:Text!\"a b\"\n"
                            "ModB:Other!0\n");
}

TEST_F(SettingsTest, AModFaultingHalfWayThroughItsSaveKeepsItsLoadedSettings) {
    WriteConfig("Half:Count!7\nHalf:Kept!3\n");
    bool (*const saved)(const void*) = ModCodeIsOwn;
    ModCodeIsOwn = [](const void*) { return false; };
    const ModHandle half = RegisterMod("Half");
    RegisterConfigCallback(half, FaultsWhileWritingConfig);
    LoadSettingsRegistry();
    EXPECT_EQ(g_half_count, 7u);
    g_half_count = 9; // changed since, but the save faults
    SaveSettingsRegistry();
    ModCodeIsOwn = saved;
    EXPECT_TRUE(ModIsStopped(half));
    EXPECT_EQ(ConfigText(), "Half:Count!7\nHalf:Kept!3\n")
        << "neither its half-written lines nor a line run on into the loaded ones";
}

#ifdef _WIN32
namespace {

std::string SaveDllPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string own(path, length);
    return own.substr(0, own.find_last_of("\\/") + 1) + "config_save_store.dll";
}

using SaveConfigTextFn = void (*)(const char* dir, const char* text);

// Another program (a virus scanner, a sync client) holds the configuration
// without delete sharing, so that a save's replace fails, and lets go once
// the save's temporary file has appeared and a moment has passed (never,
// with release false).
struct Holder {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::thread releaser;
    Holder(const std::string& path, bool release) {
        file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!release) return;
        releaser = std::thread([this, temp = path + kConfigTempSuffix] {
            for (int i = 0; i < 1000 && GetFileAttributesA(temp.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
                Sleep(10);
            Sleep(100);
            Release();
        });
    }
    void Release() {
        HANDLE held = InterlockedExchangePointer(&file, INVALID_HANDLE_VALUE);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    }
    // Lets go now, if it has not yet.
    void Finish() {
        if (releaser.joinable()) releaser.join();
        Release();
    }
    ~Holder() { Finish(); }
};

std::string LastLogLine(const std::string& dir) {
    std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
    while (!log.empty() && log.back() == '\n') log.pop_back();
    return log.substr(log.find_last_of('\n') + 1);
}

} // namespace

// A save waiting for a held configuration when the DLL is unloaded or the
// game exits at once: the save's job keeps the DLL loaded while it retries,
// and the end of the DLL finishes the save, or keeps the old file whole and
// logs that it was lost. No temporary file stays, and the log's last line
// says the files were written.
// The game of the cases below: saves through the DLL, then exits at once,
// or unloads the DLL and exits once the DLL is gone and the save is done
// (a fault of a save job left without its DLL ends it with that fault's
// code). Skipped unless started by them.
TEST(ConfigSaveAtTheEnd, GameThatSaves) {
    char dir[MAX_PATH], mode[16] = {};
    if (GetEnvironmentVariableA("ORVEL_SAVE_IN", dir, MAX_PATH) == 0)
        GTEST_SKIP() << "run by ASaveRetriedAtUnloadOrExitIsFinishedOrLoggedLost";
    GetEnvironmentVariableA("ORVEL_SAVE_THEN", mode, sizeof mode);
    HMODULE dll = LoadLibraryA(SaveDllPath().c_str());
    auto save = dll ? reinterpret_cast<SaveConfigTextFn>(
                          reinterpret_cast<void*>(GetProcAddress(dll, "SaveConfigText")))
                    : nullptr;
    if (save == nullptr) ExitProcess(2);
    save(dir, "ModA:Count!2\n");
    if (strcmp(mode, "unload") == 0) {
        FreeLibrary(dll);
        const std::string config = std::string(dir) + "OrvelConsoleConfig.txt";
        for (int i = 0; i < 1000; ++i) {
            if (GetModuleHandleA("config_save_store.dll") == nullptr &&
                ReadFileBytes(config) == "ModA:Count!2\n") {
                // A save job left running without its DLL wakes from its
                // retry wait (50 ms) into code that is gone and faults: the
                // game lives on for ten of those waits, so that the fault
                // ends it with the fault's code before it could exit with 0.
                Sleep(500);
                ExitProcess(0);
            }
            Sleep(10);
        }
        ExitProcess(3); // still loaded, or never saved, after ten seconds
    }
    ExitProcess(0);
}

TEST(ConfigSaveAtTheEnd, ASaveRetriedAtUnloadOrExitIsFinishedOrLoggedLost) {
    const struct {
        const char* what;
        bool exit; // end the process at once, else unload the DLL
        bool release;
    } cases[] = {
        {"unloaded while held a moment", false, true},
        {"exited while held a moment", true, true},
        {"exited while held for good", true, false},
    };
    for (const auto& c : cases) {
        const std::string dir = TestDirectory();
        const std::string path = dir + "OrvelConsoleConfig.txt";
        {
            FILE* old = fopen(path.c_str(), "wb");
            ASSERT_NE(old, nullptr);
            fputs("ModA:Count!1\n", old);
            fclose(old);
        }
        Holder holder(path, c.release);
        ASSERT_NE(holder.file, INVALID_HANDLE_VALUE) << c.what;
        // A game of its own: this program again, running only the case
        // above, which saves and exits or unloads.
        SetEnvironmentVariableA("ORVEL_SAVE_IN", dir.c_str());
        SetEnvironmentVariableA("ORVEL_SAVE_THEN", c.exit ? "exit" : "unload");
        char own[MAX_PATH];
        GetModuleFileNameA(nullptr, own, MAX_PATH);
        std::string command =
            std::string("\"") + own + "\" --gtest_filter=ConfigSaveAtTheEnd.GameThatSaves";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION game = {};
        const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, nullptr, &startup, &game);
        SetEnvironmentVariableA("ORVEL_SAVE_IN", nullptr);
        SetEnvironmentVariableA("ORVEL_SAVE_THEN", nullptr);
        ASSERT_TRUE(started) << c.what;
        ASSERT_EQ(WaitForSingleObject(game.hProcess, 60000), WAIT_OBJECT_0)
            << c.what << ": the game did not end within a minute";
        DWORD code = 99;
        GetExitCodeProcess(game.hProcess, &code);
        CloseHandle(game.hThread);
        CloseHandle(game.hProcess);
        EXPECT_EQ(code, 0u) << c.what << ": the game ended with 0x" << std::hex << code;
        holder.Finish();
        EXPECT_EQ(ReadFileBytes(path), c.release ? "ModA:Count!2\n" : "ModA:Count!1\n") << c.what;
        EXPECT_EQ(GetFileAttributesA((path + kConfigTempSuffix).c_str()), INVALID_FILE_ATTRIBUTES)
            << c.what << ": the temporary file stayed";
        const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
        if (!c.release) {
            EXPECT_NE(log.find(" was lost"), std::string::npos) << c.what << "\n" << log;
        }
        EXPECT_NE(LastLogLine(dir).find("> OrvelConsole stopping: every file written"),
                  std::string::npos)
            << c.what << "\n" << log;
    }
}
#endif
