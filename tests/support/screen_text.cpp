/*
 * Turns a string into a mask of expected glyph coverage and uses it both to recognise text in a
 * picture and to paint it. The constructor builds the font atlas once; Render then samples that
 * atlas for each call of Find and Draw, so both work from identical glyph shapes. Find slides the
 * mask over nearby offsets, fits ground and contrast at the best one, and checks each cell against
 * that fit. Blank needs no font and looks at brightness alone. Rendering needs ok() to be true,
 * which Find checks for itself and Draw leaves to its caller.
 */
#include "support/screen_text.h"

#include "support/overlay_font.h"

#include "main_window/overlay_font.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

// The pixels belong to the ImFontAtlas, so they stay valid only as long as it does and are not
// freed separately.
struct ScreenTextReader::Atlas {
    ImFontAtlas atlas;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
};

namespace {

// What a cell may hold before it counts as different: a pixel is wrong when
// it is off the mask's prediction by more than this share of the contrast,
// and a cell may have one wrong pixel in every kCellSlack (edges that the
// renderer's sampling puts half a pixel away).
constexpr float kWrongPixel = 0.45f;
constexpr int kCellSlack = 40;
// The least contrast of text against its ground, and the most a flat
// background varies (the game's scene shows faintly through the window).
constexpr float kLeastContrast = 48.0f;
constexpr int kBlankRange = 28;

// Alpha is ignored and the position is not checked; callers keep x and y inside the picture. The
// weights add up to 1, so the result stays within 0 to 255.
float Luma(const ScreenPicture& picture, int x, int y) {
    const uint8_t* p = picture.rgba + (static_cast<size_t>(y) * picture.width + x) * 4;
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

} // namespace

// font_ is set last, only after the atlas was built, so ok() also means that the pixels
// SampleAtlas reads are there.
ScreenTextReader::ScreenTextReader(float scale) : atlas_(std::make_unique<Atlas>()), scale_(scale) {
    ImFont* font = AddOverlayFont(&atlas_->atlas, scale);
    if (font != nullptr && atlas_->atlas.Build()) {
        // A font rasterised at the scale's own size is drawn at 1; the
        // built-in one at its 13 pixels times the scale.
        scale_ = kOverlayFontBaseSize * scale / font->FontSize;
        atlas_->atlas.GetTexDataAsAlpha8(&atlas_->pixels, &atlas_->width, &atlas_->height);
        font_ = font;
    }
}

// Defined here because unique_ptr can only destroy an Atlas where the type is complete.
ScreenTextReader::~ScreenTextReader() = default;

int ScreenTextReader::LineHeight() const {
    return static_cast<int>(std::ceil(static_cast<ImFont*>(font_)->FontSize * scale_));
}

float ScreenTextReader::SampleAtlas(float u, float v) const {
    // Bilinear, as the renderer's sampler does.
    const float fx = u * static_cast<float>(atlas_->width) - 0.5f;
    // Texel centres lie at half positions: a coordinate of 3.5 texels becomes 3.0 and reads texel
    // 3 unmixed, while 4.0 becomes 3.5 and mixes texels 3 and 4 equally.
    const float fy = v * static_cast<float>(atlas_->height) - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    auto at = [&](int x, int y) {
        // At the atlas's border a neighbour can fall outside, so the edge texel is repeated.
        x = std::clamp(x, 0, atlas_->width - 1);
        y = std::clamp(y, 0, atlas_->height - 1);
        return static_cast<float>(atlas_->pixels[y * atlas_->width + x]) / 255.0f;
    };
    return (at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax) * (1 - ay) +
           (at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax) * ay;
}

// Each byte of the text counts as one character and gets one cell, so cell indexes are also
// indexes into the string.
ScreenTextReader::Mask ScreenTextReader::Render(const std::string& text) const {
    auto* font = static_cast<ImFont*>(font_);
    const float scale = scale_;
    Mask mask;
    mask.height = LineHeight();
    // The pen moves as Dear ImGui's does: from a whole pixel, by each glyph's
    // advance at the scale.
    std::vector<float> pens;
    float pen = 0.0f;
    for (unsigned char c : text) {
        pens.push_back(pen);
        const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c));
        pen += (glyph != nullptr ? glyph->AdvanceX : font->FallbackAdvanceX) * scale;
    }
    const ImFontGlyph* wide = font->FindGlyph(static_cast<ImWchar>('M'));
    // Two widths of an M are kept free after the text; Find expects bare ground there, which is
    // how it notices text that goes on.
    const float trailing =
        2.0f * (wide != nullptr ? wide->AdvanceX : font->FallbackAdvanceX) * scale;
    // With two glyphs that advance 7 pixels each and an M as wide, the starts become 0, 7, 14 and
    // 28: two glyph cells, the trailing cell and the end.
    for (float p : pens) mask.cell_starts.push_back(static_cast<int>(std::floor(p)));
    mask.cell_starts.push_back(static_cast<int>(std::floor(pen)));
    mask.width = static_cast<int>(std::ceil(pen + trailing));
    mask.cell_starts.push_back(mask.width);
    mask.coverage.assign(static_cast<size_t>(mask.width) * mask.height, 0.0f);
    for (size_t i = 0; i < text.size(); ++i) {
        const ImFontGlyph* glyph =
            font->FindGlyph(static_cast<ImWchar>(static_cast<unsigned char>(text[i])));
        // A space keeps its cell at zero coverage, so Find requires ground there too.
        if (glyph == nullptr || !glyph->Visible) continue;
        const float x0 = pens[i] + glyph->X0 * scale, x1 = pens[i] + glyph->X1 * scale;
        const float y0 = glyph->Y0 * scale, y1 = glyph->Y1 * scale;
        for (int y = std::max(0, static_cast<int>(std::floor(y0)));
             y < std::min(mask.height, static_cast<int>(std::ceil(y1))); ++y) {
            for (int x = std::max(0, static_cast<int>(std::floor(x0)));
                 x < std::min(mask.width, static_cast<int>(std::ceil(x1))); ++x) {
                // The pixel's centre, inside the glyph's quad.
                const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
                // A quad from 1.6 to 4.4 visits pixels 1 to 4, but only the centres 2.5 and 3.5
                // lie inside it.
                if (cx < x0 || cx >= x1 || cy < y0 || cy >= y1) continue;
                const float u = glyph->U0 + (cx - x0) / (x1 - x0) * (glyph->U1 - glyph->U0);
                const float v = glyph->V0 + (cy - y0) / (y1 - y0) * (glyph->V1 - glyph->V0);
                float& cell = mask.coverage[static_cast<size_t>(y) * mask.width + x];
                // Neighbouring quads may overlap; the stronger coverage wins, whichever glyph
                // comes first.
                cell = std::max(cell, SampleAtlas(u, v));
            }
        }
    }
    return mask;
}

