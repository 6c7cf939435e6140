/*
 * Turns one HLSL text into GLSL 450 by way of SPIR-V. CompileShader rewrites the integer
 * registers, lets glslang parse and link the text, and hands the SPIR-V to a CrossCompiler, which
 * gives inputs, outputs and uniform blocks their fixed places before it writes the GLSL and has
 * the block members sorted. A step that fails puts its reason in the caller's ShaderCompileOutput
 * and ends the compile. A compile works on its own locals; the state that lasts between calls is
 * the initialised flag, kept under a lock.
 */
#include "platform/gpu/ShaderCompiler.h"

#include "platform/gpu/VertexAttributes.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::gpu {

namespace {

std::mutex initialiseLock;
bool initialised = false;

// Integer registers have no place of their own in glslang's constant block: iN is written as the
// float register 256 + N, which puts it at byte 4096 + N x 16.
std::string MapIntegerRegisters(const char* source, size_t length)
{
    // `register(i3)` becomes `register(c259)`, and 259 x 16 = 4144 = 4096 + 3 x 16. The rewrite
    // adds and removes no newline, so a line number in a glslang message still fits the caller's
    // source.
    std::string text(source, length);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t at = text.find("register", i);
        if (at == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        size_t p = at + 8;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p + 2 < text.size() && text[p] == '(' && (text[p + 1] == 'i' || text[p + 1] == 'I')
            && std::isdigit(static_cast<unsigned char>(text[p + 2]))) {
            size_t q = p + 2;
            unsigned number = 0;
            // The bound on number ends the loop after four significant digits at most, so a long
            // run of digits cannot overflow it.
            while (q < text.size() && std::isdigit(static_cast<unsigned char>(text[q])) && number < 1000)
                number = number * 10 + unsigned(text[q++] - '0');
            out.append(text, i, p + 1 - i);
            out += 'c';
            out += std::to_string(kIntegerRegisterOffset / 16 + number);
            i = q;
            continue;
        }
        // Any other use of the word is copied as it stands. p is already past "register", so the
        // search moves on.
        out.append(text, i, p - i);
        i = p;
    }
    return out;
}

// "ERROR: 0:12: 'x' : undeclared identifier" -> line 12, "'x' : undeclared identifier".
bool FindMessage(const std::string& log, const char* lead, ShaderCompileOutput& output)
{
    size_t at = log.find(lead);
    if (at == std::string::npos)
        return false;
    size_t end = log.find('\n', at);
    std::string text = log.substr(at + std::strlen(lead), end == std::string::npos ? std::string::npos : end - at - std::strlen(lead));
    size_t colon = text.find(':');
    size_t second = colon == std::string::npos ? std::string::npos : text.find(':', colon + 1);
    output.line = 0;
    if (second != std::string::npos) {
        output.line = std::atoi(text.c_str() + colon + 1);
        text.erase(0, second + 1);
    }
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    output.message = text;
    return true;
}

// Falls back to the whole log, or to a fixed text when the log is empty, so that a failed compile
// does not end without a message.
void FailWith(const std::string& log, ShaderCompileOutput& output)
{
    if (!FindMessage(log, "ERROR: ", output)) {
        output.message = log.empty() ? "compile failed" : log;
        output.line = 0;
    }
}

// An HLSL semantic (without the trailing index) and its index.
bool ParseSemantic(const char* semantic, std::string& name, unsigned& index)
{
    // "TexCoord3" gives TEXCOORD and 3, "POSITION" gives POSITION and 0. Semantics ignore case in
    // HLSL, so the name is raised to upper case to match the tables it is compared with.
    if (!semantic || !*semantic)
        return false;
    name.clear();
    for (const char* p = semantic; *p; ++p)
        name += char(std::toupper(static_cast<unsigned char>(*p)));
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    index = digits < name.size() ? unsigned(std::atoi(name.c_str() + digits)) : 0;
    name.resize(digits);
    return true;
}

int32_t SemanticLocation(const std::string& name, unsigned index)
{
    static const struct {
        const char* name;
        ElementUsage usage;
    } table[] = {
        {"POSITION", ElementUsage::Position},     {"NORMAL", ElementUsage::Normal},
        {"TANGENT", ElementUsage::Tangent},       {"COLOR", ElementUsage::Color},
        {"TEXCOORD", ElementUsage::TexCoord},     {"BLENDINDICES", ElementUsage::BlendIndices},
        {"BLENDWEIGHT", ElementUsage::BlendWeight},
    };
    // The index is checked before it is narrowed to a byte, since 256 would otherwise wrap to 0
    // and take the place of index 0. TEXCOORD with index 3 gives location 8.
    for (const auto& row : table)
        if (name == row.name)
            return index < 256 ? AttributeLocation(row.usage, uint8_t(index)) : -1;
    return -1;
}

