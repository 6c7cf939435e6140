/*
 * Runs the shared services around shaders: it reports the profile to compile for, caches opened
 * source files by name, and sets the device up for simple unlit drawing. The constructor publishes
 * the manager for Instance and the destructor withdraws it. The basic shader references are named
 * once the plug-ins are initialised and dropped in Stop, while the constant buffer is made on
 * first use and released in Uninit. The file cache has its own lock; the constant buffer has none.
 */
#include "engine/render/ShaderManager.h"

#include "engine/render/Renderer.h"
#include "engine/render/RendererCaps.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Tessaly {
namespace {

ProcessInstance<ShaderManager> g_shaderManager;

// The basic shader's UV transform c44 (no offset, unit scale) and diffuse colour c45.
const float kBasicConstants[8] = {0, 0, 1, 1, 1, 1, 1, 1};

// Comparison codes of SetAlphaFunc: greater or equal, and the test off.
constexpr int32_t kAlphaGreaterEqual = 7;
constexpr int32_t kAlphaOff = 8;
// Texture-stage operation 1 (select argument 1) and the arguments diffuse (0) and texture (2).
constexpr uint32_t kSelectArg1 = 1;
constexpr uint32_t kArgDiffuse = 0;
constexpr uint32_t kArgTexture = 2;

} // namespace

ShaderManager::ShaderManager()
{
    g_shaderManager.Set(this);
}

ShaderManager::~ShaderManager()
{
    g_shaderManager.Clear(this);
    // Uninit makes the same two calls; after it, these normally find a null pointer and an empty
    // map.
    ReleaseBasicConstants();
    CloseSourceFiles();
}

ShaderManager* ShaderManager::Instance()
{
    return g_shaderManager.Get();
}

void ShaderManager::RegisterMembers(const char* key)
{
    ResourceManager::RegisterMembers(key);
    Declare(key, "Quality", Quality, &ShaderManager::SetQualityCB);
    Declare(key, "DisableShaderCompiler", DisableShaderCompiler);
}

void ShaderManager::RegisterPlugins()
{
    RegisterPlugin<Shader>(this);
    RegisterPlugin<ShaderInstance>(this);
}

void ShaderManager::onAllPluginsInit()
{
    ResourceManager::onAllPluginsInit();
    basicVertex_ = ResourceRef<Shader>(EngineString("internal/basicVS"), this);
    basicPixel_ = ResourceRef<Shader>(EngineString("internal/basicPS"), this);
}

void ShaderManager::Stop()
{
    // An empty reference takes the place of the old one, so the manager no longer holds its own
    // shaders when the base class stops.
    basicVertex_ = ResourceRef<Shader>();
    basicPixel_ = ResourceRef<Shader>();
    ResourceManager::Stop();
}

void ShaderManager::Uninit()
{
    ReleaseBasicConstants();
    CloseSourceFiles();
    ResourceManager::Uninit();
}

void ShaderManager::ReleaseBasicConstants()
{
    if (basicConstants_)
        basicConstants_->ReleaseBuffer();
    basicConstants_ = nullptr;
}

void ShaderManager::SetQualityCB(const SValue& value, int)
{
    Quality = std::clamp(value.ToInt(), 0, 2);
}

DX9::ShaderProfileKey ShaderManager::CurrentProfile() const
{
    DX9::ShaderProfileKey profile;
    Renderer* renderer = Renderer::Instance();
    // Without a renderer or its caps, the profile keeps its default shader model. A model above 20
    // is reported as 20.
    if (renderer && renderer->GetCaps())
        profile.shaderModel = std::min<uint8_t>(renderer->GetCaps()->EffectiveShaderModel(), 20);
    // Clamped again because Quality is a public field that code can write without going through
    // SetQualityCB.
    profile.quality = uint8_t(std::clamp(Quality, 0, 2));
    return profile;
}

File* ShaderManager::OpenSourceFile(const char* name)
{
    // Held during the open too, so two threads asking for the same name can't both open it and
    // lose one of the files.
    std::lock_guard<std::mutex> hold(sourceFilesLock_);
    auto found = sourceFiles_.find(name);
    if (found != sourceFiles_.end())
        return found->second;
    FileSystem* files = FileSystem::Instance();
    File* file = files ? files->OpenFile(name, 0) : nullptr;
    // A failed open is remembered as null and not tried again until the entry is closed. The cache
    // owns the file, so callers must not delete it, and closing the entry makes their pointer
    // invalid.
    sourceFiles_[name] = file;
    return file;
}

