// The 18 basic shader variants of vertex format 3 (vertex masks 0 and 1, the 16 pixel masks): built on
// the GL device from cached code blobs against compiled on four worker threads, and compiled on four
// workers against on one thread. Prints both ratios. Needs Mesa (EGL surfaceless works headless).
#include "engine/render/dx9/ShaderMacros.h"
#include "engine/render/dx9/ShaderTexts.h"
#include "platform/gpu/GlDevice.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Tessaly::DX9;
using namespace platform::gpu;

namespace {

// One vertex name gives masks 0 and 1, four pixel names give 0 to 15: the ranges BasicVariants
// walks, so a name added here needs a wider range there. The nullptr ends each list.
const char* const kVertexNames[] = {"PRETRANSFORMED", nullptr};
const char* const kPixelNames[] = {"TEXTURE", "ALPHA_TEST", "FOG", "VERTICAL_FOG", nullptr};

// Type 0 is a vertex shader and 1 a pixel shader; the mask becomes the key's feature bits in
// CompileOne.
struct Variant {
    int type;
    uint64_t mask;
};

std::vector<Variant> BasicVariants()
{
    // The order matters, since glsl and blobs in main use the same indices: the vertex variants
    // are 0 and 1, and pixel mask m sits at m + 2, so mask 5 is variant 7.
    std::vector<Variant> variants = {{0, 0}, {0, 1}};
    for (uint64_t mask = 0; mask < 16; ++mask)
        variants.push_back({1, mask});
    return variants;
}

// Runs on several workers at once: it writes only its own locals and shares the text and the
// variant read-only. A failure is printed, not returned.
std::string CompileOne(const std::string& text, const Variant& v)
{
    ShaderMacroInput input;
    input.type = v.type;
    // A pixel key keeps only those element bits of 0x39 that are also in kPixelShaderElements; a
    // vertex key keeps them all.
    input.key.elements = v.type == 0 ? 0x39 : (0x39 & kPixelShaderElements);
    input.key.features = v.mask;
    input.names = v.type == 0 ? kVertexNames : kPixelNames;
    input.profile = {3, 2};
    std::vector<ShaderMacro> macros;
    std::string error;
    ShaderCompileOutput out;
    if (!BuildShaderMacros(input, macros, error)
        || !CompileShader(v.type == 0 ? ShaderStage::Vertex : ShaderStage::Pixel, text.data(), text.size(), macros, out))
        std::fprintf(stderr, "compile failed: %s %s\n", error.c_str(), out.message.c_str());
    return out.glsl;
}

// Seconds to compile every variant on `threads` threads.
double Compile(const std::string& text, const std::vector<Variant>& variants, unsigned threads,
               std::vector<std::string>& glsl)
{
    // Sized before any worker starts, so each writes its own element without a lock and the vector
    // never reallocates under them.
    glsl.assign(variants.size(), {});
    std::atomic<size_t> next{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // The atomic increment hands each index to exactly one worker, and a slow variant
            // holds up only the worker that took it. Each worker stops at its first index past the
            // end, so with 18 variants and four workers next ends at 22.
            for (size_t i = next++; i < variants.size(); i = next++)
                glsl[i] = CompileOne(text, variants[i]);
        });
    // The workers hold references to this frame's locals, so they must end before it returns; the
    // time therefore covers starting and joining them too.
    for (auto& worker : workers)
        worker.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    InitialiseShaderCompiler();
    std::string header = UnpackShaderText(kHeaderShaderBlock, kHeaderShaderBlockSize);
    std::string text = header + UnpackShaderText(kBasicShaderBlock, kBasicShaderBlockSize);
    std::vector<Variant> variants = BasicVariants();
    std::vector<std::string> glsl;
    Compile(text, variants, 4, glsl); // warm-up
    double one = Compile(text, variants, 1, glsl);
    double four = Compile(text, variants, 4, glsl);

    // The tag comes from the header text alone, and the same value must be given when writing and
    // reading a blob.
    uint32_t tag = ShaderCodeTag(header);
    std::vector<std::vector<uint8_t>> blobs;
    for (const std::string& code : glsl)
        blobs.push_back(MakeShaderCode(tag, code));
    GlDevice device;
    PresentParameters p;
    p.width = p.height = 64;
    if (!device.CreateDevice(nullptr, p)) {
        std::fprintf(stderr, "no GL device\n");
        return 1;
    }
    // The device builds on the main thread in both paths; the cache saves the compile.
    auto build = [&](bool fromCache) {
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < blobs.size(); ++i) {
            // Copied in both paths, so the copy weighs equally on each; the cached path then reads
            // the blob into it.
            std::string code = glsl[i];
            if (fromCache && !ReadShaderCode(blobs[i].data(), blobs[i].size(), tag, code))
                std::fprintf(stderr, "cache miss\n");
            ShaderStage stage = variants[i].type == 0 ? ShaderStage::Vertex : ShaderStage::Pixel;
            // Deleted at once, so no shaders pile up from one pass to the next.
            device.DeleteShader(device.CreateShader(stage, code.data(), code.size(), nullptr));
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    build(true); // warm-up
    double cached = build(true);
    // C++ leaves the order of the two operands open, but build(false) finds glsl filled either
    // way, by this Compile or the earlier one.
    double compiled = Compile(text, variants, 4, glsl) + build(false);
    FinaliseShaderCompiler();

    std::printf("18 basic variants compiled: one thread %.1f ms, four workers %.1f ms\n", one * 1e3, four * 1e3);
    std::printf("built: from the cache %.1f ms, compiled on four workers and built %.1f ms\n", cached * 1e3,
                compiled * 1e3);
    // Above 1 means the cache wins: 90 ms compiled against 30 ms cached prints 3.00x. The ratios
    // do not affect the exit code.
    std::printf("cache against four workers: %.2fx faster\n", compiled / cached);
    std::printf("four workers against one thread: %.2fx faster\n", one / four);
    return 0;
}
