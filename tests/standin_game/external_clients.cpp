// Tools outside the game, started by the script (external_clients.h).
#include "standin_game/external_clients.h"

#include "standin_game/game_world.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace external_clients {
namespace {

// Steps that take no number of seconds use this bound, and cli_exit and the stalled client's drop
// fall back to it when the script gives none.
constexpr unsigned kDefaultWaitSeconds = 60;

// The process handle stays open after the tool has ended, because its exit code is read through
// it. EndAll closes it.
struct Client {
    HANDLE process = nullptr;
    std::string out_path, err_path;
};

std::map<std::string, Client> g_clients;
// A step that waits: when its bound runs out (GetTickCount64).
std::string g_waiting_step;
// One name and one deadline serve all the waiting steps, so only one step can be timed at once.
// Another step text restarts the clock.
ULONGLONG g_waiting_deadline = 0;

struct Stalled {
    HANDLE pipe = INVALID_HANDLE_VALUE;
} g_stalled;

std::wstring Wide(const std::string& text) {
    // With -1 as the input length the count includes the ending zero, which the last resize cuts
    // off: "abc" gives 4, then 3. A failed conversion gives 0 and an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
    return wide;
}

HANDLE OutputFile(const std::string& path) {
    // TRUE makes the handle inheritable, without which the started tool could not write to it.
    // Sharing for read and write lets FileHasLine open the file while the tool still has it open,
    // and CREATE_ALWAYS empties what an earlier client of that name left.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool FileHasLine(const std::string& path, const std::string& text) {
    // The file is read from its start on each call, since it may have grown since the last one. A
    // file that cannot be opened counts as not having the line yet. The text may stand anywhere in
    // a line.
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Splits "NAME REST".
void NameAndRest(const std::string& rest, std::string* name, std::string* after) {
    // Only the first space splits, so "a 0 30" gives "a" and "0 30", and a text to search for may
    // itself contain spaces.
    const size_t space = rest.find(' ');
    *name = rest.substr(0, space);
    *after = space == std::string::npos ? std::string() : rest.substr(space + 1);
}

// The wait of a step that runs again until its event comes: true while the
// bound has not run out. The first run of the step starts the clock.
bool StillWaiting(const std::string& step, unsigned seconds) {
    const ULONGLONG now = GetTickCount64();
    if (g_waiting_step != step) {
        g_waiting_step = step;
        g_waiting_deadline = now + 1000ull * seconds;
    }
    return now < g_waiting_deadline;
}

// Ends a waiting step. Forgetting its name matters: the same step later in the script would
// otherwise inherit the old deadline and could fail at once.
StepResult Finished() {
    g_waiting_step.clear();
    return StepResult::Done;
}

StepResult Start(const std::string& rest, const std::string& game_dir, std::string* failure) {
    std::string name, args;
    NameAndRest(rest, &name, &args);
    Client client;
    client.out_path = game_dir + name + ".out";
    client.err_path = game_dir + name + ".err";
    const HANDLE out = OutputFile(client.out_path);
    const HANDLE err = OutputFile(client.err_path);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // The quotes keep a game directory with spaces in one piece, while the arguments go through as
    // the script wrote them. CreateProcessW may write to its command line, so it gets a mutable
    // string.
    std::wstring command = L"\"" + Wide(game_dir) + L"OrvelConsoleCli.exe\" " + Wide(args);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        Wide(game_dir).c_str(), &startup, &info)) {
        *failure = "could not start OrvelConsoleCli.exe for " + name + " (error " +
                   std::to_string(GetLastError()) + ")";
    } else {
        CloseHandle(info.hThread);
        client.process = info.hProcess;
        g_clients[name] = client;
    }
    // The tool has inherited handles of its own, so these are closed whether or not it started.
    // The error code was read before, as CloseHandle could change it.
    CloseHandle(out);
    CloseHandle(err);
    return StepResult::Done;
}

Client* Find(const std::string& name, std::string* failure) {
    const auto found = g_clients.find(name);
    if (found == g_clients.end()) {
        *failure = "no client " + name;
        return nullptr;
    }
    return &found->second;
}

