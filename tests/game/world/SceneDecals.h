// The decals a scene holds: live, volatile, then those waiting to be taken in, each in list order.
#pragma once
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
