// Windows API wrappers.
#include "winapi/winapi_wrappers.h"

#include "debug_log/debug_log.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

// Wraps a handful of Windows calls for callers that use UTF-8: text is converted to wide
// characters, the arguments are logged, the call is made, and a failure is logged with the
// system's own message. Converted strings come from malloc and belong to whoever asked for them,
// so each wrapper frees its own before returning. The last error is per thread and easily
// overwritten, so the wrappers that report it do so before any cleanup. The functions meant for
// outside callers are gathered in kWinApiTable.
wchar_t* Utf8ToWide(const char* text) {
    if (text == nullptr) return nullptr;
    // The length -1 makes the count include the terminating NUL: "abc" gives 4, and an empty
    // string gives 1, so 0 can only mean failure.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    auto* wide = static_cast<wchar_t*>(malloc(static_cast<size_t>(length) * sizeof(wchar_t)));
    if (wide == nullptr) return nullptr;
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, length) != length) {
        free(wide);
        return nullptr;
    }
    return wide;
}

char* GetLastErrorText() {
    // Read before any other call can replace it. A non-null result is malloc memory that the
    // caller frees; null means no error was set or no text could be made.
    const DWORD error = GetLastError();
    if (error == 0) return nullptr;
    wchar_t* system_text = nullptr;
    // With the allocate flag the system creates the buffer and stores its address through this
    // argument, which is why a pointer to the pointer is cast.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, error, 0x400, reinterpret_cast<wchar_t*>(&system_text), 0, nullptr);
    if (length == 0 || system_text == nullptr) return nullptr;
    char* text = nullptr;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, system_text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
        text = static_cast<char*>(malloc(static_cast<size_t>(bytes)));
        if (text && WideCharToMultiByte(CP_UTF8, 0, system_text, -1, text, bytes, nullptr,
                                        nullptr) != bytes) {
            free(text);
            text = nullptr;
        }
    }
    // The system's buffer needs LocalFree, while the returned text comes from malloc and needs
    // free.
    LocalFree(system_text);
    return text;
}

namespace {

// Called right after the failed Windows call, before anything else can
// change the thread's last error.
void LogLastError() {
    char* text = GetLastErrorText();
    // System messages end in a line break of their own; the log line has one.
    if (text) {
        size_t length = strlen(text);
        // Strips from the end, so "Denied.\r\n" loses two characters. The length test stops a
        // message made only of line breaks from being read before its start.
        while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
            text[--length] = '\0';
    }
    DEBUG(" Error: %s", text ? text : "");
    free(text);
}

} // namespace

bool wrapped_VirtualProtect(void* address, uint64_t size, uint32_t new_protect,
                            uint32_t* old_protect) {
    ASSERT(address != NULL);
    ASSERT(size > 0);
    ASSERT(new_protect != 0);
    ASSERT(old_protect != NULL);
    DEBUG(" lpAddress: %p, dwSize: %u, flNewProtect: %u, lpflOldProtect = %p", address,
          static_cast<unsigned>(size), new_protect, static_cast<void*>(old_protect));
    // A local receives the old protection, so the caller's variable is written only on success.
    DWORD old = 0;
    const BOOL result = VirtualProtect(address, static_cast<SIZE_T>(size), new_protect, &old);
    if (result != 1) {
        LogLastError();
        return false;
    }
    *old_protect = old;
    return true;
}

void* wrapped_GetModuleHandle(const char* module_name) {
    wchar_t* wide_name = nullptr;
    if (module_name != nullptr) {
        wide_name = Utf8ToWide(module_name);
        ASSERT(wide_name != NULL);
    }
    DEBUG(" lpModuleName: %s", module_name ? module_name : "(null)");
    // A null name asks for the module of the process's own executable. The call adds no reference,
    // so the handle must not be passed to FreeLibrary.
    HMODULE module = GetModuleHandleW(wide_name);
    if (module == nullptr) LogLastError();
    free(wide_name);
    return module;
}

bool wrapped_ShellExecute(const char* operation, const char* file) {
    wchar_t* wide_type = Utf8ToWide(operation);
    ASSERT(wide_type != NULL);
    wchar_t* wide_path = Utf8ToWide(file);
    ASSERT(wide_path != NULL);
    DEBUG(" HWND: NULL, lpOperation: %s, lpFile: %s, lpParameters: NULL, lpDirectory: NULL, "
          "nShowCmd: SW_SHOWNORMAL",
          operation, file);
    const HINSTANCE result =
        ShellExecuteW(nullptr, wide_type, wide_path, nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a status dressed as a handle: above 32 is success, so 42 passes and 5
    // is a failure.
    const bool ok = reinterpret_cast<INT_PTR>(result) > 32;
    if (!ok) LogLastError();
    free(wide_type);
    free(wide_path);
    return ok;
}

void wrapped_MessageBox(const char* message, const char* caption) {
    wchar_t* wide_title = Utf8ToWide(caption);
    ASSERT(wide_title != NULL);
    wchar_t* wide_message = Utf8ToWide(message);
    ASSERT(wide_message != NULL);
    DEBUG(" hWnd: NULL, lpText: %s, lpCaption: %s, uType: MB_OK", message, caption);
    // Blocks the calling thread until the box is dismissed; both strings must live until then.
    MessageBoxW(nullptr, wide_message, wide_title, MB_OK);
    free(wide_title);
    free(wide_message);
}

void* wrapped_GetProcAddress(void* module, const char* name) {
    void* module_name = module; // named for the assertion text
    ASSERT(module_name != NULL);
    ASSERT(name != NULL);
    // A name below 64 Ki is an ordinal, not a string.
    if (IS_INTRESOURCE(name)) {
        // An ordinal is printed as a number, since %s would read memory at that tiny address.
        DEBUG(" hModule: %p, lpProcName: #%u", module,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
    } else {
        DEBUG(" hModule: %p, lpProcName: %s", module, name);
    }
    // The name goes through unconverted because GetProcAddress takes narrow strings only.
    FARPROC address = GetProcAddress(static_cast<HMODULE>(module), name);
    if (address == nullptr) LogLastError();
    return reinterpret_cast<void*>(address);
}

bool WaitForDebugger(uint32_t milliseconds) {
    DEBUG(" ms: %u", milliseconds);
    uint32_t remaining = milliseconds;
    bool attached = false;
    for (;;) {
        if (IsDebuggerPresent()) {
            attached = true;
            break;
        }
        Sleep(100);
        // Tested before subtracting so the unsigned count cannot wrap. From 250 the loop checks
        // three times, with 250, 150 and 50 remaining, and sleeps 300 ms in all; from 0 it checks
        // once and sleeps once.
        if (remaining < 100) break;
        remaining -= 100;
    }
    DEBUG(" Debugger Present: %s", attached ? "true" : "false");
    return attached;
}

// Filled by position: the order must match WinApiTable's fields.
const WinApiTable kWinApiTable = {
    wrapped_VirtualProtect, wrapped_GetModuleHandle, wrapped_ShellExecute,
    wrapped_MessageBox,     wrapped_GetProcAddress,  WaitForDebugger,
};
