/*
 * Loads a texture's pixels and fits them to the size settings, the quality and the device. onLoad
 * takes the first source that delivers: an image set from outside, the cache, a ready texture from
 * the ImageManager, or one built from separate colour and alpha images. All but the cached image
 * then pass through PrepareImage, which resizes, makes mipmaps and compresses. Attribute callbacks
 * that affect the pixels reload the texture, while filtering and addressing only update the
 * sampler state.
 */
#include "engine/render/Texture.h"

#include "engine/asset/Image.h"
#include "engine/asset/ImageManager.h"
#include "engine/asset/TextureImage.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>

namespace Tessaly {

const char* const kTextureTypeNames[] = {"2D", "3D", "Cubemap", nullptr};
const char* const kCompressionNames[] = {"false", "true", "Normal", nullptr};
// The position is the stored InGameTextureSize and also the index into kSteps in ScaledSide, so
// the two must keep the same order.
const char* const kTextureSizeNames[] = {"100%", "50%", "25%", "12%", nullptr};

namespace {

constexpr int kMaxVolumeTiles = 255;

// Null without a renderer; PrepareImage then applies no size limit and doesn't compress.
const RendererCaps* CurrentCaps()
{
    Renderer* renderer = Renderer::Instance();
    return renderer ? renderer->GetCaps() : nullptr;
}

// InGameTextureSize: a side below the threshold becomes 4, others are divided.
uint16_t ScaledSide(uint16_t side, int32_t size)
{
    // Each threshold is four times its divisor, so a divided side is at least 4. At size 2, a side
    // of 256 becomes 64 and one of 12 becomes 4; even a side of 1 is raised to 4.
    static const struct {
        uint16_t threshold;
        uint16_t divisor;
    } kSteps[] = {{0, 1}, {8, 2}, {16, 4}, {32, 8}};
    if (size <= 0 || size > 3)
        return side;
    return side < kSteps[size].threshold ? 4 : uint16_t(side / kSteps[size].divisor);
}

uint16_t QualitySide(uint16_t side, int quality)
{
    // Small sides stay as they are; from 16 up, the quarter taken at quality 0 is still at least
    // 4.
    if (side < 16)
        return side;
    return quality == 0 ? uint16_t(side / 4) : uint16_t(side / 2);
}

void Free(Image*& image)
{
    if (image)
        image->Delete();
    image = nullptr;
}

} // namespace

void Texture::RegisterMembers(const char* key)
{
    BaseTexture::RegisterMembers(key);
    Declare(key, "FileName", FileName, &Texture::SetFileNameCB);
    Declare(key, "FileNameAlpha", FileNameAlpha, &Texture::SetFileNameAlphaCB);
    Declare(key, "TextureType", TextureType, &Texture::SetTextureTypeCB);
    Declare(key, "Filtering", Filtering, &Texture::SetFilteringCB);
    Declare(key, "Addressing", Addressing, &Texture::SetAddressingCB);
    Declare(key, "AllowCompression", AllowCompression, &Texture::SetAllowCompressionCB);
    Declare(key, "DisableMipmaps", DisableMipmaps, &Texture::SetDisableMipmapsCB);
    Declare(key, "InGameTextureSize", InGameTextureSize, &Texture::SetInGameTextureSizeCB);
    Declare(key, "TextureSizePS3", TextureSizePS3, &Texture::SetTextureSizePS3CB);
    // No callback here: a change takes effect at the next load.
    Declare(key, "IgnoreQuality", IgnoreQuality);
    Declare(key, "VolumeDimensions", VolumeDimensions, &Texture::SetVolumeDimensionsCB);
}

bool Texture::onLoad()
{
    if (!m_externalImage) {
        DeleteImage();
        // The cached image is used as it stands, without PrepareImage; its kind replaces the
        // TextureType setting.
        if (_LoadCachedImage()) {
            TextureType = m_pTextureData->kind;
            StoreImageFields();
            return Resource::onLoad();
        }
        ImageManager* images = ImageManager::Instance();
        m_pTextureData = images ? images->LoadTexture(FileName.c_str(), IgnoreQuality) : nullptr;
        if (m_pTextureData)
            TextureType = m_pTextureData->kind;
    }
    if (!m_pTextureData) {
        // Here TextureType works the other way round: it is an input that decides how the images
        // are converted. If this fails too, the load still runs the base step, only without an
        // image.
        m_pTextureData = BuildFromImages();
        if (!m_pTextureData)
            return Resource::onLoad();
    }
    PrepareImage(*m_pTextureData, CurrentCaps());
    StoreImageFields();
    m_kind = uint8_t(TextureType);
    return Resource::onLoad();
}

bool Texture::onUnload()
{
    m_idleTime.store(0.0f);
    return ILoadable::onUnload();
}

void Texture::OnFileNameChanged()
{
    Reload();
}

TextureImage* Texture::BuildFromImages()
{
    // A texture without any file name is not an error, so nothing is logged.
    if (FileName.Length() == 0 && FileNameAlpha.Length() == 0)
        return nullptr;
    ImageManager* images = ImageManager::Instance();
    Image* colour = nullptr;
    Image* alpha = nullptr;
    if (FileName.Length() != 0) {
        colour = images ? images->Load(FileName.c_str()) : nullptr;
        if (!colour) {
            TESSALY_LOG_ERROR_AT("Tessaly::Texture::onLoad(117)", "Image not found '%s'", FileName.c_str());
            return nullptr;
        }
    }
    if (FileNameAlpha.Length() != 0) {
        alpha = images ? images->Load(FileNameAlpha.c_str()) : nullptr;
        if (!alpha) {
            TESSALY_LOG_ERROR_AT("Tessaly::Texture::onLoad(127)", "Image not found '%s'", FileNameAlpha.c_str());
            // This return comes before the common clean-up below, so the colour image must be
            // freed here.
            Free(colour);
            return nullptr;
        }
    }
    TextureImage* image = ConvertImages(colour, alpha);
    Free(colour);
    Free(alpha);
    return image;
}

// Reads the two images without taking them over; the caller still frees both and owns the result.
// At least one of them must be given. Null means that the conversion failed.
TextureImage* Texture::ConvertImages(Image* colour, Image* alpha)
{
    if (colour && alpha) {
        if (TextureType != TYPE_2D) {
            TESSALY_LOG_ERROR_AT("Tessaly::Texture::onLoad(152)",
                                 "Cubemaps and volumemaps doesn't support separated alpha channel '%s'", GetName().c_str());
            // Not fatal: the cubemap or volume goes on with its colour image alone.
            alpha = nullptr;
        } else if (colour->width != alpha->width || colour->height != alpha->height) {
            TESSALY_LOG_ERROR_AT("Tessaly::Texture::onLoad(146)", "Different image dimenstions (%i,%i) <-> (%i,%i) '%s' <-> '%s'",
                                 int(colour->width), int(colour->height), int(alpha->width), int(alpha->height),
                                 FileName.c_str(), FileNameAlpha.c_str());
            return nullptr;
        }
    }
    if (!colour && TextureType != TYPE_2D) {
        TESSALY_LOG_ERROR_AT("Tessaly::Texture::onLoad(160)", "Alpha only cubemaps and volumemaps are not supported '%s'",
                             GetName().c_str());
        return nullptr;
    }
    TextureImage* image = TextureImage::New();
    if (colour) {
        // A separate alpha image wins over alpha inside the colour file, which is then loaded as
        // RGB8. Without one, any channel count other than 3 keeps RGBA8.
        const bool keepAlpha = !alpha && colour->channels != 3;
        const uint8_t format = keepAlpha ? RGBA8 : RGB8;
        if (TextureType == TYPE_3D) {
            const float across = VolumeDimensions.x;
            const float down = VolumeDimensions.y;
            // Checked as floats before the casts below cut off the fraction: 255.5 passes and
            // becomes 255, while 256 and 0.5 are refused.
            if (across < 1.0f || down < 1.0f || across >= kMaxVolumeTiles + 1.0f || down >= kMaxVolumeTiles + 1.0f) {
                TESSALY_LOG_ERROR("VolumeDimensions (%g,%g) out of 1..255 '%s'", double(across), double(down), GetName().c_str());
                image->Delete();
                return nullptr;
            }
            image->LoadVolumeFromImage(colour, int(across), int(down), format, 1);
        } else if (TextureType == TYPE_CUBEMAP) {
            image->LoadCubeFromImage(colour, KeepFormat, 1);
        } else {
            image->LoadFromImage(colour, format, 1);
        }
    } else {
        // With only an alpha file, an RGBA8 image of the same size is created to receive the alpha
        // channel further down.
        image->Create(alpha->width, alpha->height, 1, RGBA8, Kind2D, 1);
    }
    // Missing pixels are the one sign of failure checked for all the ways of filling the image
    // above.
    if (!image->pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::Texture::onLoad(195)", "Can't load texture %s", GetName().c_str());
        image->Delete();
        return nullptr;
    }
    if (alpha) {
        TextureImage* alphaImage = TextureImage::New();
        alphaImage->LoadFromImage(alpha, alpha->channels != 3 ? RGBA8 : RGB8, 1);
        image->LoadAsAlpha(alphaImage);
        alphaImage->Delete();
    }
    return image;
}

// The order matters: the size is settled first, since the tests for mipmaps and compression depend
// on it, and mipmaps are made before compression because they are generated only from uncompressed
// formats.
void Texture::PrepareImage(TextureImage& image, const RendererCaps* caps)
{
    uint16_t width = image.width;
    uint16_t height = image.height;
    uint16_t depth = image.depth;
    if (InGameTextureSize > 0 && InGameTextureSize <= 3) {
        width = ScaledSide(width, InGameTextureSize);
        height = ScaledSide(height, InGameTextureSize);
        image.Resize(width, height, depth);
    }
    if (!IgnoreQuality) {
        const int quality = TextureManager::CurrentQuality();
        // Quality 2 changes nothing. Lower levels work on the sides already reduced above: 256 at
        // 50% is 128, and quality 0 then makes it 32. The depth is left alone in both steps.
        if (quality < 2) {
            width = QualitySide(width, quality);
            height = QualitySide(height, quality);
            image.Resize(width, height, depth);
        }
    }
    if (caps) {
        uint32_t limit = image.kind == Kind3D ? caps->MaxVolumeSize
                         : image.kind == KindCube ? caps->MaxCubeSize
                                                  : caps->MaxTextureSize;
        const uint16_t limitedWidth = uint16_t(std::min<uint32_t>(width, limit));
        const uint16_t limitedHeight = uint16_t(std::min<uint32_t>(height, limit));
        // Only volumes have a depth to limit; every other kind is brought to depth 1.
        const uint16_t limitedDepth = image.kind == Kind3D ? uint16_t(std::min<uint32_t>(depth, limit)) : 1;
        if (limitedWidth != image.width || limitedHeight != image.height || limitedDepth != image.depth)
            image.Resize(limitedWidth, limitedHeight, limitedDepth);
    }
    // Read back from the image because the limited sizes were not stored in these variables.
    width = image.width;
    height = image.height;
    depth = image.depth;
    const bool powerOfTwo =
        TextureImage::IsPowerOfTwo(width) && TextureImage::IsPowerOfTwo(height) && TextureImage::IsPowerOfTwo(depth);
    // The compressed formats work on blocks of 4 by 4 pixels, so both sides must be multiples of
    // 4.
    const bool blockAligned = width % 4 == 0 && height % 4 == 0 && (depth == 1 || depth % 4 == 0);
    const bool compress = caps && caps->DxtCompression && AllowCompression != COMPRESS_NONE && blockAligned &&
                          image.kind != Kind3D;
    // Converted before the mipmaps are made, so that every level is generated in the final format.
    if (!compress)
        image.Reformat(GetNativeFormat());
    // An image that already brings several levels keeps them. The format test relies on the enum
    // listing the uncompressed formats before DXT1.
    if (!DisableMipmaps && powerOfTwo && image.mipCount == 1 && image.format < DXT1)
        image.GenerateMipmaps(0);
    if (compress) {
        if (AllowCompression == COMPRESS_NORMAL)
            image.Reformat(DXT5Normal);
        else
            image.Reformat(image.format == RGB8 ? DXT1 : DXT5);
    }
}

void Texture::ReloadIf(bool changed)
{
    if (changed)
        Reload();
}

void Texture::SetFileNameCB(const SValue& value, int)
{
    FileName = value.ToString();
    // Reloads even when the name is unchanged, so setting the same name again rereads the file.
    OnFileNameChanged();
}

void Texture::SetFileNameAlphaCB(const SValue& value, int)
{
    FileNameAlpha = value.ToString();
    OnFileNameChanged();
}

void Texture::SetTextureTypeCB(const SValue& value, int)
{
    const int32_t previous = TextureType;
    TextureType = value.ToEnum(kTextureTypeNames);
    ReloadIf(TextureType != previous);
}

void Texture::SetFilteringCB(const SValue& value, int)
{
    Filtering = value.ToEnum(kFilteringNames);
    const int32_t filter = SamplerFilterOf(Filtering);
    // A negative result means that the choice has no sampler filter; the previous one then stays
    // in force, though Filtering already holds the new choice.
    if (filter >= 0)
        m_samplerFilter = uint8_t(filter);
    ApplySamplerState();
}

void Texture::SetAddressingCB(const SValue& value, int)
{
    // Addressing keeps the converted sampler value and not the position in the name list, unlike
    // Filtering, which keeps the position.
    Addressing = SamplerAddressingOf(value.ToEnum(kAddressingNames));
    m_samplerAddressing = uint8_t(Addressing);
    ApplySamplerState();
}

void Texture::SetAllowCompressionCB(const SValue& value, int)
{
    const int32_t previous = AllowCompression;
    AllowCompression = value.ToEnum(kCompressionNames);
    ReloadIf(AllowCompression != previous);
}

void Texture::SetDisableMipmapsCB(const SValue& value, int)
{
    const bool previous = DisableMipmaps;
    DisableMipmaps = value.ToBool();
    ReloadIf(DisableMipmaps != previous);
}

void Texture::SetInGameTextureSizeCB(const SValue& value, int)
{
    const int32_t previous = InGameTextureSize;
    InGameTextureSize = value.ToEnum(kTextureSizeNames);
    ReloadIf(InGameTextureSize != previous);
}

void Texture::SetTextureSizePS3CB(const SValue& value, int)
{
    // Only stored: PrepareImage doesn't use this value, so no reload is needed.
    TextureSizePS3 = value.ToEnum(kTextureSizeNames);
}

void Texture::SetVolumeDimensionsCB(const SValue& value, int)
{
    VolumeDimensions = value.ToVector2();
    Reload();
}

// This and the functions below go through the attribute callbacks, so the reload or sampler update
// happens just as for a changed attribute. A null texture is ignored.
void SetTextureFileName(const EngineString& name, Texture* texture)
{
    if (texture)
        texture->SetFileNameCB(SValue(name), 0);
}

void SetTextureAllowCompression(const SValue& value, Texture* texture)
{
    if (texture)
        texture->SetAllowCompressionCB(value, 0);
}

void SetTextureAddressing(const SValue& value, Texture* texture)
{
    if (texture)
        texture->SetAddressingCB(value, 0);
}

void SetTextureFiltering(const SValue& value, Texture* texture)
{
    if (texture)
        texture->SetFilteringCB(value, 0);
}

void SetTextureDisableMipmaps(const SValue& value, Texture* texture)
{
    if (texture)
        texture->SetDisableMipmapsCB(value, 0);
}

void SetTextureInGameSize(const SValue& value, Texture* texture)
{
    if (texture)
        texture->SetInGameTextureSizeCB(value, 0);
}

} // namespace Tessaly
