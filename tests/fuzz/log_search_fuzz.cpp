// The output search against its definition, at every vector level the
// processor has (16, 32 and 64 bytes a step):
// - the one-term store search finds exactly the lines that contain the
//   needle, upper and lower case alike;
// - a query of several terms run across frames with a small budget, then
//   narrowed to a longer query and abandoned for an unrelated one, ends with
//   exactly the lines the line-by-line definition keeps, in order.
//
// Input: the first byte gives the query's length (modulo 16), then the query,
// then the lines, separated by line feeds. The query's last byte picks the
// budget of a step. Where the first byte's high bit is set, seven lines of
// eight begin with the query (after as many dots as the line's own first
// byte says, modulo 24), so that nearly every line holds it near its start.

#include "console/console.h"
#include "fuzz/fuzz_support.h"
#include "hook_api/cpu_features.h"
#include "support/vector_levels.h"
#include "log_buffer/log_buffer.h"
#include "log_buffer/log_search.h"

#include <string>
#include <vector>

namespace {

std::vector<uint32_t> Expected(LogBufferHandle buffer, const std::string& text, uint32_t count) {
    const SearchQuery query = ParseSearchQuery(text.c_str());
    std::vector<uint32_t> lines;
    for (uint32_t i = 0; i < count; ++i) {
        if (SearchQueryMatchesLine(query, LogBufferGetLine(buffer, i))) lines.push_back(i);
    }
    return lines;
}

// Runs search to its end with the budget, checking that the matches only grow
// in line order on the way.
void RunToEnd(LogSearch& search, const std::vector<uint32_t>& matches, size_t budget) {
    size_t checked = 1;
    for (bool done = false; !done;) {
        done = search.Step(budget);
        for (; checked < matches.size(); ++checked)
            FUZZ_CHECK(matches[checked - 1] < matches[checked]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUseScratchDllDir();
    if (size == 0) return 0;
    // One buffer for the whole run: each store reserves its own address space.
    static const LogBufferHandle buffer = LogBufferCreate("fuzz search", nullptr);
    LogBufferClear(buffer);

    const size_t needle_length = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
    std::string needle(reinterpret_cast<const char*>(data + 1), needle_length);
    needle = needle.c_str(); // up to its first zero byte
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 1 + needle_length; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c == '\0' ? ' ' : c);
        }
    }
    lines.push_back(line);
    if ((data[0] & 0x80) != 0 && !needle.empty()) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i % 8 == 7) continue;
            const size_t dots = lines[i].empty() ? 0 : static_cast<uint8_t>(lines[i][0]) % 24;
            lines[i] = std::string(dots, '.') + needle + lines[i];
        }
    }
    for (const std::string& text : lines) LogBufferAppend(buffer, text.c_str());
    const uint32_t count = static_cast<uint32_t>(lines.size());

    snprintf(console_input, kConsoleInputSize, "%s", needle.c_str());
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < lines.size(); ++i) {
        if (search_matches(LogBufferGetLine(buffer, i))) expected.push_back(i);
    }
    const size_t budget = needle.empty() ? 0 : static_cast<uint8_t>(needle.back()) % 200;
    // A prefix of the query first (narrowed to the whole query), and a query
    // that has nothing to do with it last.
    const std::string prefix = needle.substr(0, needle.size() / 2);
    const std::string other = "\"" + needle.substr(needle.size() / 3) + "\" -x";
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
        std::vector<uint32_t> found;
        uint32_t searched = 0;
        LogBufferSearchLines(buffer, needle.c_str(), &found, &searched);
        FUZZ_CHECK(searched == count);
        FUZZ_CHECK(found == expected);

        std::vector<uint32_t> matches;
        LogSearch search(&matches);
        search.Update(buffer, prefix.c_str());
        search.Step(budget); // part of the way, or all of it
        search.Update(buffer, needle.c_str());
        RunToEnd(search, matches, budget);
        FUZZ_CHECK(matches == Expected(buffer, needle, count));
        search.Update(buffer, other.c_str());
        search.Step(budget);
        search.Update(buffer, needle.c_str()); // the whole query again
        RunToEnd(search, matches, budget);
        FUZZ_CHECK(matches == Expected(buffer, needle, count));
        search.Update(buffer, other.c_str());
        RunToEnd(search, matches, 0);
        FUZZ_CHECK(matches == Expected(buffer, other, count));
    }
    return 0;
}
