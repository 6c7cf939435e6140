/*
 * Implements the render device on OpenGL: it owns the context, an offscreen back buffer, the depth
 * surfaces and the framebuffers that join them. CreateDevice comes first; without a context the
 * drawing and surface calls do nothing or return false or 0. Scenes are drawn into
 * drawFramebuffer_, never straight into the window. Present and the two read functions take the
 * picture through ResolvedFramebuffer, which reduces a multisampled back buffer to single samples.
 * Rows are stored top first, and the copy to the window flips them. Reset remakes the back buffer
 * but keeps the context and the depth surfaces.
 */
#include "platform/gpu/GlDevice.h"

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/gpu/GlContext.h"
#include "platform/gpu/VertexAttributes.h"

#include <SDL.h>
#include <algorithm>
#include <epoxy/gl.h>

namespace platform::gpu {

namespace {

// One frame at 60 Hz: 1,000,000 / 60 is 16,666.7, rounded up. Present keeps this pace when vsync
// is asked for but there is no window to swap.
constexpr uint64_t kPacedFrameMicroseconds = 16667;

// Asks twice, first for the number of sample counts and then for that many values. A format that
// reports none gives an empty list.
std::vector<uint32_t> SampleCountsOf(GLenum format)
{
    GLint count = 0;
    glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &count);
    std::vector<GLint> samples(std::size_t(std::max(count, 0)));
    if (count > 0)
        glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, count, samples.data());
    return std::vector<uint32_t>(samples.begin(), samples.end());
}

uint32_t MakeRenderbuffer(GLenum format, uint32_t width, uint32_t height, uint32_t samples)
{
    GLuint name = 0;
    glCreateRenderbuffers(1, &name);
    // Sample counts of 0 and 1 both become 0, because OpenGL treats a request for 1 as
    // multisampled storage.
    glNamedRenderbufferStorageMultisample(name, samples > 1 ? GLsizei(samples) : 0, format, GLsizei(width),
                                          GLsizei(height));
    return name;
}

// Zeroes the caller's name as well, so a second call on the same variable does nothing.
void DeleteRenderbuffer(uint32_t& name)
{
    if (name != 0)
        glDeleteRenderbuffers(1, &name);
    name = 0;
}

GLint ComponentsOf(ElementType type)
{
    switch (type) {
    case ElementType::Float1: return 1;
    case ElementType::Float2: return 2;
    case ElementType::Float3: return 3;
    case ElementType::Float4: return 4;
    // In place of a count, GL_BGRA tells OpenGL that the four bytes are stored blue first. It is
    // accepted only with normalised data, which CreateVertexDeclaration sets for colours.
    case ElementType::Color: return GL_BGRA;
    }
    return 1;
}

} // namespace

GlDevice::GlDevice() = default;

GlDevice::~GlDevice()
{
    ReleaseDevice();
}

bool GlDevice::DrawsIntoWindow() const
{
    return context_ && context_->HasWindow();
}

// Keeps the counts that the colour and the depth format share, since attachments of one
// framebuffer need the same number of samples. Colour {8, 4, 2} and depth {4, 2} give {4, 2}.
// Needs a current context.
void GlDevice::ReadSampleCounts()
{
    std::vector<uint32_t> color = SampleCountsOf(GL_RGBA8);
    std::vector<uint32_t> depth = SampleCountsOf(GL_DEPTH24_STENCIL8);
    sampleCounts_.clear();
    for (uint32_t count : color)
        if (std::find(depth.begin(), depth.end(), count) != depth.end())
            sampleCounts_.push_back(count);
    sampleCountsRead_ = true;
}

bool GlDevice::QueryAdapter(AdapterCaps& caps)
{
    // Without a device a context of its own answers, and goes again.
    std::unique_ptr<GlContext> probe;
    if (!context_) {
        // Create leaves the probe current, and the queries below depend on that.
        probe = GlContext::Create(nullptr);
        if (!probe)
            return false;
    }
    GLint value = 0;
    caps.textureUnits = 16;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    caps.maxTextureSize = uint32_t(value);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &value);
    caps.maxVolumeSize = uint32_t(value);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &value);
    caps.maxCubeSize = uint32_t(value);
    // Stays at 1, meaning no anisotropic filtering, when neither extension is present.
    GLfloat anisotropy = 1.0f;
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    caps.maxAnisotropy = uint8_t(std::clamp(anisotropy, 1.0f, 16.0f));
    caps.dxtCompression = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    caps.depthTextures = true;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &value);
    caps.renderTargets = uint8_t(std::clamp(value, 1, 8));
    caps.floatTargets = true;
    caps.floatBlending = true;
    // In OpenGL pixel and texel centres line up, without the half-pixel shift of Direct3D 9.
    caps.halfTexelOffset = false;
    caps.shaderModel = 3;
    ReadSampleCounts();
    return true;
}

