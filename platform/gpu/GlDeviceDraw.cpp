// The GL device's buffers, draws, states and constant registers, mapped from Direct3D 9's
// numbering one table per kind of state.
#include "platform/gpu/GlDevice.h"

#include <algorithm>
#include <cstring>
#include <epoxy/gl.h>
#include <vector>

namespace platform::gpu {

namespace {

// Comparisons 1 never ... 8 always.
const GLenum kCompare[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                            GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Blend factors 1 zero ... 11 source alpha saturated; anything else is zero.
const GLenum kBlend[12] = {GL_ZERO, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                           GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                           GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
// Stencil operations 1 keep ... 8 decrement (wrapping).
const GLenum kStencilOp[9] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                              GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
// Fill modes 1 point, 2 wireframe, 3 solid.
const GLenum kFill[4] = {GL_FILL, GL_POINT, GL_LINE, GL_FILL};
// Primitive types 1 point list ... 5 triangle strip.
const GLenum kPrimitive[6] = {GL_POINTS, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};

// The upper-left clip origin keeps GL's facing in clip-space terms: triangles that run clockwise
// on screen (Direct3D's front faces) are clockwise to GL as well.
constexpr GLenum kClockwiseOnScreen = GL_CW;
// A Direct3D depth bias is a fraction of the depth range; GL counts steps of the 24-bit depth.
constexpr double kDepthUnitsPerRange = 16777216.0;

// The table's length is taken from its type, so a value past the end cannot read outside it. Entry
// 0 doubles as the fallback: a comparison of 12 indexes past the nine entries of kCompare and
// gives GL_ALWAYS, the same as 0 does. A new table therefore needs a sensible default in its first
// slot.
template <std::size_t N>
GLenum Lookup(const GLenum (&table)[N], uint32_t value)
{
    return value < N ? table[value] : table[0];
}

// Render states travel as 32-bit integers, and the depth bias states carry the bit pattern of a
// float in them. Copying the bytes reinterprets the bits without breaking aliasing rules:
// 0x3F800000 becomes 1.0, where a plain conversion would give 1065353216.0.
float AsFloat(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void Enable(GLenum capability, bool on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// Pairs a render state with its starting value. CreateDrawState sends each pair through
// SetRenderState, so the stored copy and GL's own state start out equal.
struct StateDefault {
    uint32_t state;
    uint32_t value;
};

// A new Direct3D 9 device's values of the states this device draws with.
const StateDefault kStateDefaults[] = {
    {RenderState::ZEnable, 1}, {RenderState::FillMode, FILL_SOLID}, {RenderState::ZWriteEnable, 1},
    {RenderState::AlphaTestEnable, 0}, {RenderState::SrcBlend, BLEND_ONE}, {RenderState::DestBlend, BLEND_ZERO},
    {RenderState::CullMode, CULL_CCW}, {RenderState::ZFunc, CMP_LESSEQUAL}, {RenderState::AlphaRef, 0},
    {RenderState::AlphaFunc, CMP_ALWAYS}, {RenderState::AlphaBlendEnable, 0}, {RenderState::StencilEnable, 0},
    {RenderState::StencilFail, STENCILOP_KEEP}, {RenderState::StencilZFail, STENCILOP_KEEP},
    {RenderState::StencilPass, STENCILOP_KEEP}, {RenderState::StencilFunc, CMP_ALWAYS},
    {RenderState::StencilRef, 0}, {RenderState::StencilMask, 0xFFFFFFFFu},
    {RenderState::StencilWriteMask, 0xFFFFFFFFu}, {RenderState::MultisampleAntialias, 1},
    {RenderState::ColorWriteEnable, 0xF}, {RenderState::ScissorTestEnable, 0},
    {RenderState::SlopeScaleDepthBias, 0}, {RenderState::TwoSidedStencilMode, 0},
    {RenderState::CcwStencilFail, STENCILOP_KEEP}, {RenderState::CcwStencilZFail, STENCILOP_KEEP},
    {RenderState::CcwStencilPass, STENCILOP_KEEP}, {RenderState::CcwStencilFunc, CMP_ALWAYS},
    {RenderState::DepthBias, 0}, {RenderState::Lighting, 1},
};

} // namespace

// Needs context_ to be set and current already: besides the GL calls made here, SetRenderState
// returns early without a context and the defaults would be lost. The bindings are reset to none
// at the end, so a recreated device does not refer to buffers or shaders of the previous one.
void GlDevice::CreateDrawState()
{
    glCreateBuffers(2, constantBlocks_);
    // The blocks start zeroed, so a register that was not written yet reads as 0 in a shader
    // instead of undefined memory.
    std::vector<uint8_t> zeros(kConstantBlockBytes, 0);
    for (uint32_t stage = 0; stage < 2; ++stage) {
        glNamedBufferData(constantBlocks_[stage], kConstantBlockBytes, zeros.data(), GL_DYNAMIC_DRAW);
        // The index in constantBlocks_ is also the uniform binding point: 0 for the vertex stage,
        // 1 for the pixel stage. Shader text has to declare its constant block at the matching
        // binding.
        glBindBufferBase(GL_UNIFORM_BUFFER, stage, constantBlocks_[stage]);
    }
    // Must come before the pipeline takes its programs and before the defaults are sent, because
    // the alpha test states are forwarded to fixedFunction_.
    fixedFunction_.Create();
    glCreateProgramPipelines(1, &pipeline_);
    glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, fixedFunction_.Program(0));
    glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, fixedFunction_.Program(1));
    glFrontFace(kClockwiseOnScreen);
    // A format without colour draws white.
    glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
    // States that share a GL call are resent together, so an early default may be applied while
    // its partner is still 0. ZEnable, for instance, first sends GL_ALWAYS as the depth function,
    // and the later ZFunc entry replaces it with GL_LEQUAL.
    renderStates_.fill(0);
    for (const StateDefault& entry : kStateDefaults)
        SetRenderState(entry.state, entry.value);
    std::fill(std::begin(scissor_), std::end(scissor_), 0);
    streams_[0] = streams_[1] = Stream{};
    frequencies_[0] = frequencies_[1] = 1;
    indices_ = declaration_ = 0;
    shaders_[0] = shaders_[1] = 0;
    CreateTextureState();
}

// Deletes the GL objects and clears the maps that own them. nextBuffer_ is not reset, so a handle
// kept from before does not match a buffer created afterwards; lookups simply fail to find it.
void GlDevice::ReleaseDrawState()
{
    ReleaseTextureState();
    for (auto& entry : buffers_)
        glDeleteBuffers(1, &entry.second.name);
    buffers_.clear();
    glDeleteBuffers(2, constantBlocks_);
    constantBlocks_[0] = constantBlocks_[1] = 0;
    fixedFunction_.Release();
    for (auto& entry : programs_)
        glDeleteProgram(entry.first);
    programs_.clear();
    shaders_[0] = shaders_[1] = 0;
    glDeleteProgramPipelines(1, &pipeline_);
    pipeline_ = 0;
}

// Returns 0 on failure, which is never a fresh handle since numbering starts at 1. The handle is
// the device's own number, not the GL name, and the other methods go through buffers_ to translate
// it.
BufferHandle GlDevice::CreateBuffer(BufferKind kind, uint32_t bytes, bool dynamic, const void* data)
{
    if (!context_ || bytes == 0)
        return 0;
    // Errors of earlier calls are not this creation's.
    while (glGetError() != GL_NO_ERROR) {
    }
    Buffer buffer;
    buffer.bytes = bytes;
    buffer.kind = kind;
    buffer.dynamic = dynamic;
    glCreateBuffers(1, &buffer.name);
    std::vector<uint8_t> zeros;
    // Without initial data the buffer is filled with zeros, so reading a part that was not written
    // yet gives a defined result.
    if (!data) {
        zeros.assign(bytes, 0);
        data = zeros.data();
    }
    // Dynamic buffers get mutable storage that can be mapped. Static ones get immutable storage
    // with no flags, which GL refuses to map or to update from client memory, so their contents
    // must be supplied here. LockBuffer rejects them for that reason.
    if (dynamic)
        glNamedBufferData(buffer.name, bytes, data, GL_DYNAMIC_DRAW);
    else
        glNamedBufferStorage(buffer.name, bytes, data, 0);
    // The allocation itself can fail, typically for lack of memory. The error queue was emptied
    // above, so an error found here belongs to this buffer, and its name is deleted before it
    // could be recorded.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer.name);
        return 0;
    }
    BufferHandle handle = nextBuffer_++;
    buffers_[handle] = buffer;
    return handle;
}

// Maps a range for writing and returns a pointer to the byte at `offset`, or null when the request
// is refused. A buffer holds one lock at a time, and an empty range is refused because GL does not
// map zero bytes.
void* GlDevice::LockBuffer(BufferHandle handle, uint32_t offset, uint32_t bytes, uint32_t flags)
{
    auto it = buffers_.find(handle);
    // The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 with 0x20 bytes
    // would come out as 0x10 and pass the size check.
    if (!context_ || it == buffers_.end() || !it->second.dynamic || it->second.locked || bytes == 0 ||
        uint64_t(offset) + bytes > it->second.bytes)
        return nullptr;
    // Discard lets the driver hand out fresh memory, so the old contents of the whole buffer are
    // lost, not just the locked range. No-overwrite skips synchronization, and the caller must
    // then leave alone data that earlier draws still read. With both flags, discard wins; with
    // neither, the map may wait for the GPU.
    GLbitfield access = GL_MAP_WRITE_BIT;
    if (flags & LOCK_DISCARD)
        access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    else if (flags & LOCK_NOOVERWRITE)
        access |= GL_MAP_UNSYNCHRONIZED_BIT;
    void* pointer = glMapNamedBufferRange(it->second.name, offset, bytes, access);
    // A failed map leaves the buffer unlocked, so the caller can try again and UnlockBuffer will
    // not unmap something that was never mapped.
    it->second.locked = pointer != nullptr;
    return pointer;
}

bool GlDevice::UnlockBuffer(BufferHandle handle)
{
    auto it = buffers_.find(handle);
    if (!context_ || it == buffers_.end() || !it->second.locked)
        return false;
    // The lock ends even when the unmap reports failure. GL returns false if the contents were
    // lost while mapped, and the caller then has to lock and fill the buffer again.
    it->second.locked = false;
    return glUnmapNamedBuffer(it->second.name) == GL_TRUE;
}

void GlDevice::ReleaseBuffer(BufferHandle handle)
{
    auto it = buffers_.find(handle);
    if (!context_ || it == buffers_.end())
        return;
    if (it->second.locked)
        glUnmapNamedBuffer(it->second.name);
    glDeleteBuffers(1, &it->second.name);
    buffers_.erase(it);
    // Bindings hold handles, so those naming the released buffer are cleared. A later draw without
    // stream 0, or an indexed draw without indices, is then skipped.
    for (Stream& stream : streams_)
        if (stream.buffer == handle)
            stream = Stream{};
    if (indices_ == handle)
        indices_ = 0;
}

// Just records the binding; PrepareDraw resolves the handle and hands it to GL at the next draw.
// Two streams exist, and higher numbers are ignored.
void GlDevice::SetStreamSource(uint32_t stream, BufferHandle buffer, uint32_t offset, uint32_t stride)
{
    if (stream < 2)
        streams_[stream] = {buffer, offset, stride};
}

void GlDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    if (stream < 2)
        frequencies_[stream] = setting;
}

void GlDevice::SetIndices(BufferHandle buffer)
{
    indices_ = buffer;
}

// The declaration handle is used directly as a GL vertex array name in PrepareDraw.
void GlDevice::SetVertexDeclaration(DeclarationHandle declaration)
{
    declaration_ = declaration;
}

// Instancing needs both halves of Direct3D 9's setup: stream 0 marked as indexed data with the
// repeat count, and stream 1 marked as instance data. The flags occupy the top two bits and the
// mask strips them, so STREAM_INDEXED_DATA | 100 gives 100. A count of 0 is possible, and the
// indexed draw skips it.
uint32_t GlDevice::InstanceCount() const
{
    if (!(frequencies_[0] & STREAM_INDEXED_DATA) || !(frequencies_[1] & STREAM_INSTANCE_DATA))
        return 1;
    return frequencies_[0] & 0x3FFFFFFFu;
}

// Gathers the recorded bindings into GL just before a draw. Stream 0 is required; a missing stream
// 1 or index buffer is bound as 0, which also removes what an earlier draw left in the same vertex
// array.
bool GlDevice::PrepareDraw(bool instanced)
{
    if (!context_ || declaration_ == 0)
        return false;
    GLuint array = declaration_;
    for (uint32_t i = 0; i < 2; ++i) {
        auto it = buffers_.find(streams_[i].buffer);
        GLuint name = it == buffers_.end() ? 0 : it->second.name;
        if (i == 0 && name == 0)
            return false;
        glVertexArrayVertexBuffer(array, i, name, streams_[i].offset, GLsizei(streams_[i].stride));
    }
    // Stream 1 is per instance only in an instanced draw; otherwise Direct3D reads it per vertex.
    glVertexArrayBindingDivisor(array, 1, instanced ? 1 : 0);
    auto index = buffers_.find(indices_);
    glVertexArrayElementBuffer(array, index == buffers_.end() ? 0 : index->second.name);
    glBindVertexArray(array);
    // A program made current with glUseProgram takes precedence over a bound pipeline, so it has
    // to be cleared for the pipeline to take effect.
    glUseProgram(0);
    fixedFunction_.Prepare();
    // Each stage falls back on its own, so a vertex shader of the caller can run with the
    // fixed-function fragment program and the other way round.
    glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, shaders_[0] ? shaders_[0] : fixedFunction_.Program(0));
    glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, shaders_[1] ? shaders_[1] : fixedFunction_.Program(1));
    glBindProgramPipeline(pipeline_);
    return true;
}

