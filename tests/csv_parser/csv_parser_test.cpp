// The CSV reader over a table of small files: rows, columns and cells of the
// well-formed ones, the debug line of each malformed one.
#include "csv_parser/csv_parser.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// One input file and what loading it must give. A failing entry has to name its log text, because
// the test passes it to std::string::find, which may not be given null; its rows are never
// compared.
struct Fixture {
    const char* name;
    std::string bytes;
    bool loads;
    Rows rows;        // when it loads
    const char* log;  // the debug line of a file that does not load
};

// The first row sets the column count, and the mismatch message puts the offending line's count
// first: "a,b" then "c,d,e" gives 3 != 2. An empty line makes no row, yet a line holding only ""
// makes a row of one empty cell. In the last entry the cells a, b and c make 3, against 2 rows of
// 2 columns, 4.
const Fixture kFixtures[] = {
    {"empty file", "", true, {}, nullptr},
    {"two rows with CRLF", "a,b\r\nc,d\r\n", true, {{"a", "b"}, {"c", "d"}}, nullptr},
    {"no final line feed", "a,b\r\nc,d", true, {{"a", "b"}, {"c", "d"}}, nullptr},
    {"trailing separator", "a,b,\n", true, {{"a", "b", ""}}, nullptr},
    {"leading separator", ",a\n", true, {{"", "a"}}, nullptr},
    {"empty cells between", "a,,c\n,,\n", true, {{"a", "", "c"}, {"", "", ""}}, nullptr},
    {"empty lines skipped", "\n\na,b\n\n\nc,d\n\n", true, {{"a", "b"}, {"c", "d"}}, nullptr},
    {"one column", "one\ntwo\n", true, {{"one"}, {"two"}}, nullptr},
    {"one column, CRLF, no final line feed", "one\r\n\r\ntwo", true, {{"one"}, {"two"}},
     nullptr},
    {"one quoted value", "\"a,b\"\n\"\"\n", true, {{"a,b"}, {""}}, nullptr},
    {"a line of one value in a table", "title\na,b\n", false, {},
     "> Column count mismatch: 2 != 1\n"},
    {"a table with a line of one value", "a,b\nnote\n", false, {},
     "> Column count mismatch: 1 != 2\n"},
    {"lone carriage return is text", "a\rb,c\n", true, {{"a\rb", "c"}}, nullptr},
    {"quoted comma and line feed", "\"x,y\nz\",b\n", true, {{"x,y\nz", "b"}}, nullptr},
    {"doubled quote", "\"say \"\"hi\"\"\",b\n", true, {{"say \"hi\"", "b"}}, nullptr},
    {"empty quoted cell", "\"\",b\n", true, {{"", "b"}}, nullptr},
    {"quote inside an unquoted cell stays", "ab\"c,d\"e,f\n", true, {{"ab\"c,d\"e", "f"}}, nullptr},
    {"text after the closing quote stays", "\"ab\"cd,e\n", true, {{"abcd", "e"}}, nullptr},
    {"quoted CRLF is text", "\"a\r\nb\",c\r\n", true, {{"a\r\nb", "c"}}, nullptr},
    {"column count mismatch", "a,b\nc,d,e\n", false, {}, "> Column count mismatch: 3 != 2\n"},
    {"unterminated quote", "a,\"open\n", false, {}, "> Unterminated quote\n"},
    {"last line ends in a comma", "a,b\nc,", false, {},
     "> Cell count mismatch: cell_size(3) != cell_count(4)\n"},
};

} // namespace

