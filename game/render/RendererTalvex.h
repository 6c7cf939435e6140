// The game's renderer ("Renderer", type name "RendererTalvex", priority -1), the device back end
// with what the game's frame needs: the six game render layers, two orthographic shadow cameras and
// the shadow-map, refraction and colour-texture references, the per-frame dynamic vertex ring, the
// floating text billboards and world-space GUI elements, the display-aspect factor and the game's
// fixed frame (RenderFrame.cpp: the passes in order, the stencil set-ups, the shadow maps with
// their camera fitting, billboards and GUI), with the script methods a render script drives the
// same passes through.
//
// Main thread only, except AddBillboard, which any thread may call (under the renderer lock; the
// billboard pass walks the list under the lock's freeze). An unresolved target answers null and
// the pass that needs it is skipped.
//
// Also, until their subsystems replace them: the render mask and pass mode outside a frame (State), the colour textures made on first use for materials
// drawn without this renderer, and the refraction and colour-depth targets the materials read.
#pragma once
#include "engine/render/dx9/RendererDX.h"
#include "engine/resource/ResourceRef.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {
class BaseTexture;
class Camera;
class ColorTexture;
class Font;
class RenderScene;
class RenderTexture;
}

// A world-space GUI element the frame draws facing the camera: its size in GUI units, its step and
// its drawing. The widget tree's world widgets implement it.
class IWorldGUIElement {
public:
    virtual ~IWorldGUIElement() = default;
    virtual Tessaly::Vector2 GetWorldGUISize() const = 0;
    virtual void UpdateWorldGUI() = 0;
    virtual void DrawWorldGUI() = 0;
};

class RendererTalvex : public Tessaly::DX9::RendererDX {
    TESSALY_CLASS_AS(RendererTalvex, "Renderer")

public:
    // Render-mask bits of the nine layers: the engine's three, then the game's six.
    static constexpr uint32_t kMaskDefault = 0x1;
    static constexpr uint32_t kMaskTransparent = 0x2;
    static constexpr uint32_t kMaskShadowmap = 0x4;
    static constexpr uint32_t kMaskAdditive = 0x8;
    static constexpr uint32_t kMaskOccluded = 0x10;
    static constexpr uint32_t kMaskPostAdditive = 0x20;
    static constexpr uint32_t kMaskMinimap = 0x40;
    static constexpr uint32_t kMaskBloom = 0x80;
    static constexpr uint32_t kMaskDepth = 0x100;
    // Vertices of the dynamic ring; element masks of the game's two custom formats.
    static constexpr uint32_t kDynamicVertices = 8192;
    static constexpr uint32_t kDynamicFormatMask = 0x69;
    static constexpr uint32_t kSecondFormatMask = 0x7F;
    // Stencil operation codes of the drawing interface, shared with the materials' stencil marks.
    static constexpr int32_t kStencilKeep = 1;
    static constexpr int32_t kStencilReplace = 3;
    // Shadow-map reference indices.
    enum ShadowMapIndex { SHADOWMAP = 0, SHADOWMAP_LQ = 1, SHADOWMAP_COLOR = 2 };

    // A floating text: its anchor rises by the frame time each frame; removed once its life is out.
    struct Billboard {
        Tessaly::Vector3 position;
        float life;
        float size;
        Tessaly::Vector4 colour;
        Tessaly::Font* font;
        std::string text;
    };
    struct WorldGUI {
        IWorldGUIElement* key;
        Tessaly::Vector3 position;
        float scale;
    };

    RendererTalvex();
    ~RendererTalvex() override;

    // The process's renderer when it is the game's, else null.
    static RendererTalvex* Instance();

    void RegisterMembers(const char* key) override;
    void onAllPluginsInit() override;
    // The back end's Start, only while the node is not running yet.
    void Start() override;
    // Shadow cameras, terrain culling, the back end's frame, the published sizes, the aspect factor,
    // the game camera's automatic aspect, the ring back to 0. Nothing while not running.
    void Update() override;
    void Stop() override;
    // Lets go of the refraction and colour-texture references.
    void Uninit() override;
    const char* GetTypeName() const override { return "RendererTalvex"; }
    // The version the game's shader cache is saved under; a cache of another version is not read.
    static constexpr int32_t kShaderCacheVersion = 20;
    int32_t GetShaderCacheVersion() const override { return kShaderCacheVersion; }

    // The game's frame in its fixed order (RenderFrame.cpp).
    void RenderFrame() override;
    void RenderShadowmaps();
    void SetSceneStencil();
    void SetOccludedStencil();
    void RestoreStencil();
    // Billboards and world GUI with the application's frame time; the second form takes the time.
    void RenderBillboards();
    void RenderBillboards(float dt);
    // The GUI's drawing pass, when one is installed.
    void RenderGUI();
    // Fits shadow camera `shadow` around the slice [a, b] (fractions from the near to the far
    // corners) of `scene`'s view volume, seen along `lightRotation`'s forward axis.
    static void FitShadowCamera(Tessaly::Camera& scene, Tessaly::Camera& shadow, const Tessaly::Quaternion& lightRotation,
                                float a, float b);

