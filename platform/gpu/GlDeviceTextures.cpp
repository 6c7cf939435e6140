// The GL device's textures and samplers: immutable storage with the level count made and
// GL_TEXTURE_MAX_LEVEL at that count - 1, uploads by level, face and slice, one sampler object per
// texture unit fed from Direct3D 9's sampler states, and seamless cube sampling.
#include "platform/gpu/GlDevice.h"

#include "platform/gpu/TextureFormats.h"

#include <epoxy/gl.h>

namespace platform::gpu {

namespace {

// One row of the upload table. Compressed formats leave format and type at 0, because compressed
// uploads pass the internal format instead.
struct GlFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
};

// By TextureFormat. A8R8G8B8 is filled from B, G, R, A bytes; DXT1 is read with 1-bit alpha,
// as Direct3D reads its three-colour blocks (transparent black).
const GlFormat kFormats[] = {
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {GL_R16F, GL_RED, GL_HALF_FLOAT},
    {GL_R32F, GL_RED, GL_FLOAT},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {GL_RG32F, GL_RG, GL_FLOAT},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},
};

GLenum TargetOf(TextureKind kind)
{
    switch (kind) {
    case TextureKind::Volume: return GL_TEXTURE_3D;
    case TextureKind::Cube: return GL_TEXTURE_CUBE_MAP;
    default: return GL_TEXTURE_2D;
    }
}

