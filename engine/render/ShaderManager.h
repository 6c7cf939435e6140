// The shader manager ("ShaderManager", "ShaderManagerBase"; resource type "Shader"), registered by
// the renderer under itself: it owns the shaders, the shader Quality (0 low to 2 high), the switch
// that announces every compile, the source files opened for shaders, and the binding of the two
// basic shaders ("internal/basicVS", "internal/basicPS") for unlit immediate drawing. The device
// back end's manager (dx9/ShaderManagerDX) takes its key and adds the built-in shaders and the cache.
#pragma once
#include "engine/render/Shader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceRef.h"

#include <map>
#include <mutex>
#include <string>

namespace Tessaly {

class File;
class ShaderConstantBuffer;

class ShaderManager : public ResourceManager {
    TESSALY_CLASS(ShaderManager)

public:
    ShaderManager();
    ~ShaderManager() override;

    // The running shader manager; null when there is none.
    static ShaderManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "ShaderManagerBase"; }
    const char* GetResourceType() const override { return "Shader"; }
    bool HasResourceFile() const override { return true; }
    void RegisterMembers(const char* key) override;
    // Declares the prototypes Shader and ShaderInstance.
    void RegisterPlugins() override;
    // The ResourceManager's step, then the basic shader references name their shaders.
    void onAllPluginsInit() override;
    // Lets go of the basic shader references, then the ResourceManager's Stop.
    void Stop() override;
    // Releases the basic shaders' constant buffer and closes the cached source files before the
    // end-of-run check looks for objects still referenced.
    void Uninit() override;

    // The file cached under `name`, else FileSystem::OpenFile(name, 0), cached even when null.
    virtual File* OpenSourceFile(const char* name);
    // Deletes the cached file of `name` and forgets the entry.
    virtual void CloseSourceFile(const char* name);
    // Prepares the device for unlit immediate drawing with the basic shaders (or the
    // fixed-function state without shaders). Main thread.
    virtual void SetBasicShaders(bool textured, bool alphaTest, bool pretransformed);
    // Waits for the loader to go idle, then reloads every resource on the update list.
    virtual void RefreshAll();
    // Writes the shader cache; nothing in the engine base.
    virtual void SaveShaderCache() {}

    // The profile in force: the renderer's selected shader model (0 without a renderer) and Quality.
    DX9::ShaderProfileKey CurrentProfile() const;
    // Clamps Quality to 0..2; variants of the new Quality are made when next asked for.
    void SetQualityCB(const SValue& value, int index);

    int32_t Quality = 2;
    bool DisableShaderCompiler = false;

protected:
    ResourceRef<Shader> basicVertex_;
    ResourceRef<Shader> basicPixel_;

private:
    void ReleaseBasicConstants();
    // Deletes every cached source file and forgets the entries.
    void CloseSourceFiles();

    std::mutex sourceFilesLock_;
    std::map<std::string, File*> sourceFiles_;
    ShaderConstantBuffer* basicConstants_ = nullptr;
};

} // namespace Tessaly
