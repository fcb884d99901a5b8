// The exported frame handler takes the runtime's handler from the system
// directory, even when the game's folder carries a "vcruntime140_1.dll" of its
// own, and hands the call on unchanged.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" EXCEPTION_DISPOSITION __CxxFrameHandler4(void* record, void* frame, void* context,
                                                    void* dispatch);

namespace {

constexpr DWORD kDecoyResult = 0x4F52; // what the test folder's decoy returns

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), towlower);
    return text;
}

// A function descriptor that the runtime's handler reads and answers at once:
// it handles only C++ exceptions for such frames (header flag 0x20), so a
// structured exception of another code is passed on to the next frame.
struct FakeFrame {
    unsigned char image[64] = {};
    DWORD descriptor_rva = 16;
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    DISPATCHER_CONTEXT dispatch = {};

    FakeFrame() {
        image[16] = 0x20;
        record.ExceptionCode = 0xE0001234; // not the C++ exception code
        dispatch.ImageBase = reinterpret_cast<ULONG64>(image);
        dispatch.HandlerData = &descriptor_rva;
    }
};

} // namespace

TEST(FrameHandler, TheDecoyInTheProgramFolderWouldBeFoundByAPlainLoad) {
    // Guards the test itself: the folder really carries a decoy that a
    // search from the program's folder finds first.
    HMODULE decoy = LoadLibraryW(L"vcruntime140_1.dll");
    ASSERT_NE(decoy, nullptr) << GetLastError();
    auto decoy_handler = reinterpret_cast<decltype(&__CxxFrameHandler4)>(
        reinterpret_cast<void*>(GetProcAddress(decoy, "__CxxFrameHandler4")));
    ASSERT_NE(decoy_handler, nullptr);
    FakeFrame frame;
    EXPECT_EQ(static_cast<DWORD>(decoy_handler(&frame.record, nullptr, &frame.context,
                                               &frame.dispatch)),
              kDecoyResult);
    FreeLibrary(decoy);
}

TEST(FrameHandler, HandsTheCallToTheSystemDirectorysRuntime) {
    FakeFrame frame;
    const EXCEPTION_DISPOSITION result =
        __CxxFrameHandler4(&frame.record, nullptr, &frame.context, &frame.dispatch);
    EXPECT_EQ(result, ExceptionContinueSearch);

    HMODULE runtime = GetModuleHandleW(L"vcruntime140_1.dll");
    ASSERT_NE(runtime, nullptr) << "the forwarder loaded no runtime";
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(runtime, path, MAX_PATH);
    wchar_t system_dir[MAX_PATH] = {};
    GetSystemDirectoryW(system_dir, MAX_PATH);
    EXPECT_EQ(Lower(path).rfind(Lower(system_dir), 0), 0u)
        << "loaded from the wrong folder";

    // The same call straight to the system's handler gives the same answer.
    auto system_handler = reinterpret_cast<decltype(&__CxxFrameHandler4)>(
        reinterpret_cast<void*>(GetProcAddress(runtime, "__CxxFrameHandler4")));
    ASSERT_NE(system_handler, nullptr);
    EXPECT_EQ(system_handler(&frame.record, nullptr, &frame.context, &frame.dispatch), result);
}
