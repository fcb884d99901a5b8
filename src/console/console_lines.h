// The console's work on whole lines of its buffers, apart from drawing: the
// command history as the command field walks it (Up and Down, the inline
// suggestion) and the text a copy puts on the clipboard.
#pragma once

#include "orvel_console.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Where Up goes from cursor, in a history of count lines; a cursor at or past
// count (or negative) stands for the fresh field below the newest command.
// Up lands on the first line of the run of equal consecutive commands before
// the cursor, so a command run five times in a row is offered once; at line 0
// it stays. Down lands on the line after the cursor's run, or on count (the
// empty field) after the newest. Both return count for an empty history.
uint32_t HistoryUp(LogBufferHandle history, int64_t cursor);
uint32_t HistoryDown(LogBufferHandle history, int64_t cursor);

// Copies line index of buffer into out (empty when the buffer lost it).
void CopyLineText(LogBufferHandle buffer, uint32_t index, std::string* out);

// The inline suggestion: for a typed text, the rest of the newest command
// that begins with it (upper and lower case alike, as in the search) and is
// longer than it.
//
// The history is indexed: a copy of its lines with the letters folded, and
// the line numbers in the order of that text. The lines that begin with the
// typed text are then one stretch of the order, found by two binary searches,
// and the newest of them is the stretch's highest line number, so a keystroke
// costs a few string comparisons and one pass over a list of numbers, never a
// walk over the history's text. The index follows the history: new commands
// are added, a clear empties it.
//
// The index of a long history is built in steps, a frame's budget at a time
// (see LogSearchFrameBudget), so that no frame waits for all of it: the lines
// are copied and folded, then sorted by a merge sort that can stop anywhere.
// Until a build is done the suggestion comes from the lines the last finished
// order holds (none, the first time).
class HistorySuggester {
  public:
    // Brings the index up to date with history for about budget_bytes of
    // work at most (0: no limit; at least one piece of work is done). True
    // once the index holds every line history has now. The console tab calls
    // it every frame, so the index of a long history is built while the tab
    // is first drawn, not at the first keystroke; later frames cost two line
    // counts.
    bool Follow(LogBufferHandle history, size_t budget_bytes = 0);
    // The suggestion for typed over the lines the index holds, after a
    // Follow with budget_bytes (0: the whole history's lines).
    const std::string& Suggest(LogBufferHandle history, const char* typed,
                               size_t budget_bytes = 0);

    // Recall by beginning: the newest line before `before` (older) or the
    // oldest after `after` (newer) that begins with prefix (letters folded as
    // in the suggestion) and is the newest line of its text, so that a walk
    // offers each distinct command once; -1 when there is none. Over the
    // lines the index holds (Follow brings it up to date). A few string
    // comparisons and one pass over the distinct commands that begin so.
    int64_t Older(LogBufferHandle history, const std::string& prefix, int64_t before);
    int64_t Newer(LogBufferHandle history, const std::string& prefix, int64_t after);

  private:
    struct Keyed {
        uint64_t key; // the line's first eight folded bytes, the first highest
        uint32_t line;
    };
    const char* Folded(uint32_t line) const { return folded_.data() + starts_[line]; }
    bool KeyedBefore(const Keyed& a, const Keyed& b) const;
    // The steps of the work; each takes from *budget what it spent.
    void FoldLines(LogBufferHandle history, uint32_t count, size_t* budget);
    void SortStep(size_t* budget);
    // Whether two keyed lines hold the same folded text.
    bool SameText(const Keyed& a, const Keyed& b) const;
    // The stretch of an order (order_ or newest_order_) whose lines begin
    // with the folded prefix.
    std::pair<size_t, size_t> Stretch(const std::string& folded_prefix) const {
        return StretchOf(order_, folded_prefix);
    }
    std::pair<size_t, size_t> StretchOf(const std::vector<uint32_t>& order,
                                        const std::string& folded_prefix) const;

