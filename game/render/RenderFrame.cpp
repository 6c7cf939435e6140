// The game renderer's fixed frame and the passes behind its script methods: shadow maps with the
// light-camera fitting, the stencil set-ups, billboards and world GUI, the GUI.
#include "game/render/RendererTalvex.h"

#include "engine/font/Font.h"
#include "engine/render/Material.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderScene.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/object/SValue.h"
#include "game/settings/Config.h"
#include "game/world/Map.h"

#include <algorithm>

using namespace Tessaly;

namespace {

// Stencil and comparison codes of the drawing interface.
constexpr int32_t kCompareGreater = 5;
constexpr int32_t kCompareAlways = 8;
constexpr int32_t kStencilReference = 0x128;
// Depth comparison less-or-equal; blend mode 1 (alpha blend); cull mode 0 (none).
constexpr int32_t kDepthLessEqual = 4;

// Settings with their defaults when no Config runs.
int32_t TalvexGfxQuality()
{
    // The default of 5 passes RenderFrame's test for a quality above 3, so the depth pre-pass
    // remains possible without a Config.
    const Config* config = Config::Instance();
    return config ? config->GfxQuality : 5;
}

Scene* TalvexCurrentScene()
{
    SceneManager* scenes = SceneManager::Instance();
    return scenes ? scenes->GetCurrentScene() : nullptr;
}

} // namespace

// Mask is left at this value after the pass, so each pass has to set its own before drawing.
void RendererTalvex::RenderWithMask(uint32_t mask)
{
    Mask = int32_t(mask);
    if (MainScene)
        MainScene->Render();
}

// RenderFrame calls this twice. The first copy holds only the default-mask geometry; the second,
// taken after the transparent and additive passes, lets the post-additive pass see those as well.
void RendererTalvex::CopyToRefraction()
{
    if (RenderTexture* target = refraction_.Get())
        ResolveTo(target);
}

// Joins what the materials read with what the post-process needs. With neither present the result
// is 0, and the frame skips both the pre-pass and the refraction copies.
uint32_t RendererTalvex::FrameTargetsRead()
{
    MaterialManager* materials = MaterialManager::Instance();
    const PostProcess* post = PostProcess::Instance();
    return (materials ? materials->FrameTargetsRead() : 0) | (post && post->ReadsDepthPrePass() ? READS_COLOR_DEPTH : 0);
}

// Leaves its own targets and colour write mode 2 set. RenderFrame sets the mode and the targets
// again right after it, so another caller would have to do the same.
void RendererTalvex::RenderDepthPrePass()
{
    PostProcess* post = PostProcess::Instance();
    SetRenderTarget(post ? post->GetColorDepthTarget() : nullptr, 0, 0);
    SetDepthTarget(post ? post->GetDepthTarget() : nullptr, 0);
    ClearTarget(0);
    ClearDepthStencil(true, true);
    SetColorWrite(2);
    RenderWithMask(kMaskDefault);
}

