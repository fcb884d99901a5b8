// A stand-in for the game's side of the external console, for the session's
// tests and its fuzzer: output lines kept in a vector, a plain substring
// search over them, and the runs handed to it, in order.
#pragma once

#include "pipe_server/pipe_session.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class PipeGameStandIn : public PipeServices {
  public:
    std::vector<std::string> lines;
    uint32_t clears = 0;
    bool can_run = true;
    std::vector<std::pair<uint64_t, std::string>> submitted;

    uint32_t OutputLineCount(uint32_t* clear_count) override {
        *clear_count = clears;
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
    bool CanRunCommands() override { return can_run; }
    void SubmitRun(uint64_t token, const std::string& command) override {
        submitted.emplace_back(token, command);
    }
    std::string Version() override { return "OrvelConsole 1.4.3 game unknown"; }
};
