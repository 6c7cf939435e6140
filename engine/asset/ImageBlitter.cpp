/*
 * Finds room for small pictures in an atlas and copies them in, using a bitmap of taken pixels.
 * AttachImage must come first, as it sizes the bitmap; while that is empty, marking, copying and
 * clearing leave the pixels alone. FindAndBlit searches for a window, then Blit marks it with its
 * margin and copies the picture, and ClearRect later gives the space back. The search reads only
 * the bitmap, never the pixels.
 */
#include "engine/asset/ImageBlitter.h"

#include "engine/asset/TextureImage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Tessaly {

void ImageBlitter::AttachImage(TextureImage* atlas)
{
    occupancy.clear();
    occupancy.shrink_to_fit();
    width = 0;
    height = 0;
    image = atlas;
    if (!atlas || !atlas->pixels)
        return;
    // PixelAt assumes four bytes per pixel, so an atlas that cannot become RGBA8 is detached,
    // leaving size 0 and an empty map.
    if (!atlas->Reformat(RGBA8) || atlas->format != RGBA8) {
        image = nullptr;
        return;
    }
    width = atlas->width;
    height = atlas->height;
    occupancy.assign((std::size_t(width) * height + 7) / 8, 0);
}

bool ImageBlitter::IsTaken(int x, int y) const
{
    // Rows follow each other without padding: in an atlas 10 wide, (3, 2) is bit 23, byte 2, bit
    // 7. The caller must keep the position inside the atlas.
    const std::size_t n = std::size_t(x) + std::size_t(y) * width;
    return (occupancy[n >> 3] >> (n & 7)) & 1;
}

void ImageBlitter::SetBit(int x, int y, bool set)
{
    const std::size_t n = std::size_t(x) + std::size_t(y) * width;
    const uint8_t bit = uint8_t(1u << (n & 7));
    if (set)
        occupancy[n >> 3] |= bit;
    else
        occupancy[n >> 3] &= uint8_t(~bit);
}

uint8_t* ImageBlitter::PixelAt(int x, int y) const
{
    return image->pixels + (std::size_t(y) * width + std::size_t(x)) * 4;
}

std::size_t ImageBlitter::FirstBit(std::size_t first, std::size_t last, bool taken) const
{
    // 64 bits at a time: the scan of a full glyph page passes long runs of taken or free pixels.
    std::size_t n = first;
    while (n < last) {
        const std::size_t byte = n >> 3;
        // Near the end of the map fewer than eight bytes remain, and reading more would run past
        // the vector.
        const std::size_t bytes = std::min<std::size_t>(8, occupancy.size() - byte);
        uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, occupancy.data() + byte, bytes);
        } else {
            for (std::size_t i = 0; i < bytes; ++i)
                word |= uint64_t(occupancy[byte + i]) << (8 * i);
        }
        // Inverting lets one search for a set bit serve both cases; the mask below removes the
        // bits that never came from the map.
        if (!taken)
            word = ~word;
        const std::size_t skipped = n & 7;
        const std::size_t valid = bytes * 8 - skipped;
        word >>= skipped;
        // A shift by 64 would be undefined, so a full word skips the mask.
        if (valid < 64)
            word &= (uint64_t(1) << valid) - 1;
        // The word may reach beyond the range, so a hit there is cut back to last.
        if (word != 0)
            return std::min(last, n + std::size_t(std::countr_zero(word)));
        // This lands on a byte boundary: from bit 13 with eight bytes loaded, 59 bits are valid
        // and the next word starts at 72.
        n += valid;
    }
    return last;
}

int ImageBlitter::FirstOnRow(int y, int from, int to, bool taken) const
{
    const std::size_t row = std::size_t(y) * width;
    return int(FirstBit(row + std::size_t(from), row + std::size_t(to), taken) - row);
}

