/*
 * Writes a BGRA picture to disk through libpng, checking the size first and reporting any failure
 * as false.
 */
#include "platform/gpu/PngFile.h"

#include <cstdio>
#include <png.h>

namespace platform::gpu {

bool WritePngBgra(const char* path, uint32_t width, uint32_t height, const std::vector<uint8_t>& bgra)
{
    if (!path || width == 0 || height == 0 || bgra.size() != std::size_t(width) * height * 4)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to setjmp. A local changed after setjmp keeps its
    // value across that jump only if it is volatile.
    volatile bool written = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The header declares RGBA, so libpng swaps blue and red in each row.
        png_set_bgr(png);
        for (uint32_t y = 0; y < height; ++y)
            png_write_row(png, bgra.data() + std::size_t(y) * width * 4);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The file is closed even after an error, and a failed final flush also counts as failure.
    return std::fclose(file) == 0 && written;
}

} // namespace platform::gpu
