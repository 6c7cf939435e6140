// Materials: how a renderable is drawn (shader variants, textures, constants, render states).
// Material ("Material", "MaterialBase") is the shared resource the material manager keeps;
// MaterialInstance ("MaterialInstance") is a renderable's use of one, with its "Alpha"; the
// MaterialManager ("MaterialManager", "MaterialManagerBase") reads "resources/Material.xml".
//
// Materials load on loader threads; the part of a load that makes constant buffers and binds
// shaders (PrepareOnMainThread) runs on the main thread through the renderer's notification
// queue. Materials are applied on the main thread only.
#pragma once
#include "engine/render/dx9/ShaderVariantKey.h"
#include "engine/render/QueuedNotice.h"
#include "engine/resource/INotify.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/Vector.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <set>

namespace Tessaly {

class BaseTexture;
class IRenderable;
class MaterialInstance;
class ResourceInstance;
class Shader;
class TextureInstance;
class ShaderConstantBuffer;

// The variants a material wants compiled: distinct feature masks, in ascending order.
using PermutationSet = std::set<uint64_t>;

// Targets a frame fills only for the materials that read them while drawing: the depth pre-pass's
// colour target and the copy of the scene taken for refraction.
constexpr uint32_t READS_COLOR_DEPTH = 1;
constexpr uint32_t READS_REFRACTION = 2;

class Material : public Resource, public INotify {
    TESSALY_CLASS(Material)

public:
    const char* GetTypeName() const override { return "MaterialBase"; }
    const char* GetInstanceTypeKey() const override { return "MaterialInstance"; }
    // On the main thread (or without a renderer): PrepareOnMainThread, then the resource's load.
    // On a loader thread: the preparation is queued to the main thread and the load waits for it,
    // parked by the loader until Notify resumes it (or the next frame).
    bool onLoad() override;
    // Forgets the preparation; derived materials give back what it made first.
    bool onUnload() override;
    // Drops a preparation still queued, and gives back what a preparation made for a load that
    // never finished (the derived onUnload, run for a material that never loaded).
    bool onDelete() override;

    // Draws the renderable's part `context`; the base draws it as it is. Concrete materials apply
    // themselves first and draw only when that succeeds.
    virtual void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context);
    // Applies the material to the renderer; false: not ready, the renderable is not drawn.
    virtual bool SetMaterial(MaterialInstance* instance);
    // Requests the compiles of the variants the material can use; answers how many were accepted.
    virtual int32_t Precompile() { return 0; }
    // The frame targets (READS_ bits) the material may read as it is set up now; none here.
    virtual uint32_t FrameTargetsRead() const { return 0; }
    virtual void MarkConstantsDirty() { m_constantsDirty = true; }
    bool AreConstantsDirty() const { return m_constantsDirty; }

    // Runs the queued main-thread preparation of a load.
    void Notify(uint32_t data) override;

    static bool HasFeatureBit(const DX9::ShaderVariantKey& key, uint32_t n);
    static void SetFeatureBit(bool value, DX9::ShaderVariantKey& key, uint32_t n);
    // For every bit set in `bits`, from bit 0 up, AddPermutationBit.
    static void AddPermutations(PermutationSet& set, uint64_t bits, uint64_t allowed, uint64_t excluded);
    static void AddPermutationBit(PermutationSet& set, uint32_t n, uint64_t allowed, uint64_t excluded);
    // Binds instances of the shaders named into the empty slots (exact names among the shader
    // manager's resources; a name not found leaves its slot empty). Always true: callers test the
    // slots.
    static bool LoadShaders(ResourceInstance*& vertexSlot, ILoadable* material, const char* vertexName,
                            const char* pixelName, ResourceInstance*& pixelSlot);
    // The renderer's fixed-function material colours and lights, written only on change.
    static void SetMaterialColors(const Vector3& ambient, const Vector4& diffuse, const Vector4& specular);
    static void SetFixedLight(uint32_t index, int32_t type, const Vector3& position, const Vector3& direction,
                              const Vector3& color, float range, float cone);
    // The first `count` lights of the light manager's last query, at most `kFixedLights`, as the
    // fixed-function lights; the slots after them are marked unused.
    static constexpr uint32_t kFixedLights = 8;
    static void SetFixedLights(std::size_t count);