// GLSL wants block members in rising offset order, while an HLSL text may declare its registers in any
// order (the header's skinning rows at c111 come before a material's c44): the member lines of every
// uniform block are sorted by their offset. Members are used by name, so only the declaration moves.
std::string SortBlockMembers(const std::string& glsl)
{
    std::string out;
    size_t at = 0;
    while (at < glsl.size()) {
        size_t block = glsl.find(") uniform ", at);
        size_t open = block == std::string::npos ? std::string::npos : glsl.find("\n{\n", block);
        // The search starts at the newline that ends the "{" line, so a block without members
        // closes there and the loop below does not run. close is the newline before "}", which is
        // also the end of the last member's line.
        size_t close = open == std::string::npos ? std::string::npos : glsl.find("\n}", open + 2);
        if (close == std::string::npos) {
            out.append(glsl, at, std::string::npos);
            break;
        }
        out.append(glsl, at, open + 3 - at);
        std::vector<std::pair<long, std::string>> members;
        size_t line = open + 3;
        while (line <= close) {
            size_t end = glsl.find('\n', line);
            std::string text = glsl.substr(line, end - line + 1);
            size_t offset = text.find("offset = ");
            // A member at c44 has offset 704 and one at c111 has 1776, so the first goes ahead.
            // Lines without an offset get -1 and the sort is stable, so a brace pair holding no
            // offsets comes out unchanged.
            members.emplace_back(offset == std::string::npos ? -1 : std::atol(text.c_str() + offset + 9), text);
            line = end + 1;
        }
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& member : members)
            out += member.second;
        at = close + 1;
    }
    return out;
}

// One SPIRV-Cross context for one compile. The context owns what is made from it, including the
// compiler, the parsed code and the returned strings, so destroying it frees them all. Run is
// meant to be called once per object, since it creates a new context without releasing a former
// one.
class CrossCompiler {
public:
    ~CrossCompiler()
    {
        if (context_)
            spvc_context_destroy(context_);
    }

    bool Run(ShaderStage stage, const std::vector<unsigned>& spirv, ShaderCompileOutput& output)
    {
        // Without a context there is nowhere to ask for an error text, so this failure brings its
        // own.
        if (spvc_context_create(&context_) != SPVC_SUCCESS)
            return Fail("SPIRV-Cross: no context", output);
        spvc_parsed_ir ir = nullptr;
        // The compiler takes over the parsed code instead of copying it, so ir must not be used
        // after this call.
        if (spvc_context_parse_spirv(context_, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS
            || spvc_context_create_compiler(context_, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler_)
                   != SPVC_SUCCESS)
            return Fail(spvc_context_get_last_error_string(context_), output);
        spvc_compiler_options options = nullptr;
        spvc_compiler_create_compiler_options(compiler_, &options);
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
        spvc_compiler_install_compiler_options(compiler_, options);
        // Decorations are read while the GLSL is written, so the places must be set before
        // spvc_compiler_compile.
        if (!Place(stage, output))
            return false;
        const char* text = nullptr;
        if (spvc_compiler_compile(compiler_, &text) != SPVC_SUCCESS || !text)
            return Fail(spvc_context_get_last_error_string(context_), output);
        // text belongs to the context and goes with it; the sorted result is a string of its own
        // that outlives this object.
        output.glsl = SortBlockMembers(text);
        return true;
    }

private:
    // Returns false so that callers can fail in one statement; a null text gets a stock message.
    static bool Fail(const char* text, ShaderCompileOutput& output)
    {
        output.message = text ? text : "SPIRV-Cross failed";
        output.line = 0;
        return false;
    }

    bool Place(ShaderStage stage, ShaderCompileOutput& output)
    {
        spvc_resources resources = nullptr;
        if (spvc_compiler_create_shader_resources(compiler_, &resources) != SPVC_SUCCESS)
            return Fail(spvc_context_get_last_error_string(context_), output);
        bool pixel = stage == ShaderStage::Pixel;
        // Just the pixel outputs go by target index. Vertex outputs and pixel inputs both go
        // through the semantic table, so a TEXCOORD0 written by one stage and read by the other
        // meets at location 5 though the stages are compiled apart.
        if (!PlaceInterface(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, false, output)
            || !PlaceInterface(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, pixel, output))
            return false;
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
        // Every uniform buffer of the stage gets the same binding, so this counts on a stage
        // having a single block. The two stages use different numbers so that both blocks can be
        // bound together.
        for (size_t i = 0; i < count; ++i) {
            spvc_compiler_unset_decoration(compiler_, list[i].id, SpvDecorationDescriptorSet);
            spvc_compiler_set_decoration(compiler_, list[i].id, SpvDecorationBinding, pixel ? 1 : 0);
        }
        // The binding is left as glslang gave it, which keeps a sampler at its register number;
        // the set and the location are dropped so that they do not reach the GLSL.
        for (auto type : {SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE}) {
            spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
            for (size_t i = 0; i < count; ++i) {
                spvc_compiler_unset_decoration(compiler_, list[i].id, SpvDecorationDescriptorSet);
                spvc_compiler_unset_decoration(compiler_, list[i].id, SpvDecorationLocation);
            }
        }
        return true;
    }

    // Inputs and varyings by semantic through the attribute table; pixel outputs by target index.
    bool PlaceInterface(spvc_resources resources, spvc_resource_type type, bool targets, ShaderCompileOutput& output)
    {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            // The semantic is in the SPIR-V because CompileShader turns on
            // setEnvTargetHlslFunctionality1; without that, each variable here would fail for want
            // of one.
            const char* semantic = spvc_compiler_get_decoration_string(compiler_, list[i].id, SpvDecorationUserSemantic);
            std::string name;
            unsigned index = 0;
            if (!ParseSemantic(semantic, name, index))
                return Fail(("no semantic on '" + std::string(list[i].name) + "'").c_str(), output);
            int32_t location = -1;
            if (targets)
                location = (name == "COLOR" || name == "SV_TARGET") && index < 8 ? int32_t(index) : -1;
            else
                location = SemanticLocation(name, index);
            if (location < 0)
                return Fail(("semantic '" + std::string(semantic) + "' has no place").c_str(), output);
            // Replaces the location that glslang's automatic mapping chose.
            spvc_compiler_set_decoration(compiler_, list[i].id, SpvDecorationLocation, unsigned(location));
        }
        return true;
    }

