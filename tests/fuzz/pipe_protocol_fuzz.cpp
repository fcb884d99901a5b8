// The external console's protocol: whatever bytes a client sends, in
// whatever pieces, every line is taken within its bound, every request is
// either well formed or refused, and everything sent back is valid UTF-8
// lines, each carrying a request's id, "-" or "*".
#include "fuzz/fuzz_support.h"
#include "pipe_server/pipe_session.h"
#include "support/pipe_game_stand_in.h"

#include <string>
#include <vector>

namespace {

void CheckSent(const std::string& sent) {
    FUZZ_CHECK(PipeIsUtf8(sent.data(), sent.size()));
    FUZZ_CHECK(sent.empty() || sent.back() == '\n');
    size_t at = 0;
    while (at < sent.size()) {
        const size_t end = sent.find('\n', at);
        const std::string line = sent.substr(at, end - at);
        FUZZ_CHECK(line.find('\r') == std::string::npos);
        const size_t space = line.find(' ');
        FUZZ_CHECK(space != std::string::npos && space > 0);
        const std::string prefix = line.substr(0, space);
        bool digits = true;
        for (const char c : prefix) digits = digits && c >= '0' && c <= '9';
        FUZZ_CHECK(digits || prefix == "-" || prefix == "*");
        at = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUseScratchDllDir();
    if (size == 0) return 0;
    // The first byte picks the piece size the bytes arrive in.
    const size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    // The parser alone, on every line the reader gives.
    PipeLineReader reader;
    for (size_t at = 0; at < length; at += piece) {
        const size_t count = length - at < piece ? length - at : piece;
        char* copy = static_cast<char*>(malloc(count));
        memcpy(copy, bytes + at, count);
        reader.Feed(copy, count);
        free(copy);
        FUZZ_CHECK(reader.held_bytes() <= (reader.pending_lines() + 1) * (kPipeLineMaxBytes + 1));
        std::string line;
        bool too_long = false;
        while (reader.Next(&line, &too_long)) {
            FUZZ_CHECK(line.size() <= kPipeLineMaxBytes);
            FUZZ_CHECK(line.find('\n') == std::string::npos);
            const PipeRequest request = ParsePipeRequest(line.data(), line.size(), too_long);
            if (too_long) FUZZ_CHECK(request.error != nullptr);
            if (request.error == nullptr) {
                FUZZ_CHECK(request.has_id && request.verb != PipeVerb::None);
                FUZZ_CHECK(PipeIsUtf8(request.argument.data(), request.argument.size()));
                if (request.verb == PipeVerb::Run) {
                    FUZZ_CHECK(!request.argument.empty() && request.argument.size() <= kPipeCommandMaxBytes);
                }
            }
        }
    }

    // A whole session: runs finish at once and print their command and the
    // raw bytes of the input, so the sending side sees every byte too.
    // The game's side prints what it runs.
    PipeGameStandIn game;
    game.lines.emplace_back(bytes, length);
    PipeSession session(&game, 5);
    std::string sent;
    for (size_t at = 0; at < length; at += piece) {
        const size_t count = length - at < piece ? length - at : piece;
        session.Receive(bytes + at, count);
        session.Pump(0);
        while (!game.submitted.empty()) {
            const auto run = game.submitted.front();
            game.submitted.erase(game.submitted.begin());
            FUZZ_CHECK(run.first == 5);
            PipeRunResult result;
            result.first = static_cast<uint32_t>(game.lines.size());
            game.lines.push_back(run.second);
            game.lines.emplace_back(bytes + at, count);
            result.end = static_cast<uint32_t>(game.lines.size());
            result.ran = true;
            session.RunFinished(result);
            session.Pump(0);
        }
        FUZZ_CHECK(session.queued_size() <= kPipeClientQueueBytes + 4096);
        sent.append(session.queued_data(), session.queued_size());
        session.Sent(session.queued_size(), 0);
    }
    CheckSent(sent);
    return 0;
}
