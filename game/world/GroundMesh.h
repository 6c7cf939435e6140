// Stand-in for the ground quads until ground meshes exist: AddQuad records each quad queued for
// the frame with its corners, material, rotation (degrees), the five numbers that follow, the
// object it lies on, its last factor and its colour (white unless given); a ground mesh entity
// placed in the scene (a blood splat) is recorded with what its creator gave it (PlacedGroundMesh).
// Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/text/EngineString.h"
#include "game/render/RecordedPlacements.h"

#include <array>
#include <vector>

namespace Tessaly {
class PluginNode;
}

class GroundMesh {
public:
    struct QueuedQuad {
        Tessaly::Vector2 min;
        Tessaly::Vector2 max;
        Tessaly::PluginNode* material;
        float rotation;
        std::array<float, 5> numbers;
        Tessaly::PluginNode* onObject;
        float factor;
        Tessaly::Vector4 color;
    };

    static void AddQuad(const Tessaly::Vector2& min, const Tessaly::Vector2& max, Tessaly::PluginNode* material,
                        float rotation, const std::array<float, 5>& numbers, Tessaly::PluginNode* onObject,
                        float factor, const Tessaly::Vector4& color = {1.0f, 1.0f, 1.0f, 1.0f});
    // The quads queued since the last clear.
    static std::vector<QueuedQuad>& Queued();
};

// A ground mesh entity added to the scene as a volatile object.
struct PlacedGroundMesh : RecordedPlacements<PlacedGroundMesh> {
    EngineString name;
    Tessaly::PluginNode* material = nullptr;
    Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
    // About the vertical axis, in degrees.
    float rotation = 0.0f;
    // Extent in x and z.
    Tessaly::Vector2 Size{1.0f, 1.0f};
    // Seconds; not positive means unlimited.
    float LifeTime = -1.0f;
    bool AutoBanish = true;
};
