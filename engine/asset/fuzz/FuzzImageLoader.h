// The body shared by the PNG, TGA and JPEG fuzz targets: one loader, made once with the log quiet,
// fed the bytes; an image it answers is freed again.
#pragma once
#include "engine/asset/Image.h"
#include "engine/runtime/app/Log.h"

#include <cstddef>
#include <cstdint>

template <typename Loader>
int FuzzImageLoader(const uint8_t* data, std::size_t size)
{
    static Loader* loader = [] {
        Tessaly::SetLogThreshold(Tessaly::LogLevel::FatalError + 1);
        return new Loader();
    }();
    if (Tessaly::Image* image = loader->Load(data, size))
        image->Delete();
    return 0;
}
