// The DLL's end (shutdown.h).
#include "main/shutdown.h"

#include "debug_log/debug_log.h"
#include "log_buffer/log_buffer.h"
#include "main/dll_dir.h"
#include "settings/config_save_worker.h"

#include <atomic>

namespace {
std::atomic<bool> g_shut_down{false};
} // namespace

void ShutDownFiles() {
    // Nothing was ever written before start-up set the folder.
    if (DLL_DIR[0] == '\0' || g_shut_down.exchange(true)) return;
    DebugLogProcessEnding();
    // The save first: it may log, and the log buffers' files go after it.
    ConfigFinishSaves();
    LogBufferTearDown();
    DEBUG(" OrvelConsole stopping: every file written");
}
