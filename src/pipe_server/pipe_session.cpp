// One client of the external console (pipe_session.h).
#include "pipe_server/pipe_session.h"

#include <algorithm>
#include <cstdio>

namespace {
// Room kept in the queue for the status line that ends an answer, so that
// an answer cut to the queue's room still ends in its ok.
constexpr size_t kStatusReserve = 64;
} // namespace

// Stops at zero because errors and plain oks are appended without asking for room, so the queue
// can stand above kPipeClientQueueBytes, where the unsigned subtraction would wrap to a huge room.
size_t PipeSession::Room() const {
    const size_t used = queued_size();
    return used >= kPipeClientQueueBytes ? 0 : kPipeClientQueueBytes - used;
}

// Lines pile up in the reader while a run is waiting, since Pump takes none then; at
// kPipeSessionHeldLines this turns false until Pump has drained some.
bool PipeSession::WantsInput() const {
    return !overflowed_ && reader_.pending_lines() < kPipeSessionHeldLines;
}

void PipeSession::Sent(size_t count, uint64_t now_ms) {
    // A send of zero bytes is no progress, so the stall clock that QueueFollowed checks keeps
    // running.
    if (count > 0) progress_ms_ = now_ms;
    sent_ += std::min(count, queued_size());
    // The sent front is dropped once it outweighs what waits.
    if (sent_ == out_.size()) {
        out_.clear();
        sent_ = 0;
    } else if (sent_ > 64 * 1024 && sent_ > out_.size() / 2) {
        // Erasing moves the unsent rest to the front, so it waits until that is the smaller part:
        // with 100 KiB sent of 150 KiB, 50 KiB move; with 100 KiB of 300 KiB, nothing is erased
        // yet.
        out_.erase(0, sent_);
        sent_ = 0;
    }
}

void PipeSession::Pump(uint64_t now_ms) {
    if (overflowed_) return;
    // With nothing queued the client has nothing to take, so the clock restarts; otherwise a long
    // quiet spell would count as a stall once followed lines fill the queue.
    if (!started_ || queued_size() == 0) progress_ms_ = now_ms;
    started_ = true;
    std::string line;
    bool too_long = false;
    // A run sets waiting_ and ends this loop, so later requests stay in the reader until a Pump
    // after RunFinished, and answers keep the order of their requests.
    while (!waiting_ && reader_.Next(&line, &too_long)) {
        if (line.empty() && !too_long) continue; // a blank line asks nothing
        Answer(ParsePipeRequest(line.data(), line.size(), too_long));
    }
    // Comes after the answers and also while a run is waiting, so followed lines may reach the
    // client ahead of that run's own answer.
    QueueFollowed(now_ms);
}

void PipeSession::Answer(const PipeRequest& request) {
    if (request.error != nullptr) {
        AppendPipeError(&out_, request, request.error);
        return;
    }
    switch (request.verb) {
    case PipeVerb::Run:
        if (!services_->CanRunCommands()) {
            AppendPipeError(&out_, request, pipe_reason::kNotReady);
            return;
        }
        waiting_ = true;
        // Kept for RunFinished, which needs the request again for the prefix and status line long
        // after this call has returned.
        running_ = request;
        services_->SubmitRun(token_, request.argument);
        return;
    case PipeVerb::Tail: {
        uint32_t clears = 0;
        const uint32_t count = services_->OutputLineCount(&clears);
        // With 5000 lines and a count of 200, first is 4800; with only 50 lines it is 0, where the
        // plain subtraction would wrap.
        const uint32_t first = count > request.count ? count - request.count : 0;
        AnswerRange(request, first, count, true);
        return;
    }
    case PipeVerb::Search: {
        std::vector<uint32_t> matches;
        services_->SearchOutput(request.argument.c_str(), &matches);
        AnswerIndices(request, matches);
        return;
    }
    case PipeVerb::Follow:
        // Followed from the next line printed; following again changes nothing.
        if (!following_) {
            following_ = true;
            // Position and clear count are taken together, so QueueFollowed can tell a cleared
            // buffer from one that merely grew.
            follow_next_ = services_->OutputLineCount(&follow_clears_);
        }
        AppendPipeOk(&out_, request, nullptr);
        return;
    case PipeVerb::Unfollow:
        following_ = false;
        AppendPipeOk(&out_, request, nullptr);
        return;
    case PipeVerb::Version:
        AppendPipeOk(&out_, request, services_->Version().c_str());
        return;
    case PipeVerb::None:
        break;
    }
    AppendPipeError(&out_, request, pipe_reason::kUnknownVerb);
}

void PipeSession::RunFinished(const PipeRunResult& result) {
    if (!waiting_) return;
    waiting_ = false;
    if (overflowed_) return;
    if (!result.ran) {
        AppendPipeError(&out_, running_, pipe_reason::kNotReady);
        return;
    }
    // A clear since the command ran took its lines with it: whatever is
    // left of them is what the buffer holds now, up to where they ended.
    uint32_t clears = 0;
    const uint32_t count = services_->OutputLineCount(&clears);
    uint32_t first = result.first, end = result.end;
    if (clears != result.clear_count) first = 0;
    end = std::min(end, count);
    // Keeps first from passing end, as AnswerRange works with the unsigned end - first.
    first = std::min(first, end);
    AnswerRange(running_, first, end, false);
}

