/*
 * Imitates a graphics device in memory, so that callers can run without a GPU and their calls can
 * be examined afterwards. Every device call passes through Record first, even one that then fails,
 * and after that updates plain members holding the bound state, resources and draws. No pixels are
 * drawn: a surface is represented by a single colour, set by Clear, passed on by StretchRect and
 * expanded to pixels by ReadSurface. Public fields such as failCreates and status let a caller
 * stage failures.
 */
#include "platform/gpu/RecordingDevice.h"

#include "platform/gpu/TextureFormats.h"

#include <algorithm>
#include <cstring>

namespace platform::gpu {

namespace {
// A fixed handle for the back buffer; ReleaseSurface counts only handles above it.
constexpr SurfaceHandle kRecordedBackBuffer = 1;
}

// Sets plausible capabilities, which a caller may overwrite before QueryAdapter copies them out.
// Both constant blocks get their full size here because the SetShaderConstant methods copy into
// them without resizing.
RecordingDevice::RecordingDevice()
{
    caps.textureUnits = 16;
    caps.maxTextureSize = 4096;
    caps.renderTargets = 4;
    caps.shaderModel = 3;
    constants[0].resize(kConstantBlockBytes);
    constants[1].resize(kConstantBlockBytes);
}

// Logs a call by name in three ways: in order for the current frame, as a total per name, and as a
// total per calling thread. Only the ordered list is cut at frame boundaries.
void RecordingDevice::Record(const char* call)
{
    // The new frame starts lazily, at the first call after EndScene, so the finished frame's
    // calls, draws and locks can still be inspected until then.
    if (sceneEnded_) {
        sceneEnded_ = false;
        StartFrameLog();
    }
    calls_.emplace_back(call);
    ++counts_[call];
    ++threadCalls_[std::this_thread::get_id()];
}

void RecordingDevice::StartFrameLog()
{
    calls_.clear();
    draws.clear();
    locks.clear();
}

int RecordingDevice::Count(const std::string& call) const
{
    auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
}

// Also forgets a pending frame end; otherwise the next call would start a new frame and clear
// draws and locks.
void RecordingDevice::ClearLog()
{
    sceneEnded_ = false;
    calls_.clear();
    counts_.clear();
    threadCalls_.clear();
}

// Adds up the calls made on threads other than the given one; 0 shows that all calls since the
// last ClearLog came from that thread.
int RecordingDevice::CallsOffThread(std::thread::id thread) const
{
    int calls = 0;
    for (const auto& [id, count] : threadCalls_)
        calls += id != thread ? count : 0;
    return calls;
}

bool RecordingDevice::QueryAdapter(AdapterCaps& out)
{
    Record("QueryAdapter");
    if (failQuery)
        return false;
    out = caps;
    return true;
}

bool RecordingDevice::SupportsSamples(uint32_t samples)
{
    Record("SupportsSamples");
    return std::find(sampleLevels.begin(), sampleLevels.end(), samples) != sampleLevels.end();
}

std::vector<DisplayMode> RecordingDevice::GetDisplayModes()
{
    Record("GetDisplayModes");
    return displayModes;
}

// failCreates is a countdown: set to 2, it makes two calls fail and lets the third succeed.
bool RecordingDevice::CreateDevice(Window*, const PresentParameters& p)
{
    Record("CreateDevice");
    if (failCreates > 0) {
        --failCreates;
        return false;
    }
    created_ = true;
    parameters = p;
    return true;
}

// Without a device the answer is Lost. With one, a simulated loss overrides the status the caller
// has set.
DeviceStatus RecordingDevice::TestCooperativeLevel()
{
    Record("TestCooperativeLevel");
    if (!created_)
        return DeviceStatus::Lost;
    return simulatedLost_ ? DeviceStatus::Lost : status;
}

// The hooks run only when a device exists, and the new parameters are kept only if the hooks let
// the reset pass.
bool RecordingDevice::Reset(const PresentParameters& p)
{
    Record("Reset");
    if (!created_ || !PassResetHooks())
        return false;
    parameters = p;
    return true;
}

void RecordingDevice::ReleaseDevice()
{
    Record("ReleaseDevice");
    created_ = false;
}

SurfaceHandle RecordingDevice::GetBackBuffer()
{
    Record("GetBackBuffer");
    return created_ ? kRecordedBackBuffer : 0;
}

// The size and format are ignored; only the number of live surfaces is tracked, so that leaks show
// up in liveSurfaces.
SurfaceHandle RecordingDevice::CreateDepthStencilSurface(uint32_t, uint32_t, uint32_t)
{
    Record("CreateDepthStencilSurface");
    if (!created_)
        return 0;
    ++liveSurfaces;
    return nextSurface_++;
}

void RecordingDevice::ReleaseSurface(SurfaceHandle surface)
{
    Record("ReleaseSurface");
    // The back buffer and texture surfaces were never added to liveSurfaces, so releasing them
    // must not lower it.
    if (surface > kRecordedBackBuffer && !textureSurfaces.count(surface) && liveSurfaces > 0)
        --liveSurfaces;
}

void RecordingDevice::SetRenderTarget(uint32_t index, SurfaceHandle surface)
{
    Record("SetRenderTarget");
    if (index < 8)
        targets[index] = surface;
}

void RecordingDevice::SetDepthStencilSurface(SurfaceHandle surface)
{
    Record("SetDepthStencilSurface");
    depthSurface = surface;
}

void RecordingDevice::SetViewport(const Viewport& viewport)
{
    Record("SetViewport");
    lastViewport = viewport;
}

bool RecordingDevice::BeginScene()
{
    Record("BeginScene");
    return created_;
}

bool RecordingDevice::EndScene()
{
    Record("EndScene");
    // Set after Record, since Record would otherwise take EndScene itself for the first call of
    // the next frame and clear the log.
    sceneEnded_ = true;
    return created_;
}

// Remembers the flags of every clear, but the colour only when the target flag is set. The colour
// is stored for whatever surface is bound as target 0, where ReadSurface finds it.
void RecordingDevice::Clear(uint32_t flags, uint32_t argb, float, uint32_t)
{
    Record("Clear");
    lastClearFlags = flags;
    if (flags & CLEAR_TARGET) {
        lastClearColor = argb;
        surfaceColors[targets[0]] = argb;
    }
}

bool RecordingDevice::Present()
{
    Record("Present");
    return created_ && !simulatedLost_;
}

// The handle is the position in declarations plus one, which leaves 0 free for none: the first
// declaration gets 1. Releasing one removes nothing from the list, so earlier handles stay valid
// as positions.
DeclarationHandle RecordingDevice::CreateVertexDeclaration(const VertexElement* elements, uint32_t count)
{
    Record("CreateVertexDeclaration");
    declarations.emplace_back(elements, elements + count);
    ++liveDeclarations;
    return DeclarationHandle(declarations.size());
}

void RecordingDevice::ReleaseVertexDeclaration(DeclarationHandle declaration)
{
    Record("ReleaseVertexDeclaration");
    if (declaration != 0 && liveDeclarations > 0)
        --liveDeclarations;
}

// Fills a picture of the back buffer's size with the last cleared colour, whichever target that
// clear was for.
bool RecordingDevice::ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height)
{
    Record("ReadBackBuffer");
    if (!created_)
        return false;
    width = parameters.width;
    height = parameters.height;
    bgra.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        // The ARGB value is split from its low byte up, which gives B, G, R, A order: 0xFF102030
        // becomes 30 20 10 FF.
        bgra[i] = uint8_t(lastClearColor);
        bgra[i + 1] = uint8_t(lastClearColor >> 8);
        bgra[i + 2] = uint8_t(lastClearColor >> 16);
        bgra[i + 3] = uint8_t(lastClearColor >> 24);
    }
    return true;
}

