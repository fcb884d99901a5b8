// The external console's line protocol: what a client may send, and the
// form of every line sent back. Pure: bytes in, results out.
//
// A client sends UTF-8 lines, each ended by a line feed (a carriage return
// before it is dropped):
//     <id> <verb> [argument]
// where id is a decimal number of at most 18 digits. Every request gets one
// answer, in the order the requests came:
//     <id> out <line>        zero or more output lines belonging to it
//     <id> ok [text]         or
//     <id> error <reason>    the request failed; the connection stays usable
// A request whose id cannot be read is answered with "-" for its id. A
// following client also gets "* out <line>" for every new output line,
// between answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// The longest request line taken, line feed not counted.
inline constexpr size_t kPipeLineMaxBytes = 4096;
// The longest command "run" passes on (the console bridge's buffer).
inline constexpr size_t kPipeCommandMaxBytes = 511;
// What a client may have waiting to be sent to it before it is dropped.
inline constexpr size_t kPipeClientQueueBytes = size_t{1} << 20;
// Clients served at once; one more is answered "busy" and let go.
inline constexpr unsigned kPipeMaxClients = 4;
// The largest n of "tail n".
inline constexpr uint32_t kPipeTailMaxLines = 1000000;

enum class PipeVerb : uint8_t { None, Run, Tail, Search, Follow, Unfollow, Version };

// One parsed request. error is null when the request is well formed;
// otherwise it is the reason sent back (and has_id says whether the id
// could be read, so that the answer carries it).
struct PipeRequest {
    bool has_id = false;
    uint64_t id = 0;
    PipeVerb verb = PipeVerb::None;
    std::string argument;
    uint32_t count = 0; // tail's n
    const char* error = nullptr;
};

// The reasons a request is refused, sent as they stand.
namespace pipe_reason {
inline constexpr const char* kLineTooLong = "line too long";
inline constexpr const char* kNotUtf8 = "not utf-8";
inline constexpr const char* kControlCharacter = "control character";
inline constexpr const char* kBadId = "bad id";
inline constexpr const char* kUnknownVerb = "unknown verb";
inline constexpr const char* kMissingArgument = "missing argument";
inline constexpr const char* kUnexpectedArgument = "unexpected argument";
inline constexpr const char* kBadCount = "bad count";
inline constexpr const char* kTooLong = "too long";
inline constexpr const char* kNotReady = "not ready";
inline constexpr const char* kBusy = "busy";
} // namespace pipe_reason

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool PipeIsUtf8(const char* bytes, size_t length);

// Parses one request line (line feed and carriage return already gone).
// too_long says the line went on past the length kept: it is refused, with
// its id when the kept part begins with one.
PipeRequest ParsePipeRequest(const char* line, size_t length, bool too_long);

// Splits a client's byte stream into lines, keeping at most
// kPipeLineMaxBytes of each: a longer line's rest is skipped up to its line
// feed, and the line comes out marked too long. Holds one partial line.
class PipeLineReader {
  public:
    // Takes bytes; Next then yields the lines they completed.
    void Feed(const char* bytes, size_t length);
    // The next complete line (without its line feed or carriage return);
    // false when none is complete yet.
    bool Next(std::string* line, bool* too_long);
    // Lines complete and not yet taken.
    size_t pending_lines() const { return lines_.size(); }
    // Bytes held, complete lines and the partial one.
    size_t held_bytes() const { return held_bytes_; }

  private:
    struct Line {
        std::string text;
        bool too_long;
    };
    std::deque<Line> lines_;
    std::string partial_;      // at most kPipeLineMaxBytes (+1 to see the cut)
    bool partial_cut_ = false; // the partial line went past what is kept
    size_t held_bytes_ = 0;
};

// Sending side: appends "<id> ok[ text]\n" or "<id> error <reason>\n".
void AppendPipeOk(std::string* out, const PipeRequest& request, const char* text);
void AppendPipeError(std::string* out, const PipeRequest& request, const char* reason);
// Appends an output line as "<prefix> out <text>\n" (prefix: the request's
// id, or "*" for a followed line). A stored line holding line feeds goes as
// several lines, carriage returns are dropped, and bytes that are not UTF-8
// become U+FFFD, so whatever the game printed reaches the client as valid
// lines. Returns the number of bytes appended.
size_t AppendPipeOutLine(std::string* out, const char* prefix, const char* text, size_t length);
// The prefix of a request's lines: its id, or "-" when it had none.
std::string PipePrefix(const PipeRequest& request);
// What AppendPipeOutLine would append, without appending it.
size_t PipeOutLineBytes(const char* prefix, const char* text, size_t length);
