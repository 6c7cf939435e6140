/*
 * Draws without compiled shaders by means of two small GLSL programs that share one uniform block.
 * Create builds both programs and the block's buffer, the setters change only a copy in memory and
 * mark it dirty, and Prepare sends that copy before a draw. A context must be current for Create,
 * Prepare and Release, while the setters make no GL call.
 */
#include "platform/gpu/GlFixedFunction.h"

#include "platform/DebugOutput.h"
#include "platform/gpu/DeviceStates.h"
#include "platform/gpu/VertexAttributes.h"

#include <cstring>
#include <epoxy/gl.h>
#include <string>

namespace platform::gpu {

namespace {

// Both stages read the same block (binding kBlockBinding).
const char* const kBlockSource = R"(#version 450
layout(std140, binding = 2) uniform FixedFunction {
    mat4 world;
    mat4 view;
    mat4 projection;
    vec4 alphaTest;
};
)";

// Attribute and varying locations come from the attribute table, as the shader compiler's do, so
// that either stage of this stand-in pairs with a compiled stage: "@POSITION@" and "@COLOR0@" are
// replaced by their locations.
const char* const kVertexSource = R"(
layout(location = @POSITION@) in vec4 position;
layout(location = @COLOR0@) in vec4 color;
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
layout(location = @COLOR0@) out vec4 vertexColor;
void main()
{
    // The matrices arrive row-major, so each reads here as its transpose: M^T * v = v * M.
    gl_Position = projection * (view * (world * position));
    gl_PointSize = 1.0;
    vertexColor = color;
}
)";

// The comparison number travels as a float in alphaTest.x and is turned back to an integer here.
// Numbers without a case of their own, 8 among them, pass every fragment.
const char* const kFragmentSource = R"(
layout(location = @COLOR0@) in vec4 vertexColor;
layout(location = 0) out vec4 fragmentColor;
bool PassesAlphaTest(float alpha)
{
    int function = int(alphaTest.x);
    float reference = alphaTest.y;
    switch (function) {
    case 1: return false;
    case 2: return alpha < reference;
    case 3: return alpha == reference;
    case 4: return alpha <= reference;
    case 5: return alpha > reference;
    case 6: return alpha != reference;
    case 7: return alpha >= reference;
    default: return true;
    }
}
void main()
{
    if (!PassesAlphaTest(vertexColor.a))
        discard;
    fragmentColor = vertexColor;
}
)";

// The stage text with the table's locations in place of its markers.
std::string WithLocations(const char* text)
{
    const struct {
        const char* marker;
        int32_t location;
    } markers[] = {{"@POSITION@", AttributeLocation(ElementUsage::Position, 0)},
                   {"@COLOR0@", AttributeLocation(ElementUsage::Color, 0)}};
    std::string source = text;
    // The search resumes where the replacement was made; the digits put in contain no marker, so
    // the loop ends once all occurrences are gone.
    for (const auto& m : markers)
        for (std::size_t at = source.find(m.marker); at != std::string::npos; at = source.find(m.marker, at))
            source.replace(at, std::strlen(m.marker), std::to_string(m.location));
    return source;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Compiles and links one stage as a separable program. Returns 0 on failure, after writing the log
// to the debug output.
uint32_t BuildProgram(GLenum type, const char* text)
{
    const std::string body = WithLocations(text);
    // The block source goes first because it holds the #version line, which must precede all other
    // GLSL.
    const char* sources[2] = {kBlockSource, body.c_str()};
    GLuint program = glCreateShaderProgramv(type, 2, sources);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE)
        return program;
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    WriteDebugOutput((std::string("Fixed-function stand-in does not build: ") + log + "\n").c_str());
    glDeleteProgram(program);
    return 0;
}

} // namespace

// The destructor makes no GL call; Release must have run while the context was current.
GlFixedFunction::~GlFixedFunction() = default;

// Starts with Release so that a second call does not leak the first set of objects. Even when a
// program fails, the buffer is made and the values are set, and Release clears up what exists.
bool GlFixedFunction::Create()
{
    Release();
    programs_[0] = BuildProgram(GL_VERTEX_SHADER, kVertexSource);
    programs_[1] = BuildProgram(GL_FRAGMENT_SHADER, kFragmentSource);
    glCreateBuffers(1, &block_);
    glNamedBufferData(block_, sizeof(Block), nullptr, GL_DYNAMIC_DRAW);
    std::memcpy(values_.world, kIdentity, sizeof(kIdentity));
    std::memcpy(values_.view, kIdentity, sizeof(kIdentity));
    std::memcpy(values_.projection, kIdentity, sizeof(kIdentity));
    values_.alphaTest[0] = float(CMP_ALWAYS);
    // The buffer was allocated without data, so the first Prepare has to send the whole block.
    dirty_ = true;
    return programs_[0] != 0 && programs_[1] != 0;
}

void GlFixedFunction::Release()
{
    for (uint32_t& program : programs_) {
        if (program)
            glDeleteProgram(program);
        program = 0;
    }
    if (block_)
        glDeleteBuffers(1, &block_);
    block_ = 0;
}

// Copies the matrix in row-major order, without transposing; the shader's reading of it accounts
// for that.
void GlFixedFunction::SetTransform(uint32_t kind, const float* matrix16)
{
    float* target = kind == TRANSFORM_WORLD ? values_.world
                    : kind == TRANSFORM_VIEW ? values_.view
                    : kind == TRANSFORM_PROJECTION ? values_.projection
                                                   : nullptr;
    if (!target)
        return;
    std::memcpy(target, matrix16, sizeof(float) * 16);
    dirty_ = true;
}

void GlFixedFunction::SetAlphaTest(bool enabled, uint32_t function, uint32_t reference)
{
    values_.alphaTest[0] = float(enabled ? function : CMP_ALWAYS);
    // The reference is scaled to the 0 to 1 range of the shader's alpha: 128 becomes about 0.502.
    // Bits above the low eight are dropped.
    values_.alphaTest[1] = float(reference & 0xFF) / 255.0f;
    dirty_ = true;
}

// The upload is a plain copy of Block, whose three matrices and one vector fill 208 bytes with no
// padding, just as std140 lays them out. The block is bound on every call, even when nothing
// changed.
void GlFixedFunction::Prepare()
{
    if (dirty_ && block_)
        glNamedBufferSubData(block_, 0, sizeof(Block), &values_);
    dirty_ = false;
    glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, block_);
}

} // namespace platform::gpu
