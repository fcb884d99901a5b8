// The console's work on whole lines of its buffers, apart from drawing: the
// command history as the command field walks it (Up and Down, the inline
// suggestion) and the text a copy puts on the clipboard.
#pragma once

#include "orvel_console.h"

#include <cstdint>
#include <string>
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
// that begins with it (letters A to Z matching a to z) and is longer than it.
//
// Each length of the typed text keeps the line it found. A longer text can
// only be suggested by a line at or before the shorter text's line, so a
// keystroke that adds to the text searches on from there, and one that takes
// from it finds its answer already kept: typing a whole command costs at most
// one walk over the history's lines, reading only their first bytes. A new
// command or a clear starts over.
class HistorySuggester {
  public:
    // The suggestion for typed over history's current lines (empty: none).
    const std::string& Suggest(LogBufferHandle history, const char* typed);
    // Lines looked at by the searches so far (for the benchmark).
    uint64_t lines_examined() const { return lines_examined_; }

  private:
    void Restart(LogBufferHandle history);

    LogBufferHandle history_ = 0;
    uint32_t line_count_ = 0;
    uint32_t clear_count_ = 0;
    std::string typed_;           // the text the kept lines are for
    std::vector<uint32_t> found_; // found_[k]: line + 1 for typed_'s first k + 1 bytes; 0: none
    std::string suggestion_;
    uint64_t lines_examined_ = 0;
};

// Appends lines of buffer to text, each followed by one line feed: the lines
// listed (ascending), or with lines null the first count lines of the buffer.
// Runs of consecutive lines are copied a run at a time under the store's
// lock. Lines the buffer no longer has are left out.
void AppendLinesText(LogBufferHandle buffer, const uint32_t* lines, uint32_t count,
                     std::string* text);
