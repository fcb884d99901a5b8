// Game function discovery, the OS seam: reads the game's version, the
// players' signature file and (only when a function is missing in the
// loaded image) the executable's file, logs what discovery found and puts
// the bridge's hooks in front of the game's functions.
//
// [SECTION] Files and the version
// [SECTION] Another module's hook
// [SECTION] GameHook_Init
#include "game_hooks/game_hook_init.h"

#include "debug_log/debug_log.h"
#include "game_hooks/console_bridge.h"
#include "game_hooks/game_discovery.h"
#include "game_hooks/signature_file.h"
#include "hook_api/hook_api.h"
#include "hook_api/trampoline.h"
#include "main/dll_dir.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

//-----------------------------------------------------------------------------
// [SECTION] Files and the version
//-----------------------------------------------------------------------------

namespace {

// A signature file is a few lines; the executable a few hundred MiB.
constexpr size_t kSignatureFileMax = 1u << 20;
constexpr size_t kExecutableMax = size_t{1} << 31;

// The whole file, or false (absent, unreadable, larger than limit).
bool ReadWholeFile(const wchar_t* wide_path, const char* path, size_t limit, std::vector<uint8_t>* bytes) {
    HANDLE file = wide_path ? CreateFileW(wide_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                            : CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && static_cast<uint64_t>(size.QuadPart) <= limit;
    if (ok) {
        bytes->resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (ok && done < bytes->size()) {
            DWORD chunk = 0;
            const DWORD want = static_cast<DWORD>(bytes->size() - done < (1u << 30) ? bytes->size() - done : (1u << 30));
            ok = ReadFile(file, bytes->data() + done, want, &chunk, nullptr) && chunk != 0;
            done += chunk;
        }
    }
    CloseHandle(file);
    if (!ok) bytes->clear();
    return ok;
}

std::wstring ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string NarrowFileName(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c; ++c) {
        if (*c == L'\\' || *c == L'/') name = c + 1;
    }
    char narrow[MAX_PATH] = {};
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr) == 0) return "?";
    return narrow;
}

bool ReadFileVersion(const wchar_t* path, GameVersion* version) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return false;
    std::vector<uint8_t> info(size);
    if (!GetFileVersionInfoW(path, 0, size, info.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) || fixed == nullptr ||
        fixed_size < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
        return false;
    }
    version->part[0] = HIWORD(fixed->dwFileVersionMS);
    version->part[1] = LOWORD(fixed->dwFileVersionMS);
    version->part[2] = HIWORD(fixed->dwFileVersionLS);
    version->part[3] = LOWORD(fixed->dwFileVersionLS);
    return true;
}

void LogSignatureFile(std::vector<SignatureFileLine>* lines) {
    char path[kDllPathSize];
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(nullptr, GetPathInDllDir(path, "OrvelConsoleSignatures.txt"), kSignatureFileMax, &bytes)) {
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            DEBUG(" OrvelConsoleSignatures.txt could not be read (larger than 1 MiB?): not used");
        return;
    }
    std::vector<SignatureFileProblem> problems;
    ParseSignatureFile(reinterpret_cast<const char*>(bytes.data()), bytes.size(), lines, &problems);
    DEBUG(" OrvelConsoleSignatures.txt: %u signature line(s), %u bad line(s)", static_cast<unsigned>(lines->size()),
          static_cast<unsigned>(problems.size()));
    for (const SignatureFileProblem& problem : problems)
        DEBUG(" OrvelConsoleSignatures.txt line %d not used: %s", problem.line, problem.what.c_str());
}

//-----------------------------------------------------------------------------
// [SECTION] Another module's hook
//-----------------------------------------------------------------------------

bool ReadPointer(uintptr_t slot, uintptr_t* value) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<void*>(slot), &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
        (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) {
        return false;
    }
    memcpy(value, reinterpret_cast<const void*>(slot), sizeof *value);
    return true;
}