void RendererTalvex::RenderFrame()
{
    // The main render scene draws through the current scene's camera.
    if (MainScene) {
        // The camera is taken from the scene anew each frame, so whatever camera the scene holds
        // at this point is the one the frame is seen through.
        Scene* scene = TalvexCurrentScene();
        MainScene->SetCamera(scene ? scene->GetCamera() : nullptr);
    }
    // Roads, ground meshes and water are drawn only in the colour passes (pass mode 1), never into
    // the shadow maps or the depth pre-pass.
    PassMode = 0;
    // The inversion surrounds the call instead of sitting inside RenderShadowmaps, which has
    // several early returns; this way it is undone on each of those paths.
    SetInvertFrontFace(true);
    RenderShadowmaps();
    // Asked once per frame, so that the pre-pass and both refraction copies act on the same
    // answer.
    SetInvertFrontFace(false);
    // The depth pre-pass and the refraction copies are drawn only when something reads them.
    const uint32_t reads = FrameTargetsRead();
    if (TalvexGfxQuality() > 3 && (reads & READS_COLOR_DEPTH))
        RenderDepthPrePass();
    PassMode = 1;
    SetColorWrite(1);
    // A level clears the frame with its vertical fog colour; without one of the scene's own (the
    // intro, the menus: no level entity, or the game's empty one) the clear colour the screens set
    // stays (white behind the intro, black behind the pages).
    if (Map::GetCurrentLevel())
        SetClearColorRGBA(VerticalFogColor.x, VerticalFogColor.y, VerticalFogColor.z, VerticalFogColor.w);
    SetRenderTarget(BackBuffer == -1 ? DefaultTarget() : nullptr, 0, 0);
    SetDepthTarget(DepthBuffer == -1 ? DefaultTarget() : nullptr, 0);
    PostProcess* post = PostProcess::Instance();
    // Comes after the default targets so that the post-process can replace them, and before the
    // clears so that these act on the targets the scene is really drawn into.
    if (post)
        post->SetRenderTarget();
    ClearTarget(0);
    ClearDepthStencil(true, true);
    SetSceneStencil();
    RenderWithMask(kMaskDefault);
    if (reads & READS_REFRACTION)
        CopyToRefraction();
    SetOccludedStencil();
    RenderWithMask(kMaskOccluded);
    // The transparent passes and everything after them are drawn without the stencil test.
    RestoreStencil();
    RenderWithMask(kMaskTransparent);
    RenderWithMask(kMaskAdditive);
    if (reads & READS_REFRACTION)
        CopyToRefraction();
    RenderWithMask(kMaskPostAdditive);
    RenderBillboards();
    // Back to mode 0 before the bloom layer, so that roads, ground meshes and water stay out of
    // it.
    PassMode = 0;
    // Begin has to come before the bloom pass: it saves the scene and sets the bloom layer's
    // target. Without it the bloom objects would be drawn over the scene itself.
    if (post)
        post->Begin();
    if (post && post->IsBloomEnabled())
        RenderWithMask(kMaskBloom);
    if (post)
        post->Composite();
    // Drawn after Composite, so that bloom, depth of field and colour correction leave the GUI
    // untouched.
    RenderGUI();
}

void RendererTalvex::SetSceneStencil()
{
    SetStencilEnable(true, false);
    SetStencilMask(-1, -1);
    SetStencilFunc(kCompareAlways, kCompareAlways);
    SetStencilRef(kStencilReference);
    SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep, 0);
}

// Differs from the scene's set-up in testing for greater and in replacing where that one keeps. A
// pixel that already holds the reference fails the test, because equal is not greater.
void RendererTalvex::SetOccludedStencil()
{
    SetStencilEnable(true, false);
    SetStencilMask(-1, -1);
    SetStencilFunc(kCompareGreater, kCompareAlways);
    SetStencilRef(kStencilReference);
    SetStencilOps(kStencilKeep, kStencilKeep, kStencilReplace, 0);
}

void RendererTalvex::RestoreStencil()
{
    SetStencilEnable(false, false);
}

// Both places must change together: the render scene draws through its own camera, while
// billboards and the shadow fitting ask the current scene for one.
void RendererTalvex::MakeActiveCamera(Camera* camera)
{
    if (Scene* scene = TalvexCurrentScene())
        scene->SetCamera(camera);
    if (MainScene)
        MainScene->SetCamera(camera);
}

