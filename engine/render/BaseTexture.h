// The common base of every texture resource ("BaseTexture"): the CPU image a load produced, its
// size, kind, level count and format, the sampler filter and addressing the renderer sends when
// it binds the texture, and the device-ready byte the back end keeps. The device texture itself
// comes from GetDeviceSurfaces, which the engine base answers with null.
#pragma once
#include "engine/render/RenderSurfaces.h"
#include "engine/resource/Resource.h"

#include <atomic>
#include <cstdint>

namespace Tessaly {

class TextureImage;

class BaseTexture : public Resource {
    TESSALY_CLASS(BaseTexture)

public:
    // The format byte while no image was stored.
    static constexpr uint8_t kNoFormat = 6;

    BaseTexture() = default;
    // Deletes the image the texture still holds.
    ~BaseTexture() override;

    const char* GetTypeName() const override { return "BaseTexture"; }
    const char* GetInstanceTypeKey() const override { return "TextureInstance"; }

    // The uncompressed TextureImage format the back end uploads: RGBA8 here, BGRA8 on the device.
    virtual uint8_t GetNativeFormat() const;
    // Called after Filtering or Addressing changed; the renderer reads the bytes when binding.
    virtual void ApplySamplerState() {}
    // The device texture and surfaces; null while the texture has none.
    virtual RenderSurfaces* GetDeviceSurfaces() { return nullptr; }

    // What the renderer reads when it sends a texture unit.
    uint32_t GetFilter() const { return m_samplerFilter; }
    uint32_t GetAddressing() const { return m_samplerAddressing; }
    uint32_t GetLevelCount() const { return m_mipCount; }
    virtual uint32_t GetWidth() const { return m_width; }
    virtual uint32_t GetHeight() const { return m_height; }
    // Asks for the loading of a texture never loaded, and marks it used (its idle timer reset).
    void RequestUse();
    // The device texture to bind; 0 while there is none.
    platform::gpu::TextureHandle GetDeviceTexture();

    bool IsDeviceReady() const { return m_deviceReady.load() != 0; }
    // Whether the main thread may bind the texture and read its size and format: loaded, with its
    // device object made. A load writes those fields on a loader thread; the device object is made
    // on the main thread from the upload that load queued, which hands the fields over, and no load
    // writes them again while the device object lives.
    bool IsReadyToDraw() const { return GetLoadingState() == LS_LOADED && IsDeviceReady(); }
    TextureImage* GetImage() const { return m_pTextureData; }
    uint16_t GetDepth() const { return m_depth; }
    uint8_t GetKind() const { return m_kind; }
    uint8_t GetFormat() const { return m_format; }
    uint8_t GetChannelCount() const { return m_channels; }

    // The CPU image, owned by the texture.
    TextureImage* m_pTextureData = nullptr;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    // Slices of a volume; 1 otherwise.
    uint16_t m_depth = 0;
    // 3 for an RGB8 image, else 4.
    uint8_t m_channels = 0;
    // Kind2D, Kind3D or KindCube.
    uint8_t m_kind = 0;
    uint8_t m_mipCount = 1;
    // 0 point, 1 linear, 4 anisotropic.
    uint8_t m_samplerFilter = 1;
    // 0 "Warp", 1 "Clamp", 2 "WarpClamp", 3 "ClampWarp".
    uint8_t m_samplerAddressing = 0;
    uint8_t m_format = kNoFormat;
    // Set by the back end when the device texture holds the current image; cleared on unload.
    std::atomic<uint8_t> m_deviceReady{0};

protected:
    // Deletes the held image and clears the pointer.
    void DeleteImage();
    // Copies size, kind, channels, levels and format from the held image.
    void StoreImageFields();
};

// Filter and addressing values from their attribute values: "Point" 0, "Linear" 1,
// "Anisotropic" 4 (other values: -1, the filter is left); addressing above 3 becomes 3.
int32_t SamplerFilterOf(int32_t filtering);
uint8_t SamplerAddressingOf(int32_t addressing);

extern const char* const kFilteringNames[];
extern const char* const kAddressingNames[];

} // namespace Tessaly
