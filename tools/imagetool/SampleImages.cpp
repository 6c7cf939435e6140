#include "tools/imagetool/SampleImages.h"

#include "engine/asset/Image.h"
#include "engine/asset/TextureImage.h"
#include "tools/imagetool/DdsWriter.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

namespace ImageTool {
namespace {

using Tessaly::TextureImage;
using Bytes = std::vector<uint8_t>;

// ---- PNG, through libpng's writer ----

struct PngOutput {
    Bytes* bytes;
};

void AppendPng(png_structp png, png_bytep data, png_size_t size)
{
    Bytes* bytes = static_cast<PngOutput*>(png_get_io_ptr(png))->bytes;
    bytes->insert(bytes->end(), data, data + size);
}

void FlushPng(png_structp) {}

// Encodes rows of packed samples; the palette (R, G, B triples) only for palette images.
bool EncodePng(PngOutput* output, uint32_t width, uint32_t height, int colorType, int bitDepth, const uint8_t* rows,
               std::size_t rowBytes, const uint8_t* palette, int paletteSize)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, output, AppendPng, FlushPng);
    png_set_IHDR(png, info, width, height, bitDepth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(palette), paletteSize);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, rows + y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

Bytes Png(uint32_t width, uint32_t height, int colorType, int bitDepth, const Bytes& rows, const Bytes& palette = {})
{
    Bytes bytes;
    PngOutput output{&bytes};
    const std::size_t rowBytes = rows.size() / height;
    if (!EncodePng(&output, width, height, colorType, bitDepth, rows.data(), rowBytes,
                   palette.empty() ? nullptr : palette.data(), int(palette.size() / 3)))
        return {};
    return bytes;
}

// Packs one sample per pixel at `bits` bits, rows padded to whole bytes.
Bytes Pack(uint32_t width, uint32_t height, int bits, const std::function<uint32_t(uint32_t, uint32_t)>& sample)
{
    const std::size_t rowBytes = (std::size_t(width) * bits + 7) / 8;
    Bytes rows(rowBytes * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const std::size_t bit = std::size_t(x) * bits;
            rows[y * rowBytes + bit / 8] |= uint8_t(sample(x, y) << (8 - bits - bit % 8));
        }
    return rows;
}

Bytes PaletteBytes(int entries)
{
    Bytes palette(std::size_t(entries) * 3);
    for (int i = 0; i < entries; ++i)
        SamplePaletteColor(uint32_t(i), palette.data() + 3 * i);
    return palette;
}

// ---- TGA, written by hand ----

struct TgaLayout {
    uint8_t type;
    uint8_t bits;
    bool topOrigin;
    bool colorMap;
};

// One pixel's value as the file stores it.
Bytes TgaValue(const TgaLayout& layout, uint32_t x, uint32_t y)
{
    uint8_t rgba[4];
    SampleColor(x, y, rgba);
    switch (layout.type & ~8) {
    case 1: return {uint8_t(SamplePaletteIndex(x, y))};
    case 3: return layout.bits == 8 ? Bytes{SampleGrey(x, y)} : Bytes{SampleGrey(x, y), rgba[3]};
    default: break;
    }
    if (layout.bits == 16) {
        const uint16_t v = uint16_t((rgba[0] >> 3) << 10 | (rgba[1] >> 3) << 5 | (rgba[2] >> 3));
        return {uint8_t(v), uint8_t(v >> 8)};
    }
    Bytes value{rgba[2], rgba[1], rgba[0]};
    if (layout.bits == 32)
        value.push_back(rgba[3]);
    return value;
}

// Run-length packets: runs of equal values become repeat packets, the rest raw packets.
void AppendRunLength(Bytes& out, const std::vector<Bytes>& values)
{
    std::size_t i = 0;
    while (i < values.size()) {
        std::size_t run = 1;
        while (i + run < values.size() && run < 128 && values[i + run] == values[i])
            ++run;
        if (run > 1) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), values[i].begin(), values[i].end());
            i += run;
            continue;
        }
        std::size_t raw = 1;
        while (i + raw < values.size() && raw < 128 && values[i + raw] != values[i + raw - 1])
            ++raw;
        out.push_back(uint8_t(raw - 1));
        for (std::size_t k = 0; k < raw; ++k)
            out.insert(out.end(), values[i + k].begin(), values[i + k].end());
        i += raw;
    }
}

