// The light manager ("LightManager", "LightManagerBase"): the light resources of the resource file
// "Light", the scene's "Ambient" colour and the active light instances. For each drawn object
// QueryLights answers which lights touch it: directional, point, spot, then point-fill lights,
// each group nearest first. Lights are added, removed, stepped and queried on the main thread; a
// loader thread may attach (add) instances, so the list is kept under the manager's lock.
#pragma once
#include "engine/render/Light.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/Vector.h"

#include <cstddef>
#include <vector>

namespace Tessaly {

class IRenderable;

class LightManager : public EntityResourceManager {
    TESSALY_CLASS(LightManager)

public:
    // Listed instances at most; one more is refused.
    static constexpr std::size_t kMaxLights = 1025;
    static constexpr std::size_t kReservedLights = 128;

    // The manager constructed last becomes the process's light manager.
    LightManager();
    ~LightManager() override;
    // The running light manager; null when there is none.
    static LightManager* Instance();

    void RegisterMembers(const char* key) override;
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "LightManagerBase"; }
    const char* GetResourceType() const override { return "Light"; }
    bool HasResourceFile() const override { return true; }
    // Registers Light and LightInstance below the manager.
    void RegisterPlugins() override;
    // The manager's start, then room for 128 lights.
    void Start() override;

    // Appends the instance (once: a listed instance is not added again); the 1026th is refused
    // with "Too much lights".
    void AddLight(LightInstance* instance);
    // Removes it keeping the others' order, while the manager runs; "Light not found" when it is
    // not listed.
    void RemoveLight(LightInstance* instance);
    // Fills the result with the records of the active lights that touch the renderable (every
    // active light without one), sorted by type, then by distance from the renderable's box
    // centre. Answers the count. Virtual so that a test can answer lights of its own.
    virtual std::size_t QueryLights(const IRenderable* renderable);
    // Entry i of the last query; null past its count.
    const LightRecord* GetLight(std::size_t i) const;
    std::size_t GetResultCount() const { return m_result.size(); }
    // True when the last query had a renderable, every light of its result holds that whole box and
    // no two are of one type: a query for any box inside it answers the same lights in the same order.
    bool ResultHoldsBox() const { return m_resultHoldsBox; }
    std::size_t GetLightCount();

    // Does nothing in the engine: the game renderer's method of that name renders the shadow maps.
    SValue RenderShadowmaps_f(int argc, SValue* argv);

    Vector3 Ambient{1.0f, 1.0f, 1.0f};

protected:
    std::vector<const LightRecord*> m_result;
    bool m_resultHoldsBox = false;

private:
    struct Ranked {
        const LightRecord* record;
        float distance;
    };

    std::vector<LightInstance*> m_lights;
    // The query's scratch list, kept so that queries allocate nothing once it has grown.
    std::vector<Ranked> m_ranked;
};

} // namespace Tessaly
