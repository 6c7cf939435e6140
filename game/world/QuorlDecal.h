// Stand-in for projected decals until decals are drawn: a decal placed by gameplay (blood, scorch
// marks) keeps what its creator gave it, and the placed decals are recorded in order so that their
// creators can be checked (RecordedPlacements). Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/render/RecordedPlacements.h"

#include <string>

namespace Tessaly {
class PluginNode;
}

struct QuorlDecal : RecordedPlacements<QuorlDecal> {
    // The entity's name; empty when its creator gives none.
    std::string name;
    Tessaly::PluginNode* material = nullptr;
    float Radius = 1.0f;
    Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
    float remainingLife = 0.0f;
    float totalLife = 0.0f;
    bool attached = false;
    // What the decal lies on; it goes with it.
    Tessaly::PluginNode* parent = nullptr;
};