BufferHandle RecordingDevice::CreateBuffer(BufferKind kind, uint32_t bytes, bool dynamic, const void* data)
{
    Record("CreateBuffer");
    if (!created_ || bytes == 0)
        return 0;
    BufferHandle handle = nextBuffer_++;
    Buffer& buffer = buffers[handle];
    buffer.kind = kind;
    buffer.dynamic = dynamic;
    // Contents start as zeros, so a buffer made without data reads the same every time.
    buffer.bytes.assign(bytes, 0);
    if (data)
        std::memcpy(buffer.bytes.data(), data, bytes);
    return handle;
}

// Returns a pointer straight into the buffer's bytes, so writes through it show at once. It fails
// for static buffers, for a buffer already locked and for a range past the end. Only successful
// locks enter locks, along with their flags.
void* RecordingDevice::LockBuffer(BufferHandle handle, uint32_t offset, uint32_t bytes, uint32_t flags)
{
    Record("LockBuffer");
    auto it = buffers.find(handle);
    // The sum is taken in 64 bits: an offset of 0xFFFFFFF0 plus 32 bytes would wrap to 16 in 32
    // bits and pass the check.
    if (it == buffers.end() || !it->second.dynamic || it->second.locked ||
        uint64_t(offset) + bytes > it->second.bytes.size())
        return nullptr;
    it->second.locked = true;
    locks.push_back({handle, offset, bytes, flags});
    return it->second.bytes.data() + offset;
}

