// OrvelConsoleCli.exe: runs console commands in a running game and reads its
// console's output, through the external console's pipe.
//
//   OrvelConsoleCli [--pid N] [--timeout S] run "command"
//   OrvelConsoleCli [--pid N] tail [-n N] [-f]
//   OrvelConsoleCli [--pid N] search "query"
//   OrvelConsoleCli [--pid N] wait "text" [--timeout S]
//   OrvelConsoleCli [--pid N] version
//
// Exit codes: 0 done, 1 the game answered with an error (or the request was
// wrong), 2 a timeout, 3 no game to talk to.
//
// [SECTION] Output
// [SECTION] Finding the game
// [SECTION] The connection
// [SECTION] Commands
// [SECTION] Main
#include "pipe_server/pipe_protocol.h"

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Main returns these as the process's exit status, so they must stay in step with the usage text.
// 1 also covers a malformed command line and several games to choose from; 3 also covers a pipe
// that closes in the middle of a request.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitTimeout = 2;
constexpr int kExitNoGame = 3;

// DeadlineAfter turns this value into 0, NextLine's mark for no deadline, so it is never added to
// the clock.
constexpr DWORD kNoTimeout = INFINITE;
// Applies when no --timeout is given. The wait command uses it only for its follow request; its
// wait for the text then has no limit.
constexpr DWORD kDefaultAnswerTimeoutMs = 60 * 1000;

//-----------------------------------------------------------------------------
// [SECTION] Output
//-----------------------------------------------------------------------------

