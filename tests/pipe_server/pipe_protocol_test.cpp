// The external console's protocol: which requests are taken and how each
// bad one is refused, how a client's byte stream becomes lines, and how the
// game's output lines are sent whatever bytes they hold.
#include "pipe_server/pipe_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the three steps of the pipe protocol apart from any real pipe: bytes are gathered into
// lines by PipeLineReader, a line becomes a PipeRequest, and answers or output lines are appended
// to a string. Parse hands over a whole line, marked as not cut; the test of overlong lines calls
// ParsePipeRequest itself. A request's error is null when it is accepted and otherwise holds one
// of the pipe_reason texts, and its id is carried into the answer when one could be read.
PipeRequest Parse(const std::string& line) { return ParsePipeRequest(line.data(), line.size(), false); }

// count is filled for Tail, whose argument is also kept as text; the other verbs leave it at 0.
struct GoodCase {
    const char* line;
    uint64_t id;
    PipeVerb verb;
    const char* argument;
    uint32_t count;
};

TEST(PipeProtocol, WellFormedRequests) {
    // One space ends the verb and all that follows belongs to the argument, so "7 run  two  spaces
    // " keeps its second space and its last one. Leading zeros of an id are dropped in the number:
    // "0012" is 12.
    const GoodCase cases[] = {
        {"1 run echo hi", 1, PipeVerb::Run, "echo hi", 0},
        {"7 run  two  spaces ", 7, PipeVerb::Run, " two  spaces ", 0},
        {"42 tail 10", 42, PipeVerb::Tail, "10", 10},
        {"3 tail 0", 3, PipeVerb::Tail, "0", 0},
        {"3 tail 1000000", 3, PipeVerb::Tail, "1000000", 1000000},
        {"5 search \"two words\" -not", 5, PipeVerb::Search, "\"two words\" -not", 0},
        {"0 follow", 0, PipeVerb::Follow, "", 0},
        {"999999999999999999 unfollow", 999999999999999999ull, PipeVerb::Unfollow, "", 0},
        {"0012 version", 12, PipeVerb::Version, "", 0},
        {"8 run \xC3\xA9t\xC3\xA9 \xF0\x9F\x99\x82", 8, PipeVerb::Run, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x99\x82", 0},
        {"9 run a\tb", 9, PipeVerb::Run, "a\tb", 0},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.line);
        const PipeRequest request = Parse(c.line);
        EXPECT_EQ(request.error, nullptr);
        EXPECT_TRUE(request.has_id);
        EXPECT_EQ(request.id, c.id);
        EXPECT_EQ(request.verb, c.verb);
        EXPECT_EQ(request.argument, c.argument);
        EXPECT_EQ(request.count, c.count);
    }
    // The longest command the bridge takes whole.
    EXPECT_EQ(Parse("1 run " + std::string(511, 'x')).error, nullptr);
}

// line is a std::string because one row holds a zero byte, which would end a C string early; the 9
// given there counts that byte. id is compared only when has_id is true.
struct BadCase {
    std::string line;
    const char* reason;
    bool has_id;
    uint64_t id;
};