TEST(CsvReader, FixtureFiles) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    int n = 0;
    for (const Fixture& f : kFixtures) {
        const std::string file_name = "fixture" + std::to_string(n++) + ".csv";
        // Binary mode keeps each CR and LF as listed; text mode on Windows would write LF as CRLF
        // and upset both the line-ending cases and the data_size check.
        FILE* file = fopen((dir + file_name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(f.bytes.data(), 1, f.bytes.size(), file);
        // Closing flushes the buffered bytes, so the load below sees the whole file.
        fclose(file);

        // Marks the log's end before the load, so that a message left by an earlier fixture cannot
        // satisfy this one's checks.
        const size_t start = DebugLogSize();
        CsvFile* csv = kCsvTable.CSV_Load(file_name.c_str());
        const std::string log = DebugLogSince(start);
        EXPECT_NE(log.find("> Filename: " + dir + file_name + "\n"), std::string::npos) << f.name;
        if (!f.loads) {
            EXPECT_EQ(csv, nullptr) << f.name;
            EXPECT_NE(log.find(f.log), std::string::npos) << f.name << "\n" << log;
            // A failed load returned null, so there is nothing to measure, read or free.
            continue;
        }
        ASSERT_NE(csv, nullptr) << f.name << "\n" << log;
        // No fixture has 99 rows or columns, so a size call that leaves its outputs unwritten
        // fails, the empty file's 0 by 0 included.
        uint32_t rows = 99, columns = 99;
        kCsvTable.CSV_GetSize(csv, &rows, &columns);
        const uint32_t expected_columns = f.rows.empty() ? 0 : static_cast<uint32_t>(f.rows[0].size());
        EXPECT_EQ(rows, f.rows.size()) << f.name;
        EXPECT_EQ(columns, expected_columns) << f.name;
        EXPECT_EQ(csv->cell_count, rows * columns) << f.name;
        // The size counts the raw file, separators and quotes too: "a,b\r\nc,d\r\n" is 10 bytes
        // for four one-letter cells.
        EXPECT_EQ(csv->data_size, f.bytes.size()) << f.name;
        Rows got;
        for (uint32_t r = 0; r < rows; ++r) {
            got.emplace_back();
            for (uint32_t c = 0; c < columns; ++c) {
                const char* cell = kCsvTable.CSV_ReadCell(csv, r, c);
                // Cells must point into the file's own buffer. The upper bound is inclusive, which
                // lets an empty cell sit just past the last byte.
                EXPECT_GE(cell, csv->data);
                EXPECT_LE(cell, csv->data + csv->data_size);
                // Copies up to the terminating zero, so a cell that ran on into its neighbour
                // would show in the comparison.
                got.back().emplace_back(cell);
            }
        }
        EXPECT_EQ(got, f.rows) << f.name;
        // Both outputs are optional; passing means that null pointers are not written through.
        kCsvTable.CSV_GetSize(csv, nullptr, nullptr);
        kCsvTable.CSV_Free(csv);
    }
}

TEST(CsvReader, AMissingFileGivesNull) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    const size_t start = DebugLogSize();
    EXPECT_EQ(kCsvTable.CSV_Load("missing.csv"), nullptr);
    const std::string log = DebugLogSince(start);
    EXPECT_NE(log.find("> Filename: " + dir + "missing.csv\n"), std::string::npos) << log;
    // The path is logged even though the open fails, but no table error may follow it.
    EXPECT_EQ(log.find("mismatch"), std::string::npos);
}

TEST(CsvReader, TwoLoadsAreIndependent) {
    const std::string dir = TestDirectory();
    ScopedDllDir in_dir(dir);
    FILE* file = fopen((dir + "twice.csv").c_str(), "wb");
    fputs("a,b\n", file);
    fclose(file);
    CsvFile* first = CSV_Load("twice.csv");
    CsvFile* second = CSV_Load("twice.csv");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->data, second->data);
    CSV_Free(first);
    // Read after the first table is freed: storage shared between the loads would be gone by now.
    EXPECT_STREQ(CSV_ReadCell(second, 0, 1), "b");
    CSV_Free(second);
}

// Row 1 of a one-row table and column 2 of a two-column one are the first indexes out of range, so
// a check that is off by one would let them through.
TEST(CsvReaderDeathTest, CellOutsideTheTableIsAnAssertion) {
    const std::string dir = TestDirectory();
    struct Case {
        uint32_t row, column;
        const char* message;
    } cases[] = {{1, 0, " row < csv->line_count"}, {0, 2, " column < csv->column_count"}};
    for (const Case& c : cases) {
        // The statement runs in a child process, which the assertion ends while the test goes on.
        // The empty pattern accepts any error output, so the message itself is looked for in the
        // log file the child leaves behind.
        EXPECT_DEATH(
            {
                UseDllDir(dir);
                FILE* file = fopen((dir + "small.csv").c_str(), "wb");
                fputs("a,b\n", file);
                fclose(file);
                CSV_ReadCell(CSV_Load("small.csv"), c.row, c.column);
            },
            "");
        EXPECT_NE(ReadFileBytes(dir + "OrvelConsoleLog.txt").find(c.message), std::string::npos);
    }
}