// Lines go out as UTF-8 bytes, whatever the console's code page.
void WriteOut(HANDLE handle, const std::string& text) {
    DWORD mode = 0;
    // Succeeds only for a console handle, so it doubles as the test: output redirected to a file
    // or a pipe fails here and gets the raw UTF-8 bytes below.
    if (GetConsoleMode(handle, &mode)) {
        // A console window: its own call takes UTF-16.
        const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        // The length was asked for with an explicit byte count, so it includes no terminator and
        // the string has exactly the converted size.
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The game's lines go to standard output and the tool's own messages to standard error, so that
// redirected output holds no messages.
void PrintLine(const std::string& line) { WriteOut(GetStdHandle(STD_OUTPUT_HANDLE), line + "\n"); }
void PrintMessage(const std::string& line) { WriteOut(GetStdHandle(STD_ERROR_HANDLE), line + "\n"); }

std::string ToUtf8(const wchar_t* text) {
    // With -1 as the length the count includes the terminator: "abc" gives 4, and the string below
    // is made 3 long. 0 (a failure) and 1 (an empty text) both become an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return std::string();
    std::string out(static_cast<size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Finding the game
//-----------------------------------------------------------------------------

std::wstring PipeNameOf(DWORD pid) {
    return L"\\\\.\\pipe\\OrvelConsole-" + std::to_wstring(pid);
}

// Probes without connecting, so the check takes up none of the pipe's instances.
bool PipeExists(DWORD pid) {
    // Waiting a moment also sees a pipe whose every instance is taken.
    const std::wstring name = PipeNameOf(pid);
    if (WaitNamedPipeW(name.c_str(), 1)) return true;
    const DWORD error = GetLastError();
    // Both errors mean that the pipe exists but has no free instance. A name nobody serves fails
    // at once with another error, whatever the timeout, which keeps the probe of every process
    // quick.
    return error == ERROR_SEM_TIMEOUT || error == ERROR_PIPE_BUSY;
}

// The processes that serve the external console.
std::vector<DWORD> ServingProcesses() {
    std::vector<DWORD> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot looks the same to the caller as no serving game.
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != 0 && PipeExists(entry.th32ProcessID)) found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

const char kNoGameMessage[] =
    "No game with OrvelConsole's external console turned on was found. In the game, open the "
    "overlay, then Mod Menu > Settings > (internal), and tick \"External console\".";

//-----------------------------------------------------------------------------
// [SECTION] The connection
//-----------------------------------------------------------------------------

class Connection {
  public:
    // Each handle is tested against its own empty value, since CreateFileW fails with
    // INVALID_HANDLE_VALUE and CreateEventW with null. An Open that gave up halfway is thus
    // cleaned up here too. The object owns both handles, which is why the commands take it by
    // reference.
    ~Connection() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        if (event_) CloseHandle(event_);
    }

    // Opens the game's pipe; false (with the reason printed) when it cannot.
    bool Open(DWORD pid) {
        const std::wstring name = PipeNameOf(pid);
        // A free instance seen by the wait below can be taken by another client before the next
        // CreateFileW, so opening is tried again: 20 tries with waits of up to 500 ms, about 10 s
        // at most. Only a busy pipe is retried; other errors end the loop at once.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Identification only: whoever serves the pipe may learn who we
            // are, never act as us.
            pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
            if (pipe_ != INVALID_HANDLE_VALUE) break;
            const DWORD error = GetLastError();
            if (error != ERROR_PIPE_BUSY) {
                if (error == ERROR_FILE_NOT_FOUND) {
                    PrintMessage(kNoGameMessage);
                } else if (error == ERROR_ACCESS_DENIED) {
                    PrintMessage("The game's external console belongs to another account.");
                } else {
                    PrintMessage("Could not open the game's external console (error " + std::to_string(error) + ").");
                }
                return false;
            }
            WaitNamedPipeW(name.c_str(), 500); // every instance taken: wait for one
        }
        if (pipe_ == INVALID_HANDLE_VALUE) {
            PrintMessage("The game's external console is busy.");
            return false;
        }
        // The pipe of that name must be served by that game, not by a program
        // that made the name first: it would read every command sent.
        ULONG server = 0;
        if (GetNamedPipeServerProcessId(pipe_, &server) && server != pid) {
            PrintMessage("The pipe " + ToUtf8(name.c_str()) + " is served by process " + std::to_string(server) +
                         ", not by the game: refusing to use it.");
            return false;
        }
        // Manual reset and unsignalled at first. Send and NextLine share this one event, which
        // works because each finishes or cancels its operation before returning; two operations at
        // once would mix up their signals.
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return event_ != nullptr;
    }

    // Adds the newline that ends a request, so the caller passes the line without one. A partial
    // write counts as a failure.
    bool Send(const std::string& line) {
        const std::string bytes = line + "\n";
        OVERLAPPED ov = {};
        ov.hEvent = event_;
        ResetEvent(event_);
        DWORD written = 0;
        // The pipe was opened for overlapped use, so a write that is merely under way also returns
        // false, with ERROR_IO_PENDING; other errors are real failures.
        if (!WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        // TRUE waits for the write to end, with no time limit. The wait also keeps bytes and ov
        // alive for as long as the system uses them.
        return GetOverlappedResult(pipe_, &ov, &written, TRUE) && written == bytes.size();
    }

    // Closed stands for any failed read, not just an orderly end; the commands turn it into
    // kExitNoGame.
    enum class Read { Line, Timeout, Closed };
    // The next line from the game, waiting until deadline (GetTickCount64;
    // 0: no deadline).
    Read NextLine(std::string* line, ULONGLONG deadline) {
        for (;;) {
            // Held bytes come before the deadline check, so a line already received is returned
            // even when time is up. If one read brought "1 out a", "1 ok" and a partial "1 o", two
            // calls return the two whole lines and "1 o" stays until its newline arrives.
            const size_t feed = held_.find('\n');
            if (feed != std::string::npos) {
                line->assign(held_, 0, feed);
                held_.erase(0, feed + 1);
                return Read::Line;
            }
            DWORD wait = INFINITE;
            if (deadline != 0) {
                const ULONGLONG now = GetTickCount64();
                // Returning here also keeps the subtraction below from going under zero.
                if (now >= deadline) return Read::Timeout;
                wait = static_cast<DWORD>(deadline - now);
            }
            char buffer[16384];
            OVERLAPPED ov = {};
            ov.hEvent = event_;
            ResetEvent(event_);
            DWORD got = 0;
            if (!ReadFile(pipe_, buffer, sizeof buffer, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
                return Read::Closed;
            if (WaitForSingleObject(event_, wait) != WAIT_OBJECT_0) {
                // The system may write to buffer and ov until the read has ended, so it is
                // cancelled and then waited for; returning sooner would let it write into a stack
                // frame that is gone. The read may also complete before the cancel reaches it: got
                // then counts real bytes, which are kept so that the stream loses nothing.
                CancelIoEx(pipe_, &ov);
                GetOverlappedResult(pipe_, &ov, &got, TRUE);
                if (got > 0) held_.append(buffer, got);
                // The wait can end slightly before the tick count reaches the deadline; the loop
                // then goes round again for the rest.
                if (deadline != 0 && GetTickCount64() >= deadline) return Read::Timeout;
                continue;
            }
            // The event is set, so the result is there and needs no waiting. The bytes may end in
            // the middle of a line; the loop reads on until a newline turns up.
            if (!GetOverlappedResult(pipe_, &ov, &got, FALSE)) return Read::Closed;
            held_.append(buffer, got);
        }
    }

  private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    // Bytes received but not yet returned as lines. They must outlive a call, since one read can
    // bring several lines or part of one.
    std::string held_;
};

// One line of the game's answer, split: "<prefix> <kind> <text>".
struct AnswerLine {
    // The id of the request being answered, "*" for a followed output line, or "-", which Await
    // accepts for whatever request it is waiting on.
    std::string prefix;
    std::string kind; // "out", "ok" or "error"
    std::string text;
};

// Splits at the first two spaces only, so the text keeps its own: "1 out a b" has them at 1 and 5,
// giving "1", "out" and "a b". "1 ok" has no second space and leaves the text empty; a line
// without spaces is all prefix.
AnswerLine SplitAnswer(const std::string& line) {
    AnswerLine answer;
    const size_t first = line.find(' ');
    answer.prefix = line.substr(0, first);
    if (first == std::string::npos) return answer;
    const size_t second = line.find(' ', first + 1);
    answer.kind = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) answer.text = line.substr(second + 1);
    return answer;
}

// Words the known reasons for a person; an unknown one passes through as the game sent it.
std::string Describe(const std::string& reason) {
    if (reason == pipe_reason::kNotReady) return "error: the game's console cannot run commands (not ready)";
    if (reason == pipe_reason::kTooLong) return "error: the command is longer than 511 bytes (too long)";
    if (reason == pipe_reason::kBusy) return "error: the game serves as many tools as it takes (busy)";
    return "error: " + reason;
}

//-----------------------------------------------------------------------------
// [SECTION] Commands
//-----------------------------------------------------------------------------

ULONGLONG DeadlineAfter(DWORD timeout_ms) {
    // With the clock at 5000, a timeout of 60000 gives 65000. The tick count is 64 bits wide, so
    // it does not wrap in practice.
    return timeout_ms == kNoTimeout ? 0 : GetTickCount64() + timeout_ms;
}

// Sends one request and prints its output lines; followed lines, when
// print_followed, too. The exit code.
// Reads the answer of request id, printing its output lines (and its
// text, when print_text). The exit code.
int Await(Connection& connection, const std::string& id, bool print_text, DWORD timeout_ms,
          bool print_followed) {
    // Set once for the whole answer: output lines that keep coming do not extend it.
    const ULONGLONG deadline = DeadlineAfter(timeout_ms);
    std::string line;
    for (;;) {
        const Connection::Read read = connection.NextLine(&line, deadline);
        if (read == Connection::Read::Timeout) {
            PrintMessage("No answer from the game in time.");
            return kExitTimeout;
        }
        if (read == Connection::Read::Closed) {
            PrintMessage("The game closed the external console.");
            return kExitNoGame;
        }
        const AnswerLine answer = SplitAnswer(line);
        // Once a follow is on, such lines can arrive between the lines of an answer. They are
        // printed or dropped, but never end the wait.
        if (answer.prefix == "*") {
            if (print_followed && answer.kind == "out") PrintLine(answer.text);
            continue;
        }
        // An answer to another request is skipped, not kept for later.
        if (answer.prefix != id && answer.prefix != "-") continue;
        if (answer.kind == "out") {
            PrintLine(answer.text);
        } else if (answer.kind == "ok") {
            // Request asks for this only with "version", whose result is the text of the "ok" line
            // itself.
            if (print_text) PrintLine(answer.text);
            return kExitOk;
        } else if (answer.kind == "error") {
            PrintMessage(Describe(answer.text));
            return kExitError;
        }
    }
}

int Request(Connection& connection, const std::string& id, const std::string& request, DWORD timeout_ms,
            bool print_followed) {
    if (!connection.Send(id + " " + request)) {
        PrintMessage("The game closed the external console.");
        return kExitNoGame;
    }
    return Await(connection, id, request == "version", timeout_ms, print_followed);
}

// Prints every followed line until the game closes the pipe.
int Follow(Connection& connection) {
    std::string line;
    for (;;) {
        // Without a deadline Timeout cannot occur, so anything but a line means the pipe is gone.
        // The loop has no successful end.
        if (connection.NextLine(&line, 0) != Connection::Read::Line) {
            PrintMessage("The game closed the external console.");
            return kExitNoGame;
        }
        const AnswerLine answer = SplitAnswer(line);
        if (answer.prefix == "*" && answer.kind == "out") PrintLine(answer.text);
    }
}

int Wait(Connection& connection, const std::string& text, DWORD timeout_ms) {
    // Output lines reach this tool only after a follow, so that comes first, with its own limit of
    // 60 s. The caller's timeout starts once the game has confirmed it, so the whole command can
    // take longer than --timeout says.
    const int followed = Request(connection, "1", "follow", kDefaultAnswerTimeoutMs, false);
    if (followed != kExitOk) return followed;
    const std::string seconds = timeout_ms == kNoTimeout ? std::string("no time limit")
                                                         : std::to_string(timeout_ms / 1000) + " s";
    PrintMessage("Waiting for \"" + text + "\" (" + seconds + ")...");
    const ULONGLONG deadline = DeadlineAfter(timeout_ms);
    std::string line;
    for (;;) {
        const Connection::Read read = connection.NextLine(&line, deadline);
        if (read == Connection::Read::Timeout) {
            PrintMessage("Timed out: no output line held \"" + text + "\".");
            return kExitTimeout;
        }
        if (read == Connection::Read::Closed) {
            PrintMessage("The game closed the external console.");
            return kExitNoGame;
        }
        const AnswerLine answer = SplitAnswer(line);
        // A plain, case-sensitive search within the line; the first match is printed whole and
        // ends the command.
        if (answer.prefix == "*" && answer.kind == "out" && answer.text.find(text) != std::string::npos) {
            PrintLine(answer.text);
            return kExitOk;
        }
    }
}

const char kUsage[] =
    "Usage: OrvelConsoleCli [--pid N] [--timeout S] COMMAND\n"
    "  run \"command\"          run a console command, print what the game printed\n"
    "  tail [-n N] [-f]       the last N output lines (10), -f: then every new one\n"
    "  search \"query\"         the output lines the console's search finds\n"
    "  wait \"text\"            wait for an output line holding the text (exit 2 on timeout)\n"
    "  version                OrvelConsole's and the game's versions\n"
    "Exit codes: 0 done, 1 the game answered with an error, 2 timeout, 3 no game.";

// Returns the exit code, so that a caller can print the problem and leave in one statement.
int Usage(const std::string& problem) {
    if (!problem.empty()) PrintMessage(problem);
    PrintMessage(kUsage);
    return kExitError;
}

bool ParseNumber(const std::string& text, unsigned long* value) {
    // Nine digits reach 999999999 at most, which fits a 32-bit unsigned long; ten could overflow
    // it. The loop below also refuses the signs and spaces that strtoul would accept.
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    *value = strtoul(text.c_str(), nullptr, 10);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Main
//-----------------------------------------------------------------------------

int Main(const std::vector<std::string>& args) {
    unsigned long pid = 0, timeout_s = 0, lines = 10;
    bool has_pid = false, has_timeout = false, tail_follow = false;
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Options may stand before or after the command. One that comes last, without its value,
        // does not match here and becomes a plain word: "tail -n" ends in "too many arguments".
        if ((arg == "--pid" || arg == "--timeout" || arg == "-n") && i + 1 < args.size()) {
            unsigned long value = 0;
            if (!ParseNumber(args[i + 1], &value)) return Usage(arg + " takes a number");
            if (arg == "--pid") {
                pid = value;
                has_pid = true;
            } else if (arg == "--timeout") {
                timeout_s = value;
                has_timeout = true;
            } else {
                lines = value;
            }
            ++i;
        } else if (arg == "-f") {
            tail_follow = true;
        } else if (arg == "--help" || arg == "-h" || arg == "/?") {
            PrintLine(kUsage);
            return kExitOk;
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return Usage("");
    const std::string& command = words[0];
    const bool takes_text = command == "run" || command == "search" || command == "wait";
    if (takes_text && words.size() != 2) return Usage(command + " takes one argument (quote it)");
    if (!takes_text && words.size() != 1) return Usage("too many arguments");
    if (command != "run" && command != "search" && command != "wait" && command != "tail" && command != "version")
        return Usage("unknown command: " + command);
    // A newline ends a request on the pipe, so one inside the text would make the rest of it a
    // second request.
    if (takes_text && words[1].find_first_of("\r\n") != std::string::npos)
        return Usage("the text must be one line");

    // A given pid skips the search; Open reports it if that process serves no pipe.
    if (!has_pid) {
        const std::vector<DWORD> serving = ServingProcesses();
        if (serving.empty()) {
            PrintMessage(kNoGameMessage);
            return kExitNoGame;
        }
        // Choosing one of them could run the command in the wrong game, so the user has to.
        if (serving.size() > 1) {
            std::string list;
            for (const DWORD each : serving) list += " " + std::to_string(each);
            PrintMessage("Several games have the external console turned on (process ids" + list +
                         "): choose one with --pid N.");
            return kExitError;
        }
        pid = serving[0];
    }
    Connection connection;
    if (!connection.Open(static_cast<DWORD>(pid))) return kExitNoGame;

    const DWORD timeout_ms = has_timeout ? static_cast<DWORD>(timeout_s * 1000) : kNoTimeout;
    // Without --timeout a wait for text is unlimited, while every other answer gets 60 s; with
    // --timeout 5 both are 5000 ms.
    const DWORD answer_ms = has_timeout ? timeout_ms : kDefaultAnswerTimeoutMs;
    if (command == "run") return Request(connection, "1", "run " + words[1], answer_ms, false);
    if (command == "search") return Request(connection, "1", "search " + words[1], answer_ms, false);
    if (command == "version") return Request(connection, "1", "version", answer_ms, false);
    if (command == "wait") return Wait(connection, words[1], timeout_ms);
    // tail -f: the follow goes out right behind the tail, so that the game
    // takes both at once and no line falls between the two, nor comes twice.
    const std::string tail = "tail " + std::to_string(lines);
    if (!tail_follow) return Request(connection, "1", tail, answer_ms, false);
    // Send adds the last newline, so a single write carries "1 tail 10" and "2 follow" as two
    // lines.
    if (!connection.Send("1 " + tail + "\n2 follow")) {
        PrintMessage("The game closed the external console.");
        return kExitNoGame;
    }
    // Followed lines are printed during both waits, as they may arrive before the answers are
    // fully read. The order matters: a "2 ok" read while waiting for request 1 would be skipped,
    // and the second Await would then run into its timeout. Each wait has a deadline of its own.
    const int tailed = Await(connection, "1", false, answer_ms, true);
    if (tailed != kExitOk) return tailed;
    const int followed = Await(connection, "2", false, answer_ms, true);
    if (followed != kExitOk) return followed;
    PrintMessage("Following the output (Ctrl+C ends)...");
    return Follow(connection);
}

} // namespace

int main() {
    int count = 0;
    // The arguments are taken from the UTF-16 command line because main's narrow ones would come
    // in the system's code page and could lose characters.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name. If the split failed, args stays empty and Main
    // prints the usage.
    for (int i = 1; wide != nullptr && i < count; ++i) args.push_back(ToUtf8(wide[i]));
    // The array and its strings are one block, released by a single call.
    if (wide) LocalFree(wide);
    return Main(args);
}