void RendererTalvex::RenderShadowmaps()
{
    // Reset before any check, so that each early return reports no map drawn. Otherwise the count
    // ends as 1 for the far map alone or 2 with splits.
    shadowMapsDrawn_ = 0;
    const Config* config = Config::Instance();
    // Without device capabilities the model counts as 0 and shadows stay off. Model 2 allows the
    // single map; splits need more than 2.
    const uint32_t shaderModel = Caps ? std::min(Caps->ShaderModel, Caps->ShaderModelLimit) : 0;
    if (!config || !config->EnableShadowmaps || shaderModel < 2)
        return;
    RenderTexture* shadowMap = shadowMaps_[SHADOWMAP].Get();
    RenderTexture* shadowMapLQ = shadowMaps_[SHADOWMAP_LQ].Get();
    RenderTexture* shadowColor = shadowMaps_[SHADOWMAP_COLOR].Get();
    if (!shadowMap || !shadowMapLQ || !shadowColor || !nearShadow_ || !farShadow_)
        return;
    Scene* scene = TalvexCurrentScene();
    Entity* sun = scene ? scene->FindObject("SunLight") : nullptr;
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!sun || !camera)
        return;
    const bool splits = config->EnableShadowSplits && shaderModel > 2;
    // Until the device has made the maps this pass draws into, none counts as drawn: a material
    // that sampled one would find it empty and put everything in shadow. They are asked for (and
    // kept from going idle) as a draw into them would.
    if (!shadowMapLQ->IsReady() || !shadowColor->IsReady() || (splits && !shadowMap->IsReady())) {
        // Without splits the low-quality map fills the third place, so the near map, which is not
        // drawn then, is not requested.
        for (RenderTexture* map : {shadowMapLQ, shadowColor, splits ? shadowMap : shadowMapLQ})
            map->RequestUse();
        return;
    }
    // The ranges are fractions of the way from near to far plane, so distances are divided by
    // zFar. With a zFar of 256 the near slice is 0 to 0.125 and the far one 0.094 to 0.375; the
    // two overlap between 24 and 32 units, leaving no gap where the maps meet.
    const float z = camera->zFar;
    if (splits) {
        FitShadowCamera(*camera, *nearShadow_, sun->Rot, 0.0f, 32.0f / z);
        FitShadowCamera(*camera, *farShadow_, sun->Rot, 24.0f / z, 96.0f / z);
    } else {
        FitShadowCamera(*camera, *farShadow_, sun->Rot, 0.0f, 64.0f / z);
    }
    Mask = int32_t(kMaskShadowmap);
    SetColorWrite(0);
    SetRenderTarget(shadowColor, 0, 0);
    if (splits) {
        MakeActiveCamera(nearShadow_);
        SetDepthTarget(shadowMap, 0);
        ClearDepthStencil(true, false);
        if (MainScene)
            MainScene->Render();
    }
    // Drawn with or without splits; only the slice fitted above differs.
    MakeActiveCamera(farShadow_);
    SetDepthTarget(shadowMapLQ, 0);
    ClearDepthStencil(true, false);
    if (MainScene)
        MainScene->Render();
    // The scene's own camera must come back here. Otherwise the rest of the frame would be seen
    // from the light, and the next frame would fit its shadows to a shadow camera.
    MakeActiveCamera(camera);
    SetColorWrite(1);
    shadowMapsDrawn_ = splits ? 2 : 1;
}