bool GlDevice::SupportsSamples(uint32_t samples)
{
    if (!sampleCountsRead_) {
        // The call is made for its side effect of filling sampleCounts_. If no context can be made
        // the list stays empty, the answer is false, and the next call tries again.
        AdapterCaps ignored;
        QueryAdapter(ignored);
    }
    return std::find(sampleCounts_.begin(), sampleCounts_.end(), samples) != sampleCounts_.end();
}

std::vector<DisplayMode> GlDevice::GetDisplayModes()
{
    std::vector<DisplayMode> modes;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return modes;
    // SDL returns a negative number on failure, which leaves the loop unentered. Only the first
    // display is asked, and a size can appear more than once because SDL lists modes of different
    // refresh rates separately.
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
            continue;
        modes.push_back({uint16_t(std::min(mode.w, 0xFFFF)), uint16_t(std::min(mode.h, 0xFFFF))});
    }
    return modes;
}

bool GlDevice::CreateDevice(Window* window, const PresentParameters& parameters)
{
    // A device that already exists is torn down first, so its surface handles are gone even if the
    // new context then fails.
    ReleaseDevice();
    context_ = GlContext::Create(window);
    if (!context_)
        return false;
    if (!sampleCountsRead_)
        ReadSampleCounts();
    // Gives Direct3D's conventions: depth runs from 0 to 1, and y is flipped so that the top row
    // of the picture is row 0 in memory. This is state of the context, so each new one needs it.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    parameters_ = parameters;
    context_->SetSwapInterval(parameters.vsync ? 1 : 0);
    glCreateFramebuffers(1, &drawFramebuffer_);
    glCreateFramebuffers(1, &resolveFramebuffer_);
    CreateDrawState();
    return MakeBackBuffer();
}

bool GlDevice::MakeBackBuffer()
{
    // A zero size is raised to 1, since a renderbuffer without area cannot complete a framebuffer.
    uint32_t width = std::max(parameters_.width, 1u);
    uint32_t height = std::max(parameters_.height, 1u);
    backColor_ = {MakeRenderbuffer(GL_RGBA8, width, height, parameters_.samples), width, height};
    // Only a multisampled back buffer needs a second renderbuffer to resolve into; otherwise
    // ResolvedFramebuffer attaches the back buffer itself.
    if (parameters_.samples > 1) {
        resolveColor_ = {MakeRenderbuffer(GL_RGBA8, width, height, 0), width, height};
        glNamedFramebufferRenderbuffer(resolveFramebuffer_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                       resolveColor_.name);
    }
    // The renderbuffer has a new name after each call, so target 0 goes back to the back buffer
    // and the attachments are made again.
    targets_[0] = kBackBuffer;
    AttachTargets();
    return glGetError() == GL_NO_ERROR;
}

void GlDevice::FreeBackBuffer()
{
    DeleteRenderbuffer(backColor_.name);
    DeleteRenderbuffer(resolveColor_.name);
}

DeviceStatus GlDevice::TestCooperativeLevel()
{
    if (!context_ || simulatedLost_)
        return DeviceStatus::Lost;
    return DeviceStatus::Ok;
}

bool GlDevice::Reset(const PresentParameters& parameters)
{
    // The hooks run before anything is freed, so when they return false the old back buffer and
    // parameters are still in place.
    if (!context_ || !PassResetHooks())
        return false;
    context_->MakeCurrent();
    FreeBackBuffer();
    // Has to precede MakeBackBuffer, which takes its size and sample count from parameters_.
    parameters_ = parameters;
    context_->SetSwapInterval(parameters.vsync ? 1 : 0);
    return MakeBackBuffer();
}

void GlDevice::ReleaseDevice()
{
    if (!context_)
        return;
    // OpenGL names are deleted in whichever context is current, so this one is made current first
    // and destroyed last, after everything that lives in it.
    context_->MakeCurrent();
    FreeBackBuffer();
    for (auto& entry : depthSurfaces_)
        DeleteRenderbuffer(entry.second.name);
    depthSurfaces_.clear();
    ReleaseDrawState();
    glDeleteFramebuffers(1, &drawFramebuffer_);
    glDeleteFramebuffers(1, &resolveFramebuffer_);
    drawFramebuffer_ = resolveFramebuffer_ = 0;
    std::fill(std::begin(targets_), std::end(targets_), 0u);
    depthTarget_ = 0;
    textureSurfaces_.clear();
    context_.reset();
}

