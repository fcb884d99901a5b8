// The CSV split: every cell inside the data and terminated there, and
// cell_count = rows x columns for every file it accepts.
#include "csv_parser/csv_parser.h"
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUseScratchDllDir();
    // The reader's own buffer: the bytes (zero bytes included) and one zero.
    char* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';

    CsvFile csv = {};
    std::vector<uint32_t> cells;
    if (CsvSplit(text, static_cast<uint32_t>(size), &csv, &cells)) {
        FUZZ_CHECK(csv.cell_count == csv.line_count * csv.column_count);
        FUZZ_CHECK(cells.size() == csv.cell_count);
        FUZZ_CHECK(csv.line_count == 0 || csv.column_count >= 1);
        for (uint32_t offset : cells) {
            FUZZ_CHECK(offset <= size);
            FUZZ_CHECK(memchr(text + offset, '\0', size + 1 - offset) != nullptr);
        }
    }
    free(text);
    return 0;
}