// Fits the shadow camera around the part of the view between fractions a and b. It finds the eight
// corners of that slice in the world, aims the camera along the light at their centre, projects
// them with a provisional size of 1 and takes the final size from their extent.
void RendererTalvex::FitShadowCamera(Camera& scene, Camera& shadow, const Quaternion& lightRotation, float a, float b)
{
    Matrix4 inverseProjection;
    inverseProjection.SetInverse(scene.GetProjectionMatrix());
    Matrix4 inverseView;
    inverseView.SetInverse(scene.GetViewMatrix());
    Vector3 points[8];
    const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
    Vector3 centre{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        Vector3 nearPoint;
        Vector3 farPoint;
        Matrix4::TransformPoint(inverseProjection, {corners[i][0], corners[i][1], 0.01f}, nearPoint);
        Matrix4::TransformPoint(inverseProjection, {corners[i][0], corners[i][1], 1.0f}, farPoint);
        const Vector3 along = farPoint - nearPoint;
        // The near corners go to 0..3 and the far ones to 4..7. The cut is made in view space
        // along each edge of the view, before the move to world space.
        Matrix4::TransformPoint(inverseView, nearPoint + along * a, points[i]);
        Matrix4::TransformPoint(inverseView, nearPoint + along * b, points[i + 4]);
    }
    for (const Vector3& point : points)
        centre = centre + point;
    centre = centre * 0.125f;
    const Quaternion& q = lightRotation;
    // This is the light's z axis turned by its rotation, and it relies on a unit quaternion. With
    // no rotation it is (0, 0, 1), which puts the camera 128 units before the centre along z.
    const Vector3 forward{2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x),
                          1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
    shadow.Pos = centre - forward * 128.0f;
    shadow.Rot = q;
    shadow.OrthoWidth = 1.0f;
    shadow.OrthoHeight = 1.0f;
    shadow.CenteredOrtho = false;
    // ViewProjection must match the provisional size and the new position before the corners are
    // projected through it.
    shadow.UpdateProjection();
    shadow.UpdateViewMatrix();
    float minX = 1000.0f;
    float minY = 1000.0f;
    float maxX = -1000.0f;
    float maxY = -1000.0f;
    for (const Vector3& point : points) {
        Vector3 projected;
        Matrix4::TransformPoint(shadow.ViewProjection, point, projected);
        minX = std::min(minX, projected.x);
        maxX = std::max(maxX, projected.x);
        minY = std::min(minY, projected.y);
        maxY = std::max(maxY, projected.y);
    }
    // Projected space is 2 wide across the camera, and the provisional width is 1, so half the
    // extent is the width needed: corners from -40 to 40 give (40 + 40) * 0.5 = 40.
    const float width = (maxX - minX) * 0.5f;
    const float height = (maxY - minY) * 0.5f;
    if (width != shadow.OrthoWidth || height != shadow.OrthoHeight || !shadow.CenteredOrtho) {
        shadow.OrthoWidth = width;
        shadow.OrthoHeight = height;
        shadow.CenteredOrtho = true;
        shadow.ProjectionDirty = true;
    }
    if (shadow.ProjectionDirty)
        shadow.UpdateProjection();
    shadow.UpdateViewMatrix();
}

// Without an application the step is 0: billboards are drawn but neither rise nor age.
void RendererTalvex::RenderBillboards()
{
    const Application* application = Application::Instance();
    RenderBillboards(application ? float(application->GetDeltaSeconds()) : 0.0f);
}