bool ImageBlitter::FindFreeRect(int w, int h)
{
    // The pixel-by-pixel scan (a taken pixel closes the run, a free one opens it, a run of
    // needX + 1 free pixels descends a row from its start), passing whole runs of pixels at once.
    const int needX = w + padX;
    const int needY = h + padY;
    const int reach = std::max(needX, 0);
    int x = 0;
    int y = 0;
    while (y < height) {
        x = FirstOnRow(y, x, width, false);
        // The window is reach + 1 columns wide. With width 64 and reach 12, a run starting at
        // column 51 still fits, but one at 52 does not.
        if (x >= width || reach >= width - x) {
            // No run from here reaches needX + 1 pixels before the row ends.
            x = 0;
            ++y;
            continue;
        }
        const int sx = x;
        const int sy = y;
        for (;;) {
            const int taken = FirstOnRow(y, sx, sx + reach + 1, true);
            if (taken <= sx + reach) {
                // The run closes at the taken pixel; the scan goes on from there on this row.
                x = taken;
                break;
            }
            ++y;
            // Tested before the bottom-edge check, so a window whose last row is the atlas's last
            // row is still accepted.
            if (y - sy >= needY) {
                foundX = int16_t(sx);
                foundY = int16_t(sy);
                foundW = int16_t(w);
                foundH = int16_t(h);
                return true;
            }
            if (y >= height)
                return false;
        }
    }
    foundX = foundY = foundW = foundH = -1;
    return false;
}

void ImageBlitter::MarkRect(int16_t x, int16_t y, int16_t w, int16_t h, bool set)
{
    if (occupancy.empty())
        return;
    const int x0 = std::max(0, std::min<int>(x, width));
    const int y0 = std::max(0, std::min<int>(y, height));
    const int x1 = std::min<int>(x + w, width);
    const int y1 = std::min<int>(y + h, height);
    for (int row = y0; row < y1; ++row)
        for (int column = x0; column < x1; ++column) {
            SetBit(column, row, set);
            std::memset(PixelAt(column, row), 0, 4);
        }
}

bool ImageBlitter::Blit(int x, int y, int w, int h, const uint8_t* source)
{
    // Marking also zeroes the pixels, so it must precede the copy. With padX 3 the margin is one
    // column on the left and two on the right. A null source still reserves the area and leaves it
    // blank.
    MarkRect(int16_t(x - padX / 2), int16_t(y - padY / 2), int16_t(w + padX), int16_t(h + padY), true);
    if (occupancy.empty() || !source)
        return true;
    const int x0 = std::max(x, 0);
    const int x1 = std::min(x + w, int(width));
    for (int row = std::max(y, 0); row < std::min(y + h, int(height)); ++row)
        if (x0 < x1)
            std::memcpy(PixelAt(x0, row), source + (std::size_t(row - y) * w + std::size_t(x0 - x)) * 4,
                        std::size_t(x1 - x0) * 4);
    return true;
}

bool ImageBlitter::FindAndBlit(int h, int w, const uint8_t* source)
{
    // Height comes first in this method's parameters but second in FindFreeRect and Blit.
    if (!FindFreeRect(w, h))
        return false;
    // Adding half the padding cancels Blit's subtraction, so the marked area starts exactly at the
    // found corner.
    return Blit(foundX + padX / 2, foundY + padY / 2, w, h, source);
}

void ImageBlitter::ClearRect(int x, int y, int w, int h)
{
    // Pass the picture's own position and size, not the window's, with the padding unchanged since
    // Blit; otherwise the freed bits differ from those it took.
    MarkRect(int16_t(x - padX / 2), int16_t(y - padY / 2), int16_t(w + padX), int16_t(h + padY), false);
    if (occupancy.empty())
        return;
    for (int row = std::max(y, 0); row < std::min(y + h, int(height)); ++row)
        for (int column = std::max(x, 0); column < std::min(x + w, int(width)); ++column)
            std::memset(PixelAt(column, row), 0, 4);
}

} // namespace Tessaly
