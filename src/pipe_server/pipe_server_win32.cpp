// The external console's pipe and its thread on Windows (pipe_server.h).
//
// [SECTION] State
// [SECTION] Pipe instances and their security
// [SECTION] Clients
// [SECTION] The pipe server thread
// [SECTION] Start and stop
// [SECTION] Game version
#include "pipe_server/pipe_server.h"

#include "debug_log/debug_log.h"

#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

bool ExternalConsoleEnabled = false;

namespace {

constexpr DWORD kPipeBufferBytes = 64 * 1024;
constexpr DWORD kReadBytes = 4096;
constexpr DWORD kWriteBytes = 64 * 1024;
// How long a stop waits for the thread; it only closes handles.
constexpr DWORD kStopWaitMs = 3000;
// How often the thread looks for new output while a client follows it.
constexpr DWORD kFollowPollMs = 10;

struct Client {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE read_event = nullptr;
    HANDLE write_event = nullptr;
    OVERLAPPED read_ov = {};
    OVERLAPPED write_ov = {};
    bool reading = false;
    bool writing = false;
    // Closed as soon as what it was sent has left (a refused client).
    bool close_when_sent = false;
    DWORD write_size = 0;
    char read_buffer[kReadBytes];
    char write_buffer[kWriteBytes];
    std::unique_ptr<PipeSession> session;
};

struct Server {
    std::wstring name;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {};
    HANDLE stop_event = nullptr;
    HANDLE wake_event = nullptr; // g_wake_event, not the server's own
    // The instance waiting for the next client.
    HANDLE listener = INVALID_HANDLE_VALUE;
    HANDLE connect_event = nullptr;
    OVERLAPPED connect_ov = {};
    bool connecting = false;
    bool connected_at_once = false; // the client was there before the wait began
    bool listen_failure_logged = false;
    // kPipeMaxClients served, and one more for a client being refused.
    Client clients[kPipeMaxClients + 1];
    ConsoleOutputServices services;
};

// Owned by this file; changed only under g_apply_mutex, by the thread that
// applies the setting. The server thread reads g_server while it runs.
std::mutex g_apply_mutex;
Server* g_server = nullptr;
HANDLE g_thread = nullptr;
bool g_wanted = false;
std::atomic<bool> g_serving{false};
// Made with the first start and kept for the life of the process: the frame
// may set it (a run finished) while a stop takes the server away.
HANDLE g_wake_event = nullptr;
// Tokens name one client of one run of the server: a run that finishes after
// its client left (or after a restart) names nobody.
std::atomic<uint64_t> g_next_token{1};
// What the Help tab says when the server is off although it was asked for.
std::mutex g_status_mutex;
std::string g_failure;

std::wstring PipeNameW() {
    wchar_t name[64];
    swprintf(name, 64, L"\\\\.\\pipe\\OrvelConsole-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    return name;
}

void SetFailure(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_status_mutex);
    g_failure = text;
}

//-----------------------------------------------------------------------------
// [SECTION] Pipe instances and their security
//-----------------------------------------------------------------------------

// A security descriptor whose DACL grants the current user, and nobody else,
// full access; protected, so nothing is inherited into it.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> user(new BYTE[size ? size : 1]);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    wchar_t* sid_text = nullptr;
    if (size != 0 && GetTokenInformation(token, TokenUser, user.get(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid_text)) {
        const std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sid_text + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &descriptor, nullptr))
            descriptor = nullptr;
        LocalFree(sid_text);
    }
    CloseHandle(token);
    return descriptor;
}

HANDLE CreateInstance(Server& server, bool first) {
    const DWORD open_mode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    // The clients served, one being refused, and the one waiting.
    return CreateNamedPipeW(server.name.c_str(), open_mode, pipe_mode, kPipeMaxClients + 2,
                            kPipeBufferBytes, kPipeBufferBytes, 0, &server.attributes);
}

