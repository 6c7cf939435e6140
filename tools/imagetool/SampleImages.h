// The sample image files of every kind the loaders read, made from fixed pixel patterns so that a
// test can compare what a loader decodes with what was written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ImageTool {

// The colour of pattern pixel (x, y): R, G, B, A.
inline void SampleColor(uint32_t x, uint32_t y, uint8_t* rgba)
{
    rgba[0] = uint8_t(x * 16 + 1);
    rgba[1] = uint8_t(y * 16 + 2);
    rgba[2] = uint8_t((x ^ y) * 8 + 3);
    rgba[3] = uint8_t(255 - x * y);
}

inline uint8_t SampleGrey(uint32_t x, uint32_t y)
{
    return uint8_t(x * 16 + y * 8);
}

// Palette entry i of the colour-mapped samples (R, G, B), and the index of pixel (x, y).
inline void SamplePaletteColor(uint32_t i, uint8_t* rgb)
{
    rgb[0] = uint8_t(i * 16);
    rgb[1] = uint8_t(255 - i * 16);
    rgb[2] = uint8_t(i * 8 + 7);
}
inline uint32_t SamplePaletteIndex(uint32_t x, uint32_t y)
{
    return (x + 3 * y) & 15;
}

// The GUI samples' cell colours (R, G, B; opaque): cell i (0-8, row by row) of the 48 x 48
// "gui/sample/grid3.png" (3 x 3 cells of 16 pixels) and cell i (0-3) of the 64 x 16
// "gui/sample/bar.png" (four 16-pixel cells side by side).
inline void GridCellColor(uint32_t i, uint8_t* rgb)
{
    static const uint8_t colors[9][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {255, 0, 255},
                                         {0, 255, 255}, {128, 64, 0},  {64, 0, 128},  {0, 128, 64}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = colors[i % 9][c];
}
inline void BarCellColor(uint32_t i, uint8_t* rgb)
{
    static const uint8_t colors[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = colors[i % 4][c];
}

// The weapon icon sheet's part colours (R, G, B; opaque): part i (0 normal, 1 current, 2 shadow)
// of "gui/weapons/sample.png", 96 x 48, three 32-pixel parts side by side, each a pistol on a
// clear ground; the barrel covers the part's rows 10 to 17 from column 2 to 29.
inline void WeaponIconColor(uint32_t i, uint8_t* rgb)
{
    static const uint8_t colors[3][3] = {{200, 40, 40}, {40, 200, 40}, {60, 60, 60}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = colors[i % 3][c];
}

// The main menu sheet's cell colours (R, G, B; opaque): cell i of "gui/flash/mainmenu.png", the
// button states 0 normal, 1 disabled, 2 highlighted, 3 pressed and 4 one-shot, then 5 the slider
// bar, 6 its knob, 7 the popup panel and 8 the background band.
constexpr uint32_t kMainMenuSheetCells = 9;
inline void MainMenuSheetColor(uint32_t i, uint8_t* rgb)
{
    static const uint8_t colors[kMainMenuSheetCells][3] = {{128, 128, 128}, {64, 64, 64},    {255, 255, 0},
                                                           {255, 0, 0},     {0, 255, 0},     {40, 80, 160},
                                                           {255, 255, 255}, {20, 30, 80},    {120, 40, 140}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = colors[i % kMainMenuSheetCells][c];
}

// The pattern image as rows of RGB (3 channels) or RGBA (4) pixels, top row first.
std::vector<uint8_t> SamplePattern(uint32_t width, uint32_t height, int channels);

struct SampleFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every sample, in memory: PNG (RGB, RGBA, 4-bit palette, 1- and 8-bit grey, and the refused 16-bit
// and grey-alpha), TGA (types 1, 2 at 16, 24 and 32 bits with both origins, 3, 9, 10, 11), JPEG
// (colour, grey) and DDS (DXT1 256 x 256 with 9 levels, DXT5, DX10 with DXGI 28, 71, 77 and 87,
// 24-bit RGB, a cube and a volume).
std::vector<SampleFile> BuildSamples();
// The colour of checker pixel (x, y) of an 8 x 8 checker: 4 x 4 quadrants red (top left), green
// (top right), blue (bottom left) and white, alpha 255; R, G, B, A.
void CheckerColor(uint32_t x, uint32_t y, uint8_t* rgba);
// The checker as "checker_rgb.png", "checker_rgba.png", "checker.tga" (32-bit, top origin),
// "checker_dxt1.dds" and "checker_dxt5.dds" (one level each).
std::vector<SampleFile> BuildCheckerSamples();
// The sample data's textures: "textures/sample/checker.png" (the checker, RGBA),
// "textures/sample/checker.dds" (the checker in DXT1), "minimaps/testlevel.tga" (64 x 64), the GUI
// samples, "gui/sample/sheet.png" (128 x 64: the left 64 x 64 opaque red, the right opaque blue)
// and the sprite sheets "gui/flash/sample.png" and "gui/flash/mainmenu.png".
std::vector<SampleFile> BuildGameTextures();
// Encoders of top-row-first R, G, B, A pixels: a PNG, and an uncompressed 32-bit TGA with its top
// row first. The PNG is empty when libpng refused the image.
std::vector<uint8_t> RgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
std::vector<uint8_t> RgbaTga(uint16_t width, uint16_t height, const std::vector<uint8_t>& rgba);
// Writes every sample into `folder`, created when missing; answers why it could not (empty when
// every file was written).
std::string WriteSamples(const std::string& folder);
// Writes the files under `folder`, making their folders; answers why one could not be written
// (empty when all were).
std::string WriteFiles(const std::string& folder, const std::vector<SampleFile>& files);

} // namespace ImageTool