void RendererTalvex::RenderBillboards(float dt)
{
    Scene* scene = TalvexCurrentScene();
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!camera)
        return;
    MaterialManager* materials = MaterialManager::Instance();
    auto* material = dynamic_cast<Material*>(materials ? materials->FindResource("_infoBillboard") : nullptr);
    if (material) {
        // Loaded on first use, and its idle time is reset on each call so that it does not go idle
        // while in use. The states below come after SetMaterial so that they have the last word.
        if (material->GetLoadingState() == LS_NONE)
            material->Load();
        material->SetIdleTime(0.0f);
        material->SetMaterial(nullptr);
        SetBlendMode(1);
        SetDepthFunc(kDepthLessEqual);
        SetDepthWrite(false);
        SetAlphaFunc(kCompareAlways);
        SetCullMode(0);
    }
    // Billboards age and are pruned even when they cannot be drawn, so that none stays forever.
    ScopedFreeze freeze(*this);
    // The index moves on only when nothing was erased, because an erase brings the next billboard
    // to the same index. Each one is drawn before it ages, so even a very short life is shown
    // once. They rise one unit per second.
    for (std::size_t i = 0; i < billboards_.size();) {
        Billboard& billboard = billboards_[i];
        if (material)
            DrawBillboardText(billboard, *camera);
        billboard.position.y += dt;
        billboard.life -= dt;
        if (billboard.life <= 0.0f)
            billboards_.erase(billboards_.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    if (material)
        DrawWorldGUIs(*camera);
}

void RendererTalvex::DrawBillboardText(const Billboard& billboard, const Camera& camera)
{
    Matrix4 world;
    // The camera's rotation turns the text towards the viewer. The negative y scale flips it,
    // because text runs downwards while the world's y points up.
    Matrix4::Compose({billboard.size * 0.05f, billboard.size * -0.05f, 1.0f}, camera.Rot, billboard.position, world);
    SetTransform(0, world);
    Font* font = billboard.font;
    if (!font)
        return;
    if (font->GetLoadingState() == LS_NONE)
        font->Load();
    const EngineString text(billboard.text.c_str());
    const float width = float(font->MeasureText(text));
    Vector4 colour = billboard.colour;
    // Full opacity until the last second, then a linear fade: 0.25 seconds left gives a quarter of
    // the alpha.
    colour.w *= std::min(billboard.life, 1.0f);
    // The billboard material binds the untextured basic shading, which would fill each glyph's
    // quad with the colour: the glyphs take their shapes from the font page's alpha.
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    // Starting half the width to the left centres the text: one 80 wide starts at -40, which at
    // size 1 is 2 world units.
    font->DrawText(text, colour, {-width * 0.5f, 0.0f}, true);
}

void RendererTalvex::DrawWorldGUIs(const Camera& camera)
{
    for (const WorldGUI& element : worldGUIs_) {
        const Vector2 size = element.key->GetWorldGUISize();
        Matrix4 centring = Matrix4::Identity;
        centring.m[3][0] = -size.x * 0.5f;
        centring.m[3][1] = -size.y * 0.5f;
        const float s = element.scale;
        Matrix4 placed;
        Matrix4::Compose({s * 0.02f, s * -0.02f, s * 0.02f}, camera.Rot, element.position, placed);
        Matrix4 world;
        // The centring is applied first, in the element's own units, so that scale and rotation
        // act around its middle. A 200 by 100 element moves by -100 and -50 and, at scale 1,
        // covers 4 by 2 world units around its position.
        Matrix4::Multiply(centring, placed, world);
        SetTransform(0, world);
        element.key->UpdateWorldGUI();
        element.key->DrawWorldGUI();
    }
}

void RendererTalvex::RenderGUI()
{
    if (IGuiRenderPass* gui = GetGuiRenderPass())
        gui->Render();
}

SValue RendererTalvex::RenderGUI_f(int, SValue*)
{
    RenderGUI();
    return SValue();
}

// RenderFrame's front-face inversion is not part of this call; a script that wants it has to set
// it around the call.
SValue RendererTalvex::RenderShadowmaps_f(int, SValue*)
{
    RenderShadowmaps();
    return SValue();
}

SValue RendererTalvex::SetShadowmapCamera_f(int argc, SValue* argv)
{
    // Zero picks the near camera, any other value the far one, and any other argument count does
    // nothing. The choice stays in the current scene until another camera is set.
    if (argc == 1)
        MakeActiveCamera(argv[0].ToInt() != 0 ? farShadow_ : nearShadow_);
    return SValue();
}

SValue RendererTalvex::SetSceneStencil_f(int, SValue*)
{
    SetSceneStencil();
    return SValue();
}

SValue RendererTalvex::SetOccludedStencil_f(int, SValue*)
{
    SetOccludedStencil();
    return SValue();
}

SValue RendererTalvex::RestoreStencil_f(int, SValue*)
{
    RestoreStencil();
    return SValue();
}

// Every call moves and ages the billboards by the frame's time, so one made in addition to
// RenderFrame's makes them rise and expire twice as fast.
SValue RendererTalvex::RenderBillboards_f(int, SValue*)
{
    RenderBillboards();
    return SValue();
}