// Stream frequencies have no effect here: the draw is a single instance and stream 1 advances per
// vertex.
void GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    uint32_t count = ElementsOfPrimitives(type, primitiveCount);
    if (count == 0 || !PrepareDraw(false))
        return;
    glDrawArrays(Lookup(kPrimitive, uint32_t(type)), GLint(startVertex), GLsizei(count));
}

void GlDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                    uint32_t primitiveCount)
{
    uint32_t count = ElementsOfPrimitives(type, primitiveCount);
    auto index = buffers_.find(indices_);
    if (count == 0 || index == buffers_.end())
        return;
    uint32_t instances = InstanceCount();
    // Tests stream 1 alone, unlike InstanceCount. If stream 0 lacks its flag, one instance is
    // drawn and each vertex reads the first element of stream 1.
    bool instanced = (frequencies_[1] & STREAM_INSTANCE_DATA) != 0;
    if (instances == 0 || !PrepareDraw(instanced))
        return;
    bool wide = index->second.kind == BufferKind::Index32;
    // GL wants a byte offset into the bound index buffer, passed as a pointer. Starting at index 6
    // means byte 12 with 16-bit indices and byte 24 with 32-bit ones.
    uintptr_t offset = uintptr_t(startIndex) * (wide ? 4u : 2u);
    glDrawElementsInstancedBaseVertex(Lookup(kPrimitive, uint32_t(type)), GLsizei(count),
                                      wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(offset), GLsizei(instances), baseVertex);
}

