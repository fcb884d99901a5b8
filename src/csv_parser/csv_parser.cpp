// CSV reader.
#include "csv_parser/csv_parser.h"

#include "debug_log/debug_log.h"
#include "main/dll_dir.h"

#include <cstdlib>
#include <cstring>

// One pass over the text: an offset is pushed at a cell's first character, and its separator is
// overwritten with zero. For a,"b""c" and a line feed, the offsets are 0 and 3; the second cell is
// compacted to b"c in bytes 3 to 5, with its zero at 6.
bool CsvSplit(char* data, uint32_t data_size, CsvFile* csv, std::vector<uint32_t>* cells) {
    bool quoted = false;
    bool cell_pending = true;
    uint32_t separators = 0;
    bool line_blank = true; // nothing but its line end so far
    uint32_t rows = 0;
    uint32_t column_count = 0;
    bool columns_known = false;
    size_t line_first_cell = 0;
    // A cell that begins with a double quote is compacted in place: its text
    // is copied down to write, without its quotes and with each doubled
    // quote read as one.
    bool compacting = false;
    uint32_t write = 0;

    // write never passes at, so compacted text needs a zero of its own where it now ends; the one
    // at the separator comes too late for it.
    auto end_cell = [&](uint32_t at) {
        data[at] = '\0';
        if (compacting) data[write] = '\0';
        compacting = false;
    };
    auto end_row = [&]() {
        // line_blank separates an empty line from one holding just "", which also has no separator
        // but is a row with one empty cell.
        if (separators == 0 && line_blank) {
            // An empty line: no row, and no cells. A line of one value is a
            // row of one column.
            cells->resize(line_first_cell);
            return true;
        }
        ++rows;
        const uint32_t count = separators + 1;
        // The first row that isn't blank fixes the column count for the whole file.
        if (!columns_known) {
            column_count = count;
            columns_known = true;
        } else if (count != column_count) {
            DEBUG(" Column count mismatch: %u != %u", count, column_count);
            return false;
        }
        return true;
    };

    for (uint32_t i = 0; i < data_size; ++i) {
        char c = data[i];
        // Outside quotes, CR LF is treated as a plain line feed, and zeroing the CR ends an
        // unquoted cell before it. Inside quotes both bytes stay in the text, as does a CR with no
        // line feed after it.
        if (c == '\r' && !quoted && i + 1 < data_size && data[i + 1] == '\n') {
            data[i] = '\0';
            c = data[++i];
        }
        if (c != '\n' || quoted) line_blank = false;
        if (c == '"') {
            if (!quoted) {
                quoted = true;
                // Only a quote that opens a cell is stripped. A later one still protects
                // separators but stays in the text: a"b,c" is one cell, quotes included.
                if (cell_pending) {
                    cells->push_back(i + 1);
                    cell_pending = false;
                    compacting = true;
                    write = i + 1;
                }
            } else if (i + 1 < data_size && data[i + 1] == '"') {
                if (compacting) data[write++] = '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        // The character may itself be the separator; the offset then points at the byte end_cell
        // zeroes, which gives an empty cell. This must therefore come before the separator checks.
        if (cell_pending) {
            cells->push_back(i);
            cell_pending = false;
        }
        if (quoted) {
            if (compacting) data[write++] = c;
            continue;
        }
        if (c == '\n') {
            end_cell(i);
            if (!end_row()) return false;
            separators = 0;
            line_blank = true;
            cell_pending = true;
            line_first_cell = cells->size();
        } else if (c == ',') {
            end_cell(i);
            ++separators;
            cell_pending = true;
        } else if (compacting) {
            // Text after a cell's closing quote stays part of the cell.
            data[write++] = c;
        }
    }
    if (quoted) {
        DEBUG(" Unterminated quote");
        return false;
    }
    // A last line without a final line feed.
    if (compacting) data[write] = '\0';
    // After a final line feed, or for empty text, the line is blank and adds no row. An
    // uncompacted last cell ends at the zero byte at data[data_size].
    if (!end_row()) return false;

    csv->line_count = rows;
    csv->column_count = column_count;
    csv->cell_count = rows * column_count;
    // CSV_ReadCell computes its index from row and column, so there must be exactly one offset per
    // cell.
    if (cells->size() != csv->cell_count) {
        DEBUG(" Cell count mismatch: cell_size(%u) != cell_count(%u)",
              static_cast<unsigned>(cells->size()), csv->cell_count);
        return false;
    }
    return true;
}

bool FileReadAll(const char* file_name, char** data, uint32_t* size) {
    char path[kDllPathSize];
    // With >=, one byte of path is left for the terminating zero.
    if (strlen(DLL_DIR) + strlen(file_name) >= kDllPathSize) {
        DEBUG(" Filename too long: %s%s", DLL_DIR, file_name);
        return false;
    }
    GetPathInDllDir(path, file_name);
    DEBUG(" Filename: %s", path);
    return csv_os::ReadWholeFile(path, data, size);
}

// Returns a table the caller must pass to CSV_Free, or null if the file can't be read or its text
// is malformed.
CsvFile* CSV_Load(const char* file_name) {
    CsvFile* ret = static_cast<CsvFile*>(calloc(1, sizeof(CsvFile)));
    ASSERT(ret != NULL);
    if (!FileReadAll(file_name, &ret->data, &ret->data_size)) {
        free(ret);
        return nullptr;
    }
    std::vector<uint32_t> cells;
    // The cells array isn't allocated yet, so a failure has just the text and the struct to free.
    if (!CsvSplit(ret->data, ret->data_size, ret, &cells)) {
        free(ret->data);
        free(ret);
        return nullptr;
    }
    // At least one entry, so that an empty table is not an allocation failure.
    ret->cells = static_cast<uint32_t*>(malloc((cells.empty() ? 1 : cells.size()) * sizeof(uint32_t)));
    ASSERT(ret->cells != NULL);
    if (!cells.empty()) memcpy(ret->cells, cells.data(), cells.size() * sizeof(uint32_t));
    return ret;
}

void CSV_Free(CsvFile* csv) {
    if (csv == nullptr) return;
    free(csv->data);
    free(csv->cells);
    memset(csv, 0, sizeof *csv);
    free(csv);
}

void CSV_GetSize(CsvFile* csv, uint32_t* rows, uint32_t* columns) {
    if (rows) *rows = csv->line_count;
    if (columns) *columns = csv->column_count;
}

// The pointer leads into the table's own text and is valid until CSV_Free. Offsets are stored row
// by row: with 3 columns, row 2, column 1 is cells[7].
const char* CSV_ReadCell(CsvFile* csv, uint32_t row, uint32_t column) {
    ASSERT(row < csv->line_count);
    ASSERT(column < csv->column_count);
    return csv->data + csv->cells[row * csv->column_count + column];
}

// Filled by position, so the order must match the fields of CsvTable.
const CsvTable kCsvTable = {CSV_Load, CSV_Free, CSV_GetSize, CSV_ReadCell};
