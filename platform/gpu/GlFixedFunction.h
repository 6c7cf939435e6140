// The GL device's stand-in for the fixed-function pipeline: separable GLSL 450 vertex and fragment
// programs in one pipeline that transform by world, view and projection (row-vector matrices, as
// Direct3D multiplies), pass the vertex colour (white when the format has none) and apply the
// alpha test. Texture stages, fog and lights are not drawn by it. Main thread, current context.
#pragma once
#include <cstdint>

namespace platform::gpu {

class GlFixedFunction {
public:
    // The uniform-block binding the stand-in reads; the stages' constant blocks use 0 and 1.
    static constexpr uint32_t kBlockBinding = 2;

    GlFixedFunction() = default;
    ~GlFixedFunction();
    GlFixedFunction(const GlFixedFunction&) = delete;
    GlFixedFunction& operator=(const GlFixedFunction&) = delete;

    // Compiles the programs; false (with the log on the debug output) when they do not build.
    bool Create();
    void Release();

    // The program of a stage (0 vertex, 1 fragment) for a pipeline.
    uint32_t Program(uint32_t stage) const { return programs_[stage & 1]; }

    // Stores a transform (kind 256 world, 2 view, 3 projection); other kinds are ignored.
    void SetTransform(uint32_t kind, const float* matrix16);
    // Alpha function 1-8 (8 or `enabled` false passes everything) and reference 0-255.
    void SetAlphaTest(bool enabled, uint32_t function, uint32_t reference);
    // Sends what changed since the last draw and binds the block.
    void Prepare();

private:
    struct Block {
        float world[16];
        float view[16];
        float projection[16];
        float alphaTest[4];
    };

    uint32_t programs_[2] = {};
    uint32_t block_ = 0;
    Block values_{};
    bool dirty_ = true;
};

} // namespace platform::gpu
