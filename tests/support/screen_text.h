// Reading the overlay's text from a screenshot, as a player reads it: the
// expected text is drawn with the overlay's own font into a coverage mask,
// laid over the picture near the place given (a few pixels either way, for
// the layout's rounding), and compared glyph cell by glyph cell. A cell
// after the text must be empty, so "hello" does not pass for "hello world".
//
// The pictures are 8-bit RGBA, four bytes a pixel, rows packed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ScreenPicture {
    const uint8_t* rgba;
    int width;
    int height;
};

struct ScreenTextResult {
    bool found = false;
    int x = 0, y = 0;      // where the text's box fits best
    float correlation = 0; // of the mask and the picture there, -1 to 1
    float contrast = 0;    // ink minus ground, 0 to 255
    int bad_cell = -1;     // the first cell that differs (the text's length is the cell after it)
    std::string why;       // what failed, for the test's log
};

class ScreenTextReader {
  public:
    // scale: the overlay's global font scale (1 at 100 %).
    explicit ScreenTextReader(float scale = 1.0f);
    ~ScreenTextReader();
    ScreenTextReader(const ScreenTextReader&) = delete;
    ScreenTextReader& operator=(const ScreenTextReader&) = delete;

    bool ok() const { return font_ != nullptr; }
    // The height of a line of text, in pixels.
    int LineHeight() const;

    // Whether the picture shows exactly text with its top left corner within
    // reach pixels of x, y. With caret, the two pixel columns right after the
    // text may hold a text field's cursor.
    ScreenTextResult Find(const ScreenPicture& picture, int x, int y, const std::string& text,
                          bool caret = false, int reach = 4) const;
    // Whether the rectangle holds no text at all: its brightness varies by
    // no more than a flat background does. range gets the variation found.
    bool Blank(const ScreenPicture& picture, int x, int y, int width, int height,
               int* range = nullptr) const;
    // Draws text as the overlay would (for the reader's own tests).
    void Draw(std::vector<uint8_t>* rgba, int width, int x, int y, const std::string& text,
              const uint8_t ink[3]) const;

  private:
    struct Mask {
        int width = 0, height = 0;
        std::vector<float> coverage;  // 0 to 1, row by row
        std::vector<int> cell_starts; // one per glyph, then the trailing cell, then the end
    };
    Mask Render(const std::string& text) const;
    float SampleAtlas(float u, float v) const;

    struct Atlas;
    std::unique_ptr<Atlas> atlas_;
    void* font_ = nullptr; // ImFont*, kept out of this header
    float scale_;
};
