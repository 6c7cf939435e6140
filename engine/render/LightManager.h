// Stand-in for the renderer's lights until they exist: the light manager ("LightManager") with its
// ambient colour and the one light resource "light", whose instances carry a colour. An actor
// carries a light instance like any entity resource. Main thread only.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

class Light : public EntityResource {
    TESSALY_CLASS(Light)

public:
    const char* GetTypeName() const override { return "LightBase"; }
    const char* GetInstanceTypeKey() const override { return "LightInstance"; }
};

class LightInstance : public EntityResourceInstance {
    TESSALY_CLASS(LightInstance)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "LightRefBase"; }

    Vector3 Color{1.0f, 1.0f, 1.0f};
};

class LightManager : public EntityResourceManager {
    TESSALY_CLASS(LightManager)

public:
    static constexpr const char* kDefaultLight = "light";

    LightManager();
    ~LightManager() override;
    // The running light manager; null when there is none.
    static LightManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "LightManagerBase"; }
    const char* GetResourceType() const override { return "Light"; }
    // Registers Light and LightInstance below the manager.
    void RegisterPlugins() override;
    // The manager's start, then the light "light" when the resource file made none.
    void Start() override;

    Vector3 m_ambient{0.5f, 0.5f, 0.5f};
};

} // namespace Tessaly