StepResult Exit(const std::string& step, const std::string& rest, std::string* failure) {
    std::string name, after;
    NameAndRest(rest, &name, &after);
    unsigned want = 0, seconds = kDefaultWaitSeconds;
    // What is absent keeps its default: "3" expects code 3 within 60 seconds, "3 5" within 5, and
    // nothing at all expects code 0.
    sscanf(after.c_str(), "%u %u", &want, &seconds);
    Client* client = Find(name, failure);
    if (client == nullptr) return StepResult::Done;
    // A timeout of 0 only asks whether the process has ended, so the step returns and is run again
    // rather than blocking its caller.
    if (WaitForSingleObject(client->process, 0) != WAIT_OBJECT_0) {
        if (StillWaiting(step, seconds)) return StepResult::Again;
        *failure = name + " did not end within " + std::to_string(seconds) + " s";
        return Finished();
    }
    DWORD code = 0;
    GetExitCodeProcess(client->process, &code);
    if (code != want) {
        std::ifstream err(client->err_path);
        std::stringstream text;
        text << err.rdbuf();
        *failure = name + " ended with " + std::to_string(code) + ", not " + std::to_string(want) +
                   ": " + text.str();
    }
    return Finished();
}

StepResult Output(const std::string& step, const std::string& rest, bool errors, std::string* failure) {
    std::string name, text;
    NameAndRest(rest, &name, &text);
    Client* client = Find(name, failure);
    if (client == nullptr) return StepResult::Done;
    // The file is looked at before the clock, so a line that is there counts even when the bound
    // has just run out.
    if (FileHasLine(errors ? client->err_path : client->out_path, text)) return Finished();
    if (StillWaiting(step, kDefaultWaitSeconds)) return StepResult::Again;
    *failure = name + " never " + (errors ? "said" : "printed") + " '" + text + "'";
    return Finished();
}

StepResult Stall(const std::string& step, const std::string& rest, std::string* failure) {
    const std::wstring name = L"\\\\.\\pipe\\OrvelConsole-" + std::to_wstring(GetCurrentProcessId());
    if (rest == "open") {
        // Unlike the polled steps, opening blocks the caller. WaitNamedPipeW waits up to 100 ms
        // for a free instance, so 50 attempts take about 5 seconds at the longest.
        for (int attempt = 0; attempt < 50 && g_stalled.pipe == INVALID_HANDLE_VALUE; ++attempt) {
            g_stalled.pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         0, nullptr);
            if (g_stalled.pipe == INVALID_HANDLE_VALUE) WaitNamedPipeW(name.c_str(), 100);
        }
        if (g_stalled.pipe == INVALID_HANDLE_VALUE) {
            *failure = "the stalled client could not open the pipe (error " + std::to_string(GetLastError()) + ")";
            return StepResult::Done;
        }
        DWORD written = 0;
        WriteFile(g_stalled.pipe, "1 follow\n", 9, &written, nullptr);
        // The answer is the one thing it reads: from then on it follows.
        const ULONGLONG deadline = GetTickCount64() + 1000ull * kDefaultWaitSeconds;
        std::string answer;
        while (answer.find('\n') == std::string::npos && GetTickCount64() < deadline) {
            DWORD available = 0;
            // Looking before reading keeps the deadline working, since ReadFile on this handle
            // would block on an empty pipe. Reading one byte at a time stops exactly at the
            // newline and leaves whatever follows in the pipe.
            if (!PeekNamedPipe(g_stalled.pipe, nullptr, 0, nullptr, &available, nullptr)) break;
            if (available == 0) {
                Sleep(1);
                continue;
            }
            char byte = 0;
            DWORD got = 0;
            if (!ReadFile(g_stalled.pipe, &byte, 1, &got, nullptr)) break;
            answer += byte;
        }
        // A timeout or a broken pipe also ends here, with an empty or partial answer that fails
        // the comparison and is shown in the message.
        if (answer != "1 ok\n") *failure = "the stalled client's follow was answered '" + answer + "'";
        return StepResult::Done;
    }
    // dropped [S]: what is in the pipe reads out, then it is closed.
    unsigned seconds = kDefaultWaitSeconds;
    sscanf(rest.c_str(), "dropped %u", &seconds);
    if (g_stalled.pipe == INVALID_HANDLE_VALUE) {
        *failure = "no stalled client";
        return StepResult::Done;
    }
    for (;;) {
        DWORD available = 0;
        // A failed peek or read is taken as the other end having let go, which is the success this
        // step waits for. An empty pipe that is still open leaves the loop and waits for the next
        // run.
        if (!PeekNamedPipe(g_stalled.pipe, nullptr, 0, nullptr, &available, nullptr)) {
            CloseHandle(g_stalled.pipe);
            g_stalled.pipe = INVALID_HANDLE_VALUE;
            return Finished(); // let go
        }
        if (available == 0) break;
        char buffer[65536];
        DWORD got = 0;
        if (!ReadFile(g_stalled.pipe, buffer, sizeof buffer, &got, nullptr)) {
            CloseHandle(g_stalled.pipe);
            g_stalled.pipe = INVALID_HANDLE_VALUE;
            return Finished();
        }
    }
    if (StillWaiting(step, seconds)) return StepResult::Again;
    *failure = "the stalled client was still connected after " + std::to_string(seconds) + " s";
    return Finished();
}