// The pattern image of (x / 3, y) so that run-length files hold runs.
Bytes Tga(const TgaLayout& layout, uint32_t width, uint32_t height, bool runs)
{
    Bytes file(18, 0);
    file[1] = layout.colorMap ? 1 : 0;
    file[2] = layout.type;
    if (layout.colorMap) {
        file[5] = 16;  // 16 entries of 24 bits
        file[7] = 24;
    }
    file[12] = uint8_t(width);
    file[14] = uint8_t(height);
    file[16] = layout.bits;
    file[17] = uint8_t((layout.topOrigin ? 0x20 : 0) | (layout.bits == 32 ? 8 : 0));
    if (layout.colorMap)
        for (uint32_t i = 0; i < 16; ++i) {
            uint8_t rgb[3];
            SamplePaletteColor(i, rgb);
            file.insert(file.end(), {rgb[2], rgb[1], rgb[0]});
        }
    std::vector<Bytes> values;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = layout.topOrigin ? row : height - 1 - row;
        for (uint32_t x = 0; x < width; ++x)
            values.push_back(TgaValue(layout, runs ? x / 3 : x, y));
    }
    if (layout.type & 8)
        AppendRunLength(file, values);
    else
        for (const Bytes& value : values)
            file.insert(file.end(), value.begin(), value.end());
    return file;
}

// ---- JPEG, through libjpeg's encoder ----

struct JpegFailure {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void FailJpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// Encodes into a malloc'd buffer handed back through *out.
bool EncodeJpeg(const uint8_t* pixels, uint32_t width, uint32_t height, int components, unsigned char** out,
                unsigned long* outSize)
{
    jpeg_compress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.base);
    failure.base.error_exit = FailJpeg;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

Bytes Jpeg(const Bytes& pixels, uint32_t width, uint32_t height, int components)
{
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Bytes bytes;
    if (EncodeJpeg(pixels.data(), width, height, components, &buffer, &size))
        bytes.assign(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// ---- DDS, through the engine's images and the DDS writer ----

// A pattern image of the given size as an Image.
Tessaly::Image* PatternImage(uint32_t width, uint32_t height, int channels)
{
    Bytes pixels = SamplePattern(width, height, channels);
    auto* buffer = static_cast<uint8_t*>(std::malloc(pixels.size()));
    std::memcpy(buffer, pixels.data(), pixels.size());
    return Tessaly::Image::Adopt(uint16_t(width), uint16_t(height), uint16_t(channels), buffer);
}

// A DDS file of the texture image that `load` builds from a pattern image of the given size.
Bytes Dds(uint32_t width, uint32_t height, int channels, DdsPixelForm form,
          const std::function<bool(TextureImage&, const Tessaly::Image*)>& load)
{
    Tessaly::Image* image = PatternImage(width, height, channels);
    TextureImage* texture = TextureImage::New();
    Bytes file;
    if (load(*texture, image))
        file = BuildDds(*texture, form);
    texture->Delete();
    image->Delete();
    return file;
}

Bytes Dds(uint32_t width, uint32_t height, int channels, uint8_t target, uint8_t mips, DdsPixelForm form)
{
    return Dds(width, height, channels, form, [&](TextureImage& texture, const Tessaly::Image* image) {
        return texture.LoadFromImage(image, target, mips);
    });
}

Bytes CheckerPixels(int channels)
{
    Bytes pixels;
    uint8_t rgba[4];
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            CheckerColor(x, y, rgba);
            pixels.insert(pixels.end(), rgba, rgba + channels);
        }
    return pixels;
}

// An uncompressed 32-bit TGA with its top row first, from R, G, B, A pixels.
Bytes Tga32(uint16_t width, uint16_t height, const Bytes& rgba)
{
    Bytes out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), {uint8_t(width & 0xFF), uint8_t(width >> 8), uint8_t(height & 0xFF), uint8_t(height >> 8),
                           32, 0x28});
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        out.insert(out.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    return out;
}

Bytes CheckerDds(uint8_t target)
{
    const Bytes rgba = CheckerPixels(4);
    auto* buffer = static_cast<uint8_t*>(std::malloc(rgba.size()));
    std::memcpy(buffer, rgba.data(), rgba.size());
    Tessaly::Image* image = Tessaly::Image::Adopt(8, 8, 4, buffer);
    TextureImage* texture = TextureImage::New();
    Bytes file;
    if (texture->LoadFromImage(image, target, 1))
        file = BuildDds(*texture, DdsPixelForm::FourCC);
    texture->Delete();
    image->Delete();
    return file;
}

} // namespace