    // The device's shader model (the lower of its vertex and pixel major versions); 0 without a
    // renderer.
    static uint8_t DeviceShaderModel();
    // The renderer's stage-0 texture transform (uv + offset) * scale, or none for offset (0, 0)
    // and scale (1, 1).
    static void SetUVTransform(const Vector2& offset, const Vector2& scale);
    // The shader of a shader instance slot; null when the slot or its master is missing.
    static Shader* ShaderOf(ResourceInstance* slot);
    // The texture of a texture instance slot when it is loaded and on the device, else null.
    static BaseTexture* ReadyTexture(ResourceInstance* slot);
    // A new constant buffer of `bytes` from the registered prototype (zeroed).
    static ShaderConstantBuffer* NewConstantBuffer(uint32_t bytes);
    // Releases the buffer when there is one; the pointer ends null.
    static void ReleaseConstantBuffer(ShaderConstantBuffer*& buffer);
    // A destructor's release of a buffer onUnload should have released: logs `message` at `where`
    // when the buffer is still there, then releases it.
    static void ReleaseLeftBuffer(ShaderConstantBuffer*& buffer, const char* where, const char* message);
    // A constant buffer a material draws with, and the ERROR line (place, message) when it is missing.
    struct NeededBuffer {
        const ShaderConstantBuffer* buffer;
        const char* where;
        const char* missing;
    };
    // The readiness of a material drawn with two built-in shaders: loaded, and below shader model 2
    // or with both shaders and every needed buffer. Logs "Vertex Shader is NULL" or "Pixel Shader is
    // NULL" at `shadersWhere`, or the first missing buffer's line.
    bool ShadersAndBuffersReady(ResourceInstance* vertexSlot, ResourceInstance* pixelSlot, const char* shadersWhere,
                                std::initializer_list<NeededBuffer> buffers);
    // Binds `value` (a shader or texture master or instance) into the object attribute `name`.
    void BindSlot(ResourceInstance*& slot, const char* name, int index, const SValue& value);

protected:
    // The device-side part of a load: constant buffers and shaders. Main thread; nothing here.
    virtual void PrepareOnMainThread() {}

    bool m_constantsDirty = true;

private:
    // 0 nothing queued, 1 queued, 2 ran (the next loader pass finishes the load).
    std::atomic<int32_t> m_preparation{0};
    // The queued preparation's entry and reference.
    QueuedNotice m_preparationNotice;
    // A preparation ran and no unload has given back what it made.
    std::atomic<bool> m_prepared{false};
};

// A renderable's use of a material.
class MaterialInstance : public ResourceInstance {
    TESSALY_CLASS(MaterialInstance)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MaterialInstance"; }
    // The material's Render with this instance; nothing without a material.
    void Render(IRenderable* renderable, int32_t context);
    Material* GetMaterial() const;

    float Alpha = 1.0f;
};

// A texture instance when the object's class is one by the type-compatibility table, else null.
TextureInstance* ClassCast(PluginNode* object);

class MaterialManager : public ResourceManager {
    TESSALY_CLASS(MaterialManager)

public:
    // The manager constructed last becomes the process's material manager.
    MaterialManager();
    ~MaterialManager() override;
    static MaterialManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "MaterialManagerBase"; }
    const char* GetResourceType() const override { return "Material"; }
    bool HasResourceFile() const override { return true; }
    // Registers MaterialInstance as its child (replacing any holder of the key).
    void RegisterPlugins() override;
    // The frame targets (READS_ bits) any of its materials may read, loaded or not.
    uint32_t FrameTargetsRead();
};

} // namespace Tessaly