StepResult LogLine(const std::string& step, const std::string& rest, const std::string& game_dir,
                   std::string* failure) {
    if (FileHasLine(game_dir + "Data\\SFSE\\Plugins\\OrvelConsoleLog.txt", rest)) return Finished();
    if (StillWaiting(step, kDefaultWaitSeconds)) return StepResult::Again;
    *failure = "OrvelConsoleLog.txt never had '" + rest + "'";
    return Finished();
}

// The game's printing thread of print_rate.
std::thread g_printer;
// Both the speed and the stop signal: 0 ends the printing loop. It is atomic because the script's
// thread writes it while the printer reads it.
std::atomic<unsigned> g_print_rate{0};

// The rate must become 0 before the join, or the join would wait for a loop that does not end.
void StopPrinter() {
    g_print_rate = 0;
    if (g_printer.joinable()) g_printer.join();
}

StepResult PrintRate(const std::string& rest) {
    // The old thread has to be joined first, as assigning to a std::thread that is still joinable
    // terminates the program.
    StopPrinter();
    const unsigned rate = static_cast<unsigned>(strtoul(rest.c_str(), nullptr, 10));
    if (rate == 0) return StepResult::Done;
    g_print_rate = rate;
    g_printer = std::thread([] {
        const ULONGLONG start = GetTickCount64();
        uint64_t printed = 0;
        while (g_print_rate.load() != 0) {
            // The count due comes from the whole time elapsed, so a long sleep is caught up: at
            // 200 lines a second, 5 ms make 1 line due and 50 ms make 10.
            const uint64_t due = (GetTickCount64() - start) * g_print_rate.load() / 1000;
            for (; printed < due; ++printed) {
                char text[64];
                snprintf(text, sizeof text, "[rate] line %llu", static_cast<unsigned long long>(printed));
                GameConsolePrint(&game::console_manager, text);
            }
            Sleep(5);
        }
    });
    return StepResult::Done;
}

// bench_run: one client, one run at a time; the frames from each request's
// frame to the one that sees its answer.
struct RunBench {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    unsigned total = 0, next = 0;
    bool waiting = false;
    unsigned frames = 0;
    std::string received;
    std::vector<unsigned> latencies;
} g_run_bench;