// Starts waiting for a client on the listener; a client that came already
// counts as a connection at the next look.
bool Listen(Server& server) {
    ResetEvent(server.connect_event);
    server.connect_ov = {};
    server.connect_ov.hEvent = server.connect_event;
    server.connecting = true;
    server.connected_at_once = false;
    if (ConnectNamedPipe(server.listener, &server.connect_ov)) {
        server.connected_at_once = true;
        SetEvent(server.connect_event);
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) return true;
    if (error == ERROR_PIPE_CONNECTED) {
        // The client came between the instance's creation and this call:
        // no operation was started, so there is no result to ask for.
        server.connected_at_once = true;
        SetEvent(server.connect_event);
        return true;
    }
    server.connecting = false;
    DEBUG(" External console: waiting for a client failed (error %lu)", static_cast<unsigned long>(error));
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Clients
//-----------------------------------------------------------------------------

bool InUse(const Client& client) { return client.pipe != INVALID_HANDLE_VALUE; }

// Waits for the client's pending reads and writes to end (cancelled), then
// closes its pipe.
void CloseClient(Client& client) {
    if (!InUse(client)) return;
    if (client.reading || client.writing) CancelIoEx(client.pipe, nullptr);
    DWORD bytes = 0;
    if (client.reading) GetOverlappedResult(client.pipe, &client.read_ov, &bytes, TRUE);
    if (client.writing) GetOverlappedResult(client.pipe, &client.write_ov, &bytes, TRUE);
    client.reading = client.writing = false;
    CloseHandle(client.pipe);
    client.pipe = INVALID_HANDLE_VALUE;
    client.session.reset();
    client.close_when_sent = false;
}

void StartRead(Client& client) {
    if (client.reading || !InUse(client) || client.close_when_sent) return;
    if (!client.session->WantsInput()) return;
    ResetEvent(client.read_event);
    client.read_ov = {};
    client.read_ov.hEvent = client.read_event;
    if (!ReadFile(client.pipe, client.read_buffer, kReadBytes, nullptr, &client.read_ov) &&
        GetLastError() != ERROR_IO_PENDING) {
        CloseClient(client); // the client went away
        return;
    }
    client.reading = true;
}

void StartWrite(Client& client) {
    if (client.writing || !InUse(client)) return;
    const size_t queued = client.session->queued_size();
    if (queued == 0) {
        if (client.close_when_sent) CloseClient(client);
        return;
    }
    // The queue may grow while the write is out: the write has its own copy.
    client.write_size = static_cast<DWORD>(queued < kWriteBytes ? queued : kWriteBytes);
    memcpy(client.write_buffer, client.session->queued_data(), client.write_size);
    ResetEvent(client.write_event);
    client.write_ov = {};
    client.write_ov.hEvent = client.write_event;
    if (!WriteFile(client.pipe, client.write_buffer, client.write_size, nullptr, &client.write_ov) &&
        GetLastError() != ERROR_IO_PENDING) {
        CloseClient(client);
        return;
    }
    client.writing = true;
}

// Takes what finished of the client's read and write; false when the client
// is gone.
bool Complete(Client& client) {
    DWORD bytes = 0;
    if (client.reading && HasOverlappedIoCompleted(&client.read_ov)) {
        client.reading = false;
        if (!GetOverlappedResult(client.pipe, &client.read_ov, &bytes, FALSE)) {
            CloseClient(client);
            return false;
        }
        client.session->Receive(client.read_buffer, bytes);
    }
    if (client.writing && HasOverlappedIoCompleted(&client.write_ov)) {
        client.writing = false;
        if (!GetOverlappedResult(client.pipe, &client.write_ov, &bytes, FALSE)) {
            CloseClient(client);
            return false;
        }
        client.session->Sent(bytes, GetTickCount64());
    }
    return true;
}

// A new instance for the next client; tried again after each turn of the
// thread while there is none (a client that leaves frees one).
void ListenAgain(Server& server) {
    if (server.listener != INVALID_HANDLE_VALUE) return;
    server.listener = CreateInstance(server, false);
    if (server.listener == INVALID_HANDLE_VALUE) {
        if (!server.listen_failure_logged) {
            DEBUG(" External console: no pipe instance for the next client (error %lu)",
                  static_cast<unsigned long>(GetLastError()));
        }
        server.listen_failure_logged = true;
        return;
    }
    server.listen_failure_logged = false;
    if (!Listen(server)) {
        CloseHandle(server.listener);
        server.listener = INVALID_HANDLE_VALUE;
    }
}

// The listener has a client: it becomes one of ours (or is refused), and a
// new instance waits for the next.
void Accept(Server& server) {
    server.connecting = false;
    DWORD bytes = 0;
    const bool connected =
        server.connected_at_once || GetOverlappedResult(server.listener, &server.connect_ov, &bytes, FALSE);
    if (!connected) {
        // A client that left before it was taken: wait on the same instance
        // (or, if that fails, on a new one after this turn).
        DisconnectNamedPipe(server.listener);
        if (!Listen(server)) {
            CloseHandle(server.listener);
            server.listener = INVALID_HANDLE_VALUE;
        }
        return;
    }
    Client* slot = nullptr;
    for (unsigned i = 0; i < kPipeMaxClients; ++i) {
        if (!InUse(server.clients[i])) {
            slot = &server.clients[i];
            break;
        }
    }
    bool refused = false;
    if (slot == nullptr) {
        slot = &server.clients[kPipeMaxClients];
        CloseClient(*slot); // an earlier refused one still leaving
        refused = true;
    }
    slot->pipe = server.listener;
    slot->session = std::make_unique<PipeSession>(&server.services, g_next_token.fetch_add(1));
    if (refused) {
        DEBUG(" External console: a fifth client was refused (%u are served at most)", kPipeMaxClients);
        // Told so, then let go once the answer has left for its pipe: a
        // refused client is never read from.
        const PipeRequest none;
        std::string answer;
        AppendPipeError(&answer, none, pipe_reason::kBusy);
        slot->close_when_sent = true;
        slot->write_size = static_cast<DWORD>(answer.size());
        memcpy(slot->write_buffer, answer.data(), answer.size());
        ResetEvent(slot->write_event);
        slot->write_ov = {};
        slot->write_ov.hEvent = slot->write_event;
        if (!WriteFile(slot->pipe, slot->write_buffer, slot->write_size, nullptr, &slot->write_ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            CloseClient(*slot);
        } else {
            slot->writing = true;
        }
    } else {
        DEBUG(" External console: a client connected");
    }
    server.listener = INVALID_HANDLE_VALUE;
    ListenAgain(server);
}

//-----------------------------------------------------------------------------
// [SECTION] The pipe server thread
//-----------------------------------------------------------------------------

void WakeServer() { SetEvent(g_wake_event); }

Client* ClientOfToken(Server& server, uint64_t token) {
    for (Client& client : server.clients) {
        if (InUse(client) && client.session && client.session->token() == token) return &client;
    }
    return nullptr;
}

void Serve(Server& server) {
    std::vector<std::pair<uint64_t, PipeRunResult>> finished;
    for (;;) {
        HANDLE handles[3 + 2 * (kPipeMaxClients + 1)];
        DWORD count = 0;
        handles[count++] = server.stop_event;
        handles[count++] = server.wake_event;
        if (server.connecting) handles[count++] = server.connect_event;
        bool following = false;
        for (Client& client : server.clients) {
            if (!InUse(client)) continue;
            if (client.reading) handles[count++] = client.read_event;
            if (client.writing) handles[count++] = client.write_event;
            following = following || client.session->following();
        }
        const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, following ? kFollowPollMs : INFINITE);
        if (woke == WAIT_OBJECT_0) return;
        if (woke == WAIT_FAILED) {
            DEBUG(" External console: waiting failed (error %lu)", static_cast<unsigned long>(GetLastError()));
            return;
        }
        ResetEvent(server.wake_event);

        if (server.connecting && WaitForSingleObject(server.connect_event, 0) == WAIT_OBJECT_0) Accept(server);

        finished.clear();
        PipeRunsTake(&finished);
        for (const auto& [token, result] : finished) {
            if (Client* client = ClientOfToken(server, token)) client->session->RunFinished(result);
        }

        for (Client& client : server.clients) {
            if (!InUse(client)) continue;
            // A read that finished at once is taken here too: reads go on
            // until one waits, so a burst of requests is read in one turn.
            for (int round = 0; round < 16 && InUse(client); ++round) {
                if (!Complete(client)) break;
                if (!InUse(client)) break;
                StartRead(client);
                if (client.reading && !HasOverlappedIoCompleted(&client.read_ov)) break;
                if (!client.reading) break;
            }
            if (!InUse(client)) continue;
            if (!client.close_when_sent) client.session->Pump(GetTickCount64());
            if (client.session->overflowed()) {
                DEBUG(" External console: a client stopped reading; let go with %u KiB unsent",
                      static_cast<unsigned>(client.session->queued_size() / 1024));
                CloseClient(client);
                continue;
            }
            StartWrite(client);
            if (InUse(client)) StartRead(client);
            // A write that finished at once frees the queue for more now.
            if (InUse(client) && client.writing && HasOverlappedIoCompleted(&client.write_ov))
                SetEvent(server.wake_event);
            if (InUse(client) && client.reading && HasOverlappedIoCompleted(&client.read_ov))
                SetEvent(server.wake_event);
        }
        ListenAgain(server);
    }
}

DWORD WINAPI ServerMain(void* own_module) {
    Server& server = *g_server;
    Serve(server);
    for (Client& client : server.clients) CloseClient(client);
    if (server.listener != INVALID_HANDLE_VALUE) {
        if (server.connecting && !server.connected_at_once) {
            CancelIoEx(server.listener, nullptr);
            DWORD bytes = 0;
            GetOverlappedResult(server.listener, &server.connect_ov, &bytes, TRUE);
        }
        CloseHandle(server.listener);
        server.listener = INVALID_HANDLE_VALUE;
    }
    g_serving.store(false, std::memory_order_release);
    // The thread took a reference to the DLL when it was started: it gives
    // it back and ends in one call, so no code of ours runs after it.
    FreeLibraryAndExitThread(static_cast<HMODULE>(own_module), 0);
}

void DestroyServer(Server* server) {
    if (server == nullptr) return;
    for (Client& client : server->clients) {
        if (client.read_event) CloseHandle(client.read_event);
        if (client.write_event) CloseHandle(client.write_event);
    }
    if (server->listener != INVALID_HANDLE_VALUE) CloseHandle(server->listener);
    if (server->connect_event) CloseHandle(server->connect_event);
    if (server->stop_event) CloseHandle(server->stop_event);
    if (server->descriptor) LocalFree(server->descriptor);
    delete server;
}

//-----------------------------------------------------------------------------
// [SECTION] Start and stop
//-----------------------------------------------------------------------------

// With g_apply_mutex held. At teardown nothing is logged: the log may be
// gone already.
void Stop(bool log = true) {
    if (g_thread == nullptr) return;
    PipeRunsSetWake(nullptr);
    PipeServicesCancel(true); // a long search ends at its next step
    SetEvent(g_server->stop_event);
    if (WaitForSingleObject(g_thread, kStopWaitMs) != WAIT_OBJECT_0) {
        // Left to end on its own; its state stays, never freed under it.
        if (log) {
            DEBUG(" External console: the pipe thread did not end within %lu ms",
                  static_cast<unsigned long>(kStopWaitMs));
        }
        CloseHandle(g_thread);
        g_thread = nullptr;
        g_server = nullptr;
        return;
    }
    CloseHandle(g_thread);
    g_thread = nullptr;
    DestroyServer(g_server);
    g_server = nullptr;
    if (log) DEBUG(" External console: off");
}

// With g_apply_mutex held.
void Start() {
    auto* server = new Server;
    server->name = PipeNameW();
    server->descriptor = OwnerOnlyDescriptor();
    if (server->descriptor == nullptr) {
        DEBUG(" External console: no security descriptor for the pipe (error %lu); staying off",
              static_cast<unsigned long>(GetLastError()));
        SetFailure("off: the pipe's access could not be restricted to this account");
        DestroyServer(server);
        return;
    }
    server->attributes = {sizeof(SECURITY_ATTRIBUTES), server->descriptor, FALSE};
    // A pipe of that name that is there already is someone else's: its
    // maker would read whatever tools send. The first-instance flag refuses
    // it at creation; the look before it (which connects to nothing) also
    // sees one made by a system that does not check that flag.
    const bool taken = WaitNamedPipeW(server->name.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT;
    server->listener = taken ? INVALID_HANDLE_VALUE : CreateInstance(*server, true);
    if (server->listener == INVALID_HANDLE_VALUE) {
        const DWORD error = taken ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : GetLastError();
        const std::string name = ExternalConsolePipeName();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
            DEBUG(" External console: %s was made by someone else first; staying off", name.c_str());
            SetFailure("off: another program made " + name + " first");
        } else {
            DEBUG(" External console: %s could not be made (error %lu); staying off", name.c_str(),
                  static_cast<unsigned long>(error));
            SetFailure("off: the pipe could not be made");
        }
        DestroyServer(server);
        return;
    }
    server->stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_wake_event == nullptr) g_wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    server->wake_event = g_wake_event;
    server->connect_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool events = server->stop_event && server->wake_event && server->connect_event;
    for (Client& client : server->clients) {
        client.read_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        client.write_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        events = events && client.read_event && client.write_event;
    }
    HMODULE own_module = nullptr;
    if (!events || !Listen(*server) ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&ServerMain), &own_module)) {
        DEBUG(" External console: could not start (error %lu); staying off",
              static_cast<unsigned long>(GetLastError()));
        SetFailure("off: it could not start");
        DestroyServer(server);
        return;
    }
    g_server = server;
    PipeServicesCancel(false);
    g_serving.store(true, std::memory_order_release);
    g_thread = CreateThread(nullptr, 256 * 1024, ServerMain, own_module,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (g_thread == nullptr) {
        DEBUG(" External console: no thread (error %lu); staying off", static_cast<unsigned long>(GetLastError()));
        g_serving.store(false, std::memory_order_release);
        FreeLibrary(own_module);
        g_server = nullptr;
        SetFailure("off: it could not start");
        DestroyServer(server);
        return;
    }
    PipeRunsSetWake(WakeServer);
    SetFailure("");
    DEBUG(" External console: serving %s", ExternalConsolePipeName().c_str());
}