ScreenTextResult ScreenTextReader::Find(const ScreenPicture& picture, int x, int y,
                                        const std::string& text, bool caret, int reach) const {
    ScreenTextResult result;
    if (!ok()) {
        result.why = "the overlay's font could not be built";
        return result;
    }
    const Mask mask = Render(text);
    const size_t area = mask.coverage.size();
    double mask_mean = 0;
    for (float m : mask.coverage) mask_mean += m;
    mask_mean /= static_cast<double>(area);
    double mask_var = 0;
    for (float m : mask.coverage) mask_var += (m - mask_mean) * (m - mask_mean);
    // Empty text or text of spaces gives a uniform mask, which would match anywhere and would make
    // the divisions below divide by zero.
    if (mask_var <= 0) {
        result.why = "no visible glyph in the text";
        return result;
    }

    // The offset where the mask and the picture agree best (a caret after
    // the text counts against every offset alike).
    bool any = false;
    // Lower than any correlation can be, so the first offset that fits inside the picture is
    // always taken.
    float best = -2.0f, best_contrast = 0, best_ground = 0;
    for (int oy = y - reach; oy <= y + reach; ++oy) {
        for (int ox = x - reach; ox <= x + reach; ++ox) {
            // The whole mask has to fit, including the free cell after the text.
            if (ox < 0 || oy < 0 || ox + mask.width > picture.width ||
                oy + mask.height > picture.height)
                continue;
            any = true;
            double sum = 0, sum_sq = 0, cross = 0;
            for (int my = 0; my < mask.height; ++my) {
                for (int mx = 0; mx < mask.width; ++mx) {
                    const double l = Luma(picture, ox + mx, oy + my);
                    // Because the mask's mean is removed here, the values of m add up to zero and
                    // cross needs no correction for the picture's own mean.
                    const double m =
                        mask.coverage[static_cast<size_t>(my) * mask.width + mx] - mask_mean;
                    sum += l;
                    sum_sq += l * l;
                    cross += m * l;
                }
            }
            const double n = static_cast<double>(area);
            // Like mask_var, this is a sum of squares not divided by n; the missing factors cancel
            // out in the correlation.
            const double var = sum_sq - sum * sum / n;
            const float correlation =
                var > 0 ? static_cast<float>(cross / std::sqrt(var * mask_var)) : 0.0f;
            if (correlation > best) {
                best = correlation;
                // A least-squares line from coverage to brightness. If the mask averages 0.2, the
                // picture 99 and the slope is 195, the ground is 99 - 195 * 0.2 = 60, and full ink
                // is 255.
                best_contrast = static_cast<float>(cross / mask_var);
                best_ground = static_cast<float>(sum / n - best_contrast * mask_mean);
                result.x = ox;
                result.y = oy;
            }
        }
    }
    if (!any) {
        result.why = "the text's box is outside the picture";
        return result;
    }
    result.correlation = best;
    result.contrast = best_contrast;
    // Dark text on a lighter ground has a negative contrast and is turned down here as well.
    if (best_contrast < kLeastContrast) {
        result.why = "no text of enough contrast there";
        return result;
    }
    // Every cell, the trailing one included, as the mask predicts.
    for (size_t cell = 0; cell + 1 < mask.cell_starts.size(); ++cell) {
        const bool trailing = cell == text.size();
        // The caret's two columns are skipped only in the trailing cell; the rest of that cell
        // must still be empty.
        const int from = mask.cell_starts[cell] + (trailing && caret ? 2 : 0);
        const int to = mask.cell_starts[cell + 1];
        int wrong = 0;
        for (int my = 0; my < mask.height; ++my) {
            for (int mx = from; mx < to; ++mx) {
                const float predicted =
                    best_ground +
                    best_contrast * mask.coverage[static_cast<size_t>(my) * mask.width + mx];
                const float seen = Luma(picture, result.x + mx, result.y + my);
                if (std::fabs(seen - predicted) > kWrongPixel * best_contrast) ++wrong;
            }
        }
        // A cell of 7 by 13 pixels may have 91 / 40 = 2 wrong ones; a cell under 80 pixels still
        // gets one.
        const int allowed = std::max(1, (to - from) * mask.height / kCellSlack);
        if (wrong > allowed) {
            result.bad_cell = static_cast<int>(cell);
            result.why = !trailing ? "character " + std::to_string(cell) + " ('" +
                                         text.substr(cell, 1) + "') differs"
                                   : "more text follows";
            return result;
        }
    }
    result.found = true;
    return result;
}

