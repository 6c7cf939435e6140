// Packs small rectangles into one larger RGBA8 TextureImage (an atlas) and copies their pixels in
// ("ImageBlitter", "ImageBlitterBase"). One bit per atlas pixel records which pixels are taken;
// every rectangle keeps a margin of padX x padY pixels around it. Placement is first fit in
// row-major order, without rotation or reordering. One thread at a time (the fonts hold their lock).
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessaly {

class TextureImage;

class ImageBlitter : public PluginNode {
    TESSALY_CLASS(ImageBlitter)

public:
    ImageBlitter() = default;

    const char* GetTypeName() const override { return "ImageBlitterBase"; }

    // Forgets the old atlas; with an image, converts it to RGBA8 and starts an empty map of its size
    // (one bit for every pixel, the last byte partly used when width x height is not a multiple of 8).
    virtual void AttachImage(TextureImage* atlas);
    // Looks for the first free window of (w + padX + 1) x (h + padY) pixels. True with the found
    // fields set to (x, y, w, h); false with them all -1 after a scan of the whole atlas, or kept
    // as they were when the first wide-enough run reached the bottom row.
    virtual bool FindFreeRect(int w, int h);
    // Sets or clears the bits of a rectangle (clipped at the atlas edge) and clears its pixels to 0.
    virtual void MarkRect(int16_t x, int16_t y, int16_t w, int16_t h, bool set);
    // Marks the rectangle with its margin taken and copies `source` (w x h pixels of 4 bytes) to
    // (x, y), clipped at the atlas edge.
    virtual bool Blit(int x, int y, int w, int h, const uint8_t* source);
    // FindFreeRect, then Blit inside the found window's margin; false when nothing was found.
    virtual bool FindAndBlit(int h, int w, const uint8_t* source);
    // Frees the rectangle with its margin and clears the rectangle's pixels.
    virtual void ClearRect(int x, int y, int w, int h);

    bool IsTaken(int x, int y) const;

    uint16_t width = 0;
    uint16_t height = 0;
    int16_t padX = 0;
    int16_t padY = 0;
    // Not owned.
    TextureImage* image = nullptr;
    // Bit x + y * width: byte n >> 3, bit n & 7; set means taken.
    std::vector<uint8_t> occupancy;
    int16_t foundX = 0;
    int16_t foundY = 0;
    int16_t foundW = 0;
    int16_t foundH = 0;

private:
    void SetBit(int x, int y, bool set);
    // The first bit index in [first, last) that is taken (or free), else last.
    std::size_t FirstBit(std::size_t first, std::size_t last, bool taken) const;
    // The first column in [from, to) of row y that is taken (or free), else to.
    int FirstOnRow(int y, int from, int to, bool taken) const;
    // The atlas pixel's 4 bytes; the caller keeps (x, y) inside the atlas.
    uint8_t* PixelAt(int x, int y) const;
};

} // namespace Tessaly