    LogBufferHandle history_ = 0;
    uint32_t clear_count_ = 0;
    std::string folded_;           // the lines, letters folded, each ended by a zero byte
    std::vector<uint32_t> starts_; // where each line begins in folded_
    std::vector<uint32_t> order_;  // lines [0, order_.size()) sorted by their folded text
    // A sort under way of lines [0, sort_lines_) (0: none): keyed_ is filled
    // (keyed_count_ of them so far),
    // then sorted in blocks from pair_ on (run_ 0), then merged into scratch_
    // a pair of sorted runs of run_ items at a time: the pair that begins at
    // pair_, taken from left_ and right_ on, written from out_ on.
    uint32_t sort_lines_ = 0;
    std::unique_ptr<Keyed[]> keyed_, scratch_;
    size_t keyed_count_ = 0;
    size_t run_ = 0, pair_ = 0, left_ = 0, right_ = 0, out_ = 0;
    // After a sort, the pass that marks the newest line of each text
    // (newest_flags_, newest_pass_ of them so far) before the order is used.
    std::vector<uint8_t> newest_flags_;
    size_t newest_pass_ = 0;
    // The newest line of each folded text, in the order of order_: recall by
    // beginning looks only at the distinct commands that begin with the text.
    std::vector<uint32_t> newest_order_;
    // By line number (lines of order_): 1 where the line is the newest of its
    // folded text.
    std::vector<uint8_t> newest_lines_;
    // Where many lines begin with the text, the next one lies a few lines
    // away: looked for line by line, up to a limit, before the pass over the
    // distinct commands.
    int64_t NearbyLine(const std::string& folded, int64_t from, int64_t step) const;
    std::string typed_;            // what the kept suggestion is for
    bool kept_ = false;
    std::string suggestion_;
};

// Appends lines of buffer to text, each followed by one line feed: the lines
// listed (in their order), or with lines null the first count lines of the
// buffer.
// Runs of consecutive lines are copied a run at a time under the store's
// lock. Lines the buffer no longer has are left out.
void AppendLinesText(LogBufferHandle buffer, const uint32_t* lines, uint32_t count,
                     std::string* text);

// The same text put together in steps, a frame's budget at a time (see
// LogSearchFrameBudget), so that copying a million lines costs no long
// frame: first the text's size is taken, so that it is made room for once,
// then the lines are copied into it. The lines are the ones named when the
// copy began, also while more arrive; a clear of the buffer during the copy
// drops it (the lines it named are gone).
class LinesTextCopy {
  public:
    // Begins a copy of lines of buffer, as AppendLinesText takes them (the
    // list is copied), in place of any copy under way.
    void Start(LogBufferHandle buffer, const uint32_t* lines, uint32_t count);
    // Copies on for about budget_bytes of work at most (0: to the end; at
    // least one run of lines is done). True once the copy is over: then
    // whole() tells whether the text holds every line.
    bool Step(size_t budget_bytes);
    bool busy() const { return busy_; }
    bool whole() const { return whole_; }
    LogBufferHandle buffer() const { return buffer_; }
    const std::string& text() const { return text_; }
    // Forgets the copy and its text.
    void Reset();

  private:
    // The run of consecutive lines from next_: its first line and length.
    void NextRun(uint32_t* first, uint32_t* count) const;

    LogBufferHandle buffer_ = 0;
    uint32_t clear_count_ = 0;
    std::vector<uint32_t> lines_; // empty: the first count_ lines
    uint32_t count_ = 0;
    bool listed_ = false;
    bool sized_ = false;  // the text's size is known and made room for
    size_t size_ = 0;     // bytes of the lines measured so far
    uint32_t next_ = 0;   // the next line (or list entry) to measure or copy
    uint32_t in_run_ = 0; // lines of the run at next_ done already
    bool busy_ = false;
    bool whole_ = false;
    std::string text_;
};
