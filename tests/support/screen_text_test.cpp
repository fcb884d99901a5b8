// The reader of the overlay's text: text drawn as the overlay draws it reads
// as itself and as nothing else, wherever it lands within reach.
#include "support/screen_text.h"

#include <gtest/gtest.h>

namespace {

struct Canvas {
    int width = 320, height = 40;
    std::vector<uint8_t> rgba;
    Canvas() {
        rgba.resize(static_cast<size_t>(width) * height * 4);
        // The window's ground over the game's field, a little uneven.
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = 38 + (i / 4) % 3;
            rgba[i + 1] = 62;
            rgba[i + 2] = 98;
            rgba[i + 3] = 255;
        }
    }
    ScreenPicture picture() const { return {rgba.data(), width, height}; }
};

constexpr uint8_t kWhite[3] = {255, 255, 255};

TEST(ScreenTextReader, ReadsExactlyTheTextDrawn) {
    ScreenTextReader reader;
    ASSERT_TRUE(reader.ok());
    struct Case {
        const char* drawn;
        const char* expected;
        bool found;
    } cases[] = {
        {"hello", "hello", true},
        {"[ambient] tick 2", "[ambient] tick 2", true},
        {"[ambient] tick 2", "[ambient] tick 3", false}, // one glyph differs
        {"echo hello", "hello", false},                  // other text at the start
        {"hello world", "hello", false},                 // more text follows
        {"hello w", "hello", false},
        {"hello", "hello world", false}, // the text stops short
        {"hel", "help", false},
        {"Greetings: 42", "Greetings: 42", true},
        {"Greetings: 42", "Greetings: 4", false},
        {"", "hello", false}, // nothing there
    };
    for (const Case& c : cases) {
        Canvas canvas;
        reader.Draw(&canvas.rgba, canvas.width, 20, 12, c.drawn, kWhite);
        // The place given is a few pixels off, as a layout's rounding puts it.
        const ScreenTextResult result = reader.Find(canvas.picture(), 22, 10, c.expected);
        EXPECT_EQ(result.found, c.found)
            << "'" << c.drawn << "' read as '" << c.expected << "': " << result.why;
        if (c.found) {
            EXPECT_EQ(result.x, 20);
            EXPECT_EQ(result.y, 12);
        }
    }
}

TEST(ScreenTextReader, AFieldsCaretIsNoMoreText) {
    ScreenTextReader reader;
    Canvas canvas;
    reader.Draw(&canvas.rgba, canvas.width, 20, 12, "ir", kWhite);
    // The caret: a line one pixel wide where the text ends.
    for (int y = 12; y < 12 + reader.LineHeight() - 1; ++y)
        for (int c = 0; c < 3; ++c)
            canvas.rgba[(static_cast<size_t>(y) * canvas.width + 20 + 14) * 4 + c] = 255;
    EXPECT_FALSE(reader.Find(canvas.picture(), 20, 12, "ir").found);
    EXPECT_TRUE(reader.Find(canvas.picture(), 20, 12, "ir", true).found);
    Canvas longer;
    reader.Draw(&longer.rgba, longer.width, 20, 12, "irx", kWhite);
    EXPECT_FALSE(reader.Find(longer.picture(), 20, 12, "ir", true).found);
}

TEST(ScreenTextReader, TextOutOfReachOrOffThePictureIsNotFound) {
    ScreenTextReader reader;
    Canvas canvas;
    reader.Draw(&canvas.rgba, canvas.width, 40, 12, "hello", kWhite);
    EXPECT_FALSE(reader.Find(canvas.picture(), 20, 12, "hello").found);
    EXPECT_TRUE(reader.Find(canvas.picture(), 20, 12, "hello", false, 24).found);
    EXPECT_FALSE(reader.Find(canvas.picture(), 315, 35, "hello").found);
}

TEST(ScreenTextReader, BlankIsAFlatGround) {
    ScreenTextReader reader;
    Canvas canvas;
    EXPECT_TRUE(reader.Blank(canvas.picture(), 0, 0, canvas.width, canvas.height));
    reader.Draw(&canvas.rgba, canvas.width, 200, 20, ".", kWhite);
    int range = 0;
    EXPECT_FALSE(reader.Blank(canvas.picture(), 0, 0, canvas.width, canvas.height, &range));
    EXPECT_GT(range, 100);
    EXPECT_TRUE(reader.Blank(canvas.picture(), 0, 0, 190, canvas.height));
}

} // namespace
