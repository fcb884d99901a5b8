// The mod registry: handles, owner lists, lookups and every assertion text.
#include "callback/callback.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void DrawA(void*) {}
void DrawB(void*) {}
void ConfigA(ConfigAction) {}
void HotkeyA(uint64_t) {}

// The assertion report that a death test's child left in dir's log.
std::string ReportOfDeath(const std::string& dir) {
    const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
    const size_t at = log.find("!!! ASSERTION FAILURE !!!");
    return at == std::string::npos ? log : log.substr(at);
}

} // namespace

TEST(CallbackRegistry, HandlesCountFromZeroInRegistrationOrder) {
    EXPECT_EXIT(
        {
            const ModHandle first = RegisterMod("First");
            const ModHandle second = RegisterMod("First"); // names need not be unique
            std::exit(first == 0 && second == 1 && CallbackGetName(1) == CallbackGetName(0) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CallbackRegistry, NamesAreStoredAsTheCallersPointers) {
    static const char name[] = "PointerMod";
    const ModHandle handle = RegisterMod(name);
    EXPECT_EQ(CallbackGetName(handle), name);
}

TEST(CallbackRegistry, NameLengthsThreeToThirtyOneAreAccepted) {
    const std::string three(3, 'a');
    const std::string thirty_one(31, 'b');
    EXPECT_EQ(CallbackGetName(RegisterMod(three.c_str())), three);
    EXPECT_EQ(CallbackGetName(RegisterMod(thirty_one.c_str())), thirty_one);
}

TEST(CallbackRegistryDeathTest, BadNamesFailInOrder) {
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {nullptr, " mod_name != NULL"},
        {"", " *mod_name && \"mod_name cannot be empty\""},
        {"ab", " strlen(mod_name) >= 3 && \"mod_name too short < 3 characters\""},
        {"abcdefghijklmnopqrstuvwxyz012345", // 32
         " strlen(mod_name) < 32 && \"mod_name too long >= 32 characters\""},
    };
    const std::string dir = TestDirectory();
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                UseDllDir(dir);
                RegisterMod(c.name);
            },
            "");
        const std::string report = ReportOfDeath(dir);
        EXPECT_NE(report.find(std::string("Message:    '") + c.message + "'"), std::string::npos)
            << report;
        EXPECT_NE(report.find("In file     'callback.cpp'"), std::string::npos) << report;
        EXPECT_NE(report.find("In function 'RegisterMod'"), std::string::npos) << report;
    }
}

TEST(CallbackRegistry, RegistrationsFillTheOwnerListsInOrder) {
    const ModHandle a = RegisterMod("ModA");
    const ModHandle b = RegisterMod("ModB");
    const size_t draws = DrawCallbackOwners.size();
    const size_t configs = ConfigCallbackOwners.size();
    const size_t hotkeys = HotkeyCallbackOwners.size();

    RegisterDrawCallback(b, DrawB);
    RegisterDrawCallback(a, DrawA);
    RegisterConfigCallback(b, ConfigA);
    // A repeated registration replaces the callback and lists the mod twice.
    RegisterDrawCallback(b, DrawA);

    EXPECT_EQ(std::vector<ModHandle>(DrawCallbackOwners.begin() + draws, DrawCallbackOwners.end()),
              (std::vector<ModHandle>{b, a, b}));
    EXPECT_EQ(std::vector<ModHandle>(ConfigCallbackOwners.begin() + configs,
                                     ConfigCallbackOwners.end()),
              (std::vector<ModHandle>{b}));
    EXPECT_EQ(HotkeyCallbackOwners.size(), hotkeys) << "a mod with settings only has no hotkeys";
    EXPECT_EQ(CallbackGetCallback(CallbackType_Draw, b), reinterpret_cast<void*>(&DrawA));
    EXPECT_EQ(CallbackGetCallback(CallbackType_Config, b), reinterpret_cast<void*>(&ConfigA));
    EXPECT_EQ(CallbackGetCallback(CallbackType_Hotkey, b), nullptr);
    EXPECT_EQ(CallbackGetCallback(CallbackType_Config, a), nullptr);

    RegisterHotkeyCallback(a, HotkeyA);
    EXPECT_EQ(CallbackGetCallback(CallbackType_Hotkey, a), reinterpret_cast<void*>(&HotkeyA));
    RegisterHotkeyCallback(a, nullptr); // not refused
    EXPECT_EQ(CallbackGetCallback(CallbackType_Hotkey, a), nullptr);
}

TEST(CallbackRegistryDeathTest, UnknownOwnersAndTypesFail) {
    struct Case {
        const char* function;
        int which;
        const char* message;
    } cases[] = {
        {"RegisterDrawCallback", 0, " owner < RegisteredMods.size()"},
        {"RegisterConfigCallback", 1, " owner < RegisteredMods.size()"},
        {"RegisterHotkeyCallback", 2, " owner < RegisteredMods.size()"},
        {"CallbackGetName", 3, " handle < RegisteredMods.size()"},
        {"CallbackGetCallback", 4, " handle < RegisteredMods.size()"},
        {"CallbackGetCallback", 5, " false && \"Invalid callback type\""},
    };
    const std::string dir = TestDirectory();
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                UseDllDir(dir);
                const ModHandle known = RegisterMod("Known");
                const ModHandle unknown = known + 1;
                switch (c.which) {
                case 0: RegisterDrawCallback(unknown, DrawA); break;
                case 1: RegisterConfigCallback(unknown, ConfigA); break;
                case 2: RegisterHotkeyCallback(unknown, HotkeyA); break;
                case 3: CallbackGetName(unknown); break;
                case 4: CallbackGetCallback(CallbackType_Draw, unknown); break;
                case 5: CallbackGetCallback(3, known); break;
                }
            },
            "");
        const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
        const std::string report = ReportOfDeath(dir);
        EXPECT_NE(report.find(std::string("In function '") + c.function + "'"), std::string::npos)
            << report;
        EXPECT_NE(report.find(std::string("Message:    '") + c.message + "'"), std::string::npos)
            << report;
        if (c.which == 5) {
            // The type is logged on the line before the report.
            const size_t line = log.find("> Invalid callback type 3\n");
            EXPECT_NE(line, std::string::npos) << log;
            EXPECT_LT(line, log.find("!!! ASSERTION FAILURE !!!"));
        }
    }
}
