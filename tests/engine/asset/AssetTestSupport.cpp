/*
 * Supplies the image tests with input and reads their results back: sample files come from the
 * folder TESSALY_IMAGE_SAMPLES, and pixels pass between byte vectors and engine images. A test
 * takes a name from SampleNames, reads it with ReadSample and compares a loaded level through
 * LevelBytes.
 */
#include "AssetTestSupport.h"

#include "tools/imagetool/ImageInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <stdexcept>

namespace AssetTest {

std::string SamplePath(const std::string& name)
{
    return std::string(TESSALY_IMAGE_SAMPLES) + "/" + name;
}

Bytes ReadSample(const std::string& name)
{
    Bytes bytes = ImageTool::ReadWholeFile(SamplePath(name));
    // An empty result counts as a missing sample, so a test stops here instead of running a loader
    // on no bytes.
    if (bytes.empty())
        throw std::runtime_error("missing sample " + name);
    return bytes;
}

std::vector<std::string> SampleNames()
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(TESSALY_IMAGE_SAMPLES)) {
        while (dirent* entry = ::readdir(dir))
            if (std::strchr(entry->d_name, '.') && entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    // readdir gives no fixed order; sorting keeps the list the same from run to run. A folder that
    // cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

Tessaly::Image* MakeImage(uint16_t width, uint16_t height, uint16_t channels, const Bytes& pixels)
{
    auto* buffer = static_cast<uint8_t*>(std::malloc(pixels.size()));
    std::memcpy(buffer, pixels.data(), pixels.size());
    return Tessaly::Image::Adopt(width, height, channels, buffer);
}

Tessaly::TextureImage* MakeTexture(uint16_t width, uint16_t height, uint8_t format, const Bytes& pixels, uint8_t kind,
                                   uint16_t depth)
{
    Tessaly::TextureImage* image = Tessaly::TextureImage::New();
    image->Create(width, height, depth, format, kind, 1);
    // The smaller size bounds the copy: spare bytes are dropped, and a short vector leaves the
    // rest as Create left it.
    std::memcpy(image->pixels, pixels.data(), std::min<std::size_t>(pixels.size(), image->GetDataSize(1)));
    return image;
}

Bytes LevelBytes(const Tessaly::TextureImage& image, int level, int index)
{
    const uint8_t* start = image.kind == Tessaly::Kind2D   ? image.GetImage(level)
                           : image.kind == Tessaly::Kind3D ? image.GetSlice(index, level)
                                                           : image.GetCubeFace(index, level);
    if (!start)
        return {};
    return Bytes(start, start + image.LevelImageSize(level));
}

} // namespace AssetTest