void CheckerColor(uint32_t x, uint32_t y, uint8_t* rgba)
{
    static const uint8_t kQuadrants[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    const uint8_t* colour = kQuadrants[(x >= 4 ? 1 : 0) + (y >= 4 ? 2 : 0)];
    std::memcpy(rgba, colour, 4);
}

std::vector<SampleFile> BuildCheckerSamples()
{
    return {
        {"checker_rgb.png", Png(8, 8, PNG_COLOR_TYPE_RGB, 8, CheckerPixels(3))},
        {"checker_rgba.png", Png(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, CheckerPixels(4))},
        {"checker.tga", Tga32(8, 8, CheckerPixels(4))},
        {"checker_dxt1.dds", CheckerDds(Tessaly::DXT1)},
        {"checker_dxt5.dds", CheckerDds(Tessaly::DXT5)},
    };
}

// RGBA pixels of cells of 16 x 16 pixels, `columns` x `rows`, coloured by `color`.
Bytes CellPixels(uint32_t columns, uint32_t rows, void (*color)(uint32_t, uint8_t*))
{
    Bytes pixels;
    for (uint32_t y = 0; y < rows * 16; ++y)
        for (uint32_t x = 0; x < columns * 16; ++x) {
            uint8_t rgb[3];
            color((y / 16) * columns + x / 16, rgb);
            pixels.insert(pixels.end(), {rgb[0], rgb[1], rgb[2], 255});
        }
    return pixels;
}

// The sprite sheet sample: 128 x 64 RGBA, the left 64 x 64 opaque red, the right 64 x 64 opaque blue.
Bytes SheetPixels()
{
    Bytes pixels;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            pixels.insert(pixels.end(), {uint8_t(x < 64 ? 255 : 0), 0, uint8_t(x < 64 ? 0 : 255), 255});
    return pixels;
}

// The sample sprite's sheet, 256 x 128 RGBA, transparent but for: five 64 x 32 button tiles (at
// x 0, 64, 128, 192 of the first row, and at 0, 32) grey 128, grey 64, yellow, red and green; a
// 16 x 16 white knob at (64, 32); a 200 x 8 grey track at (0, 64); a 100 x 40 blue text-box
// background at (0, 80).
Bytes FlashSheetPixels()
{
    struct Block {
        uint32_t x, y, w, h;
        uint8_t r, g, b;
    };
    const Block blocks[] = {{0, 0, 64, 32, 128, 128, 128},  {64, 0, 64, 32, 64, 64, 64},  {128, 0, 64, 32, 255, 255, 0},
                            {192, 0, 64, 32, 255, 0, 0},    {0, 32, 64, 32, 0, 255, 0},   {64, 32, 16, 16, 255, 255, 255},
                            {0, 64, 200, 8, 160, 160, 160}, {0, 80, 100, 40, 0, 0, 255}};
    Bytes pixels(256 * 128 * 4, 0);
    for (const Block& block : blocks)
        for (uint32_t y = block.y; y < block.y + block.h; ++y)
            for (uint32_t x = block.x; x < block.x + block.w; ++x) {
                uint8_t* p = &pixels[(y * 256 + x) * 4];
                p[0] = block.r;
                p[1] = block.g;
                p[2] = block.b;
                p[3] = 255;
            }
    return pixels;
}

// The main menu sprite's sheet, 256 x 64 RGBA: 32 x 32 cells, eight to a row, opaque in the cells
// its tiles cut (the middle 16 x 16 of each), transparent elsewhere: the button states normal grey
// 128, disabled grey 64, highlighted yellow, pressed red and one-shot green; the slider bar and
// knob; the popup panel and the background band.
Bytes MainMenuSheetPixels()
{
    Bytes pixels(256 * 64 * 4, 0);
    for (uint32_t cell = 0; cell < kMainMenuSheetCells; ++cell)
        for (uint32_t y = (cell / 8) * 32; y < (cell / 8) * 32 + 32; ++y)
            for (uint32_t x = (cell % 8) * 32; x < (cell % 8) * 32 + 32; ++x) {
                uint8_t* p = &pixels[(y * 256 + x) * 4];
                MainMenuSheetColor(cell, p);
                p[3] = 255;
            }
    return pixels;
}

// A 64 x 64 RGBA image of one opaque colour.
Bytes FlatPng(uint8_t r, uint8_t g, uint8_t b)
{
    Bytes pixels;
    for (uint32_t i = 0; i < 64 * 64; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    return Png(64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, pixels);
}

// The weapon icon sheet: 96 x 48 RGBA, three 32 x 48 parts across (normal red, current green,
// shadow grey), each a pistol's side view in the upper half (barrel, trigger and a slanted grip)
// clear around it, so that the HUD's icon shows a weapon and not a filled quad.
bool InPistol(uint32_t x, uint32_t y)
{
    const bool barrel = x >= 2 && x <= 29 && y >= 10 && y <= 17;
    const bool trigger = x >= 12 && x <= 15 && y >= 18 && y <= 21;
    const uint32_t slant = y >= 18 ? (y - 18) / 4 : 0;
    const bool grip = y >= 18 && y <= 33 && x >= 18 + slant && x <= 26 + slant;
    return barrel || trigger || grip;
}

Bytes WeaponIconPixels()
{
    Bytes pixels;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 96; ++x) {
            uint8_t part[3];
            WeaponIconColor(x / 32, part);
            pixels.insert(pixels.end(), {part[0], part[1], part[2], uint8_t(InPistol(x % 32, y) ? 255 : 0)});
        }
    return pixels;
}

// The selection circle: 64 x 64 RGBA, a white ring 23 to 30 texels from the image's centre
// (31.5, 31.5), clear elsewhere: the two outer rows and columns on every side are clear, so that a
// ground quad's texture coordinates beyond 0..1, clamped to the edge, draw nothing.
Bytes SelectionCirclePixels()
{
    Bytes pixels;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
            const float distance = std::sqrt(dx * dx + dy * dy);
            const bool ring = distance >= 23.0f && distance <= 30.0f;
            pixels.insert(pixels.end(), {255, 255, 255, uint8_t(ring ? 255 : 0)});
        }
    return pixels;
}

