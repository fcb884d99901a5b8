// The external console's protocol: whatever bytes a client sends, in
// whatever pieces, every line is taken within its bound, every request is
// either well formed or refused, and everything sent back is valid UTF-8
// lines, each carrying a request's id, "-" or "*".
#include "fuzz/fuzz_support.h"
#include "pipe_server/pipe_session.h"

#include <string>
#include <vector>

namespace {

// The game's side: it prints what it runs, so the client's own bytes come
// back as output lines (through the sending side's cleaning).
class EchoGame : public PipeServices {
  public:
    std::vector<std::string> lines;
    std::vector<std::pair<uint64_t, std::string>> runs;
    uint32_t OutputLineCount(uint32_t* clear_count) override {
        *clear_count = 0;
        return static_cast<uint32_t>(lines.size());
    }
    void ReadOutputLines(uint32_t first, uint32_t count,
                         const std::function<bool(const char*, size_t)>& take) override {
        for (uint32_t i = first; i < lines.size() && i - first < count; ++i) {
            if (!take(lines[i].data(), lines[i].size())) return;
        }
    }
    void SearchOutput(const char* query, std::vector<uint32_t>* matches) override {
        for (uint32_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(query) != std::string::npos) matches->push_back(i);
        }
    }
    bool CanRunCommands() override { return true; }
    void SubmitRun(uint64_t token, const std::string& command) override { runs.emplace_back(token, command); }
    std::string Version() override { return "OrvelConsole fuzz"; }
};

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
    EchoGame game;
    game.lines.emplace_back(bytes, length);
    PipeSession session(&game, 5);
    std::string sent;
    for (size_t at = 0; at < length; at += piece) {
        const size_t count = length - at < piece ? length - at : piece;
        session.Receive(bytes + at, count);
        session.Pump(0);
        while (!game.runs.empty()) {
            const auto run = game.runs.front();
            game.runs.erase(game.runs.begin());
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
