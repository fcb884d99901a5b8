// The system's clipboard given a copy in steps: whatever the budget, it ends
// up holding what one conversion of the whole text gives, characters of every
// length and bytes that are no UTF-8 included.
#include "console/system_clipboard.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::wstring Whole(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          wide.data(), static_cast<int>(wide.size()));
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    return wide;
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return L"(not opened)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = wide;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

} // namespace

TEST(SystemClipboard, StepsOfAnyBudgetGiveTheWholeTextsConversion) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "line " + std::to_string(i) + " \xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac " +
                "\xf0\x9f\x99\x82" + (i % 7 == 0 ? " \xff\xc3 bad" : "") + "\n";
    }
    for (size_t budget : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}, size_t{1} << 20}) {
        kSystemClipboard.begin(text);
        int steps = 1;
        while (!kSystemClipboard.step(budget)) ASSERT_LT(++steps, 100000);
        EXPECT_EQ(ClipboardText(), Whole(text)) << "budget " << budget;
        if (budget == 1) {
            EXPECT_GT(steps, 100) << "a small budget takes many steps";
        }
    }
    // A hand-off dropped half-way leaves the clipboard as it was.
    const std::string before = "kept\n";
    kSystemClipboard.begin(before);
    while (!kSystemClipboard.step(1)) {
    }
    kSystemClipboard.begin(text);
    kSystemClipboard.step(10);
    kSystemClipboard.drop();
    EXPECT_EQ(ClipboardText(), L"kept\n");
}