// The module a jump chain from code leads into ("OtherMod.dll+0x1234"):
// hooking libraries often jump first to a relay of their own outside any
// module, which jumps on.
std::string HookOwner(const uint8_t* code) {
    uintptr_t at = reinterpret_cast<uintptr_t>(code);
    for (int hop = 0; hop < 4; ++hop) {
        uintptr_t target = 0;
        uint8_t bytes[16];
        if (!ReadPointer(at, reinterpret_cast<uintptr_t*>(bytes)) ||
            !ReadPointer(at + 8, reinterpret_cast<uintptr_t*>(bytes + 8)) ||
            !JumpTarget(bytes, sizeof bytes, at, ReadPointer, &target)) {
            return std::string();
        }
        HMODULE module = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(target), &module) &&
            module != nullptr) {
            wchar_t path[MAX_PATH] = {};
            GetModuleFileNameW(module, path, MAX_PATH);
            return ModuleOffset(NarrowFileName(path).c_str(), target - reinterpret_cast<uintptr_t>(module));
        }
        at = target;
    }
    return std::string();
}

// For a function found in the file: what its loaded first bytes say.
void NoteOtherHook(size_t function, const uint8_t* live, const std::vector<uint8_t>& file_image,
                   FunctionDiscovery* result) {
    const size_t compare = 16 < file_image.size() - result->offset ? 16 : file_image.size() - result->offset;
    if (memcmp(live + result->offset, file_image.data() + result->offset, compare) == 0) return;
    result->hooked_by = HookOwner(live + result->offset);
    if (result->hooked_by.empty()) {
        result->hooked_by = "another module";
        DEBUG(" %s's first bytes differ from the game executable's file (changed by another module)",
              GameFunctionName(function));
    } else {
        DEBUG(" %s is already hooked by %s", GameFunctionName(function), result->hooked_by.c_str());
    }
}

// Whether a function another module changed can still take our hook on top
// (its first instructions, as that module left them, can be moved) and, for
// the pause-flag code, still be read. A function that cannot is not used:
// hooking it would end the game.
bool UsableOnTop(size_t function, const uint8_t* code, FunctionDiscovery* result) {
    if (function == kIsGamePaused) {
        DEBUG(" is_game_paused: another module changed its code, which OrvelConsole reads: not used");
        return false;
    }
    if (function != kExecuteCommand && function != kConsolePrint && function != kOnStartingConsoleCommand)
        return true; // only called: the other module's hook runs first, then the game's code
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(code, &region, sizeof region) == 0) return false;
    const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    uint8_t bytes[32];
    const size_t available = end - reinterpret_cast<uintptr_t>(code) < sizeof bytes
                                 ? end - reinterpret_cast<uintptr_t>(code)
                                 : sizeof bytes;
    memcpy(bytes, code, available);
    TrampolinePlan plan;
    const PlanError error = PlanTrampoline(bytes, available, reinterpret_cast<uintptr_t>(code), kPatchRel32Bytes,
                                           reinterpret_cast<uintptr_t>(code), &plan);
    if (error == PlanError::kNone) return true;
    DEBUG(" %s: its first bytes, as another module left them, cannot be moved (%s): not hooked",
          GameFunctionName(function), PlanErrorText(error));
    result->state = FunctionState::kNotFound;
    return false;
}

void LogNotes(const FunctionDiscovery& result) {
    for (const std::string& note : result.notes) DEBUG("%s", note.c_str());
}

// After a function's failure line: what it found, and the file a player can
// supply until a release knows this game.
void LogMissing(size_t function) {
    LogNotes(game_discovery_report.functions[function]);
    DEBUG(" A line for %s in OrvelConsoleSignatures.txt next to OrvelConsole.dll can bring it back "
          "(see OrvelConsoleSignatures-Example.txt and the read-me's \"After a game update\")",
          GameFunctionName(function));
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] GameHook_Init
//-----------------------------------------------------------------------------

