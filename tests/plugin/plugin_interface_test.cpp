// The root table as a mod sees it: a plain-C mod uses every table it can
// reach, and the tables are the system's own.
#include "callback/callback.h"
#include "main/orvel_api.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
void c_test_mod_receiver(const OrvelAPI* api);
int c_test_mod_failures(void);
const char* c_test_mod_report(void);
const char* c_test_mod_name(void);
}

TEST(PluginInterface, APlainCModUsesEveryTableItReaches) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    // Binary mode keeps the \r\n bytes as given on Windows too; the quoted cell holds a comma that
    // belongs to its text.
    FILE* file = fopen((dir + "ctest_mod.csv").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("name,value\r\nx,\"quoted, cell\"\r\n", file);
    fclose(file);

    // Counted first, since tests run earlier in this process may have registered mods: the
    // receiver must add exactly one, and the old count is then the new mod's handle.
    const size_t mods = RegisteredMods.size();
    c_test_mod_receiver(GetOrvelAPI());
    EXPECT_EQ(c_test_mod_failures(), 0) << c_test_mod_report();
    ASSERT_EQ(RegisteredMods.size(), mods + 1);
    EXPECT_EQ(CallbackGetName(static_cast<ModHandle>(mods)), c_test_mod_name());
}

TEST(PluginInterface, GetOrvelAPIAlwaysGivesTheOneRootTable) {
    EXPECT_EQ(GetOrvelAPI(), &API);
    EXPECT_EQ(GetOrvelAPI(), GetOrvelAPI());
    EXPECT_EQ(API.std, &kStdTable);
    EXPECT_EQ(API.callback, &kCallbackTable);
    EXPECT_NE(API.log_buffer, nullptr);
    EXPECT_NE(API.console, nullptr);
    EXPECT_NE(API.winapi, nullptr);
    EXPECT_NE(API.csv, nullptr);
    EXPECT_NE(API.parse, nullptr);
    EXPECT_EQ(API.callback->reserved, nullptr) << "the callback table ends with a null slot";
}

TEST(PluginInterface, StdSnprintfHasStandardSemantics) {
    char buffer[8];
    memset(buffer, 'Z', sizeof buffer);
    // The result is the length of the whole text, 10, though size 4 leaves room for only "012" and
    // its terminator; the 'Z' at index 4 shows that nothing is written past the given size.
    EXPECT_EQ(API.std->Snprintf(buffer, 4, "%s", "0123456789"), 10);
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(buffer[4], 'Z');
    EXPECT_EQ(API.std->Snprintf(buffer, sizeof buffer, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(buffer, "7-x");
}