// A square area's outline: 64 x 64 RGBA, a white frame 3 texels wide along the edges, clear inside.
Bytes AreaSquarePixels()
{
    constexpr uint32_t kFrame = 3;
    Bytes pixels;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool frame = x < kFrame || y < kFrame || x >= 64 - kFrame || y >= 64 - kFrame;
            pixels.insert(pixels.end(), {255, 255, 255, uint8_t(frame ? 255 : 0)});
        }
    return pixels;
}

// The grass blades: 64 x 64 RGBA of (150, 210, 60), opaque in texel columns 4-11, 24-39 and
// 52-59 (three blades), clear elsewhere.
Bytes GrassBladesPixels()
{
    Bytes pixels;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool blade = (x >= 4 && x <= 11) || (x >= 24 && x <= 39) || (x >= 52 && x <= 59);
            pixels.insert(pixels.end(), {150, 210, 60, uint8_t(blade ? 255 : 0)});
        }
    return pixels;
}

// The sample heightmap: 64 x 32 RGB whose third byte is twice the column, except at (10, 5), 200.
Bytes BumpsPixels()
{
    Bytes pixels;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            pixels.insert(pixels.end(), {0, 0, uint8_t(x == 10 && y == 5 ? 200 : 2 * x)});
    return pixels;
}

