// A texture read from image files ("Texture", "TextureBase"): a pre-converted ".ctx" file, a DDS
// image, or a PNG, TGA or JPEG image with an optional second image for the alpha channel. The load
// step (on a loader thread) sizes, reduces, limits, mipmaps and compresses the image for the
// device; the device back end turns it into a device texture on the main thread. A texture that
// failed to load is loaded without an image and binds no device texture.
// TextureInstance ("TextureInstance") is the per-use instance and adds nothing.
#pragma once
#include "engine/render/BaseTexture.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

class Image;
struct RendererCaps;

class Texture : public BaseTexture {
    TESSALY_CLASS(Texture)

public:
    enum Type : int32_t { TYPE_2D = 0, TYPE_3D = 1, TYPE_CUBEMAP = 2 };
    enum Compression : int32_t { COMPRESS_NONE = 0, COMPRESS_DEFAULT = 1, COMPRESS_NORMAL = 2 };

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "TextureBase"; }
    // The load step; answers whether the texture finished loading.
    bool onLoad() override;
    bool onUnload() override;

    // Reloads the texture.
    virtual void OnFileNameChanged();
    // Reads "<FileName>.ctx" into the image; false when there is none or it is refused.
    bool _LoadCachedImage();

    // Attribute callbacks.
    void SetFileNameCB(const SValue& value, int index);
    void SetFileNameAlphaCB(const SValue& value, int index);
    void SetTextureTypeCB(const SValue& value, int index);
    void SetFilteringCB(const SValue& value, int index);
    void SetAddressingCB(const SValue& value, int index);
    void SetAllowCompressionCB(const SValue& value, int index);
    void SetDisableMipmapsCB(const SValue& value, int index);
    void SetInGameTextureSizeCB(const SValue& value, int index);
    void SetTextureSizePS3CB(const SValue& value, int index);
    void SetVolumeDimensionsCB(const SValue& value, int index);

    // Set: the owner supplies m_pTextureData; the load step neither deletes it nor reads files.
    uint8_t m_externalImage = 0;
    EngineString FileName;
    EngineString FileNameAlpha;
    int32_t TextureType = TYPE_2D;
    int32_t Filtering = 1;
    int32_t Addressing = 0;
    int32_t AllowCompression = COMPRESS_DEFAULT;
    bool DisableMipmaps = false;
    // 0 "100%", 1 "50%", 2 "25%", 3 "12%".
    int32_t InGameTextureSize = 0;
    int32_t TextureSizePS3 = 0;
    bool IgnoreQuality = false;
    // Tiles across and down of a volume stored as one image.
    Vector2 VolumeDimensions{1.0f, 1.0f};

private:
    // Step 3 of the load: a TextureImage built from the plain image files; null when it failed
    // (the failure is logged).
    TextureImage* BuildFromImages();
    TextureImage* ConvertImages(Image* colour, Image* alpha);
    // Steps 5 to 10: size rules, quality, device limits, compression and mipmaps.
    void PrepareImage(TextureImage& image, const RendererCaps* caps);
    // Reloads when `changed`.
    void ReloadIf(bool changed);
};

class TextureInstance : public ResourceInstance {
    TESSALY_CLASS(TextureInstance)

public:
    const char* GetTypeName() const override { return "TextureInstance"; }
};

// Setters for code outside the texture classes; each behaves as the attribute's callback.
void SetTextureFileName(const EngineString& name, Texture* texture);
void SetTextureAllowCompression(const SValue& value, Texture* texture);
void SetTextureAddressing(const SValue& value, Texture* texture);
void SetTextureFiltering(const SValue& value, Texture* texture);
void SetTextureDisableMipmaps(const SValue& value, Texture* texture);
void SetTextureInGameSize(const SValue& value, Texture* texture);

extern const char* const kTextureTypeNames[];
extern const char* const kCompressionNames[];
extern const char* const kTextureSizeNames[];

} // namespace Tessaly