// The raw value is stored before it is applied, because ApplyRenderState reads from renderStates_.
// States without a GL equivalent are stored as well.
void GlDevice::SetRenderState(uint32_t state, uint32_t value)
{
    if (!context_ || state >= RenderState::Count)
        return;
    renderStates_[state] = value;
    ApplyRenderState(state);
}

// Several Direct3D states often feed one GL call, so changing one of them resends its whole group
// from renderStates_. Calling this again with unchanged values is harmless, which
// RestoreClearedState relies on.
void GlDevice::ApplyRenderState(uint32_t state)
{
    const auto& rs = renderStates_;
    switch (state) {
    case RenderState::ZEnable:
    case RenderState::ZFunc:
        Enable(GL_DEPTH_TEST, rs[RenderState::ZEnable] != 0);
        glDepthFunc(Lookup(kCompare, rs[RenderState::ZFunc]));
        break;
    case RenderState::ZWriteEnable: glDepthMask(rs[state] ? GL_TRUE : GL_FALSE); break;
    case RenderState::FillMode: glPolygonMode(GL_FRONT_AND_BACK, Lookup(kFill, rs[state])); break;
    case RenderState::CullMode:
        Enable(GL_CULL_FACE, rs[state] == CULL_CW || rs[state] == CULL_CCW);
        // Direct3D's front faces run clockwise on screen.
        glCullFace(rs[state] == CULL_CW ? GL_FRONT : GL_BACK);
        break;
    case RenderState::AlphaTestEnable:
    case RenderState::AlphaFunc:
    case RenderState::AlphaRef:
        fixedFunction_.SetAlphaTest(rs[RenderState::AlphaTestEnable] != 0, rs[RenderState::AlphaFunc],
                                    rs[RenderState::AlphaRef]);
        break;
    case RenderState::AlphaBlendEnable: Enable(GL_BLEND, rs[state] != 0); break;
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
        glBlendFunc(Lookup(kBlend, rs[RenderState::SrcBlend]), Lookup(kBlend, rs[RenderState::DestBlend]));
        break;
    case RenderState::StencilEnable: Enable(GL_STENCIL_TEST, rs[state] != 0); break;
    case RenderState::StencilFunc:
    case RenderState::StencilRef:
    case RenderState::StencilMask:
    case RenderState::CcwStencilFunc:
    case RenderState::TwoSidedStencilMode: {
        GLint ref = GLint(rs[RenderState::StencilRef]);
        GLuint mask = rs[RenderState::StencilMask];
        // GL keeps separate front and back stencil settings. With two-sided mode off, the back
        // face gets the front function, so both faces behave alike; with it on, counter-clockwise
        // triangles use the Ccw states.
        uint32_t back = rs[RenderState::TwoSidedStencilMode] ? RenderState::CcwStencilFunc : RenderState::StencilFunc;
        glStencilFuncSeparate(GL_FRONT, Lookup(kCompare, rs[RenderState::StencilFunc]), ref, mask);
        glStencilFuncSeparate(GL_BACK, Lookup(kCompare, rs[back]), ref, mask);
        // The mode also selects the back face's operations, which the next group sends. Any state
        // of that group would do, and it does not call back here.
        if (state == RenderState::TwoSidedStencilMode)
            ApplyRenderState(RenderState::StencilFail);
        break;
    }
    case RenderState::StencilFail:
    case RenderState::StencilZFail:
    case RenderState::StencilPass:
    case RenderState::CcwStencilFail:
    case RenderState::CcwStencilZFail:
    case RenderState::CcwStencilPass: {
        bool two = rs[RenderState::TwoSidedStencilMode] != 0;
        glStencilOpSeparate(GL_FRONT, Lookup(kStencilOp, rs[RenderState::StencilFail]),
                            Lookup(kStencilOp, rs[RenderState::StencilZFail]),
                            Lookup(kStencilOp, rs[RenderState::StencilPass]));
        glStencilOpSeparate(GL_BACK, Lookup(kStencilOp, rs[two ? RenderState::CcwStencilFail : RenderState::StencilFail]),
                            Lookup(kStencilOp, rs[two ? RenderState::CcwStencilZFail : RenderState::StencilZFail]),
                            Lookup(kStencilOp, rs[two ? RenderState::CcwStencilPass : RenderState::StencilPass]));
        break;
    }
    case RenderState::StencilWriteMask: glStencilMask(rs[state]); break;
    case RenderState::MultisampleAntialias: Enable(GL_MULTISAMPLE, rs[state] != 0); break;
    case RenderState::ColorWriteEnable: {
        uint32_t mask = rs[state];
        glColorMask((mask & COLORWRITE_RED) != 0, (mask & COLORWRITE_GREEN) != 0, (mask & COLORWRITE_BLUE) != 0,
                    (mask & COLORWRITE_ALPHA) != 0);
        break;
    }
    case RenderState::ScissorTestEnable: Enable(GL_SCISSOR_TEST, rs[state] != 0); break;
    case RenderState::DepthBias:
    case RenderState::SlopeScaleDepthBias: {
        float slope = AsFloat(rs[RenderState::SlopeScaleDepthBias]);
        // The bias is scaled from a fraction of the range to 24-bit depth steps: 0.0001 becomes
        // about 1678 units. The slope factor has the same meaning in both APIs and passes
        // unchanged.
        float units = float(double(AsFloat(rs[RenderState::DepthBias])) * kDepthUnitsPerRange);
        bool on = slope != 0.0f || units != 0.0f;
        // GL has a separate switch for each polygon mode, so all three are set and the bias holds
        // whatever FillMode selects.
        Enable(GL_POLYGON_OFFSET_FILL, on);
        Enable(GL_POLYGON_OFFSET_LINE, on);
        Enable(GL_POLYGON_OFFSET_POINT, on);
        glPolygonOffset(slope, units);
        break;
    }
    default:
        // Fog, lighting, colour vertex, specular and ambient stay in the state block only: the
        // fixed-function stand-in does not draw them.
        break;
    }
}

