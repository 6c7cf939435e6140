// Shared by the image tests: the generated sample files, small images built in memory, and the
// pixels of a level read back.
#pragma once
#include "engine/asset/Image.h"
#include "engine/asset/TextureImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace AssetTest {

using Bytes = std::vector<uint8_t>;

// The folder the build wrote the sample images into, and one sample's bytes.
std::string SamplePath(const std::string& name);
Bytes ReadSample(const std::string& name);
// Every sample's file name, from the folder the build wrote.
std::vector<std::string> SampleNames();

// A new Image holding a copy of `pixels` (Delete it when done).
Tessaly::Image* MakeImage(uint16_t width, uint16_t height, uint16_t channels, const Bytes& pixels);
// A new TextureImage created with one level and level 0 set to `pixels`.
Tessaly::TextureImage* MakeTexture(uint16_t width, uint16_t height, uint8_t format, const Bytes& pixels,
                                   uint8_t kind = Tessaly::Kind2D, uint16_t depth = 1);
// The bytes of one image (slice or face `index`) of a level.
Bytes LevelBytes(const Tessaly::TextureImage& image, int level, int index = 0);

// Deletes an engine object when the scope ends.
template <typename T>
struct Owned {
    explicit Owned(T* object = nullptr) : p(object) {}
    ~Owned()
    {
        if (p)
            p->Delete();
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return p; }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    T* p;
};

} // namespace AssetTest