// At unload or process exit: the thread ends and every pipe closes. In an
// ending process the thread was already ended by the system, and the wait
// returns at once.
struct ServerTeardown {
    ~ServerTeardown() {
        // A thread the ending process killed may hold the lock: then the
        // server's state is left to the system with the process.
        if (!g_apply_mutex.try_lock()) return;
        Stop(false);
        g_apply_mutex.unlock();
    }
} g_teardown;

} // namespace

void ExternalConsoleApply(bool enabled) {
    std::lock_guard<std::mutex> lock(g_apply_mutex);
    if (enabled == g_wanted) return;
    g_wanted = enabled;
    if (enabled) {
        Start();
    } else {
        Stop();
        SetFailure("");
    }
}

bool ExternalConsoleServing() { return g_serving.load(std::memory_order_acquire); }

std::string ExternalConsolePipeName() {
    char name[64];
    snprintf(name, sizeof name, "\\\\.\\pipe\\OrvelConsole-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    return name;
}

std::string ExternalConsoleStatusText() {
    if (ExternalConsoleServing()) return "External console: on, at " + ExternalConsolePipeName();
    std::lock_guard<std::mutex> lock(g_status_mutex);
    if (!g_failure.empty()) return "External console: " + g_failure;
    return "External console: off (Settings, \"(internal)\"); when on, at " + ExternalConsolePipeName();
}

//-----------------------------------------------------------------------------
// [SECTION] Game version
//-----------------------------------------------------------------------------

std::string PipeGameVersion() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "unknown";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return "unknown";
    std::unique_ptr<BYTE[]> data(new BYTE[size]);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT info_size = 0;
    if (!GetFileVersionInfoW(path, 0, size, data.get()) ||
        !VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&info), &info_size) ||
        info == nullptr || info_size < sizeof(VS_FIXEDFILEINFO))
        return "unknown";
    char text[64];
    snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
    return text;
}