// A clear may change these GL settings directly as long as renderStates_ and scissor_ stay
// untouched, since they are the source for putting everything back.
void GlDevice::RestoreClearedState()
{
    ApplyRenderState(RenderState::ColorWriteEnable);
    ApplyRenderState(RenderState::ZWriteEnable);
    ApplyRenderState(RenderState::StencilWriteMask);
    glScissor(scissor_[0], scissor_[1], std::max(scissor_[2] - scissor_[0], 0), std::max(scissor_[3] - scissor_[1], 0));
    ApplyRenderState(RenderState::ScissorTestEnable);
}

void GlDevice::SetTextureStageState(uint32_t, uint32_t, uint32_t)
{
    // Texture stages are not drawn by the fixed-function stand-in.
}

// Direct3D gives edges while GL takes a corner and a size: left 10 and right 110 give a width of
// 100. Inverted edges give an empty box, as GL rejects negative sizes. The edges are kept for
// RestoreClearedState.
void GlDevice::SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!context_)
        return;
    scissor_[0] = left;
    scissor_[1] = top;
    scissor_[2] = right;
    scissor_[3] = bottom;
    // Window rows count from the top here (upper-left clip origin), as Direct3D's do.
    glScissor(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

void GlDevice::SetTransform(uint32_t kind, const float* matrix16)
{
    fixedFunction_.SetTransform(kind, matrix16);
}

void GlDevice::SetLight(uint32_t, const Light&)
{
    // Lights are not drawn by the fixed-function stand-in.
}

void GlDevice::LightEnable(uint32_t, bool)
{
}

void GlDevice::SetMaterial(const Material&)
{
}

// Compiles and links one stage as a separable program, which is what lets PrepareDraw combine it
// freely with another in the pipeline. The GL program name is the returned handle, and 0 means
// failure, with the reason in `error` if the caller passed one.
uint32_t GlDevice::CreateShader(ShaderStage stage, const char* code, size_t length, std::string* error)
{
    if (!context_ || !code)
        return 0;
    // The copy adds the terminating zero that GL expects when no lengths are given; `code` itself
    // need not have one.
    std::string text(code, length);
    const char* source = text.c_str();
    GLuint program = glCreateShaderProgramv(stage == ShaderStage::Pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, 1, &source);
    GLint linked = 0;
    if (program)
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked)
        return programs_[program] = stage, program;
    if (error) {
        GLint size = 0;
        if (program)
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
        // The reported length counts the terminating zero, so the text is copied out through
        // c_str() to drop it.
        std::string log(size_t(size > 0 ? size : 0), '\0');
        if (size > 0)
            glGetProgramInfoLog(program, size, nullptr, log.data());
        *error = log.empty() ? "the program did not link" : log.c_str();
    }
    if (program)
        glDeleteProgram(program);
    return 0;
}

