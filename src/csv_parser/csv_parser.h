// CSV reader: a file next to the DLL read once and split in place into cells
// (separators become zero bytes, each cell is an offset into the text).
#pragma once

#include "orvel_console.h"

#include <cstdint>
#include <vector>

// Splits data[0, data_size) in place; data[data_size] must be a zero byte.
// Fills the counts of csv and the cell offsets, or logs why the text is
// malformed and returns false. Pure: no file, no allocation but cells.
bool CsvSplit(char* data, uint32_t data_size, CsvFile* csv, std::vector<uint32_t>* cells);

// Reads a file of DLL_DIR whole into a new buffer followed by a zero byte.
bool FileReadAll(const char* file_name, char** data, uint32_t* size);

CsvFile* CSV_Load(const char* file_name);
void CSV_Free(CsvFile* csv);
void CSV_GetSize(CsvFile* csv, uint32_t* rows, uint32_t* columns);
const char* CSV_ReadCell(CsvFile* csv, uint32_t row, uint32_t column);

extern const CsvTable kCsvTable;

namespace csv_os {
// Reads the file at path into a buffer from malloc of (size + 4096) rounded
// down to 4096 bytes, zero after the content. False on any failure.
bool ReadWholeFile(const char* path, char** data, uint32_t* size);
} // namespace csv_os
