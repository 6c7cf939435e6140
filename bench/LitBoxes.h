// The lit scenes of the light and material benchmarks: a light placed in the scene through an
// actor holding it, and a unit box that draws three vertices of the immediate renderer's buffer.
#pragma once
#include "engine/render/IRenderable.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Light.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Actor.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/plugins/Plugins.h"

#include <vector>

namespace LitBoxes {

// The actors PlaceLight made, until RemoveLights.
inline std::vector<Tessaly::Actor*> g_holders;

// An active actor holding `light`, its light instance at `position`, updated; answers the instance.
inline Tessaly::LightInstance* PlaceLight(Tessaly::Light* light, const Tessaly::Vector3& position)
{
    auto* holder = static_cast<Tessaly::Actor*>(Tessaly::Plugins::CreateByTypeKey("Actor"));
    g_holders.push_back(holder);
    holder->Active = true;
    holder->OnAddToScene();
    holder->SetResource(light);
    auto* instance = dynamic_cast<Tessaly::LightInstance*>(holder->Resource[0]);
    instance->SetPosition(position);
    instance->Update();
    return instance;
}

// The lights' actors leave the scene and are deleted, as a scene's end deletes its actors.
inline void RemoveLights()
{
    for (Tessaly::Actor* holder : g_holders) {
        holder->OnRemoveFromScene();
        holder->Delete();
    }
    g_holders.clear();
}

// A unit box at its place with the given light mask.
class LitBox : public Tessaly::IRenderable {
public:
    LitBox(const Tessaly::Vector3& centre, int32_t mask)
    {
        const Tessaly::Vector3 half{0.5f, 0.5f, 0.5f};
        Tessaly::BoundingBox::GetCorners(centre - half, centre + half, corners);
        LightMask = mask;
    }
    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override { return out = Tessaly::Matrix4::Identity; }
    void Render() override {}
    void RenderGeometry(int32_t) override
    {
        Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
        renderer->SetVertexFormat(5, 0, 0);
        renderer->SetVertexBuffer(Tessaly::ImmediateRenderer::Instance()->GetVertexBuffer(), 0);
        renderer->Draw(3, 0);
    }
    const Tessaly::Vector3* GetBoundingCorners() const override { return corners; }
    Tessaly::Vector3 corners[8];
};

} // namespace LitBoxes
