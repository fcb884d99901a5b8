// OrvelConsole.dll as the plug-in loader and Windows see it: its exports by
// exact name, the loader's version record byte by byte, the version resource.
#include "hook_api/hook_api.h"
#include "main/plugin_identity.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <dxgi1_3.h>

#include <psapi.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Takes the running executable's own path and keeps everything up to and including the last
// backslash, so C:\out\tests.exe gives C:\out\OrvelConsole.dll. The DLL therefore has to be built
// into the same folder as the test program.
std::wstring DllPath() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"OrvelConsole.dll";
}

// The DLL mapped as an image but not run: exports and data read at their RVAs.
struct MappedDll {
    HMODULE handle = nullptr;
    // Address of the image's DOS header, or null when the load failed. The methods below don't
    // check it, so a test must assert on handle before it calls them.
    const unsigned char* base = nullptr;

    MappedDll() {
        // This flag lays the sections out at their virtual addresses but runs no DllMain and
        // resolves no imports, so looking at the DLL does not trigger its attach.
        handle = LoadLibraryExW(DllPath().c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        // Windows marks such a handle in its low two bits. A handle of 0x180000002 means an image
        // at 0x180000000, so the bits are masked off before any address is computed from it.
        base = reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(handle) &
                                                      ~uintptr_t{3});
    }
    ~MappedDll() {
        // FreeLibrary needs the marked handle, not base. Pointers returned by the methods below
        // point into the mapping and end with this object.
        if (handle) FreeLibrary(handle);
    }
    // Walks from the DOS header through e_lfanew to the NT headers and their export directory
    // entry. Adding an RVA straight to base works only because the file is mapped as an image; in
    // a flat file view it would first have to be translated to a file offset.
    const IMAGE_EXPORT_DIRECTORY* Exports() const {
        auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    }
    // Collects the named exports only; one exported by ordinal alone would not appear. The set
    // makes the comparison independent of table order.
    std::set<std::string> ExportNames() const {
        const IMAGE_EXPORT_DIRECTORY* exports = Exports();
        auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        std::set<std::string> result;
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            result.insert(reinterpret_cast<const char*>(base + names[i]));
        }
        return result;
    }
    // Returns the address of an export inside the mapping, or null if no name matches. It is good
    // for reading data; code there must not be called, because its imports are unresolved.
    const void* Export(const char* name) const {
        const IMAGE_EXPORT_DIRECTORY* exports = Exports();
        auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        auto ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
        auto functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            if (strcmp(reinterpret_cast<const char*>(base + names[i]), name) == 0) {
                // A name's index is not its function's index. If the name is found at i = 2 and
                // ordinals[2] is 0, the address comes from functions[0].
                return base + functions[ordinals[i]];
            }
        }
        return nullptr;
    }
};

// Reads one string from the block for language 0409 and code page 04b0, both in hex. A missing key
// yields the text "(missing)", so the caller's comparison fails readably instead of building a
// string from null.
std::wstring QueryString(const std::vector<unsigned char>& info, const wchar_t* key) {
    std::wstring sub = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), sub.c_str(), &value, &length) || !value) return L"(missing)";
    return static_cast<const wchar_t*>(value);
}

} // namespace

TEST(DllIdentity, ExportsExactlyTheLoaderAndInterfaceNames) {
    MappedDll dll;
    ASSERT_NE(dll.handle, nullptr) << GetLastError();
    const std::set<std::string> expected = {"SFSEPlugin_Version", "SFSEPlugin_Load",
                                            "GetOrvelAPI", "OrvelConsoleReceiver",
                                            "__CxxFrameHandler4"};
    // Equality works both ways: an extra export fails the test just as a missing one does.
    EXPECT_EQ(dll.ExportNames(), expected);
}

TEST(DllIdentity, VersionRecordBytes) {
    MappedDll dll;
    ASSERT_NE(dll.handle, nullptr);
    auto record = static_cast<const unsigned char*>(dll.Export("SFSEPlugin_Version"));
    ASSERT_NE(record, nullptr);

    // Starts as zeros, so each byte not filled in below must be zero in the DLL too, including the
    // padding after both names.
    unsigned char expected[604] = {};
    // Writes the low byte first: 0x010D03D0 at offset 528 becomes D0 03 0D 01 in bytes 528 to 531.
    auto put32 = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) expected[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put32(0, 1);
    put32(4, 1);
    memcpy(expected + 8, "OrvelConsole", 12);
    memcpy(expected + 264, "Ferrand", 7);
    put32(520, 1);
    put32(524, 1);
    put32(528, 0x010D03D0);
    for (size_t i = 0; i < sizeof expected; ++i) {
        // An assertion rather than an expectation, so the test stops at the first wrong offset
        // instead of reporting every byte after a shift.
        ASSERT_EQ(record[i], expected[i]) << "byte " << i;
    }
}

// The plug-in's attach replaces the executable's CreateDXGIFactory2 import, so
// this test program imports it like the game does.
void* volatile dxgi_factory_import = reinterpret_cast<void*>(&CreateDXGIFactory2);

