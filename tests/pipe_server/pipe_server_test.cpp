// The external console's pipe under Windows: off until the setting turns it
// on, open to this account only, never served through a pipe someone else
// made, four clients at most, a stalled client let go, commands run on the
// frame (here the test's own thread plays the frame).
#include "frame/deferred_work.h"
#include "game_hooks/console_bridge.h"
#include "log_buffer/log_buffer.h"
#include "pipe_server/pipe_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

std::wstring PipeName() {
    return L"\\\\.\\pipe\\OrvelConsole-" + std::to_wstring(GetCurrentProcessId());
}

// The game's command function: "echo X" prints X, anything else is unknown,
// as the game answers.
void StandInConsoleRun(void* /*context*/, char* command) {
    const std::string text = command;
    if (text.rfind("echo ", 0) == 0) {
        PrintText(text.c_str() + 5);
    } else {
        PrintText(("Script command \"" + text + "\" not found.").c_str());
    }
}

// The game's print function: the game's console shows it; nothing to keep.
int g_console_manager = 0;
void StandInConsolePrint(void* /*manager*/, const char* /*text*/) {}

// A client of the pipe, reading without blocking so the test can play the
// frame while it waits.
class TestClient {
  public:
    explicit TestClient(DWORD access = GENERIC_READ | GENERIC_WRITE) {
        // Every instance taken (the server makes the next one right after a
        // client came): wait for one, as every client of a pipe does.
        for (int attempt = 0; attempt < 50; ++attempt) {
            pipe_ = CreateFileW(PipeName().c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            error_ = pipe_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            if (error_ != ERROR_PIPE_BUSY) break;
            WaitNamedPipeW(PipeName().c_str(), 100);
        }
    }
    ~TestClient() { Close(); }
    void Close() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    bool open() const { return pipe_ != INVALID_HANDLE_VALUE; }
    DWORD error() const { return error_; }
    HANDLE handle() const { return pipe_; }

    void Send(const std::string& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    // Reads until what arrived holds text, running deferred work meanwhile;
    // false after 20 s, or when the pipe broke first (broken says which).
    bool ReadUntil(const std::string& text, bool* broken = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (received_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (DeferredWorkPending()) RunDeferredWork();
            DWORD available = 0;
            if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) {
                if (broken) *broken = true;
                return false;
            }
            if (available == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(pipe_, chunk.data(), available, &got, nullptr)) {
                if (broken) *broken = true;
                return false;
            }
            received_.append(chunk, 0, got);
        }
        return true;
    }
    // Waits for the server to let go of the pipe (whatever it still sends).
    bool WaitBroken() {
        bool broken = false;
        ReadUntil(std::string(1, '\0'), &broken);
        return broken;
    }
    const std::string& received() const { return received_; }

  private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
    std::string received_;
};

class PipeServer : public testing::Test {
  protected:
    void SetUp() override {
        dll_dir_ = std::make_unique<ScopedDllDir>(TestDirectory());
        console_input_handle = LogBufferRestore("ConsoleInput", "OrvelConsoleInput.txt");
        console_output_handle = 0;
        GetConsoleOutputHandle();
        console_ready = true;
        Game_ConsoleRun = StandInConsoleRun;
        Game_ConsolePrint = StandInConsolePrint;
        consolemgr = &g_console_manager;
    }
    void TearDown() override {
        ExternalConsoleApply(false);
        Game_ConsoleRun = nullptr;
        Game_ConsolePrint = nullptr;
        consolemgr = nullptr;
        dll_dir_.reset();
    }
    std::unique_ptr<ScopedDllDir> dll_dir_;
};

TEST_F(PipeServer, TheSettingOpensAndClosesThePipe) {
    ExternalConsoleApply(false);
    EXPECT_FALSE(ExternalConsoleServing());
    EXPECT_EQ(TestClient().error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    ExternalConsoleApply(true);
    ASSERT_TRUE(ExternalConsoleServing());
    EXPECT_NE(ExternalConsoleStatusText().find(ExternalConsolePipeName()), std::string::npos);
    TestClient client;
    ASSERT_TRUE(client.open()) << client.error();
    client.Send("1 version\n2 run echo hi\n3 run jump\n4 search hi\n");
    ASSERT_TRUE(client.ReadUntil("4 ok")) << client.received();
    EXPECT_EQ(client.received(), "1 ok OrvelConsole 1.4.3 game unknown\n"
                                 "2 out hi\n2 ok 1\n"
                                 "3 out Script command \"jump\" not found.\n3 ok 1\n"
                                 "4 out hi\n4 ok 1\n");
    // The commands went the typed way: into the history.
    const uint32_t history = LogBufferGetLineCount(console_input_handle);
    ASSERT_GE(history, 2u);
    EXPECT_STREQ(LogBufferGetLine(console_input_handle, history - 1), "jump");

    // Off: the client is let go and the name is gone; on again serves again.
    ExternalConsoleApply(false);
    EXPECT_FALSE(ExternalConsoleServing());
    EXPECT_TRUE(client.WaitBroken());
    EXPECT_EQ(TestClient().error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ExternalConsoleApply(true);
    TestClient again;
    ASSERT_TRUE(again.open()) << again.error();
    again.Send("9 tail 1\n");
    EXPECT_TRUE(again.ReadUntil("9 ok 1\n")) << again.received();
}

TEST_F(PipeServer, ACommandWithoutTheGamesFunctionIsNotReady) {
    Game_ConsoleRun = nullptr;
    ExternalConsoleApply(true);
    TestClient client;
    ASSERT_TRUE(client.open());
    client.Send("5 run echo hi\n6 version\n");
    ASSERT_TRUE(client.ReadUntil("6 ok")) << client.received();
    EXPECT_EQ(client.received().rfind("5 error not ready\n", 0), 0u) << client.received();
}

TEST_F(PipeServer, TheSecurityDescriptorGrantsTheCurrentUserAlone) {
    ExternalConsoleApply(true);
    TestClient client(GENERIC_READ | GENERIC_WRITE | READ_CONTROL);
    ASSERT_TRUE(client.open()) << client.error();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(client.handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 1u);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> user(new BYTE[size]);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.get(), size, &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid));
    LocalFree(descriptor);
}

TEST_F(PipeServer, APipeSomeoneElseMadeFirstKeepsItOff) {
    const HANDLE squatter = CreateNamedPipeW(PipeName().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 8, 4096,
                                             4096, 0, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    const size_t start = DebugLogSize();
    ExternalConsoleApply(true);
    EXPECT_FALSE(ExternalConsoleServing());
    EXPECT_NE(DebugLogSince(start).find("was made by someone else first; staying off"), std::string::npos)
        << DebugLogSince(start);
    EXPECT_NE(ExternalConsoleStatusText().find("another program made"), std::string::npos);
    // The setting stays as it is; off and on again once the name is free.
    CloseHandle(squatter);
    ExternalConsoleApply(true);
    EXPECT_FALSE(ExternalConsoleServing());
    ExternalConsoleApply(false);
    ExternalConsoleApply(true);
    EXPECT_TRUE(ExternalConsoleServing());
}

TEST_F(PipeServer, AFifthClientIsRefusedWithAnAnswer) {
    ExternalConsoleApply(true);
    std::unique_ptr<TestClient> clients[kPipeMaxClients];
    for (unsigned i = 0; i < kPipeMaxClients; ++i) {
        clients[i] = std::make_unique<TestClient>();
        ASSERT_TRUE(clients[i]->open()) << i << ": " << clients[i]->error();
        clients[i]->Send(std::to_string(i) + " version\n");
        ASSERT_TRUE(clients[i]->ReadUntil(std::to_string(i) + " ok")) << i;
    }
    TestClient fifth;
    ASSERT_TRUE(fifth.open()) << fifth.error();
    EXPECT_TRUE(fifth.ReadUntil("- error busy\n")) << fifth.received();
    EXPECT_TRUE(fifth.WaitBroken());
    // One leaves: the next is served.
    clients[0].reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_ptr<TestClient> next;
    for (;;) {
        next = std::make_unique<TestClient>();
        if (next->open()) {
            next->Send("7 version\n");
            if (next->ReadUntil("7 ok")) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no client was served after one left";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(PipeServer, AClientThatStopsReadingIsLetGoAndTheOthersGoOn) {
    ExternalConsoleApply(true);
    TestClient stalled, reader;
    ASSERT_TRUE(stalled.open());
    ASSERT_TRUE(reader.open());
    stalled.Send("1 follow\n");
    reader.Send("1 follow\n");
    ASSERT_TRUE(stalled.ReadUntil("1 ok\n"));
    ASSERT_TRUE(reader.ReadUntil("1 ok\n"));
    const size_t start = DebugLogSize();
    // 100,000 lines of 40 bytes: four times the stalled client's queue.
    for (int i = 0; i < 100000; ++i) {
        char line[64];
        snprintf(line, sizeof line, "printed line %06d ..................", i);
        PrintText(line);
        // The reader keeps up, as a reading client does.
        if (i % 5000 == 4999) {
            ASSERT_TRUE(reader.ReadUntil(line)) << i;
        }
    }
    ASSERT_TRUE(reader.ReadUntil("printed line 099999"));
    // Let go once its full queue has waited untaken for the grace (reading
    // it now would count as taking): the log says so, then the pipe ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (DebugLogSince(start).find("a client stopped reading; let go") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stalled client was never let go";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(stalled.WaitBroken());
    reader.Send("2 version\n");
    EXPECT_TRUE(reader.ReadUntil("2 ok OrvelConsole"));
}

} // namespace

namespace {

using PipeServerDeathTest = PipeServer;

// The process ends while the pipe thread serves a following client: the
// system ends the thread, the teardown finds it ended and closes what is
// left, and the exit neither hangs nor faults.
TEST_F(PipeServerDeathTest, TheProcessEndsWhileAClientIsServed) {
    EXPECT_EXIT(
        {
            ExternalConsoleApply(true);
            TestClient client;
            bool followed = client.open();
            if (followed) {
                client.Send("1 follow\n");
                followed = client.ReadUntil("1 ok\n");
            }
            PrintText("a line on its way out");
            std::exit(followed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