void ShaderManager::CloseSourceFile(const char* name)
{
    std::lock_guard<std::mutex> hold(sourceFilesLock_);
    auto found = sourceFiles_.find(name);
    if (found == sourceFiles_.end())
        return;
    if (found->second)
        found->second->Delete();
    sourceFiles_.erase(found);
}

void ShaderManager::CloseSourceFiles()
{
    std::map<std::string, File*> files;
    {
        std::lock_guard<std::mutex> hold(sourceFilesLock_);
        // The entries are moved out under the lock and deleted after it is released, so other
        // threads don't wait for the deletions.
        files.swap(sourceFiles_);
    }
    for (auto& [name, file] : files)
        if (file)
            file->Delete();
}

void ShaderManager::SetBasicShaders(bool textured, bool alphaTest, bool pretransformed)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !renderer->GetCaps())
        return;
    // Shader model 0 means drawing without shaders: texture stage 0 passes on either the texture
    // or the diffuse colour, for colour and alpha alike, and the function ends there.
    if (renderer->GetCaps()->EffectiveShaderModel() == 0) {
        RendererFixedFunction* set = renderer->GetFixedFunction();
        uint32_t argument = textured ? kArgTexture : kArgDiffuse;
        if (set) {
            set->SetStageState(0, RendererFixedFunction::COLOR_OP, kSelectArg1);
            set->SetStageState(0, RendererFixedFunction::COLOR_ARG1, argument);
            set->SetStageState(0, RendererFixedFunction::ALPHA_OP, kSelectArg1);
            set->SetStageState(0, RendererFixedFunction::ALPHA_ARG1, argument);
        }
        renderer->SetTextureMatrix(0, nullptr);
        renderer->SetAlphaFunc(alphaTest ? kAlphaGreaterEqual : kAlphaOff);
        return;
    }
    if (!basicConstants_) {
        // The registered prototype comes first, so that a back end can supply its own buffer
        // class. The cast gives null when nothing was created or the type is another, and the
        // plain engine buffer is used instead.
        basicConstants_ = dynamic_cast<ShaderConstantBuffer*>(Plugins::CreateByTypeKey(ShaderConstantBuffer::StaticTypeKey()));
        if (!basicConstants_)
            basicConstants_ = new ShaderConstantBuffer();
        basicConstants_->SetSize(sizeof(kBasicConstants));
        basicConstants_->SetData(kBasicConstants, sizeof(kBasicConstants));
    }
    renderer->ClearTextures(1, 0);
    DX9::ShaderVariantKey key;
    if (Shader* vertex = basicVertex_.Get()) {
        key.features = pretransformed ? 1 : 0;
        vertex->Bind(key, kBasicVertexNames);
    }
    if (Shader* pixel = basicPixel_.Get()) {
        // The numbers are bits of kBasicPixelNames: textured with alpha test gives 1 | 2 = 3,
        // which selects TEXTURE and ALPHA_TEST. The fog bits stay off.
        key.features = (textured ? 1 : 0) | (alphaTest ? 2 : 0);
        pixel->Bind(key, kBasicPixelNames);
    }
    // With fixed registers the two vectors go straight to c44 and c45; otherwise the same 32 bytes
    // are bound as a buffer.
    if (renderer->GetCaps()->FixedConstantRegisters)
        renderer->SetShaderConstantF(0, 44, kBasicConstants, 2);
    else
        renderer->SetConstantBuffer(0, -1, basicConstants_, basicConstants_->GetByteSize());
}

void ShaderManager::RefreshAll()
{
    ResourceLoader* loader = ResourceLoader::Instance();
    // Blocks the calling thread, looking again about every millisecond, so that the reload doesn't
    // start while loads are still running. Without a loader there is nothing to wait for.
    while (loader && !loader->IsLoaderIdle())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ReloadAll();
}

} // namespace Tessaly