    spvc_context context_ = nullptr;
    spvc_compiler compiler_ = nullptr;
};

} // namespace

void InitialiseShaderCompiler()
{
    // The flag is tested and set under one lock, so threads that call together still initialise
    // glslang once. CompileShader does not look at the flag; keeping the order is up to the
    // caller.
    std::lock_guard<std::mutex> hold(initialiseLock);
    if (!initialised)
        glslang::InitializeProcess();
    initialised = true;
}

void FinaliseShaderCompiler()
{
    // Does nothing when glslang is not initialised. Clearing the flag lets a later
    // InitialiseShaderCompiler start it again.
    std::lock_guard<std::mutex> hold(initialiseLock);
    if (initialised)
        glslang::FinalizeProcess();
    initialised = false;
}

// Written by hand, so it must change along with the options in CompileShader, the places set by
// CrossCompiler or the register mapping; otherwise cached code made under the old rules would
// still count as current.
const char* ShaderCompilerTag()
{
    return "glslang-hlsl-dx9 12 fn1 main; spirv-cross glsl450 separable; locations by semantic; "
           "blocks 0/1; int registers 4096";
}

bool CompileShader(ShaderStage stage, const char* source, size_t length, const std::vector<ShaderMacro>& macros,
                   ShaderCompileOutput& output)
{
    output = ShaderCompileOutput();
    EShLanguage language = stage == ShaderStage::Pixel ? EShLangFragment : EShLangVertex;
    // The macros go in as a preamble and not into the text, so that they do not shift its line
    // numbers. A macro with an empty value is defined as nothing.
    std::string preamble;
    for (const ShaderMacro& macro : macros)
        preamble += "#define " + macro.name + " " + macro.value + "\n";
    std::string text = MapIntegerRegisters(source, length);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {int(text.size())};

    // The shader keeps the pointers it is given and does not copy the texts, so text, strings,
    // lengths and preamble must stay alive and unchanged until parse has returned.
    glslang::TShader shader(language);
    shader.setStringsWithLengths(strings, lengths, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    // Variables declared without a location or binding get one in mapIO below. CrossCompiler later
    // overwrites the locations of inputs and outputs and the bindings of uniform blocks.
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    auto messages = EShMessages(EShMsgSpvRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslLegalization);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        FailWith(shader.getInfoLog(), output);
        return false;
    }
    // Declared after shader so that it is destroyed first: a linked program may still refer to
    // memory that the shader holds.
    glslang::TProgram program;
    program.addShader(&shader);
    // mapIO works on the linked program, so it must follow link. Errors of both are in the
    // program's log, not the shader's.
    if (!program.link(messages) || !program.mapIO()) {
        FailWith(program.getInfoLog(), output);
        return false;
    }
    std::vector<unsigned> spirv;
    glslang::SpvOptions options;
    // glslang runs the passes that legalise SPIR-V made from HLSL as part of its optimiser, so it
    // has to stay enabled.
    options.disableOptimizer = false;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &options);
    CrossCompiler cross;
    if (!cross.Run(stage, spirv, output)) {
        output.glsl.clear();
        return false;
    }
    FindMessage(shader.getInfoLog(), "WARNING: ", output);
    return true;
}

} // namespace platform::gpu
