// The configuration's save worker: writes a save's finished text to a
// temporary file beside the configuration and replaces the configuration
// with it. The first attempt runs on the saving thread (the presenting
// thread, as a rule) without waiting; when another program holds the file,
// the retries run on a worker of the platform's (ConfigFileOps::start_worker)
// so that the game's thread never waits for them. One writer at a time; a
// save that finds it busy leaves its text as the next to write.
//
// [SECTION] Writing one text
// [SECTION] The worker
#include "settings/config_save_worker.h"

#include "debug_log/debug_log.h"
#include "main/dll_dir.h"
#include "settings/config_file_ops.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// A save's file is written in blocks of this size.
constexpr uint32_t kWriteBufferSize = 4096;

// What the Settings tab shows about the file: null while all is well, else
// one of the fixed texts (so a pointer read on another thread stays valid).
std::atomic<const char*> g_status{nullptr};

constexpr const char* kStatusSaveFailed =
    "The last save of the configuration failed; the file keeps the settings saved before "
    "(OrvelConsoleLog.txt says why).";

//-----------------------------------------------------------------------------
// [SECTION] Writing one text
//-----------------------------------------------------------------------------

// One writer at a time. A save that finds the writer busy leaves its text as
// the next one to write (a later save's text replaces it: the latest wins).
// The caller writes once, without waiting; when the file was held by another
// program the retries go to a worker, so closing the overlay never stalls
// the game's thread.
struct ConfigWriter {
    std::mutex lock;
    std::condition_variable idle;
    bool busy = false;
    bool has_next = false;
    std::string next;
    bool next_written = false; // the temporary file holds next already
    // The text the worker writes now, kept here (not only on the worker's
    // stack) so that a process that ends under the worker can still write it.
    std::string current;
    bool has_current = false;
    std::string path;
};
ConfigWriter g_writer;

constexpr int kReplaceAttempts = 10;
// How often the end of the process tries the writer's lock, a millisecond apart.
constexpr int kFinishLockTries = 200;
constexpr uint32_t kReplaceRetryMs = 50;
// The shorter name of a save's file when the usual one would not fit.
constexpr const char* kConfigShortTempName = "OrvelConsoleConfig.new";

// The file a save writes first: beside the configuration, with the usual
// suffix where that fits the path limit, else a name no longer than the
// configuration's own (so a save works wherever a load does).
std::string TempPath(const std::string& path) {
    if (path.size() + strlen(kConfigTempSuffix) < kDllPathSize) return path + kConfigTempSuffix;
    const size_t cut = path.find_last_of("\\/") + 1;
    return path.substr(0, cut) + kConfigShortTempName;
}

enum class WriteResult { kSaved, kFailed, kHeld };

// Writes text to the temporary file in blocks, to disk; kSaved or kFailed
// (the file is removed again).
WriteResult WriteTempFile(const std::string& temp, const std::string& text) {
    void* out = config_file_ops->create(temp.c_str());
    if (out == nullptr) {
        DEBUG(" Could not create '%s': the configuration was not saved", temp.c_str());
        return WriteResult::kFailed;
    }
    bool saved = true;
    for (size_t at = 0; at < text.size() && saved; at += kWriteBufferSize) {
        const size_t block = std::min<size_t>(kWriteBufferSize, text.size() - at);
        saved = config_file_ops->write(out, text.data() + at, static_cast<uint32_t>(block));
    }
    if (!saved) DEBUG(" Writing '%s' failed: the configuration was not saved", temp.c_str());
    if (saved && !config_file_ops->flush(out)) {
        DEBUG(" Flushing '%s' failed: the configuration was not saved", temp.c_str());
        saved = false;
    }
    config_file_ops->close(out);
    if (!saved) {
        config_file_ops->remove(temp.c_str());
        return WriteResult::kFailed;
    }
    return WriteResult::kSaved;
}

// Writes text to the temporary file and replaces the configuration with it:
// once, or with the retries of a file another program holds. A temporary
// file that holds the text already (written: the replace of the first
// attempt was held) is written again only if it has gone.
WriteResult WriteConfigText(const std::string& path, const std::string& text, bool retry,
                            bool written) {
    const std::string temp = TempPath(path);
    if (!written || !config_file_ops->exists(temp.c_str())) {
        const WriteResult result = WriteTempFile(temp, text);
        if (result != WriteResult::kSaved) return result;
    }
    for (int attempt = 0; attempt < (retry ? kReplaceAttempts : 1); ++attempt) {
        if (attempt > 0) config_file_ops->sleep_ms(kReplaceRetryMs);
        if (config_file_ops->replace(temp.c_str(), path.c_str())) return WriteResult::kSaved;
    }
    if (!retry) return WriteResult::kHeld; // the temporary file stays for the retries
    DEBUG(" Replacing '%s' failed: the configuration was not saved", path.c_str());
    config_file_ops->remove(temp.c_str());
    return WriteResult::kFailed;
}

