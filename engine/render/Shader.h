// A shader resource ("Shader", "ShaderBase"): the text of one vertex (Type 0) or pixel (Type 1)
// program, read from "shaders/<File>.cgfx" or set by code. Its compiled variants are made on
// demand by the device back end (dx9/ShaderDX), which takes this prototype's key; the engine base
// binds nothing and compiles nothing. ShaderInstance is the per-use instance and adds nothing.
#pragma once
#include "engine/render/dx9/ShaderVariantKey.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"

#include <atomic>
#include <string>

namespace Tessaly {

class Shader : public Resource {
    TESSALY_CLASS(Shader)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ShaderBase"; }
    const char* GetInstanceTypeKey() const override { return "ShaderInstance"; }
    // Idle for unloading only while no compile or build job refers to the source.
    bool IsUnused() const override;

    // Drops the compiled forms (and a File's source); nothing in the engine base.
    virtual void Refresh() {}
    // Ignored when File is set; else the source becomes a copy of `text` (null: no source).
    virtual void SetSource(const char* text);
    // Hands the variant's feature mask and define-name table to the renderer; the base answers true.
    virtual bool Bind(const DX9::ShaderVariantKey& key, const char* const* names);
    // Queues the variant's compile unless it is known; the base answers false.
    virtual bool RequestVariant(const DX9::ShaderVariantKey& key, const char* const* names,
                                DX9::ShaderProfileKey profile);

    // The File attribute's callback: copies the name, then Refresh.
    void SetFileCB(const SValue& value, int index);
    SValue Refresh_f(int argc, SValue* argv);

    bool HasSource() const { return hasSource_; }
    // The source text; read it only while HasSource (under the manager's lock where jobs run).
    const std::string& GetSource() const { return source_; }
    // Compile and build jobs that still refer to the source.
    int32_t GetSourceUsers() const { return sourceUsers_.load(); }
    void AddSourceUsers(int32_t delta) { sourceUsers_.fetch_add(delta); }

    // Source name without folder and extension.
    EngineString File;
    // 0 vertex shader, 1 pixel shader.
    uint32_t Type = 0;
    // Stored, loaded and saved; nothing reads it.
    bool bRefresh = false;

protected:
    void StoreSource(std::string text);
    void FreeSource();

private:
    std::string source_;
    // Read by compile jobs before they take the manager's lock, so atomic.
    std::atomic<bool> hasSource_{false};
    std::atomic<int32_t> sourceUsers_{0};
};

class ShaderInstance : public ResourceInstance {
    TESSALY_CLASS(ShaderInstance)

public:
    const char* GetTypeName() const override { return "ShaderInstance"; }
};

} // namespace Tessaly
