// CSV reader: reading a whole file natively.
#include "csv_parser/csv_parser.h"

#include <cstdio>
#include <cstdlib>

namespace csv_os {

bool ReadWholeFile(const char* path, char** data, uint32_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return false;
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0) length = ftell(file);
    // The upper bound keeps bytes + 4096u below from wrapping in 32 bits.
    if (length < 0 || length >= 0xFFFFFFFFL - 4096 || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return false;
    }
    const uint32_t bytes = static_cast<uint32_t>(length);
    // There is always room for the zero: 4095 bytes get 4096, 4096 get 8192, and an empty file
    // still gets 4096.
    char* buffer = static_cast<char*>(malloc((bytes + 4096u) / 4096u * 4096u));
    if (buffer == nullptr) {
        fclose(file);
        return false;
    }
    buffer[bytes] = '\0';
    const size_t read = fread(buffer, 1, bytes, file);
    fclose(file);
    // A short read counts as failure, and the caller's data and size stay untouched.
    if (read != bytes) {
        free(buffer);
        return false;
    }
    *data = buffer;
    *size = bytes;
    return true;
}

} // namespace csv_os