void SetSaveResult(WriteResult result) {
    SetConfigStatus(result == WriteResult::kFailed ? kStatusSaveFailed : nullptr);
}

//-----------------------------------------------------------------------------
// [SECTION] The worker
//-----------------------------------------------------------------------------

// The worker: writes the waiting texts, with retries, until none is left.
void WriterLoop(void*) {
    std::unique_lock<std::mutex> lock(g_writer.lock);
    while (g_writer.has_next) {
        g_writer.current = std::move(g_writer.next);
        g_writer.has_current = true;
        const std::string text = g_writer.current; // a configuration: a few kilobytes
        const std::string path = g_writer.path;
        const bool written = g_writer.next_written;
        g_writer.has_next = false;
        lock.unlock();
        const WriteResult result = WriteConfigText(path, text, true, written);
        lock.lock();
        g_writer.has_current = false;
        g_writer.current.clear();
        if (!g_writer.has_next) SetSaveResult(result);
    }
    g_writer.busy = false;
    g_writer.idle.notify_all();
}

// Hands text to the writer (the lock is held); the worker writes it, or
// only retries its replace when the temporary file holds it (written). A
// text queued by a later save meanwhile goes instead.
void QueueForWorker(std::unique_lock<std::mutex>& lock, std::string&& text, bool written) {
    if (!g_writer.has_next) {
        g_writer.next = std::move(text);
        g_writer.has_next = true;
        g_writer.next_written = written;
    }
    if (!config_file_ops->start_worker(WriterLoop, nullptr)) {
        // No worker to be had: the retries run here after all.
        lock.unlock();
        WriterLoop(nullptr);
        lock.lock();
    }
}

} // namespace

void SubmitConfigSave(const std::string& path, std::string text) {
    std::unique_lock<std::mutex> lock(g_writer.lock);
    g_writer.path = path;
    if (g_writer.busy) {
        g_writer.next = std::move(text);
        g_writer.has_next = true;
        g_writer.next_written = false;
        return;
    }
    g_writer.busy = true;
    g_writer.current = text;
    g_writer.has_current = true;
    lock.unlock();
    const WriteResult result = WriteConfigText(path, text, false, false);
    lock.lock();
    g_writer.has_current = false;
    g_writer.current.clear();
    if (result == WriteResult::kHeld) {
        QueueForWorker(lock, std::move(text), true);
        return;
    }
    if (!g_writer.has_next) SetSaveResult(result);
    if (g_writer.has_next) {
        QueueForWorker(lock, std::string(), false);
        return;
    }
    g_writer.busy = false;
    g_writer.idle.notify_all();
}

void ConfigRemoveLeftoverSave(const std::string& path) {
    const std::string temp = TempPath(path);
    if (!config_file_ops->exists(temp.c_str())) return;
    config_file_ops->remove(temp.c_str());
    DEBUG(" removed '%s', left by a save that an earlier run could not finish", temp.c_str());
}

const char* ConfigSaveStatus() {
    return g_status.load(std::memory_order_acquire);
}

void SetConfigStatus(const char* status) {
    g_status.store(status, std::memory_order_release);
}

// At unload and at process exit. At unload the worker has ended (it keeps
// the DLL loaded while it runs). At process exit it may have been killed
// anywhere, maybe with the writer's lock held, so the lock is only tried;
// its text is written anew here (the temporary file it left may be cut
// short), with the retries of a held file, and the temporary file never
// stays behind.
void ConfigFinishSaves() {
    std::unique_lock<std::mutex> lock(g_writer.lock, std::try_to_lock);
    for (int i = 0; i < kFinishLockTries && !lock.owns_lock(); ++i) {
        config_file_ops->sleep_ms(1);
        lock.try_lock();
    }
    if (!g_writer.busy) return;
    const bool has_text = g_writer.has_next || g_writer.has_current;
    const std::string text = g_writer.has_next ? g_writer.next : g_writer.current;
    const std::string path = g_writer.path;
    g_writer.has_next = g_writer.has_current = false;
    if (!has_text || path.empty()) return;
    DEBUG(" a save was still being written: finishing it before the end");
    if (WriteConfigText(path, text, true, false) != WriteResult::kSaved) {
        DEBUG(" the last save of the configuration was lost: '%s' keeps the settings saved before",
              path.c_str());
    }
    g_writer.busy = false;
}

void ConfigWaitForSaves() {
    std::unique_lock<std::mutex> lock(g_writer.lock);
    g_writer.idle.wait(lock, [] { return !g_writer.busy; });
}
