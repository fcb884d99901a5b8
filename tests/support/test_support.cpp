#include "support/test_support.h"

#include "debug_log/debug_log.h"
#include "main/dll_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The name of this run of the program, shared with its death tests'
// children (they inherit the environment): two checkouts, or two runs of one
// program, never share a scratch folder.
std::string RunName() {
    static const std::string name = [] {
        const char* inherited = getenv("ORVEL_TEST_RUN");
        if (inherited != nullptr && *inherited != '\0') return std::string(inherited);
#ifdef _WIN32
        const std::string own =
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
        SetEnvironmentVariableA("ORVEL_TEST_RUN", own.c_str());
        _putenv_s("ORVEL_TEST_RUN", own.c_str());
#else
        const std::string own = std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
        setenv("ORVEL_TEST_RUN", own.c_str(), 1);
#endif
        return own;
    }();
    return name;
}

std::string TempRoot() {
#ifdef _WIN32
    char buffer[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, buffer);
    return std::string(buffer) + "orvel-tests\\" + RunName() + "\\";
#else
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/orvel-tests-" + std::to_string(getuid()) +
           "/" + RunName() + "/";
#endif
}

constexpr char kSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

std::string CurrentPid() {
#ifdef _WIN32
    return std::to_string(GetCurrentProcessId());
#else
    return std::to_string(getpid());
#endif
}

std::string g_process_directory;

} // namespace

std::string TestDirectory() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    const std::string dir = TempRoot() + name + kSeparator;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::string ProcessDirectory() {
    return g_process_directory;
}

void UseDllDir(const std::string& dir) {
    SetDllDirFromModulePath((dir + "OrvelConsole.dll").c_str());
}

ScopedDllDir::ScopedDllDir(const std::string& dir) : saved_(DLL_DIR) {
    UseDllDir(dir);
}

ScopedDllDir::~ScopedDllDir() {
    UseDllDir(saved_);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

size_t DebugLogSize() {
    return ReadFileBytes(g_process_directory + "OrvelConsoleLog.txt").size();
}

std::string DebugLogSince(size_t offset) {
    const std::string all = ReadFileBytes(g_process_directory + "OrvelConsoleLog.txt");
    return offset < all.size() ? all.substr(offset) : std::string();
}

#ifdef _WIN32
namespace {

int WINAPI MessageBoxToStderr(HWND, LPCSTR text, LPCSTR caption, UINT) {
    fprintf(stderr, "message box '%s': %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    return IDOK;
}

} // namespace

void MessageBoxesToStderr(void* module) {
    auto* base = static_cast<uint8_t*>(module != nullptr ? module : GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return;
    for (auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "user32.dll") != 0)
            continue;
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(by_name->Name), "MessageBoxA") != 0) continue;
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            slots->u1.Function = reinterpret_cast<uintptr_t>(&MessageBoxToStderr);
            VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
        }
    }
}
#endif

namespace {

// Sets DLL_DIR once for the whole process, to a directory of its own.
class ProcessDirectoryEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        g_process_directory = TempRoot() + "process-" + CurrentPid() + kSeparator;
        std::error_code ignored;
        std::filesystem::remove_all(g_process_directory, ignored);
        std::filesystem::create_directories(g_process_directory, ignored);
        UseDllDir(g_process_directory);
        // Opens the process's log here, whatever DLL_DIR the tests set later.
        // A death test's child leaves it closed: its statement chooses where
        // its log goes.
        if (GTEST_FLAG_GET(internal_run_death_test).empty()) DEBUG(" test process started");
    }
    void TearDown() override {
        // The run's whole scratch folder goes (on Windows the open log keeps
        // its directory; the Wine prefix is thrown away with the build
        // directory).
        std::error_code ignored;
        std::filesystem::remove_all(g_process_directory, ignored);
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            std::filesystem::remove_all(TempRoot(), ignored);
    }
};

} // namespace

int main(int argc, char** argv) {
    RunName(); // before any death test starts a child
    testing::InitGoogleTest(&argc, argv);
    // A death test's child is a new process on every platform, so it starts
    // with no log file open.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::AddGlobalTestEnvironment(new ProcessDirectoryEnvironment);
    return RUN_ALL_TESTS();
}
