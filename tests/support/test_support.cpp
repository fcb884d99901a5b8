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

// The folder every run's scratch folder lies in.
std::string TempBase() {
#ifdef _WIN32
    char buffer[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, buffer);
    return std::string(buffer) + "orvel-tests\\";
#else
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/orvel-tests-" + std::to_string(getuid()) +
           "/";
#endif
}

// The name of this run of the program, shared with its death tests'
// children (they inherit the environment): two checkouts, or two runs of one
// program, never share a scratch folder. The run's folder is made here, and a
// name is only taken when making its folder succeeded: a process id and a
// clock do not tell two processes apart for sure (process ids of other
// sandboxes sharing this temporary folder, a coarse clock), an existing
// folder does.
std::string RunName() {
    static const std::string name = [] {
        const char* inherited = getenv("ORVEL_TEST_RUN");
        if (inherited != nullptr && *inherited != '\0') return std::string(inherited);
#ifdef _WIN32
        const std::string stem =
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
#else
        const std::string stem = std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
#endif
        const std::string base = TempBase();
        std::error_code ignored;
        std::filesystem::create_directories(base, ignored);
        std::string own = stem;
        for (int n = 1; n < 1000; ++n) {
            std::error_code error;
            if (std::filesystem::create_directory(base + own, error) && !error) break;
            own = stem + "-" + std::to_string(n); // taken: by another process, or left over
        }
#ifdef _WIN32
        SetEnvironmentVariableA("ORVEL_TEST_RUN", own.c_str());
        _putenv_s("ORVEL_TEST_RUN", own.c_str());
#else
        setenv("ORVEL_TEST_RUN", own.c_str(), 1);
#endif
        return own;
    }();
    return name;
}

std::string TempRoot() {
    return TempBase() + RunName() +
#ifdef _WIN32
           "\\";
#else
           "/";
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
    // A folder that still holds files (one still open on Windows, when the
    // same test ran before in this process) would mix them into this test's.
    if (!std::filesystem::is_empty(dir, ignored))
        ADD_FAILURE() << "the test's folder " << dir << " could not be emptied";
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
