// The overlay's font: a system font rasterised at the player's size, the
// built-in font when none loads, and the same text size for mods either way.
#include "main_window/main_window.h"
#include "main_window/overlay_font.h"
#include "support/headless_imgui.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string g_folder;
std::string Folder() {
    return g_folder;
}

class OverlayFont : public testing::Test {
  protected:
    void SetUp() override {
        OverlayFontReset();
        OverlayFontsFolder = Folder;
        g_folder.clear();
    }
    void TearDown() override {
        OverlayFontsFolder = overlay_font_os::FontsFolder;
        OverlayFontReset();
    }
    // The font size a mod's DrawCallback sees at this percentage, after the
    // frame made the atlas match it.
    static float ModsFontSize(HeadlessImgui& ui, uint32_t percent) {
        OverlayFontUpdate(percent);
        ImGui::GetIO().FontGlobalScale = OverlayFontGlobalScale(percent);
        float size = 0;
        ui.Frame([&] { size = ImGui::GetFontSize(); });
        return size;
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
};

} // namespace

TEST_F(OverlayFont, TextHasTheSizeOfTheSettingWithOrWithoutASystemFont) {
    for (const char* folder : {ORVEL_TEST_FONT_DIR, ""}) {
        g_folder = folder;
        OverlayFontReset();
        HeadlessImgui ui;
        for (uint32_t percent : {100u, 150u, 200u, 75u}) {
            const float expected = 13.0f * static_cast<float>(percent) / 100.0f;
            EXPECT_NEAR(ModsFontSize(ui, percent), expected, 0.01f) << folder << " " << percent;
            if (*folder != '\0') {
                EXPECT_EQ(OverlayFontFile(), std::string(folder) + "DejaVuSansMono.ttf");
                // Rasterised at the size, in whole pixels.
                EXPECT_FLOAT_EQ(OverlayFontPixelSize(),
                                static_cast<float>(static_cast<int>(expected)));
                EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, expected / OverlayFontPixelSize());
            } else {
                EXPECT_EQ(OverlayFontFile(), "") << "the built-in font";
                EXPECT_NEAR(ImGui::GetIO().FontGlobalScale, expected / 13.0f, 1e-6f);
            }
        }
    }
}

TEST_F(OverlayFont, TheAtlasIsBuiltAgainOnlyWhenTheSizeChanges) {
    g_folder = ORVEL_TEST_FONT_DIR;
    HeadlessImgui ui;
    EXPECT_TRUE(OverlayFontUpdate(0));
    EXPECT_FALSE(OverlayFontUpdate(100)) << "0 means 100";
    EXPECT_TRUE(OverlayFontUpdate(200));
    EXPECT_FALSE(OverlayFontUpdate(200));
    // Between the setting's change and the next frame the scale keeps sizes right.
    EXPECT_FLOAT_EQ(OverlayFontGlobalScale(300), 1.5f);
    EXPECT_FLOAT_EQ(OverlayFontGlobalScale(200), 1.0f);
    // Sizes past the rasteriser's range are reached by scaling.
    EXPECT_TRUE(OverlayFontUpdate(2000));
    EXPECT_NEAR(OverlayFontPixelSize() * OverlayFontGlobalScale(2000), 260.0f, 0.01f);
    EXPECT_LT(OverlayFontPixelSize(), 100.0f);
}

TEST_F(OverlayFont, ADamagedFontIsPassedOverForTheNext) {
    const std::string dir = TestDirectory();
    WriteFile(dir + "consola.ttf", "not a font at all, just text");
    // A table directory that points past the file's end.
    std::string truncated("\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                          "head\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x10\x00",
                          28);
    WriteFile(dir + "lucon.ttf", truncated);
    WriteFile(dir + "DejaVuSansMono.ttf",
              ReadFileBytes(std::string(ORVEL_TEST_FONT_DIR) + "DejaVuSansMono.ttf"));
    g_folder = dir;
    HeadlessImgui ui;
    const size_t log_start = DebugLogSize();
    EXPECT_NEAR(ModsFontSize(ui, 100), 13.0f, 0.01f);
    EXPECT_EQ(OverlayFontFile(), dir + "DejaVuSansMono.ttf");
    const std::string log = DebugLogSince(log_start);
    EXPECT_NE(log.find("consola.ttf is not a TrueType font"), std::string::npos) << log;
    EXPECT_NE(log.find("lucon.ttf is not a TrueType font"), std::string::npos) << log;
}