// Any address mode other than mirror and clamp falls back to repeating.
GLint WrapOf(uint32_t address)
{
    switch (address) {
    case ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case ADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

GLenum WrapParameter(uint32_t state)
{
    switch (state) {
    case SamplerState::AddressU: return GL_TEXTURE_WRAP_S;
    case SamplerState::AddressV: return GL_TEXTURE_WRAP_T;
    default: return GL_TEXTURE_WRAP_R;
    }
}

} // namespace

// Makes the samplers and brings samplerStates_, the GL samplers and boundTextures_ to the same
// starting point. Later setters change one state at a time and rely on the others already being
// valid.
void GlDevice::CreateTextureState()
{
    glCreateSamplers(kTextureUnits, samplers_);
    for (uint32_t unit = 0; unit < kTextureUnits; ++unit) {
        // Direct3D 9's defaults: wrap, linear magnification and minification, no mipmaps.
        uint32_t* states = samplerStates_[unit];
        states[SamplerState::AddressU] = states[SamplerState::AddressV] = states[SamplerState::AddressW] = ADDRESS_WRAP;
        states[SamplerState::MagFilter] = states[SamplerState::MinFilter] = FILTER_POINT;
        states[SamplerState::MipFilter] = FILTER_NONE;
        states[SamplerState::MaxAnisotropy] = 1;
        // The filters must be sent because a new GL sampler starts with mipmapped minification.
        // The address modes need no call: a new sampler starts at GL_REPEAT, which is what WrapOf
        // gives for ADDRESS_WRAP.
        ApplySamplerFilters(unit);
        glBindSampler(unit, samplers_[unit]);
        boundTextures_[unit] = 0;
    }
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
}

// Deletes the textures and samplers, so the context must still be current. nextTexture_ is not
// reset here, which keeps old handles from naming textures made later.
void GlDevice::ReleaseTextureState()
{
    for (auto& entry : textures_)
        glDeleteTextures(1, &entry.second.name);
    textures_.clear();
    glDeleteSamplers(kTextureUnits, samplers_);
    for (uint32_t unit = 0; unit < kTextureUnits; ++unit) {
        samplers_[unit] = 0;
        boundTextures_[unit] = 0;
    }
}

// Recomputes all filter parameters of a unit from its stored states, because GL folds Direct3D's
// separate minification and mip filters into one value. Linear minification with a point mip
// filter, for example, gives GL_LINEAR_MIPMAP_NEAREST; with no mip filter it gives GL_LINEAR,
// which samples the base level only.
void GlDevice::ApplySamplerFilters(uint32_t unit)
{
    const uint32_t* states = samplerStates_[unit];
    const bool linear = states[SamplerState::MinFilter] >= FILTER_LINEAR;
    GLint minification = linear ? GL_LINEAR : GL_NEAREST;
    if (states[SamplerState::MipFilter] == FILTER_POINT)
        minification = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (states[SamplerState::MipFilter] >= FILTER_LINEAR)
        minification = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(samplers_[unit], GL_TEXTURE_MIN_FILTER, minification);
    glSamplerParameteri(samplers_[unit], GL_TEXTURE_MAG_FILTER,
                        states[SamplerState::MagFilter] >= FILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
    const bool anisotropic = states[SamplerState::MinFilter] == FILTER_ANISOTROPIC;
    // Any other minification filter sets the value back to 1, since the sampler would otherwise
    // keep an earlier anisotropy. The lower bound matters because GL rejects values below 1.
    const uint32_t anisotropy = anisotropic ? std::max<uint32_t>(1, states[SamplerState::MaxAnisotropy]) : 1;
    glSamplerParameterf(samplers_[unit], GL_TEXTURE_MAX_ANISOTROPY, float(anisotropy));
}

// Stores the value first, then sends what depends on it: an address mode maps to one GL parameter,
// while a filter or anisotropy change makes ApplySamplerFilters combine the stored states again.
// States outside these groups are stored without a GL call.
void GlDevice::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value)
{
    if (!context_ || sampler >= kTextureUnits || state >= SamplerState::Count)
        return;
    samplerStates_[sampler][state] = value;
    switch (state) {
    case SamplerState::AddressU:
    case SamplerState::AddressV:
    case SamplerState::AddressW:
        glSamplerParameteri(samplers_[sampler], WrapParameter(state), WrapOf(value));
        break;
    case SamplerState::MagFilter:
    case SamplerState::MinFilter:
    case SamplerState::MipFilter:
    case SamplerState::MaxAnisotropy:
        ApplySamplerFilters(sampler);
        break;
    default:
        break;
    }
}

// Binds a texture to a unit; 0 or an unknown handle unbinds it. boundTextures_ keeps the handle so
// that ReleaseTexture can find the units that use it.
void GlDevice::SetTexture(uint32_t unit, TextureHandle texture)
{
    if (!context_ || unit >= kTextureUnits)
        return;
    auto it = textures_.find(texture);
    boundTextures_[unit] = it == textures_.end() ? 0 : texture;
    glBindTextureUnit(unit, it == textures_.end() ? 0 : it->second.name);
}

// Checks the description, allocates storage for all levels at once and registers the texture under
// a new handle. The contents are undefined until UploadTexture or a draw fills them. Returns 0 on
// failure, with no GL object left behind.
TextureHandle GlDevice::CreateTexture(const TextureDescription& description)
{
    const TextureDescription& d = description;
    const uint32_t depth = d.kind == TextureKind::Volume ? d.depth : 1;
    // Storage cannot have more levels than the chain down to 1x1, which for 256x64 is 9. The
    // format is checked against the table size because it indexes kFormats here and in
    // UploadTexture.
    if (!context_ || d.width == 0 || d.height == 0 || depth == 0 || d.levels == 0 ||
        d.levels > MaxLevels(d.width, d.height, depth) || size_t(d.format) >= std::size(kFormats))
        return 0;
    // GL accepts only square cube faces.
    if (d.kind == TextureKind::Cube && d.width != d.height)
        return 0;
    // Old errors are drained so that the check after allocation speaks for this texture alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    Texture texture;
    texture.target = TargetOf(d.kind);
    texture.description = d;
    glCreateTextures(texture.target, 1, &texture.name);
    const GLenum internal = kFormats[size_t(d.format)].internal;
    // For a cube target the 2D storage call allocates all six faces.
    if (d.kind == TextureKind::Volume)
        glTextureStorage3D(texture.name, GLsizei(d.levels), internal, GLsizei(d.width), GLsizei(d.height), GLsizei(depth));
    else
        glTextureStorage2D(texture.name, GLsizei(d.levels), internal, GLsizei(d.width), GLsizei(d.height));
    glTextureParameteri(texture.name, GL_TEXTURE_BASE_LEVEL, 0);
    glTextureParameteri(texture.name, GL_TEXTURE_MAX_LEVEL, GLint(d.levels - 1));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture.name);
        return 0;
    }
    const TextureHandle handle = nextTexture_++;
    textures_[handle] = texture;
    return handle;
}