TEST(PipeProtocol, BadRequestsAreRefusedWithTheirReason) {
    using namespace pipe_reason;
    // Spaces are not forgiven: "1  run echo" has an empty verb, "4 tail 5 " a bad count, and "5
    // version " an argument it must not have. Limits are met from just outside: 19 digits of id, a
    // count of 1000001 and a command of 512 bytes. Bad UTF-8 is reported even where the id is bad
    // too, as in the row that starts with \xFF.
    const BadCase cases[] = {
        {"run echo", kBadId, false, 0},
        {"x1 run echo", kBadId, false, 0},
        {"-1 run echo", kBadId, false, 0},
        {"1x run echo", kBadId, false, 0},
        {"1234567890123456789 run echo", kBadId, false, 0}, // 19 digits
        {" 1 run echo", kBadId, false, 0},
        {"1", kUnknownVerb, true, 1},
        {"1 ", kUnknownVerb, true, 1},
        {"1  run echo", kUnknownVerb, true, 1},
        {"2 RUN echo", kUnknownVerb, true, 2},
        {"2 runs echo", kUnknownVerb, true, 2},
        {"2 ru", kUnknownVerb, true, 2},
        {"3 run", kMissingArgument, true, 3},
        {"3 run ", kMissingArgument, true, 3},
        {"3 search", kMissingArgument, true, 3},
        {"3 tail", kMissingArgument, true, 3},
        {"4 tail -1", kBadCount, true, 4},
        {"4 tail 1000001", kBadCount, true, 4},
        {"4 tail 99999999999999999999999", kBadCount, true, 4},
        {"4 tail 5 ", kBadCount, true, 4},
        {"4 tail 0x10", kBadCount, true, 4},
        {"5 follow now", kUnexpectedArgument, true, 5},
        {"5 version ", kUnexpectedArgument, true, 5},
        {"6 run " + std::string(512, 'x'), kTooLong, true, 6},
        {"7 run \xC3", kNotUtf8, true, 7},              // cut sequence
        {"7 run \xC0\xAF", kNotUtf8, true, 7},          // overlong '/'
        {"7 run \xED\xA0\x80", kNotUtf8, true, 7},      // a surrogate
        {"7 run \xF4\x90\x80\x80", kNotUtf8, true, 7},  // past U+10FFFF
        {"7 run \xFF", kNotUtf8, true, 7},
        {"\xFF run x", kNotUtf8, false, 0},
        {std::string("8 run a\0b", 9), kControlCharacter, true, 8},
        {"8 run a\x1b[2J", kControlCharacter, true, 8},
        {"8 run a\x7f", kControlCharacter, true, 8},
        {"8 run a\rb", kControlCharacter, true, 8},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.line);
        const PipeRequest request = Parse(c.line);
        ASSERT_NE(request.error, nullptr);
        EXPECT_STREQ(request.error, c.reason);
        // The id must survive when a later part of the line is at fault, so that the client can
        // tell which request was refused.
        EXPECT_EQ(request.has_id, c.has_id);
        if (c.has_id) {
            EXPECT_EQ(request.id, c.id);
        }
    }
}

TEST(PipeProtocol, ALineTooLongKeepsItsIdWhenItHasOne) {
    const std::string line = "17 run " + std::string(5000, 'a');
    // Only the first kPipeLineMaxBytes are handed over, with the flag that says the rest was cut.
    // The string has 7 + 5000 bytes, and the limit must not exceed that, or the call would read
    // past its end.
    const PipeRequest with_id = ParsePipeRequest(line.data(), kPipeLineMaxBytes, true);
    EXPECT_STREQ(with_id.error, pipe_reason::kLineTooLong);
    EXPECT_TRUE(with_id.has_id);
    EXPECT_EQ(with_id.id, 17u);
    const std::string junk(kPipeLineMaxBytes, '7'); // all digits: no id
    const PipeRequest without = ParsePipeRequest(junk.data(), junk.size(), true);
    EXPECT_STREQ(without.error, pipe_reason::kLineTooLong);
    EXPECT_FALSE(without.has_id);
}

struct ReadLine {
    std::string text;
    bool too_long;
    // Needed by EXPECT_EQ, which compares whole vectors of lines.
    bool operator==(const ReadLine& other) const { return text == other.text && too_long == other.too_long; }
};

// Takes out the lines that are complete. An unfinished one stays in the reader until its newline
// arrives.
std::vector<ReadLine> Drain(PipeLineReader& reader) {
    std::vector<ReadLine> lines;
    std::string line;
    bool too_long = false;
    while (reader.Next(&line, &too_long)) lines.push_back({line, too_long});
    return lines;
}

TEST(PipeLineReaderTest, SplitsLinesWhereverTheBytesWereCut) {
    const std::string stream = "1 version\r\n2 run a\n\n3 tail 5\n4 run par";
    // The carriage return is dropped and the empty line counts as a line. "4 run par" is missing
    // because it has no newline yet.
    const std::vector<ReadLine> want = {{"1 version", false}, {"2 run a", false}, {"", false}, {"3 tail 5", false}};
    // Every cut into two pieces, and one byte at a time.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // Each cut starts with a fresh reader. Cut 10, for example, puts "1 version\r" into the
        // first piece and its "\n" into the second, so the carriage return must be recognised
        // across two feeds.
        PipeLineReader reader;
        reader.Feed(stream.data(), cut);
        std::vector<ReadLine> got = Drain(reader);
        reader.Feed(stream.data() + cut, stream.size() - cut);
        for (const ReadLine& line : Drain(reader)) got.push_back(line);
        EXPECT_EQ(got, want) << "cut at " << cut;
        // Ends the line left over above, which shows that the reader kept "4 run par" after being
        // drained.
        reader.Feed("tial\n", 5);
        EXPECT_EQ(Drain(reader), (std::vector<ReadLine>{{"4 run partial", false}}));
    }
    PipeLineReader bytewise;
    for (const char c : stream) bytewise.Feed(&c, 1);
    EXPECT_EQ(Drain(bytewise), want);
}