std::vector<SampleFile> BuildGameTextures()
{
    Bytes minimap;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            minimap.insert(minimap.end(), {uint8_t(40 + x), uint8_t(90 + y), 60, 255});
    return {
        {"textures/sample/checker.png", Png(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, CheckerPixels(4))},
        {"textures/sample/checker.dds", CheckerDds(Tessaly::DXT1)},
        // The menu's scene and the test scenes hold no level: the game's empty level entity names
        // its minimap after the scene.
        {"minimaps/character_selection.tga", Tga32(64, 64, minimap)},
        {"minimaps/test.tga", Tga32(64, 64, minimap)},
        {"minimaps/drop.tga", Tga32(64, 64, minimap)},
        {"minimaps/testlevel.tga", Tga32(64, 64, minimap)},
        {"minimaps/mission.tga", Tga32(64, 64, minimap)},
        {"minimaps/props.tga", Tga32(64, 64, minimap)},
        {"minimaps/survival.tga", Tga32(64, 64, minimap)},
        {"minimaps/yard.tga", Tga32(64, 64, minimap)},
        {"minimaps/orchard.tga", Tga32(64, 64, minimap)},
        {"minimaps/homestead.tga", Tga32(64, 64, minimap)},
        {"gui/sample/grid3.png", Png(48, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, CellPixels(3, 3, &GridCellColor))},
        {"gui/sample/bar.png", Png(64, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, CellPixels(4, 1, &BarCellColor))},
        {"gui/sample/sheet.png", Png(128, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, SheetPixels())},
        {"gui/flash/sample.png", Png(256, 128, PNG_COLOR_TYPE_RGB_ALPHA, 8, FlashSheetPixels())},
        {"gui/flash/mainmenu.png", Png(256, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, MainMenuSheetPixels())},
        {"gui/weapons/sample.png", Png(96, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, WeaponIconPixels())},
        {"textures/terrain/grass.png", FlatPng(64, 128, 32)},
        {"textures/terrain/dirt.png", FlatPng(128, 96, 64)},
        {"textures/terrain/rock.png", FlatPng(128, 128, 128)},
        {"textures/terrain/sand.png", FlatPng(192, 176, 112)},
        {"textures/terrain/flat_n.png", FlatPng(128, 128, 255)},
        {"textures/terrain/road.png", FlatPng(96, 96, 104)},
        {"textures/terrain/grass_blades.png", Png(64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, GrassBladesPixels())},
        {"textures/gui/selection_circle.png", Png(64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, SelectionCirclePixels())},
        {"heightmaps/bumps.png", Png(64, 32, PNG_COLOR_TYPE_RGB, 8, BumpsPixels())},
        {"textures/props/crate.png", FlatPng(100, 80, 60)},
        {"textures/fx/decal_test.png", FlatPng(200, 30, 30)},
        {"textures/gui/area_square.png", Png(64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, AreaSquarePixels())},
    };
}

std::vector<uint8_t> SamplePattern(uint32_t width, uint32_t height, int channels)
{
    std::vector<uint8_t> pixels;
    uint8_t rgba[4];
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            SampleColor(x, y, rgba);
            pixels.insert(pixels.end(), rgba, rgba + channels);
        }
    return pixels;
}