// False for an unknown buffer or one that is not locked, which exposes unpaired unlocks.
bool RecordingDevice::UnlockBuffer(BufferHandle handle)
{
    Record("UnlockBuffer");
    auto it = buffers.find(handle);
    if (it == buffers.end() || !it->second.locked)
        return false;
    it->second.locked = false;
    return true;
}

void RecordingDevice::ReleaseBuffer(BufferHandle handle)
{
    Record("ReleaseBuffer");
    buffers.erase(handle);
}

// Only streams 0 and 1 are kept; a call for another stream is logged but changes nothing.
void RecordingDevice::SetStreamSource(uint32_t stream, BufferHandle buffer, uint32_t offset, uint32_t stride)
{
    Record("SetStreamSource");
    if (stream < 2) {
        streams[stream] = buffer;
        streamOffsets[stream] = offset;
        streamStrides[stream] = stride;
    }
}

void RecordingDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    Record("SetStreamSourceFreq");
    if (stream < 2)
        frequencies[stream] = setting;
}

void RecordingDevice::SetIndices(BufferHandle buffer)
{
    Record("SetIndices");
    indices = buffer;
}

void RecordingDevice::SetVertexDeclaration(DeclarationHandle handle)
{
    Record("SetVertexDeclaration");
    declaration = handle;
}

// Stores a non-indexed draw in the shape shared with indexed ones: base vertex and vertex count
// are 0 and the instance count is 1.
void RecordingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    Record("DrawPrimitive");
    draws.push_back({type, false, 0, startVertex, 0, primitiveCount, 1});
}

void RecordingDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t vertexCount,
                                           uint32_t startIndex, uint32_t primitiveCount)
{
    Record("DrawIndexedPrimitive");
    // The instance count comes from stream 0's frequency setting, and only if that carries the
    // indexed-data flag. The flag combined with 10 gives 10 instances; a setting without it gives
    // one.
    uint32_t instances = (frequencies[0] & STREAM_INDEXED_DATA) ? (frequencies[0] & 0xFFFFFF) : 1;
    draws.push_back({type, true, baseVertex, startIndex, vertexCount, primitiveCount, instances});
}

void RecordingDevice::SetRenderState(uint32_t state, uint32_t value)
{
    Record("SetRenderState");
    if (state < RenderState::Count)
        renderStates[state] = value;
}

void RecordingDevice::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value)
{
    Record("SetSamplerState");
    if (sampler < 16 && state < SamplerState::Count)
        samplerStates[sampler][state] = value;
}

void RecordingDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value)
{
    Record("SetTextureStageState");
    if (stage < 8 && state < StageState::Count)
        stageStates[stage][state] = value;
}

void RecordingDevice::SetTexture(uint32_t unit, TextureHandle texture)
{
    Record("SetTexture");
    if (unit < 16)
        textures[unit] = texture;
}

void RecordingDevice::SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Record("SetScissorRect");
    scissor[0] = left;
    scissor[1] = top;
    scissor[2] = right;
    scissor[3] = bottom;
}

// Keeps the latest matrix of each kind, with no limit on the kinds. matrix16 must point to 16
// floats.
void RecordingDevice::SetTransform(uint32_t kind, const float* matrix16)
{
    Record("SetTransform");
    std::array<float, 16>& m = transforms[kind];
    std::copy(matrix16, matrix16 + 16, m.begin());
}

void RecordingDevice::SetLight(uint32_t index, const Light& light)
{
    Record("SetLight");
    lights[index] = light;
}