    // The display's width over height divided by the aspect factor, the engine's display aspect
    // ratio (full screen: the back buffer; windowed: the primary screen, the back buffer without one).
    float GetAspectRatio() const;
    void AddBillboard(const Tessaly::Vector3& position, const std::string& text, const Tessaly::Vector4& colour,
                      float life, float size);
    void AddWorldGUI(const Tessaly::Vector3& position, IWorldGUIElement* key);
    // Move and remove touch the first record with the key; no match does nothing.
    void SetWorldGUIPosition(IWorldGUIElement* key, const Tessaly::Vector3& position);
    void RemoveWorldGUI(IWorldGUIElement* key);
    // The shadow map of that index (ShadowMapIndex), null when it does not resolve.
    Tessaly::RenderTexture* GetShadowmap(int32_t index);
    Tessaly::Camera* GetShadowCamera(bool far) const { return far ? farShadow_ : nearShadow_; }
    // What the last shadow pass drew: 0 nothing, 1 the far map only, 2 both maps.
    int32_t GetShadowMapsDrawn() const { return shadowMapsDrawn_; }
    Tessaly::RenderTexture* GetRefractionTarget() { return refraction_.Get(); }
    // The held colour texture: 0 "_colorTex/black", 1 "_colorTex/white", 2 "_colorTex/normal".
    Tessaly::BaseTexture* GetColorTexture(uint32_t index);
    // Reserves `count` vertices of the frame's ring (see the .cpp); null in the low-memory profile,
    // without the buffer, or for a count above the buffer (with one Warning).
    void* AllocDynamicVertices(uint32_t count, uint32_t* first);
    Tessaly::RenderBuffer* GetDynamicBuffer() const { return dynamicBuffer_; }
    uint32_t GetRingOffset() const { return ringOffset_; }
    // Copies of the lists (taken under the lock).
    std::vector<Billboard> GetBillboards();
    const std::vector<WorldGUI>& GetWorldGUIs() const { return worldGUIs_; }
    // The ids of the game's two custom vertex formats (0 before the first initialisation).
    static uint32_t DynamicVertexFormat();
    static uint32_t SecondVertexFormat();
    // The back buffer's size as the last Update published it.
    static uint16_t ScreenWidth();
    static uint16_t ScreenHeight();

    // Script methods.
    Tessaly::SValue RenderGUI_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue RenderShadowmaps_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetShadowmapCamera_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetSceneStencil_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetOccludedStencil_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue RestoreStencil_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue RenderBillboards_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ComparisonCopy_f(int argc, Tessaly::SValue* argv);

    // Reflected attributes for render scripts; the program reads none of them.
    bool EnableComparison = false;
    int32_t CompShaderModel = 3;
    int32_t CompShaderQuality = 2;
    bool CompEnableBloom = false;
    bool CompEnableColorCorrection = false;
    bool CompEnableOutlines = false;
    bool CompEnableShadows = false;
    bool CompEnableShadowSplits = false;
    bool CompEnableGrass = false;
    // 1 for a pass that draws roads, ground meshes and water: the fixed frame sets it from the
    // colour clear to the billboards, 0 for the shadow maps and the depth pre-pass; a render
    // script sets it itself.
    int32_t PassMode = 0;

    // The render mask and pass mode the world's drawing reads while no renderer runs.
    struct State {
        uint32_t renderMask = kMaskDefault;
        uint8_t passMode = 0;
    };
    static State& Get();
    static void Reset();
    // The render mask of the pass being drawn: the running renderer's Mask, else State's.
    static uint32_t RenderMask();
    // The pass mode of the pass being drawn: the running game renderer's PassMode, else State's.
    static uint8_t CurrentPassMode();
    // The running renderer's main render scene; a process-wide one without a renderer.
    static Tessaly::RenderScene& MainRenderScene();
    // The colour textures: the running game renderer's references, else made on first use (colour,
    // loaded, pinned); null without a texture manager.
    static Tessaly::BaseTexture* WhiteTexture();
    static Tessaly::BaseTexture* NormalTexture();
    static Tessaly::BaseTexture* BlackTexture();
    // "RT/Refraction" of the running game renderer and "PP/ColorDepth" of the texture manager; null
    // when they do not resolve.
    static Tessaly::BaseTexture* RefractionTarget();
    static Tessaly::BaseTexture* ColorDepthTarget();

private:
    // The colour texture `index` (black, white, normal): get or create, colour, load, pinned.
    static Tessaly::ColorTexture* MakeColorTexture(uint32_t index);
    // Makes `camera` the current scene's active camera and the main render scene's camera.
    void MakeActiveCamera(Tessaly::Camera* camera);
    Tessaly::Camera* MakeShadowCamera(float extent);
    // Steps 2 and 5 of Update.
    void CullTerrainTiles();
    void UpdateAspectFactor();
    void DrawBillboardText(const Billboard& billboard, const Tessaly::Camera& camera);
    void DrawWorldGUIs(const Tessaly::Camera& camera);
    // The frame targets (READS_ bits) the materials and the post-process may read.
    static uint32_t FrameTargetsRead();
    // The depth pre-pass of frames above GfxQuality 3.
    void RenderDepthPrePass();
    void RenderWithMask(uint32_t mask);
    void CopyToRefraction();

    Tessaly::Camera* nearShadow_ = nullptr;
    Tessaly::Camera* farShadow_ = nullptr;
    Tessaly::ResourceRef<Tessaly::RenderTexture> shadowMaps_[3];
    Tessaly::RenderBuffer* dynamicBuffer_ = nullptr;
    uint32_t ringOffset_ = 0;
    int32_t shadowMapsDrawn_ = 0;
    std::vector<Billboard> billboards_;
    std::vector<WorldGUI> worldGUIs_;
    Tessaly::ResourceRef<Tessaly::RenderTexture> refraction_;
    Tessaly::ResourceRef<Tessaly::ColorTexture> colorTextures_[3];
};
