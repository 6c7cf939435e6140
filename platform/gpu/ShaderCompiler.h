// The shader compiler of the device layer: HLSL in the Direct3D 9 dialect of our shader texts, through
// glslang's HLSL front end to SPIR-V and through SPIRV-Cross to separable GLSL 450 for the OpenGL device.
//
// Placement rules of the generated GLSL: vertex inputs and the varyings between the stages take the
// location of their HLSL semantic in the device's attribute table (VertexAttributes.h); pixel outputs
// COLORn / SV_Targetn take location n; the vertex stage's `$Global` block is at uniform binding 0, the
// pixel stage's at 1; sampler register sN is texture binding N. Constant registers cN sit at byte
// N x 16 of the block, integer registers iN at 4096 + N x 16.
//
// InitialiseShaderCompiler runs once before the first compile and FinaliseShaderCompiler after the
// last; CompileShader may run on several threads at once in between.
#pragma once
#include "platform/gpu/DeviceStates.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform::gpu {

struct ShaderMacro {
    std::string name;
    std::string value;
};

struct ShaderCompileOutput {
    // The GLSL 450 text; empty when the compile failed.
    std::string glsl;
    // The first error (or, after a successful compile, the first warning) as glslang wrote it, without
    // its "ERROR: 0:<line>:" lead; empty when there was none.
    std::string message;
    // The line of that message in the source text, counted from 1; 0 when it names none.
    int line = 0;
};

// Once per process, before the first compile. Safe to call again.
void InitialiseShaderCompiler();
// After the last compile (the job system has stopped).
void FinaliseShaderCompiler();

// Compiles `source` (entry "main") for a stage with the macros defined in order. False on failure,
// with the message filled.
bool CompileShader(ShaderStage stage, const char* source, size_t length, const std::vector<ShaderMacro>& macros,
                   ShaderCompileOutput& output);

// A text that identifies the compiler and its options; cached code made under another is stale.
const char* ShaderCompilerTag();

} // namespace platform::gpu
