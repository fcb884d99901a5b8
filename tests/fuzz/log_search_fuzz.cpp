// The output search against its definition: the lines found by the vector
// search are exactly the lines that contain the needle, ASCII case ignored,
// with 16 and (where the processor has it) 32 bytes a step.
//
// Input: the first byte gives the needle's length (modulo 16), then the
// needle, then the lines, separated by line feeds.
#include "console/console.h"
#include "fuzz/fuzz_support.h"
#include "hook_api/cpu_features.h"
#include "log_buffer/log_buffer.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUseScratchDllDir();
    if (size == 0) return 0;
    // One buffer for the whole run: each store reserves its own address space.
    static const LogBufferHandle buffer = LogBufferCreate("fuzz search", nullptr);
    static const bool has_avx2 = CpuHasAvx2();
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
    for (const std::string& text : lines) LogBufferAppend(buffer, text.c_str());

    snprintf(console_input, kConsoleInputSize, "%s", needle.c_str());
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < lines.size(); ++i) {
        if (search_matches(LogBufferGetLine(buffer, i))) expected.push_back(i);
    }
    for (bool wide : {false, has_avx2}) {
        LogBufferSearchUsesAvx2 = wide;
        std::vector<uint32_t> found;
        uint32_t count = 0;
        LogBufferSearchLines(buffer, needle.c_str(), &found, &count);
        FUZZ_CHECK(count == lines.size());
        FUZZ_CHECK(found == expected);
    }
    return 0;
}
