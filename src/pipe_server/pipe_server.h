// The external console: a named pipe, "\\.\pipe\OrvelConsole-<process id>",
// that only the player's own account can open, served by a thread of its
// own, through which tools run console commands and read the console's
// output (pipe_protocol.h). Off until the setting "External console" of the
// "(internal)" mod turns it on.
//
// The game never waits for a client: the pipe thread reads and writes the
// pipes, commands reach the frame through the deferred work, and each
// client's answers wait in its own bounded queue (pipe_session.h).
#pragma once

#include "pipe_server/pipe_session.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The setting "External console", bound by the "(internal)" mod.
extern bool ExternalConsoleEnabled;

// Any thread that holds the frame or runs the configuration's callbacks:
// starts or stops the pipe server to match enabled. Starting creates the
// pipe's first instance at once, so that a pipe someone else made first is
// found here (logged, and the server stays off until the setting is turned
// off and on again); stopping closes every pipe and waits, bounded, for
// the thread to end. Asking for the state it is in does nothing.
void ExternalConsoleApply(bool enabled);
// Whether the pipe is being served now.
bool ExternalConsoleServing();
// The pipe's name, in UTF-8 ("\\.\pipe\OrvelConsole-1234").
std::string ExternalConsolePipeName();
// The Help tab's line for the external console.
std::string ExternalConsoleStatusText();

// The version the client is told.
inline constexpr const char* kOrvelConsoleVersion = "1.4.3";

// The game's side of the sessions: the console output buffer, its search,
// and commands run on the frame (pipe_services.cpp).
class ConsoleOutputServices final : public PipeServices {
  public:
    uint32_t OutputLineCount(uint32_t* clear_count) override;
    void ReadOutputLines(uint32_t first, uint32_t count,
                         const std::function<bool(const char*, size_t)>& take) override;
    void SearchOutput(const char* query, std::vector<uint32_t>* matches) override;
    bool CanRunCommands() override;
    void SubmitRun(uint64_t token, const std::string& command) override;
    std::string Version() override;
};

// The runs the frame has finished since the last call, with their sessions'
// tokens (the caller passes an empty list).
void PipeRunsTake(std::vector<std::pair<uint64_t, PipeRunResult>>* finished);
// Called (from the presenting thread) after each finished run; null: none.
void PipeRunsSetWake(void (*wake)());

// Set while the server stops: a search in progress ends at its next step
// (with what it found so far).
void PipeServicesCancel(bool cancel);

// The game executable's file version ("1.13.61.0"), or "unknown".
std::string PipeGameVersion();
