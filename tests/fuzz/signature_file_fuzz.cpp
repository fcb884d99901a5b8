// The players' signature file over any bytes: every line is either taken or
// named with its line number, and a taken line reads back as its own text.
#include "fuzz/fuzz_support.h"
#include "game_hooks/signature_file.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUseScratchDllDir();
    // An exact-size copy, so that any read past the text is caught.
    char* text = static_cast<char*>(malloc(size ? size : 1));
    memcpy(text, data, size);
    std::vector<SignatureFileLine> lines;
    std::vector<SignatureFileProblem> problems;
    ParseSignatureFile(text, size, &lines, &problems);
    int last = 0;
    for (const SignatureFileLine& line : lines) {
        if (line.line <= last || line.pattern.empty() || line.function < 0 ||
            line.function >= static_cast<int>(kSignatureFileNameCount))
            abort();
        last = line.line;
        // The tokens as written parse to the same pattern.
        const std::string again = "GetFormName = " + line.text;
        std::vector<SignatureFileLine> reread;
        std::vector<SignatureFileProblem> reread_problems;
        ParseSignatureFile(again.data(), again.size(), &reread, &reread_problems);
        if (reread.size() != 1 || reread[0].pattern != line.pattern) abort();
    }
    for (const SignatureFileProblem& problem : problems) {
        if (problem.line < 1 || problem.what.empty()) abort();
    }
    free(text);
    return 0;
}