void RecordingDevice::LightEnable(uint32_t index, bool enable)
{
    Record("LightEnable");
    // Enabled lights are bits of one 32-bit mask, so light 3 is bit value 8. The bound is needed
    // because shifting by 32 or more is undefined.
    if (index < 32)
        lightsOn = enable ? (lightsOn | (1u << index)) : (lightsOn & ~(1u << index));
}

void RecordingDevice::SetMaterial(const Material& value)
{
    Record("SetMaterial");
    material = value;
}

// Keeps the source text instead of compiling it, so only empty code fails. The error text is
// written on failure alone, and error may be null.
uint32_t RecordingDevice::CreateShader(ShaderStage stage, const char* code, size_t length, std::string* error)
{
    Record("CreateShader");
    if (!code || length == 0) {
        if (error)
            *error = "empty shader";
        return 0;
    }
    uint32_t handle = nextShader++;
    createdShaders[handle] = {stage, std::string(code, length)};
    return handle;
}

void RecordingDevice::DeleteShader(uint32_t shader)
{
    Record("DeleteShader");
    createdShaders.erase(shader);
    // A deleted shader is also unbound from both stages, so shaders does not keep a handle that no
    // longer exists.
    for (uint32_t& bound : shaders)
        if (bound == shader)
            bound = 0;
}

void RecordingDevice::SetShader(ShaderStage stage, uint32_t shader)
{
    Record("SetShader");
    shaders[uint32_t(stage) & 1] = shader;
}

// Copies float registers of 16 bytes each into the stage's constant block: first 4 and count 4, a
// matrix, fill bytes 64 to 127. A range past the last register is dropped whole, not clipped.
void RecordingDevice::SetShaderConstantF(ShaderStage stage, uint32_t first, const float* data, uint32_t count)
{
    Record("SetShaderConstantF");
    if (uint64_t(first) + count <= kFloatRegisters)
        std::memcpy(constants[uint32_t(stage) & 1].data() + first * 16, data, std::size_t(count) * 16);
}

// Integer registers share the stage's block with the floats and begin at kIntegerRegisterOffset,
// with the same 16 bytes per register.
void RecordingDevice::SetShaderConstantI(ShaderStage stage, uint32_t first, const int32_t* data, uint32_t count)
{
    Record("SetShaderConstantI");
    if (uint64_t(first) + count <= kIntegerRegisters)
        std::memcpy(constants[uint32_t(stage) & 1].data() + kIntegerRegisterOffset + first * 16, data,
                    std::size_t(count) * 16);
}

void RecordingDevice::SetShaderConstantB(ShaderStage stage, uint32_t first, const int32_t* data, uint32_t count)
{
    Record("SetShaderConstantB");
    if (uint64_t(first) + count > kBoolRegisters)
        return;
    // Each boolean has a 16-byte slot of its own but fills only the first 4 bytes, so the values
    // are copied one by one rather than as a run.
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(constants[uint32_t(stage) & 1].data() + kBoolRegisterOffset + (first + i) * 16, &data[i], 4);
}

} // namespace platform::gpu