// Undoes the uses of a texture before deleting it: texture units first, then surfaces and
// framebuffer attachments, then the GL object and its record. The record goes last because the
// name is read through the iterator.
void GlDevice::ReleaseTexture(TextureHandle texture)
{
    auto it = textures_.find(texture);
    if (!context_ || it == textures_.end())
        return;
    for (uint32_t unit = 0; unit < kTextureUnits; ++unit)
        if (boundTextures_[unit] == texture)
            SetTexture(unit, 0);
    ForgetTextureSurfaces(texture);
    glDeleteTextures(1, &it->second.name);
    textures_.erase(it);
}

// Replaces one whole level of a plain texture, a cube face or a volume. Pitches are in bytes, and
// slicePitch counts only when the level has more than one slice. True means the arguments were
// accepted; GL errors are not read here.
bool GlDevice::UploadTexture(TextureHandle texture, uint32_t level, uint32_t face, const void* data,
                             uint32_t rowPitch, uint32_t slicePitch)
{
    auto it = textures_.find(texture);
    if (!context_ || it == textures_.end() || !data)
        return false;
    const Texture& t = it->second;
    const TextureDescription& d = t.description;
    const uint32_t faces = d.kind == TextureKind::Cube ? 6 : 1;
    if (level >= d.levels || face >= faces || rowPitch == 0)
        return false;
    const GLsizei width = GLsizei(LevelSide(d.width, level));
    const GLsizei height = GLsizei(LevelSide(d.height, level));
    const GLsizei slices = d.kind == TextureKind::Volume ? GLsizei(LevelSide(d.depth, level)) : 1;
    // The 3D upload calls address a cube's faces as layers, so the face becomes the z offset with
    // a depth of one.
    const GLint zOffset = d.kind == TextureKind::Cube ? GLint(face) : 0;
    const GlFormat& format = kFormats[size_t(d.format)];
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (IsBlockFormat(d.format)) {
        // Block rows must lie back to back; a pitch of its own is copied together first.
        const uint32_t rowBytes = PackedRowBytes(d.format, uint32_t(width));
        const uint32_t rows = UploadRows(d.format, uint32_t(height));
        std::vector<uint8_t> packed;
        const auto* source = static_cast<const uint8_t*>(data);
        // An 8x8 DXT1 level has two rows of 16 bytes. With a rowPitch of 32 the rows are gathered
        // into 32 contiguous bytes; with a rowPitch of 16 the caller's memory is passed on
        // directly.
        if (rowPitch != rowBytes || (slices > 1 && slicePitch != rowBytes * rows)) {
            packed.reserve(std::size_t(rowBytes) * rows * uint32_t(slices));
            for (GLsizei z = 0; z < slices; ++z)
                for (uint32_t y = 0; y < rows; ++y) {
                    const uint8_t* row = source + std::size_t(z) * slicePitch + std::size_t(y) * rowPitch;
                    packed.insert(packed.end(), row, row + rowBytes);
                }
            source = packed.data();
        }
        // GL rejects a compressed upload whose byte count differs from what the size and format
        // imply, so the count excludes padding.
        const GLsizei bytes = GLsizei(std::size_t(rowBytes) * rows * uint32_t(slices));
        if (d.kind == TextureKind::Plain)
            glCompressedTextureSubImage2D(t.name, GLint(level), 0, 0, width, height, format.internal, bytes, source);
        else
            glCompressedTextureSubImage3D(t.name, GLint(level), 0, 0, zOffset, width, height, slices, format.internal,
                                          bytes, source);
    } else {
        const uint32_t pixelBytes = FormatBytes(d.format);
        // GL wants the row length in pixels: a pitch of 1024 bytes at 4 bytes a pixel is 256.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowPitch / pixelBytes));
        // The image height is in rows: a slicePitch of 65536 over a rowPitch of 1024 is 64. Zero
        // makes GL use the upload's own height.
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, slices > 1 ? GLint(slicePitch / rowPitch) : 0);
        if (d.kind == TextureKind::Plain)
            glTextureSubImage2D(t.name, GLint(level), 0, 0, width, height, format.format, format.type, data);
        else
            glTextureSubImage3D(t.name, GLint(level), 0, 0, zOffset, width, height, slices, format.format, format.type,
                                data);
        // Unpack settings belong to the context, so they are put back lest they skew the next
        // upload.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    }
    return true;
}

} // namespace platform::gpu
