// The GL device's surfaces: the back buffer, depth-stencil renderbuffers and level 0 of render
// textures (a cube face as a layer) attached to the draw framebuffer, read back and copied
// between with framebuffer blits.
#include "platform/gpu/GlDevice.h"

#include <algorithm>
#include <epoxy/gl.h>

namespace platform::gpu {

namespace {

bool IsDepthFormat(TextureFormat format)
{
    return format == TextureFormat::D16 || format == TextureFormat::D24S8;
}

// A framebuffer made for one read or copy, deleted with the scope.
class ScratchFramebuffer {
public:
    ScratchFramebuffer() { glCreateFramebuffers(1, &name_); }
    ~ScratchFramebuffer() { glDeleteFramebuffers(1, &name_); }
    ScratchFramebuffer(const ScratchFramebuffer&) = delete;
    ScratchFramebuffer& operator=(const ScratchFramebuffer&) = delete;
    uint32_t Name() const { return name_; }

private:
    GLuint name_ = 0;
};

} // namespace

// Hands out a surface handle for level 0 of a texture or of one cube face. Only render-target and
// depth-stencil textures qualify; an unknown texture, a face out of range or a missing context
// gives 0.
SurfaceHandle GlDevice::GetTextureSurface(TextureHandle texture, uint32_t face)
{
    auto it = textures_.find(texture);
    if (!context_ || it == textures_.end())
        return 0;
    const TextureDescription& d = it->second.description;
    const bool target = d.usage == TextureUsage::RenderTarget || d.usage == TextureUsage::DepthStencil;
    // Volume textures count zero faces, so the range check below turns down every face index for
    // them; a plain texture accepts face 0 only and a cube 0 to 5.
    const uint32_t faces = d.kind == TextureKind::Cube ? 6 : (d.kind == TextureKind::Plain ? 1 : 0);
    if (!target || face >= faces)
        return 0;
    // Asking again for the same texture and face returns the handle made the first time, so a
    // surface can be compared by handle with what targets_ and depthTarget_ hold.
    for (const auto& entry : textureSurfaces_)
        if (entry.second.texture == texture && entry.second.face == face)
            return entry.first;
    const SurfaceHandle handle = nextSurface_++;
    textureSurfaces_[handle] = {texture, face};
    return handle;
}

// Resolves a surface in two steps, surface to texture handle to texture record. The result is null
// for a handle that is not in textureSurfaces_, which callers use to tell texture surfaces from
// the rest.
const GlDevice::Texture* GlDevice::TextureOfSurface(SurfaceHandle surface) const
{
    auto it = textureSurfaces_.find(surface);
    if (it == textureSurfaces_.end())
        return nullptr;
    auto texture = textures_.find(it->second.texture);
    return texture == textures_.end() ? nullptr : &texture->second;
}

// Tries the kinds of surface in turn: none, back buffer, depth renderbuffer, texture. False means
// the surface is unknown or does not suit the attachment point, and then the framebuffer keeps
// whatever was attached there before.
bool GlDevice::AttachSurface(uint32_t framebuffer, uint32_t attachment, SurfaceHandle surface)
{
    const bool depthPoint = attachment == GL_DEPTH_STENCIL_ATTACHMENT || attachment == GL_DEPTH_ATTACHMENT;
    // Renderbuffer 0 detaches any image at the point, a texture as well as a renderbuffer.
    if (surface == 0) {
        glNamedFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, 0);
        return true;
    }
    if (surface == kBackBuffer && !depthPoint) {
        glNamedFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, backColor_.name);
        return true;
    }
    auto depth = depthSurfaces_.find(surface);
    if (depth != depthSurfaces_.end()) {
        if (!depthPoint)
            return false;
        glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->second.name);
        return true;
    }
    const Texture* texture = TextureOfSurface(surface);
    if (!texture || IsDepthFormat(texture->description.format) != depthPoint)
        return false;
    // The caller's depth point is replaced by the one the format can fill: a D16 image has no
    // stencil part, and putting it on the combined point would leave the framebuffer incomplete.
    if (depthPoint)
        attachment = texture->description.format == TextureFormat::D16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
    // Attaching a cube by glNamedFramebufferTexture would bind all six faces as a layered image,
    // so the one wanted face is named as a layer.
    if (texture->description.kind == TextureKind::Cube)
        glNamedFramebufferTextureLayer(framebuffer, attachment, texture->name, 0,
                                       GLint(textureSurfaces_.at(surface).face));
    else
        glNamedFramebufferTexture(framebuffer, attachment, texture->name, 0);
    return true;
}