TEST(PipeLineReaderTest, LongLinesAreCutAndMarkedWithoutHoldingTheirRest) {
    PipeLineReader reader;
    const std::string limit(kPipeLineMaxBytes, 'a');
    // Exactly the limit, with and without a carriage return: taken whole.
    reader.Feed((limit + "\n").data(), limit.size() + 1);
    // The carriage return does not count towards the limit, so this line is two bytes longer than
    // the limit with its ending and still whole.
    reader.Feed((limit + "\r\n").data(), limit.size() + 2);
    // One byte more, in pieces; then a megabyte: cut, marked, and what
    // the reader holds stays small while it streams in.
    reader.Feed(limit.data(), limit.size());
    reader.Feed("b\n", 2);
    const std::string piece(64 * 1024, 'c');
    for (int i = 0; i < 16; ++i) {
        reader.Feed(piece.data(), piece.size());
        // Sixteen pieces of 64 KiB make 1 MiB without a newline, yet the bound does not grow with
        // them: bytes past the limit have to be dropped as they arrive.
        EXPECT_LE(reader.held_bytes(), 3 * kPipeLineMaxBytes + 8);
    }
    // The first newline ends the overlong line; the request after it must be read normally,
    // without the mark of the line before.
    reader.Feed("\n5 version\n", 11);
    const std::vector<ReadLine> lines = Drain(reader);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (ReadLine{limit, false}));
    EXPECT_EQ(lines[1], (ReadLine{limit, false}));
    EXPECT_TRUE(lines[2].too_long);
    EXPECT_EQ(lines[2].text, limit);
    EXPECT_TRUE(lines[3].too_long);
    EXPECT_EQ(lines[3].text, std::string(kPipeLineMaxBytes, 'c'));
    EXPECT_EQ(lines[4], (ReadLine{"5 version", false}));
}

struct OutCase {
    std::string stored;
    std::string sent;
};

TEST(PipeProtocol, OutputLinesAreSentAsValidLines) {
    // A newline inside a stored line starts a new sent line with its own prefix, and a carriage
    // return before it or at the end is dropped. Each byte that is not part of valid UTF-8 becomes
    // one U+FFFD (EF BF BD): two for the cut sequence E6 97, three for the surrogate ED A0 80.
    const OutCase cases[] = {
        {"hi", "* out hi\n"},
        {"", "* out \n"},
        {"two\nlines", "* out two\n* out lines\n"},
        {"crlf\r\nend\r", "* out crlf\n* out end\n"},
        {"\xC3\xA9t\xC3\xA9", "* out \xC3\xA9t\xC3\xA9\n"},
        {"bad \xFF byte", "* out bad \xEF\xBF\xBD byte\n"},
        {"cut \xE6\x97", "* out cut \xEF\xBF\xBD\xEF\xBF\xBD\n"},
        {"\xED\xA0\x80", "* out \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
    };
    for (const OutCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // Text already in the string must stay, and the returned size must count only what was
        // added.
        std::string out = "before\n";
        const size_t appended = AppendPipeOutLine(&out, "*", c.stored.data(), c.stored.size());
        EXPECT_EQ(out, "before\n" + c.sent);
        EXPECT_EQ(appended, c.sent.size());
        // The size worked out beforehand must match what is really appended: "two\nlines" takes 10
        // + 12 = 22 bytes, prefixes and newlines included.
        EXPECT_EQ(PipeOutLineBytes("*", c.stored.data(), c.stored.size()), c.sent.size());
        EXPECT_TRUE(PipeIsUtf8(out.data(), out.size()));
    }
}

TEST(PipeProtocol, AnswersCarryTheRequestsId) {
    std::string out;
    // The answer starts with the id of the parsed request, or with "-" when none could be read. A
    // null text gives a bare "ok" without a trailing space.
    AppendPipeOk(&out, Parse("12 version"), "OrvelConsole 1.4.3");
    AppendPipeOk(&out, Parse("13 follow"), nullptr);
    AppendPipeError(&out, Parse("nonsense"), pipe_reason::kBadId);
    AppendPipeError(&out, Parse("14 jump"), pipe_reason::kUnknownVerb);
    EXPECT_EQ(out, "12 ok OrvelConsole 1.4.3\n13 ok\n- error bad id\n14 error unknown verb\n");
}

} // namespace