SurfaceHandle GlDevice::GetBackBuffer()
{
    return context_ ? kBackBuffer : 0;
}

SurfaceHandle GlDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t samples)
{
    if (!context_)
        return 0;
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    SurfaceHandle handle = nextSurface_++;
    // The sample count has to match that of the colour target it is used with, or the framebuffer
    // is incomplete.
    depthSurfaces_[handle] = {MakeRenderbuffer(GL_DEPTH24_STENCIL8, width, height, samples), width, height};
    return handle;
}

void GlDevice::ReleaseSurface(SurfaceHandle surface)
{
    auto it = depthSurfaces_.find(surface);
    if (it == depthSurfaces_.end() || !context_)
        return;
    // A surface still in use as the depth target is detached before its renderbuffer is deleted. A
    // handle that is not in depthSurfaces_ was already ignored above.
    if (depthTarget_ == surface) {
        depthTarget_ = 0;
        AttachTargets();
    }
    DeleteRenderbuffer(it->second.name);
    depthSurfaces_.erase(it);
}

void GlDevice::SetRenderTarget(uint32_t index, SurfaceHandle surface)
{
    if (!context_ || index >= kMaxTargets)
        return;
    targets_[index] = surface;
    AttachTargets();
}

void GlDevice::SetDepthStencilSurface(SurfaceHandle surface)
{
    if (!context_)
        return;
    depthTarget_ = surface;
    AttachTargets();
}

void GlDevice::SetViewport(const Viewport& viewport)
{
    if (!context_)
        return;
    // Remembered because Clear uses it as its scissor box. With the upper-left origin set in
    // CreateDevice, y counts down from the top and needs no conversion.
    viewport_ = viewport;
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    glDepthRangef(viewport.minZ, viewport.maxZ);
}

bool GlDevice::BeginScene()
{
    if (!context_)
        return false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    return true;
}

bool GlDevice::EndScene()
{
    return context_ != nullptr;
}