StepResult BenchRun(const std::string& rest, std::string* failure, std::string* note) {
    RunBench& bench = g_run_bench;
    // The number of runs is read only when the pipe is opened. Later calls find it open and carry
    // on from the kept state.
    if (bench.pipe == INVALID_HANDLE_VALUE) {
        const std::wstring name = L"\\\\.\\pipe\\OrvelConsole-" + std::to_wstring(GetCurrentProcessId());
        bench.pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (bench.pipe == INVALID_HANDLE_VALUE) {
            *failure = "bench_run could not open the pipe (error " + std::to_string(GetLastError()) + ")";
            return StepResult::Done;
        }
        bench.total = static_cast<unsigned>(strtoul(rest.c_str(), nullptr, 10));
        bench.next = 0;
        bench.latencies.clear();
    }
    if (!bench.waiting) {
        const std::string request = std::to_string(bench.next) + " run echo bench " + std::to_string(bench.next) + "\n";
        DWORD written = 0;
        WriteFile(bench.pipe, request.data(), static_cast<DWORD>(request.size()), &written, nullptr);
        bench.waiting = true;
        bench.frames = 0;
        bench.received.clear();
        return StepResult::Again;
    }
    ++bench.frames;
    DWORD available = 0;
    // Only the bytes already there are read, so the frame is not held up. An answer that comes in
    // pieces is put together over several frames.
    if (PeekNamedPipe(bench.pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (ReadFile(bench.pipe, chunk.data(), available, &got, nullptr)) bench.received.append(chunk, 0, got);
    }
    if (bench.received.find(std::to_string(bench.next) + " ok") == std::string::npos) {
        if (bench.frames > 600) {
            *failure = "run " + std::to_string(bench.next) + " got no answer in 600 frames";
            CloseHandle(bench.pipe);
            bench.pipe = INVALID_HANDLE_VALUE;
            return StepResult::Done;
        }
        return StepResult::Again;
    }
    bench.latencies.push_back(bench.frames);
    bench.waiting = false;
    // With a total of 3, runs 0, 1 and 2 are made. A total of 0 still makes one run, so the sorted
    // list below has at least one entry.
    if (++bench.next < bench.total) return StepResult::Again;
    // The median is the upper middle value: of 4 latencies, the one at index 2.
    std::vector<unsigned> sorted = bench.latencies;
    std::sort(sorted.begin(), sorted.end());
    *note = "measure run_frames: median " + std::to_string(sorted[sorted.size() / 2]) + " max " +
            std::to_string(sorted.back()) + " frames over " + std::to_string(sorted.size()) + " runs";
    CloseHandle(bench.pipe);
    bench.pipe = INVALID_HANDLE_VALUE;
    return StepResult::Done;
}

} // namespace

// The whole step text serves as the key of the wait, so repeated runs of a step share one
// deadline. Failures are reported through the string, not the result, and NotMine tells the caller
// that the verb is not handled here.
StepResult RunStep(const std::string& verb, const std::string& rest, const std::string& game_dir,
                   std::string* failure, std::string* note) {
    const std::string step = verb + " " + rest;
    if (verb == "cli") return Start(rest, game_dir, failure);
    if (verb == "cli_exit") return Exit(step, rest, failure);
    if (verb == "cli_out") return Output(step, rest, false, failure);
    if (verb == "cli_err") return Output(step, rest, true, failure);
    if (verb == "cli_kill") {
        // The client stays in the map, so a following cli_exit can wait for its end and expect
        // code 9.
        if (Client* client = Find(rest, failure)) TerminateProcess(client->process, 9);
        return StepResult::Done;
    }
    if (verb == "stall_client") return Stall(step, rest, failure);
    if (verb == "log_line") return LogLine(step, rest, game_dir, failure);
    if (verb == "print_rate") return PrintRate(rest);
    if (verb == "bench_run") return BenchRun(rest, failure, note);
    return StepResult::NotMine;
}

// The printer is stopped first, then tools still running are terminated. The cleared map and the
// reset pipe handle keep a second call from closing a handle twice.
void EndAll() {
    StopPrinter();
    for (auto& [name, client] : g_clients) {
        if (WaitForSingleObject(client.process, 0) != WAIT_OBJECT_0) TerminateProcess(client.process, 9);
        CloseHandle(client.process);
    }
    g_clients.clear();
    if (g_stalled.pipe != INVALID_HANDLE_VALUE) CloseHandle(g_stalled.pipe);
    g_stalled.pipe = INVALID_HANDLE_VALUE;
}

} // namespace external_clients