bool ScreenTextReader::Blank(const ScreenPicture& picture, int x, int y, int width, int height,
                             int* range) const {
    float low = 255, high = 0;
    for (int py = std::max(0, y); py < std::min(picture.height, y + height); ++py) {
        for (int px = std::max(0, x); px < std::min(picture.width, x + width); ++px) {
            const float l = Luma(picture, px, py);
            low = std::min(low, l);
            high = std::max(high, l);
        }
    }
    // A rectangle wholly outside the picture leaves low above high and counts as blank, with a
    // range of 0.
    const int spread = high >= low ? static_cast<int>(high - low + 0.5f) : 0;
    if (range != nullptr) *range = spread;
    return spread <= kBlankRange;
}

void ScreenTextReader::Draw(std::vector<uint8_t>* rgba, int width, int x, int y,
                            const std::string& text, const uint8_t ink[3]) const {
    const Mask mask = Render(text);
    // The buffer carries no height, so it follows from its size, with rows taken as packed.
    const int height = static_cast<int>(rgba->size() / 4 / static_cast<size_t>(width));
    for (int my = 0; my < mask.height; ++my) {
        for (int mx = 0; mx < mask.width; ++mx) {
            const int px = x + mx, py = y + my;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            // Blends by coverage and leaves alpha alone: ink 255 over 60 at a coverage of 0.4
            // gives 36 + 102 = 138.
            const float a = mask.coverage[static_cast<size_t>(my) * mask.width + mx];
            uint8_t* p = rgba->data() + (static_cast<size_t>(py) * width + px) * 4;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::lround(p[c] * (1 - a) + ink[c] * a));
        }
    }
}
