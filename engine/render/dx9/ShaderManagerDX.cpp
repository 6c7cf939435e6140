/*
 * Ties the shader resources to the precompiled cache over a run. Start-up creates the built-in
 * shaders and then queues cached variants on the shaders the manager can find; Stop collects the
 * variants of every ShaderDX and hands them to the cache writer. Reading and saving both walk the
 * manager's resources under its lock, and share loaded_, the count from the last read that a save
 * is compared with.
 */
#include "engine/render/dx9/ShaderManagerDX.h"

#include "engine/render/dx9/ShaderCacheFile.h"
#include "engine/render/dx9/ShaderDX.h"
#include "engine/render/dx9/ShaderTexts.h"
#include "engine/render/Renderer.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/gpu/ShaderCompiler.h"

#include <chrono>
#include <thread>

namespace Tessaly::DX9 {
namespace {

// Used for both reading and writing, so the two agree on the version as long as the renderer's
// does not change; without a renderer it is 0.
uint32_t CacheVersion()
{
    Renderer* renderer = Renderer::Instance();
    return renderer ? uint32_t(renderer->GetShaderCacheVersion()) : 0;
}

} // namespace

ShaderManagerDX::~ShaderManagerDX()
{
    platform::gpu::FinaliseShaderCompiler();
}

void ShaderManagerDX::RegisterPlugins()
{
    ShaderManager::RegisterPlugins();
    // CreateBuiltIn asks for a "Shader" and casts the result to ShaderDX, so it depends on this
    // registration coming after the engine's own.
    RegisterPlugin<ShaderDX>(this);
}

void ShaderManagerDX::onAllPluginsInit()
{
    ShaderManager::onAllPluginsInit();
    std::string basic = UnpackShaderText(kBasicShaderBlock, kBasicShaderBlockSize);
    CreateBuiltIn("internal/basicVS", 0, basic);
    CreateBuiltIn("internal/basicPS", 1, basic);
    std::string blinn = UnpackShaderText(kBlinnShaderBlock, kBlinnShaderBlockSize);
    CreateBuiltIn("internal/blinnVS", 0, blinn);
    CreateBuiltIn("internal/blinnPS", 1, blinn);
    // The vertex shader the vertex declarations are made against: the header's whole vertex input.
    CreateBuiltIn("dummyVS", 0, "\nfloat4 main(VS_INPUT input) : SV_Position\n{\n\treturn float4(0,0,0,1);\n}\n");
    // Last, because the cache reader looks shaders up by name: read any earlier, the built-in ones
    // would not be found and their cached variants would be turned down.
    ReadShaderCacheFile();
}

void ShaderManagerDX::CreateBuiltIn(const char* name, uint32_t type, const std::string& text)
{
    // A shader already registered under the name gets its text and type overwritten. One that is
    // not a ShaderDX is left alone without a message.
    auto* shader = dynamic_cast<ShaderDX*>(GetOrCreate("Shader", name));
    if (!shader)
        return;
    shader->SetSource(text.c_str());
    shader->Type = type;
}

int ShaderManagerDX::ReadShaderCacheFile()
{
    ScopedLock hold(*this);
    FileSystem* files = FileSystem::Instance();
    File* file = files ? files->OpenFile("shadercache.bin", 1) : nullptr;
    int loaded = 0;
    if (file && file->GetData()) {
        ShaderCacheReader reader;
        reader.knows = [this](const std::string& name) {
            return dynamic_cast<ShaderDX*>(FindResource(name.c_str())) != nullptr;
        };
        reader.load = [this](const std::string& name, ShaderProfileKey profile, const ShaderVariantKey& key,
                             const uint8_t* code, size_t length) {
            // The shader takes only code compiled from its text as it is now.
            auto* shader = dynamic_cast<ShaderDX*>(FindResource(name.c_str()));
            // The code is copied into a shared vector because the queued build can outlive the
            // file, which is let go at the end of this function.
            return shader && shader->QueueCachedVariant(profile, key,
                                                        std::make_shared<const std::vector<uint8_t>>(code, code + length));
        };
        loaded = ReadShaderCache(file->GetData(), file->GetLength(), CacheVersion(), reader);
    }
    if (file)
        file->Delete();
    TESSALY_LOG_INFO("Loaded %i precompiled shaders", loaded);
    // Also set to 0 when the file is absent or empty, so the next save compares against nothing
    // loaded.
    loaded_ = loaded;
    return loaded;
}

void ShaderManagerDX::SaveShaderCache()
{
    ShaderCacheWriter writer(CacheVersion());
    int saved = 0;
    {
        // Held only while variants are gathered; the file is written after the lock is released,
        // from the writer's own bytes.
        ScopedLock hold(*this);
        for (Resource* resource : m_resources) {
            auto* shader = dynamic_cast<ShaderDX*>(resource);
            if (!shader)
                continue;
            std::map<uint16_t, ShaderCacheGroup> groups;
            // Twelve profiles, map indices 0 (model 0, quality 0) to 11 (3 * 3 + 2); variants
            // under another profile are not saved.
            for (uint8_t model = 0; model <= 3; ++model) {
                for (uint8_t quality = 0; quality <= 2; ++quality) {
                    ShaderProfileKey profile{model, quality};
                    for (const auto& [key, record] : shader->CopyVariants(profile)) {
                        ShaderCacheGroup& group = groups[ShaderCacheWriter::ProfileWord(profile)];
                        // A variant without code is still stored, with an empty byte list, so its
                        // key stays in the cache.
                        group[key] = record.code ? *record.code : std::vector<uint8_t>();
                    }
                }
            }
            saved += writer.AddShader(shader->GetName().c_str(), groups);
        }
    }
    std::string error;
    bool replaced = SaveShaderCacheFile(FileSystem::ActiveBaseFolder(), writer.Bytes(), saved, loaded_, error);
    if (!error.empty())
        TESSALY_LOG_WARNING("The shader cache was not written: %s", error.c_str());
    if (replaced)
        TESSALY_LOG_INFO("Saved %i precompiled shaders", saved);
}

void ShaderManagerDX::Stop()
{
    // Every compile and build ends before the cache is written and the shaders go.
    ShaderDX::WaitForOutstanding();
    SaveShaderCache();
    ShaderManager::Stop();
}

void ShaderManagerDX::RefreshAll()
{
    // Must come before the reload, which would otherwise unload shaders that compiles and builds
    // are still working on.
    ShaderDX::WaitForOutstanding();
    // Reloading a shader unloads it first, which refreshes it.
    ReloadAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

} // namespace Tessaly::DX9
