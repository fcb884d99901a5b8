// The test-only XInput: four pad slots whose state the stand-in game's script
// sets (StandinSetPad); XInputGetState answers from them, as a pad's driver
// would. Every caller reads the same state: the game through its import and
// OrvelConsole through its own load of the DLL.
#include <windows.h>
#include <xinput.h>

#include <atomic>
#include <mutex>

namespace {

struct Slot {
    bool connected = false;
    DWORD packet = 0;
    XINPUT_GAMEPAD pad = {};
};

std::mutex g_mutex;
Slot g_slots[XUSER_MAX_COUNT];
std::atomic<unsigned long long> g_reads[XUSER_MAX_COUNT] = {};

} // namespace

extern "C" {

// Sets what slot `index` reports; a new state gets a new packet number.
__declspec(dllexport) void WINAPI
    StandinSetPad(DWORD index, BOOL connected, const XINPUT_GAMEPAD* pad) {
    if (index >= XUSER_MAX_COUNT) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    Slot& slot = g_slots[index];
    slot.connected = connected != FALSE;
    slot.pad = pad != nullptr ? *pad : XINPUT_GAMEPAD{};
    ++slot.packet;
}

// How many reads slot `index` answered (connected or not).
__declspec(dllexport) unsigned long long WINAPI StandinPadReads(DWORD index) {
    return index < XUSER_MAX_COUNT ? g_reads[index].load() : 0;
}

DWORD WINAPI XInputGetState(DWORD index, XINPUT_STATE* state) {
    if (index >= XUSER_MAX_COUNT || state == nullptr) return ERROR_BAD_ARGUMENTS;
    ++g_reads[index];
    std::lock_guard<std::mutex> lock(g_mutex);
    const Slot& slot = g_slots[index];
    if (!slot.connected) return ERROR_DEVICE_NOT_CONNECTED;
    state->dwPacketNumber = slot.packet;
    state->Gamepad = slot.pad;
    return ERROR_SUCCESS;
}

DWORD WINAPI XInputSetState(DWORD index, XINPUT_VIBRATION*) {
    if (index >= XUSER_MAX_COUNT) return ERROR_BAD_ARGUMENTS;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_slots[index].connected ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
}

DWORD WINAPI XInputGetCapabilities(DWORD index, DWORD, XINPUT_CAPABILITIES* capabilities) {
    if (index >= XUSER_MAX_COUNT || capabilities == nullptr) return ERROR_BAD_ARGUMENTS;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_slots[index].connected) return ERROR_DEVICE_NOT_CONNECTED;
    *capabilities = {};
    capabilities->Type = XINPUT_DEVTYPE_GAMEPAD;
    capabilities->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    capabilities->Gamepad.wButtons = 0xF3FF;
    return ERROR_SUCCESS;
}

DWORD WINAPI XInputGetBatteryInformation(DWORD index, BYTE, XINPUT_BATTERY_INFORMATION* battery) {
    if (index >= XUSER_MAX_COUNT || battery == nullptr) return ERROR_BAD_ARGUMENTS;
    battery->BatteryType = BATTERY_TYPE_WIRED;
    battery->BatteryLevel = BATTERY_LEVEL_FULL;
    return ERROR_SUCCESS;
}

DWORD WINAPI XInputGetKeystroke(DWORD, DWORD, PXINPUT_KEYSTROKE) {
    return ERROR_EMPTY;
}

void WINAPI XInputEnable(BOOL) {}

} // extern "C"