void GlDevice::DeleteShader(uint32_t shader)
{
    auto found = programs_.find(shader);
    if (found == programs_.end())
        return;
    // Unbinding first makes the next draw fall back to the fixed-function program instead of
    // putting a deleted name into the pipeline.
    for (uint32_t& bound : shaders_)
        if (bound == shader)
            bound = 0;
    glDeleteProgram(shader);
    programs_.erase(found);
}

void GlDevice::SetShader(ShaderStage stage, uint32_t shader)
{
    // Only shaders of this device and of the stage are taken; anything else is the stand-in.
    auto found = programs_.find(shader);
    bool usable = found != programs_.end() && found->second == stage;
    shaders_[uint32_t(stage) & 1] = usable ? shader : 0;
}

// Does no range check: callers must make sure that the offset and size stay inside the stage's
// block.
void GlDevice::WriteConstants(ShaderStage stage, uint32_t offset, const void* data, uint32_t bytes)
{
    if (!context_ || bytes == 0)
        return;
    glNamedBufferSubData(constantBlocks_[uint32_t(stage) & 1], offset, bytes, data);
}

// A float register is four floats, or 16 bytes: first 4 with count 2 writes 32 bytes at offset 64.
// A range that runs past the last register is dropped whole, not cut short, and the 64-bit sum
// keeps a huge `first` from wrapping past the check.
void GlDevice::SetShaderConstantF(ShaderStage stage, uint32_t first, const float* data, uint32_t count)
{
    if (uint64_t(first) + count <= kFloatRegisters)
        WriteConstants(stage, first * 16, data, count * 16);
}

void GlDevice::SetShaderConstantI(ShaderStage stage, uint32_t first, const int32_t* data, uint32_t count)
{
    if (uint64_t(first) + count <= kIntegerRegisters)
        WriteConstants(stage, kIntegerRegisterOffset + first * 16, data, count * 16);
}

void GlDevice::SetShaderConstantB(ShaderStage stage, uint32_t first, const int32_t* data, uint32_t count)
{
    // This check also bounds `count` for the local array below, so it must stay ahead of the copy.
    if (uint64_t(first) + count > kBoolRegisters)
        return;
    // One word per register, each register 16 bytes apart (std140 array stride).
    int32_t words[kBoolRegisters * 4] = {};
    // Values go into the first word of each register and the other three stay 0: the input 1, 1
    // becomes 1, 0, 0, 0, 1, 0, 0, 0.
    for (uint32_t i = 0; i < count; ++i)
        words[i * 4] = data[i];
    WriteConstants(stage, kBoolRegisterOffset + first * 16, words, count * 16);
}

} // namespace platform::gpu