void GlDevice::Clear(uint32_t flags, uint32_t argb, float depth, uint32_t stencil)
{
    if (!context_)
        return;
    // A clear covers the viewport and every channel, whatever the write masks say.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    // glClear ignores the viewport but obeys the scissor box, so the viewport is handed over as
    // the scissor. It obeys the write masks too, which is why each branch below opens its own
    // mask.
    glEnable(GL_SCISSOR_TEST);
    glScissor(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The colour word holds alpha in its top byte, then red, green and blue: FF804000 hex
        // gives red 0.50, green 0.25, blue 0 and alpha 1.
        glClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                     float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_DEPTH) {
        glDepthMask(GL_TRUE);
        glClearDepthf(depth);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & CLEAR_STENCIL) {
        glStencilMask(0xFF);
        glClearStencil(GLint(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    // The scissor and the write masks were overwritten above, so this has to follow the clear.
    RestoreClearedState();
}

// Returns a framebuffer whose colour attachment is the back buffer with one sample per pixel.
// Without multisampling nothing is copied; otherwise each call resolves again, so the result shows
// the drawing done so far.
uint32_t GlDevice::ResolvedFramebuffer()
{
    if (parameters_.samples <= 1) {
        // The draw framebuffer may hold another colour target; read the back buffer alone.
        glNamedFramebufferRenderbuffer(resolveFramebuffer_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_.name);
        return resolveFramebuffer_;
    }
    GLuint source = 0;
    glCreateFramebuffers(1, &source);
    glNamedFramebufferRenderbuffer(source, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_.name);
    GLint w = GLint(backColor_.width);
    GLint h = GLint(backColor_.height);
    // Blitting from multisampled to single-sampled storage averages the samples, and OpenGL
    // requires both rectangles to be the same size. Scaling to the window is therefore a separate
    // step in BlitToWindow.
    glBlitNamedFramebuffer(source, resolveFramebuffer_, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glDeleteFramebuffers(1, &source);
    return resolveFramebuffer_;
}

void GlDevice::BlitToWindow()
{
    uint32_t source = ResolvedFramebuffer();
    int32_t width = 0;
    int32_t height = 0;
    // The drawable may differ in size from the back buffer, and the linear filter then stretches
    // the picture: 1280 by 720 on a 1920 by 1080 drawable grows 1.5 times. Nothing is shown until
    // the swap.
    context_->GetDrawableSize(width, height);
    GLint w = GLint(backColor_.width);
    GLint h = GLint(backColor_.height);
    // Our rows are stored top first; the window's bottom first.
    glBlitNamedFramebuffer(source, 0, 0, 0, w, h, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

bool GlDevice::Present()
{
    if (!context_)
        return false;
    if (context_->HasWindow()) {
        BlitToWindow();
        context_->Swap();
    } else {
        // There is no swap to push the commands to the driver, so they are flushed here.
        glFlush();
        if (parameters_.vsync) {
            uint64_t now = MicrosecondsNow();
            // With the last present at 1,000,000 and now at 1,010,000, the frame is due at
            // 1,016,667 and the wait is 6667 / 1000 = 6 ms, rounded down. A last time of 0 marks
            // the first present, which does not wait.
            uint64_t due = lastPresentMicroseconds_ + kPacedFrameMicroseconds;
            if (lastPresentMicroseconds_ != 0 && now < due)
                SleepMilliseconds(uint32_t((due - now) / 1000));
        }
        // The clock is read again after the sleep, so a late frame moves the schedule instead of
        // making later frames hurry to catch up.
        lastPresentMicroseconds_ = MicrosecondsNow();
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    return !simulatedLost_;
}

DeclarationHandle GlDevice::CreateVertexDeclaration(const VertexElement* elements, uint32_t count)
{
    if (!context_)
        return 0;
    GLuint array = 0;
    glCreateVertexArrays(1, &array);
    for (uint32_t i = 0; i < count; ++i) {
        const VertexElement& e = elements[i];
        int32_t location = AttributeLocation(e.usage, e.usageIndex);
        // An element whose usage has no attribute location is left out, and the others are still
        // set up.
        if (location < 0)
            continue;
        bool color = e.type == ElementType::Color;
        glEnableVertexArrayAttrib(array, GLuint(location));
        // Records the format and the stream number but no buffer, so one declaration can serve
        // different vertex buffers. Colour bytes are normalised from 0..255 to 0..1.
        glVertexArrayAttribFormat(array, GLuint(location), ComponentsOf(e.type), color ? GL_UNSIGNED_BYTE : GL_FLOAT,
                                  color ? GL_TRUE : GL_FALSE, e.offset);
        glVertexArrayAttribBinding(array, GLuint(location), e.stream);
    }
    // Stream 1 is the per-instance stream.
    glVertexArrayBindingDivisor(array, 1, 1);
    // The vertex array's name serves as the handle; OpenGL does not hand out 0, which leaves it
    // free to mean none.
    return array;
}

void GlDevice::ReleaseVertexDeclaration(DeclarationHandle declaration)
{
    if (!context_ || declaration == 0)
        return;
    GLuint array = declaration;
    glDeleteVertexArrays(1, &array);
}

bool GlDevice::ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height)
{
    if (!context_ || backColor_.name == 0)
        return false;
    // Errors of earlier calls are not this read's.
    while (glGetError() != GL_NO_ERROR) {
    }
    uint32_t source = ResolvedFramebuffer();
    width = backColor_.width;
    height = backColor_.height;
    // The product is formed in size_t, so a large picture does not overflow 32 bits. The rows are
    // tightly packed with the top one first, as the back buffer stores them.
    bgra.resize(std::size_t(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

bool GlDevice::ReadWindow(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height)
{
    if (!DrawsIntoWindow())
        return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    int32_t w = 0;
    int32_t h = 0;
    context_->GetDrawableSize(w, h);
    width = uint32_t(std::max(w, 0));
    height = uint32_t(std::max(h, 0));
    std::vector<uint8_t> rows(std::size_t(width) * height * 4);
    // The window's own framebuffer, drawn as a present draws it (what was shown before is not
    // readable on every driver).
    BlitToWindow();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Reads the window's back buffer, where BlitToWindow has just drawn. No swap follows, so the
    // window's visible picture does not change.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    // The window's rows are stored bottom first.
    bgra.resize(rows.size());
    const std::size_t stride = std::size_t(width) * 4;
    // Reverses the row order so the result is top first, like that of ReadBackBuffer: with a
    // height of 3, rows 0, 1 and 2 are taken from rows 2, 1 and 0.
    for (uint32_t y = 0; y < height; ++y)
        std::copy_n(rows.data() + std::size_t(height - 1 - y) * stride, stride, bgra.data() + std::size_t(y) * stride);
    return glGetError() == GL_NO_ERROR;
}

} // namespace platform::gpu