namespace platform::gpu {

// Checks the description as a device would, then records it without allocating pixels. Depth must
// be nonzero for every kind, though it counts towards the level limit only for volumes.
TextureHandle RecordingDevice::CreateTexture(const TextureDescription& description)
{
    Record("CreateTexture");
    const TextureDescription& d = description;
    if (!created_ || d.width == 0 || d.height == 0 || d.depth == 0 || d.levels == 0 ||
        d.levels > MaxLevels(d.width, d.height, d.kind == TextureKind::Volume ? d.depth : 1))
        return 0;
    // This countdown is reached only by valid descriptions, so a rejected one does not use up a
    // staged failure.
    if (failTextureCreates > 0) {
        --failTextureCreates;
        return 0;
    }
    TextureHandle handle = nextTexture_++;
    liveTextures[handle].description = description;
    return handle;
}

// Unbinds the texture from all units and removes its surfaces with their colours. ReadSurface
// relies on this: a surface still listed always has a live texture behind it.
void RecordingDevice::ReleaseTexture(TextureHandle texture)
{
    Record("ReleaseTexture");
    for (TextureHandle& bound : textures)
        if (bound == texture)
            bound = 0;
    liveTextures.erase(texture);
    for (auto it = textureSurfaces.begin(); it != textureSurfaces.end();) {
        if (it->second.first == texture) {
            surfaceColors.erase(it->first);
            it = textureSurfaces.erase(it);
        } else {
            ++it;
        }
    }
}

// Keeps the uploaded bytes per level and face with the padding taken out, so they can be compared
// directly with expected data. With 16 bytes to a row and a rowPitch of 64, 16 bytes are kept and
// 48 skipped for each row.
bool RecordingDevice::UploadTexture(TextureHandle texture, uint32_t level, uint32_t face, const void* data,
                                    uint32_t rowPitch, uint32_t slicePitch)
{
    Record("UploadTexture");
    auto it = liveTextures.find(texture);
    if (it == liveTextures.end() || !data)
        return false;
    const TextureDescription& d = it->second.description;
    const uint32_t faces = d.kind == TextureKind::Cube ? 6 : 1;
    if (level >= d.levels || face >= faces)
        return false;
    const uint32_t rows = UploadRows(d.format, LevelSide(d.height, level));
    const uint32_t slices = d.kind == TextureKind::Volume ? LevelSide(d.depth, level) : 1;
    const uint32_t rowBytes = PackedRowBytes(d.format, LevelSide(d.width, level));
    std::vector<uint8_t>& bytes = it->second.uploads[{level, face}];
    // A second upload to the same level and face replaces the first.
    bytes.clear();
    bytes.reserve(std::size_t(slices) * rows * rowBytes);
    const auto* source = static_cast<const uint8_t*>(data);
    for (uint32_t z = 0; z < slices; ++z)
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* row = source + std::size_t(z) * slicePitch + std::size_t(y) * rowPitch;
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
    it->second.rowPitch = rowPitch;
    return true;
}

// Follows the GL device's rules: render-target or depth-stencil usage only, six faces for a cube,
// one for a plain texture, none for a volume, and the same handle for a repeated request.
SurfaceHandle RecordingDevice::GetTextureSurface(TextureHandle texture, uint32_t face)
{
    Record("GetTextureSurface");
    auto it = liveTextures.find(texture);
    if (it == liveTextures.end())
        return 0;
    const TextureDescription& d = it->second.description;
    const bool target = d.usage == TextureUsage::RenderTarget || d.usage == TextureUsage::DepthStencil;
    const uint32_t faces = d.kind == TextureKind::Cube ? 6 : (d.kind == TextureKind::Plain ? 1 : 0);
    if (!target || face >= faces)
        return 0;
    for (const auto& entry : textureSurfaces)
        if (entry.second == std::make_pair(texture, face))
            return entry.first;
    const SurfaceHandle handle = nextSurface_++;
    textureSurfaces[handle] = {texture, face};
    return handle;
}

// Builds a picture in the surface's single colour. It covers the back buffer and render-target
// textures; depth surfaces and unknown handles give false.
bool RecordingDevice::ReadSurface(SurfaceHandle surface, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height)
{
    Record("ReadSurface");
    if (!created_)
        return false;
    if (surface == kRecordedBackBuffer) {
        width = parameters.width;
        height = parameters.height;
    } else {
        auto it = textureSurfaces.find(surface);
        if (it == textureSurfaces.end())
            return false;
        const TextureDescription& d = liveTextures.at(it->second.first).description;
        if (d.usage != TextureUsage::RenderTarget)
            return false;
        width = d.width;
        height = d.height;
    }
    // A surface never cleared or copied to reads as zero in all four channels.
    const uint32_t color = surfaceColors.count(surface) ? surfaceColors.at(surface) : 0;
    bgra.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < bgra.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            bgra[i + c] = uint8_t(color >> (8 * c));
    return true;
}

// Passes the source's colour to the destination, which is the whole copy when a surface is one
// colour. The handle pair is stored before the checks, so a failed call can be inspected too.
bool RecordingDevice::StretchRect(SurfaceHandle source, SurfaceHandle destination)
{
    Record("StretchRect");
    lastStretch[0] = source;
    lastStretch[1] = destination;
    if (!created_ || source == 0 || destination == 0)
        return false;
    // A source without a recorded colour writes 0, replacing any colour the destination had.
    surfaceColors[destination] = surfaceColors.count(source) ? surfaceColors.at(source) : 0;
    return true;
}

} // namespace platform::gpu
