// The game's side of the external console (pipe_server.h): the console's
// output buffer, its search, and commands run on the frame through the
// deferred work, their results handed back to the pipe server thread.
#include "pipe_server/pipe_server.h"

#include "frame/deferred_work.h"
#include "game_hooks/console_bridge.h"
#include "log_buffer/log_buffer.h"
#include "log_buffer/log_search.h"

#include <atomic>
#include <mutex>

namespace {

// Lines read under one hold of the store's shared lock: the game's prints
// wait for the exclusive one, so a long read lets go between batches.
constexpr uint32_t kLinesPerHold = 1024;

// Finished runs on their way from the frame to the server thread. Lives for
// the life of the process: a run deferred before the server stopped may
// finish after it, and then finds its session gone (the token names none).
std::mutex g_runs_mutex;
std::vector<std::pair<uint64_t, PipeRunResult>> g_finished_runs;
std::atomic<void (*)()> g_runs_wake{nullptr};
std::atomic<bool> g_cancel{false};

struct ReadContext {
    const std::function<bool(const char*, size_t)>* take;
    bool stopped;
};

bool VisitLines(const LogTextSpan& span, void* context) {
    auto* read = static_cast<ReadContext*>(context);
    for (uint32_t i = 0; i < span.line_count; ++i) {
        const size_t begin = span.starts[i];
        // Each line ends at its zero byte, the next line's start minus one.
        const size_t end = (i + 1 < span.line_count ? span.starts[i + 1] : span.end) - 1;
        if (!(*read->take)(span.base + begin, end - begin)) {
            read->stopped = true;
            return false;
        }
    }
    return true;
}

LogBufferHandle OutputHandle() { return console_output_handle; }

} // namespace

uint32_t ConsoleOutputServices::OutputLineCount(uint32_t* clear_count) {
    const LogBufferHandle handle = OutputHandle();
    if (handle == 0) {
        *clear_count = 0;
        return 0;
    }
    // Clears first: a clear between the two reads then shows as a count
    // that fell, never as lines counted from before it.
    *clear_count = LogBufferClearCount(handle);
    return LogBufferGetLineCount(handle);
}

void ConsoleOutputServices::ReadOutputLines(uint32_t first, uint32_t count,
                                            const std::function<bool(const char*, size_t)>& take) {
    const LogBufferHandle handle = OutputHandle();
    if (handle == 0) return;
    ReadContext context = {&take, false};
    while (count > 0 && !context.stopped) {
        const uint32_t batch = count < kLinesPerHold ? count : kLinesPerHold;
        const uint32_t total = LogBufferVisitSpans(handle, first, batch, VisitLines, &context);
        if (first + batch >= total) break; // the buffer ends here
        first += batch;
        count -= batch;
    }
}

void ConsoleOutputServices::SearchOutput(const char* query, std::vector<uint32_t>* matches) {
    const LogBufferHandle handle = OutputHandle();
    if (handle == 0) return;
    // The console's own search, in the steps it takes across frames (each
    // holds the store's lock for a bounded piece), run here back to back.
    LogSearch search(matches);
    search.Update(handle, query);
    while (!search.Step(LogSearchFrameBudget(handle)) && !g_cancel.load(std::memory_order_relaxed)) {
    }
}

bool ConsoleOutputServices::CanRunCommands() { return Game_ConsoleRun != nullptr; }

void ConsoleOutputServices::SubmitRun(uint64_t token, const std::string& command) {
    DeferUntilAfterFrame([token, command] {
        PipeRunResult result;
        const LogBufferHandle handle = OutputHandle();
        if (handle != 0) {
            result.clear_count = LogBufferClearCount(handle);
            result.first = LogBufferGetLineCount(handle);
        }
        result.ran = Game_ConsoleRun != nullptr;
        // As typed in the console: into the history, then the game's function.
        if (result.ran) RunCommand(command.c_str());
        if (handle != 0) result.end = LogBufferGetLineCount(handle);
        {
            std::lock_guard<std::mutex> lock(g_runs_mutex);
            g_finished_runs.emplace_back(token, result);
        }
        if (void (*wake)() = g_runs_wake.load(std::memory_order_acquire)) wake();
    });
}

std::string ConsoleOutputServices::Version() {
    return std::string("OrvelConsole ") + kOrvelConsoleVersion + " game " + PipeGameVersion();
}

void PipeServicesCancel(bool cancel) { g_cancel.store(cancel, std::memory_order_relaxed); }

void PipeRunsSetWake(void (*wake)()) { g_runs_wake.store(wake, std::memory_order_release); }

void PipeRunsTake(std::vector<std::pair<uint64_t, PipeRunResult>>* finished) {
    std::lock_guard<std::mutex> lock(g_runs_mutex);
    finished->swap(g_finished_runs);
    g_finished_runs.clear();
}