namespace {
void AppendCountOk(std::string* out, const PipeRequest& request, size_t sent, size_t total) {
    char text[64];
    if (sent == total) {
        snprintf(text, sizeof text, "%zu", sent);
    } else {
        snprintf(text, sizeof text, "%zu of %zu", sent, total);
    }
    AppendPipeOk(out, request, text);
}
} // namespace

void PipeSession::AnswerRange(const PipeRequest& request, uint32_t first, uint32_t end, bool keep_newest) {
    const std::string prefix = PipePrefix(request);
    const size_t room = Room() > kStatusReserve ? Room() - kStatusReserve : 0;
    if (keep_newest) {
        // The newest lines that fit: sizes first, then the lines from there.
        std::vector<size_t> sizes;
        sizes.reserve(end - first);
        services_->ReadOutputLines(first, end - first, [&](const char* text, size_t length) {
            sizes.push_back(PipeOutLineBytes(prefix.c_str(), text, length));
            return true;
        });
        size_t total = 0, keep = 0;
        // Walks back from the newest line and stops at the first that does not fit, so the lines
        // sent have no gap. Sizes 40, 30, 50 with a room of 90 keep the last two (80 bytes), and
        // from becomes first + 1.
        while (keep < sizes.size() && total + sizes[sizes.size() - 1 - keep] <= room) {
            total += sizes[sizes.size() - 1 - keep];
            ++keep;
        }
        const uint32_t from = first + static_cast<uint32_t>(sizes.size() - keep);
        size_t sent = 0;
        services_->ReadOutputLines(from, static_cast<uint32_t>(keep), [&](const char* text, size_t length) {
            AppendPipeOutLine(&out_, prefix.c_str(), text, length);
            return ++sent < keep;
        });
        AppendCountOk(&out_, request, sent, sizes.size());
        return;
    }
    size_t used = 0, sent = 0, seen = 0;
    bool full = false;
    services_->ReadOutputLines(first, end - first, [&](const char* text, size_t length) {
        ++seen;
        // Reading goes on so that seen covers the whole range for the "sent of total" status. A
        // shorter line further on is not sent either, which keeps the output an unbroken start of
        // the range.
        if (full) return true; // counted, not sent
        const size_t bytes = PipeOutLineBytes(prefix.c_str(), text, length);
        if (used + bytes > room) {
            full = true;
            return true;
        }
        used += AppendPipeOutLine(&out_, prefix.c_str(), text, length);
        ++sent;
        return true;
    });
    AppendCountOk(&out_, request, sent, seen);
}

void PipeSession::AnswerIndices(const PipeRequest& request, const std::vector<uint32_t>& lines) {
    const std::string prefix = PipePrefix(request);
    const size_t room = Room() > kStatusReserve ? Room() - kStatusReserve : 0;
    size_t used = 0, sent = 0;
    bool full = false;
    for (const uint32_t index : lines) {
        services_->ReadOutputLines(index, 1, [&](const char* text, size_t length) {
            const size_t bytes = PipeOutLineBytes(prefix.c_str(), text, length);
            if (used + bytes > room) {
                full = true;
                return false;
            }
            used += AppendPipeOutLine(&out_, prefix.c_str(), text, length);
            ++sent;
            return true;
        });
        // Can stop at once, unlike AnswerRange, because the total is already known from the number
        // of matches.
        if (full) break;
    }
    AppendCountOk(&out_, request, sent, lines.size());
}

void PipeSession::QueueFollowed(uint64_t now_ms) {
    if (!following_ || overflowed_) return;
    uint32_t clears = 0;
    const uint32_t count = services_->OutputLineCount(&clears);
    if (clears != follow_clears_) {
        // Cleared since: what is there now is new.
        follow_clears_ = clears;
        follow_next_ = 0;
    }
    // Keeps count - follow_next_ below from wrapping if the position lies past the end.
    if (follow_next_ > count) follow_next_ = count;
    // Limits what one call queues; follow_next_ remembers the place, so the next Pump goes on with
    // the remainder.
    const uint32_t wanted = std::min(count - follow_next_, kPipeFollowLinesPerPump);
    if (wanted == 0) return;
    services_->ReadOutputLines(follow_next_, wanted, [&](const char* text, size_t length) {
        // Measured against the full room without kStatusReserve, as followed lines have no status
        // line after them.
        if (PipeOutLineBytes("*", text, length) > Room()) {
            // Full: the rest waits in the buffer until the client has taken
            // some; one that takes nothing for long has stopped reading.
            if (now_ms - progress_ms_ >= kPipeStalledMs) overflowed_ = true;
            return false;
        }
        AppendPipeOutLine(&out_, "*", text, length);
        // Advances only once the line is queued, so a line refused for lack of room is offered
        // again on the next Pump.
        ++follow_next_;
        return true;
    });
}
