// One client of the external console: its requests in, its answers and
// followed lines out, in order and within its queue. Pure: the pipe server
// thread feeds it the bytes a client sent and sends what it has queued; the
// game's side is reached only through PipeServices.
#pragma once

#include "pipe_server/pipe_protocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a command run on the frame left in the output: lines [first, end),
// counted after clears clears of the buffer.
struct PipeRunResult {
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t clear_count = 0;
    bool ran = false; // false: the game's command function was not there
};

// The game's side, as the sessions see it. Called on the pipe server thread.
class PipeServices {
  public:
    virtual ~PipeServices() = default;
    // The console output's line count now, and how many clears it has seen.
    virtual uint32_t OutputLineCount(uint32_t* clear_count) = 0;
    // Hands take the output lines [first, first + count) the buffer still
    // has, in order, until take returns false.
    virtual void ReadOutputLines(uint32_t first, uint32_t count,
                                 const std::function<bool(const char*, size_t)>& take) = 0;
    // The indices of the output lines the console's search finds for query.
    virtual void SearchOutput(const char* query, std::vector<uint32_t>* matches) = 0;
    // Whether the game's command function was found.
    virtual bool CanRunCommands() = 0;
    // Runs command on the frame as if typed; the result comes back to the
    // session of token through RunFinished, later, on the server thread.
    virtual void SubmitRun(uint64_t token, const std::string& command) = 0;
    // "OrvelConsole 1.4.3 game 1.13.61.0" or the like.
    virtual std::string Version() = 0;
};

class PipeSession {
  public:
    PipeSession(PipeServices* services, uint64_t token) : services_(services), token_(token) {}

    uint64_t token() const { return token_; }

    // Bytes the client sent.
    void Receive(const char* bytes, size_t length) { reader_.Feed(bytes, length); }
    // Answers the requests it can, in order (stopping at a run until it has
    // finished), and queues the followed lines that arrived, as many as the
    // queue has room for: a follower that reads slower than the game prints
    // falls behind in the output buffer, not in memory. now_ms is any
    // steady clock in milliseconds.
    void Pump(uint64_t now_ms);
    // The result of this session's run.
    void RunFinished(const PipeRunResult& result);

    // Whether the server should read more from the client: false while
    // enough unanswered requests wait (a client that sends faster than its
    // runs finish is held back by its pipe, not by our memory).
    bool WantsInput() const;
    bool waiting_for_run() const { return waiting_; }
    bool following() const { return following_; }
    // The client stopped reading: its queue was full, with more to send, and
    // it took nothing of it for kPipeStalledMs.
    bool overflowed() const { return overflowed_; }

    // What is queued for the client, from its oldest byte.
    const char* queued_data() const { return out_.data() + sent_; }
    size_t queued_size() const { return out_.size() - sent_; }
    // The client has taken count bytes of the queue.
    void Sent(size_t count, uint64_t now_ms);

  private:
    void Answer(const PipeRequest& request);
    // Appends lines [first, end) as out lines of request, as many as the
    // queue has room for (the newest ones when keep_newest), then the ok.
    void AnswerRange(const PipeRequest& request, uint32_t first, uint32_t end, bool keep_newest);
    void AnswerIndices(const PipeRequest& request, const std::vector<uint32_t>& lines);
    void QueueFollowed(uint64_t now_ms);
    size_t Room() const;

    PipeServices* services_;
    uint64_t token_;
    PipeLineReader reader_;
    std::string out_;
    size_t sent_ = 0;
    bool overflowed_ = false;
    bool started_ = false;
    // When the client last took something, or had nothing waiting.
    uint64_t progress_ms_ = 0;

    bool waiting_ = false;
    PipeRequest running_; // the run waiting for its result

    bool following_ = false;
    uint32_t follow_next_ = 0;   // the next output line to send
    uint32_t follow_clears_ = 0; // the buffer's clears when follow_next_ was set
};

// Requests a session holds before the server stops reading its client.
inline constexpr size_t kPipeSessionHeldLines = 64;
// How long a client with a full queue may take nothing before it is let go.
inline constexpr uint64_t kPipeStalledMs = 3000;
// Followed lines one Pump queues at most (the rest at the next).
inline constexpr uint32_t kPipeFollowLinesPerPump = 20000;