void GameHook_Init() {
    GameDiscoveryReport& report = game_discovery_report;
    const std::wstring exe_path = ExecutablePath();
    const std::string module_name = NarrowFileName(exe_path.c_str());
    report.has_game_version = !exe_path.empty() && ReadFileVersion(exe_path.c_str(), &report.game_version);
    if (report.has_game_version) {
        DEBUG(" Game version: %s", FormatGameVersion(report.game_version).c_str());
        if (!GameVersionSupported(report.game_version)) {
            DEBUG(" Game version %s lies outside the versions this OrvelConsole names (%s - %s): the signatures decide what works",
                  FormatGameVersion(report.game_version).c_str(), FormatGameVersion(kOldestSupportedGame).c_str(),
                  FormatGameVersion(kNewestSupportedGame).c_str());
        }
    } else {
        DEBUG(" Game version: unknown (%s has no version resource)", module_name.c_str());
    }

    std::vector<SignatureFileLine> file_lines;
    LogSignatureFile(&file_lines);

    DiscoveryInput input;
    input.image = GameImage(&input.size);
    input.module_name = module_name.c_str();
    input.file_lines = &file_lines;
    input.has_game_version = report.has_game_version;
    input.game_version = report.game_version;
    // Read only when a function is missing in the loaded image.
    std::vector<uint8_t> file_image;
    bool file_image_built = false;
    input.file_image = [&]() -> const std::vector<uint8_t>* {
        std::vector<uint8_t> file;
        std::string why;
        if (!ReadWholeFile(exe_path.c_str(), nullptr, kExecutableMax, &file)) {
            DEBUG(" The game executable's file could not be read: not used");
            return nullptr;
        }
        if (!BuildFileImage(file.data(), file.size(), input.image, input.size, &file_image, &why)) {
            DEBUG(" The game executable's file is not used: %s", why.c_str());
            return nullptr;
        }
        file_image_built = true;
        return &file_image;
    };
    FunctionDiscovery* found = report.functions;
    DiscoverGameFunctions(input, found);
    report.ran = true;
    const uint8_t* image = input.image;
    auto address = [&](size_t f) {
        return const_cast<uint8_t*>(image + found[f].offset);
    };
    // Logged before the hook goes in: a function another module hooked is
    // named before our jump lands on top of its, and one that cannot take
    // it is not used.
    auto is_found = [&](size_t f) {
        if (found[f].state != FunctionState::kFound) return false;
        LogNotes(found[f]);
        if (!found[f].from_file || !file_image_built) return true;
        NoteOtherHook(f, image, file_image, &found[f]);
        if (found[f].hooked_by.empty()) return true;
        if (UsableOnTop(f, image + found[f].offset, &found[f])) return true;
        found[f].state = FunctionState::kNotFound;
        found[f].notes.clear();
        return false;
    };

    // The steps run in their fixed order, each independent of the others'
    // results. The new lines of each step follow its established ones.
    DEBUG(" Hooking ExecuteCommand");
    if (is_found(kExecuteCommand)) {
        Game_ConsoleRun = reinterpret_cast<GameConsoleRunFn>(
            HookFunction(address(kExecuteCommand), reinterpret_cast<void*>(&HookedConsoleRun)));
    } else {
        DEBUG(" Failed to find ExecuteCommand");
        LogMissing(kExecuteCommand);
    }

    DEBUG(" Hooking ConsolePrint");
    if (is_found(kConsolePrint)) {
        Game_ConsolePrint = reinterpret_cast<GameConsolePrintFn>(
            HookFunction(address(kConsolePrint), reinterpret_cast<void*>(&HookedConsolePrint)));
    } else {
        DEBUG(" Failed to find ConsolePrint");
        LogMissing(kConsolePrint);
    }

    DEBUG(" Hooking is_game_paused");
    if (is_found(kIsGamePaused)) {
        is_game_paused = address(kIsGamePaused);
    } else {
        DEBUG(" Failed to find is_game_paused");
        LogMissing(kIsGamePaused);
    }

    DEBUG(" Hooking OnStartingConsoleCommand");
    if (is_found(kOnStartingConsoleCommand)) {
        Game_OnStartingConsoleCommand = reinterpret_cast<GameOnStartingConsoleCommandFn>(HookFunction(
            address(kOnStartingConsoleCommand), reinterpret_cast<void*>(&HookedOnStartingConsoleCommand)));
    } else {
        DEBUG(" Failed to hook OnStartingConsoleCommand");
        LogMissing(kOnStartingConsoleCommand);
    }

    DEBUG(" Hooking GetFormByID");
    if (is_found(kGetFormByID)) {
        Game_GetFormByID = address(kGetFormByID);
    } else {
        DEBUG(" Failed to find GetFormByID");
        LogMissing(kGetFormByID);
    }

    DEBUG(" Hooking GetFormName");
    if (is_found(kGetFormName)) {
        Game_GetFormName = address(kGetFormName);
    } else {
        DEBUG(" Failed to find GetFormName");
        LogMissing(kGetFormName);
    }
}