TEST(DllIdentity, LoadReplacesTheFactoryImportAndReturnsTrue) {
    void** slot = SearchIAT("dxgi.dll", "CreateDXGIFactory2");
    ASSERT_NE(slot, nullptr);
    // Has to be read before LoadLibraryW, because loading the DLL is what changes the slot.
    void* const before = *slot;
    HMODULE dll = LoadLibraryW(DllPath().c_str());
    ASSERT_NE(dll, nullptr) << GetLastError();
    MODULEINFO info = {};
    ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), dll, &info, sizeof info));
    const auto at = reinterpret_cast<uintptr_t>(*slot);
    const auto base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
    EXPECT_NE(*slot, before);
    // A changed slot alone would not show who changed it. The new address must also lie between
    // the DLL's base and the end of its image.
    EXPECT_TRUE(at >= base && at < base + info.SizeOfImage) << "the import leads into OrvelConsole.dll";
    auto load = reinterpret_cast<bool (*)(const void*)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "SFSEPlugin_Load")));
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(load(nullptr));
    int loader_interface = 0;
    EXPECT_TRUE(load(&loader_interface));
    // Not unloaded: the executable's import now leads into the DLL.
}

TEST(DllIdentity, VersionResource) {
    const std::wstring path = DllPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << GetLastError();
    // VerQueryValueW returns pointers into this buffer, so it has to outlive fixed and
    // translation.
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD holds two 16-bit parts, high part first: 1 and 4 here, then 3 and 0 in the LS
    // half, which together read 1.4.3.0.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 4u);
    EXPECT_EQ(fixed->dwFileVersionLS, 3u << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 4u);
    EXPECT_EQ(fixed->dwProductVersionLS, 3u << 16);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes, and one pair of language and code page takes two WORDs, hence 4.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    // 1200 is 0x04B0, so this pair names the same block that QueryString looks in.
    EXPECT_EQ(translation[1], 1200);

    struct {
        const wchar_t* key;
        const wchar_t* value;
    } strings[] = {
        {L"CompanyName", L"Ferrand"},
        {L"FileDescription",
         L"Orvel Console is a replacer for the builtin game console with enhanced features"},
        {L"FileVersion", L"1.4.3.0"},
        {L"InternalName", L"OrvelConsole.dll"},
        {L"OriginalFilename", L"OrvelConsole.dll"},
        {L"ProductName", L"OrvelConsole"},
        {L"ProductVersion", L"1.4.3.0"},
    };
    for (const auto& s : strings) {
        EXPECT_EQ(QueryString(info, s.key), s.value) << static_cast<const void*>(s.key);
    }
}

// Two installed copies in one process: the first copy's broadcast reaches the
// second copy's receiver, which stops the process with the "already loaded"
// assertion instead of running two overlays over one game.
TEST(DllIdentityDeathTest, ASecondCopyEndsInTheAlreadyLoadedAssertion) {
    const std::string dir = TestDirectory();
    const std::string first = dir + "first\\", second = dir + "second\\";
    CreateDirectoryA(first.c_str(), nullptr);
    // Two folders are needed because loading one path twice only returns the module already
    // loaded.
    CreateDirectoryA(second.c_str(), nullptr);
    char built[MAX_PATH] = {};
    WideCharToMultiByte(CP_ACP, 0, DllPath().c_str(), -1, built, MAX_PATH, nullptr, nullptr);
    ASSERT_TRUE(CopyFileA(built, (first + "OrvelConsole.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(built, (second + "OrvelConsole.dll").c_str(), FALSE));
    // The statement runs in a child process that must die with stderr matching the pattern, which
    // is why the message box text is sent there. The parent loads neither copy.
    EXPECT_DEATH(
        {
            LoadLibraryA((first + "OrvelConsole.dll").c_str());
            MessageBoxesToStderr(LoadLibraryA((second + "OrvelConsole.dll").c_str()));
            IDXGIFactory2* factory = nullptr;
            // Through this program's import, as the game's first factory.
            auto create = reinterpret_cast<decltype(&CreateDXGIFactory2)>(*SearchIAT("dxgi.dll", "CreateDXGIFactory2"));
            create(0, __uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory));
        },
        // The assertion's own report, in the message box the player sees.
        "message box 'OrvelConsole Crashed!': In file +'receiver.cpp'\\s+In function 'OnOrvelConsoleLoad'\\s+"
        "On line +'\\d+'\\s+Message: +' api == &API && \"Orvelconsole already loaded.. Do you have multiple "
        "versions of OrvelConsole installed.\"'");
    // The child's memory is gone by now, but the log the first copy wrote to its own folder
    // remains, and it shows that the broadcast was sent to the second.
    const std::string log = ReadFileBytes(first + "OrvelConsoleLog.txt");
    EXPECT_NE(log.find(" Sending API pointer to module: " + second + "OrvelConsole.dll"), std::string::npos) << log;
    EXPECT_NE(log.find(" Self Test Complete"), std::string::npos) << log;
}