std::vector<SampleFile> BuildSamples()
{
    const Bytes grey8 = Pack(16, 8, 8, [](uint32_t x, uint32_t y) { return SampleGrey(x, y); });
    Bytes wide(4 * 4 * 6, 0x40);  // 16-bit RGB, 4 x 4
    Bytes greyAlpha(4 * 4 * 2, 0x80);
    const Bytes rgb = SamplePattern(16, 16, 3);
    const Bytes grey = Pack(16, 16, 8, [](uint32_t x, uint32_t y) { return SampleGrey(x, y); });
    return {
        {"png_rgb.png", Png(16, 8, PNG_COLOR_TYPE_RGB, 8, SamplePattern(16, 8, 3))},
        {"png_rgba.png", Png(16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, SamplePattern(16, 16, 4))},
        {"png_palette4.png", Png(16, 8, PNG_COLOR_TYPE_PALETTE, 4, Pack(16, 8, 4, SamplePaletteIndex), PaletteBytes(16))},
        {"png_grey1.png", Png(16, 8, PNG_COLOR_TYPE_GRAY, 1, Pack(16, 8, 1, [](uint32_t x, uint32_t y) { return (x + y) & 1; }))},
        {"png_grey8.png", Png(16, 8, PNG_COLOR_TYPE_GRAY, 8, grey8)},
        {"png_rgb16.png", Png(4, 4, PNG_COLOR_TYPE_RGB, 16, wide)},
        {"png_grey_alpha.png", Png(4, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha)},
        {"tga_type1.tga", Tga({1, 8, true, true}, 8, 4, false)},
        {"tga_type2_16.tga", Tga({2, 16, false, false}, 8, 4, false)},
        {"tga_type2_24_bottom.tga", Tga({2, 24, false, false}, 8, 4, false)},
        {"tga_type2_24_top.tga", Tga({2, 24, true, false}, 8, 4, false)},
        {"tga_type2_32_bottom.tga", Tga({2, 32, false, false}, 8, 4, false)},
        {"tga_type2_32_top.tga", Tga({2, 32, true, false}, 8, 4, false)},
        {"tga_type3.tga", Tga({3, 8, true, false}, 8, 4, false)},
        {"tga_type9.tga", Tga({9, 8, false, true}, 12, 4, true)},
        {"tga_type10.tga", Tga({10, 24, false, false}, 12, 4, true)},
        {"tga_type11.tga", Tga({11, 8, true, false}, 12, 4, true)},
        {"jpeg_colour.jpg", Jpeg(rgb, 16, 16, 3)},
        {"jpeg_grey.jpg", Jpeg(grey, 16, 16, 1)},
        {"dds_dxt1.dds", Dds(256, 256, 4, Tessaly::DXT1, 0, DdsPixelForm::FourCC)},
        {"dds_dxt5.dds", Dds(16, 16, 4, Tessaly::DXT5, 0, DdsPixelForm::FourCC)},
        {"dds_dx10_28.dds", Dds(8, 8, 4, Tessaly::RGBA8, 1, DdsPixelForm::DX10)},
        {"dds_dx10_71.dds", Dds(8, 8, 4, Tessaly::DXT1, 1, DdsPixelForm::DX10)},
        {"dds_dx10_77.dds", Dds(8, 8, 4, Tessaly::DXT5, 1, DdsPixelForm::DX10)},
        {"dds_dx10_87.dds", Dds(8, 8, 4, Tessaly::BGRA8, 1, DdsPixelForm::DX10)},
        {"dds_rgb24.dds", Dds(8, 4, 3, Tessaly::RGB8, 1, DdsPixelForm::Rgb24)},
        {"dds_cube.dds", Dds(48, 8, 4, DdsPixelForm::FourCC,
                             [](TextureImage& cube, const Tessaly::Image* strip) {
                                 return cube.LoadCubeFromImage(strip, Tessaly::DXT1, 0);
                             })},
        {"dds_volume.dds", Dds(8, 8, 3, DdsPixelForm::Rgb24,
                               [](TextureImage& volume, const Tessaly::Image* tiles) {
                                   return volume.LoadVolumeFromImage(tiles, 2, 2, Tessaly::RGB8, 0);
                               })},
    };
}

std::vector<uint8_t> RgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    return Png(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba);
}

std::vector<uint8_t> RgbaTga(uint16_t width, uint16_t height, const std::vector<uint8_t>& rgba)
{
    return Tga32(width, height, rgba);
}

std::string WriteSamples(const std::string& folder)
{
    return WriteFiles(folder, BuildSamples());
}

std::string WriteFiles(const std::string& folder, const std::vector<SampleFile>& files)
{
    for (const SampleFile& sample : files) {
        if (sample.bytes.empty())
            return sample.name + ": could not be encoded";
        const std::filesystem::path file = std::filesystem::path(folder) / sample.name;
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error)
            return file.parent_path().string() + ": cannot create the folder: " + error.message();
        const std::string path = file.string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(sample.bytes.data()), std::streamsize(sample.bytes.size()));
        if (!out)
            return path + ": cannot be written: " + std::strerror(errno);
    }
    return std::string();
}

} // namespace ImageTool
