// ParseString into buffers of every size, and ParseBool: no write outside the
// buffer and the copy always terminated inside it.
#include "fuzz/fuzz_support.h"
#include "parser/number_parser.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUseScratchDllDir();
    if (size == 0) return 0;
    const uint32_t buffer_size = data[0];
    char* text = FuzzText(data + 1, size - 1);

    // Exactly buffer_size bytes: any write past them is a sanitizer report.
    char* buffer = static_cast<char*>(malloc(buffer_size ? buffer_size : 1));
    ParseString(text, buffer, buffer_size);
    if (buffer_size > 0) {
        FUZZ_CHECK(memchr(buffer, '\0', buffer_size) != nullptr);
        FUZZ_CHECK(strlen(buffer) <= strlen(text));
    }
    free(buffer);

    bool value = false;
    const bool ok = ParseBool(text, &value);
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    FUZZ_CHECK(ok == (*p == '0' || *p == '1'));
    if (ok) FUZZ_CHECK(value == (*p == '1'));
    free(text);
    return 0;
}