// Rebuilds all attachments of the draw framebuffer from targets_ and depthTarget_, so it can run
// after any change to them. Draw buffers keep their slot: with targets 0 and 2 set, slot 1 becomes
// GL_NONE and shader output 2 still reaches target 2.
void GlDevice::AttachTargets()
{
    GLenum buffers[kMaxTargets];
    for (uint32_t i = 0; i < kMaxTargets; ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
        const bool attached = targets_[i] != 0 && AttachSurface(drawFramebuffer_, attachment, targets_[i]);
        // A refused surface leaves the previous image in place, so the slot is emptied explicitly.
        if (!attached)
            AttachSurface(drawFramebuffer_, attachment, 0);
        buffers[i] = attached ? attachment : GL_NONE;
    }
    glNamedFramebufferDrawBuffers(drawFramebuffer_, GLsizei(kMaxTargets), buffers);
    // A depth texture without stencil takes the depth point alone; clear both first.
    AttachSurface(drawFramebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, 0);
    if (depthTarget_ != 0)
        AttachSurface(drawFramebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, depthTarget_);
}

// Drops every surface of a texture and takes it out of the current targets. ReleaseTexture calls
// this while the texture still exists, because GL does not detach a deleted texture from a
// framebuffer that is not bound.
void GlDevice::ForgetTextureSurfaces(TextureHandle texture)
{
    bool bound = false;
    for (auto it = textureSurfaces_.begin(); it != textureSurfaces_.end();) {
        if (it->second.texture != texture) {
            ++it;
            continue;
        }
        for (SurfaceHandle& target : targets_)
            if (target == it->first)
                target = 0, bound = true;
        if (depthTarget_ == it->first)
            depthTarget_ = 0, bound = true;
        // erase returns the next entry, so the loop steps forward itself only for entries it
        // keeps.
        it = textureSurfaces_.erase(it);
    }
    if (bound)
        AttachTargets();
}

// Doubles as the test for a colour surface: depth formats, depth renderbuffers and unknown handles
// give false and leave width and height untouched.
bool GlDevice::ColorSurfaceSize(SurfaceHandle surface, uint32_t& width, uint32_t& height) const
{
    if (surface == kBackBuffer && backColor_.name != 0) {
        width = backColor_.width;
        height = backColor_.height;
        return true;
    }
    const Texture* texture = TextureOfSurface(surface);
    if (!texture || IsDepthFormat(texture->description.format))
        return false;
    width = texture->description.width;
    height = texture->description.height;
    return true;
}

// Returns a framebuffer to read the surface from, or 0 on failure. The back buffer comes from
// ResolvedFramebuffer() and leaves the scratch unused; another surface is attached to the scratch,
// which must outlive the read.
uint32_t GlDevice::ReadableFramebuffer(SurfaceHandle surface, uint32_t scratch)
{
    if (surface == kBackBuffer)
        return backColor_.name != 0 ? ResolvedFramebuffer() : 0;
    if (!AttachSurface(scratch, GL_COLOR_ATTACHMENT0, surface))
        return 0;
    glNamedFramebufferReadBuffer(scratch, GL_COLOR_ATTACHMENT0);
    return scratch;
}

bool GlDevice::ReadSurface(SurfaceHandle surface, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height)
{
    if (!context_ || !ColorSurfaceSize(surface, width, height))
        return false;
    // Errors left by earlier calls are drained so that the check at the end reports on this read
    // alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    ScratchFramebuffer scratch;
    const uint32_t source = ReadableFramebuffer(surface, scratch.Name());
    if (source == 0)
        return false;
    // The product is formed in size_t, since width * height * 4 could overflow 32 bits.
    bgra.resize(std::size_t(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

// Copies the whole source over the whole destination, scaling with linear filtering when the sizes
// differ. Both must be colour surfaces; depth surfaces are refused by the size lookups.
bool GlDevice::StretchRect(SurfaceHandle source, SurfaceHandle destination)
{
    uint32_t sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    if (!context_ || !ColorSurfaceSize(source, sourceWidth, sourceHeight) ||
        !ColorSurfaceSize(destination, width, height))
        return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    ScratchFramebuffer read;
    ScratchFramebuffer draw;
    const uint32_t from = ReadableFramebuffer(source, read.Name());
    if (from == 0 || !AttachSurface(draw.Name(), GL_COLOR_ATTACHMENT0, destination))
        return false;
    glNamedFramebufferDrawBuffer(draw.Name(), GL_COLOR_ATTACHMENT0);
    glBlitNamedFramebuffer(from, draw.Name(), 0, 0, GLint(sourceWidth), GLint(sourceHeight), 0, 0, GLint(width),
                           GLint(height), GL_COLOR_BUFFER_BIT, GL_LINEAR);
    return glGetError() == GL_NO_ERROR;
}

} // namespace platform::gpu
