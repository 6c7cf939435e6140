// Shared by the device texture classes: the device format of an image format, the creation of a
// device texture from a TextureImage with the upload of its levels by kind, the renderer's device
// as the main thread reaches it, and the slot holding a class's device texture.
#pragma once
#include "engine/render/RenderSurfaces.h"
#include "platform/gpu/RenderDevice.h"

#include <atomic>
#include <cstdint>

namespace Tessaly {
class TextureImage;
}

namespace Tessaly::DX9 {

// DXT1 -> DXT1; DXT5 and DXT5Normal -> DXT5; every other format -> A8R8G8B8.
platform::gpu::TextureFormat DeviceFormatOf(uint8_t imageFormat);
// Levels a device texture gets: the image's, without the two smallest of a compressed image
// that has more than two.
uint32_t DeviceLevelsOf(const TextureImage& image);
// A new device texture of the image's kind holding its levels; 0 when none could be made or an
// upload failed (nothing is left on the device then). An uncompressed image must be BGRA8;
// compressed levels go up in whole 4 x 4 blocks.
platform::gpu::TextureHandle UploadTextureImage(platform::gpu::RenderDevice& device, const TextureImage& image);
// The running renderer's device; null without one.
platform::gpu::RenderDevice* RendererDevice();

// The device texture a texture class owns and the record SetTexture reads it from. Set and
// released on the main thread; any thread may ask whether there is one.
class DeviceTextureSlot {
public:
    RenderSurfaces* Surfaces() { return &surfaces_; }
    platform::gpu::TextureHandle Get() const { return texture_.load(); }
    void Set(platform::gpu::TextureHandle texture);
    // Releases the device texture, if any, on the renderer's device.
    void Release();

private:
    RenderSurfaces surfaces_;
    std::atomic<platform::gpu::TextureHandle> texture_{0};
};

} // namespace Tessaly::DX9
