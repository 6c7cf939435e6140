// The decal tests' helpers: the decals a scene holds (live, volatile, then those waiting to be
// taken in, each in list order) and a placement of the sample test decal material.
#pragma once
#include "engine/render/Material.h"
#include "engine/resource/Scene.h"
#include "game/world/QuorlDecal.h"

#include <vector>

inline std::vector<QuorlDecal*> SceneDecals(Tessaly::Scene& scene)
{
    std::vector<QuorlDecal*> decals;
    for (const auto& list : {scene.GetObjects(), scene.GetVolatileObjects(), scene.GetWaitingObjects()})
        for (Tessaly::Entity* object : list)
            if (auto* decal = dynamic_cast<QuorlDecal*>(object))
                decals.push_back(decal);
    return decals;
}

// The sample "FX/Decals/Test" material on `parent` (null: what lies under it) at full strength
// from the start (life 1000 of 1000.5).
inline QuorlDecal::Placement TestDecal(Tessaly::PluginNode* parent, const Tessaly::Vector3& position, float radius)
{
    QuorlDecal::Placement placement;
    placement.material = Tessaly::MaterialManager::Instance()->FindResource("FX/Decals/Test");
    placement.position = position;
    placement.radius = radius;
    placement.remainingLife = 1000.0f;
    placement.totalLife = 1000.5f;
    placement.parent = parent;
    return placement;
}
