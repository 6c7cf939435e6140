// The game's renderer on the recording device with a scene manager whose current scene has a
// camera, a post-process double and a GUI pass double. The renderer under test writes the calls
// of the frame (targets, clears, colour writes, copies) into one log while `logging` is set, and a
// renderable listed in the main render scene writes each pass it is drawn in: the mask, the
// colour-write mode, the stencil set-up and the active camera. A material that records the cull mode
// of each draw serves the particle and trail tests.
#pragma once
#include "RendererFixture.h"
#include "TextureTestSupport.h"

#include "engine/render/IRenderable.h"
#include "engine/render/Material.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/object/SValue.h"
#include "game/render/RendererTalvex.h"
#include "game/settings/Config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace TalvexTest {

inline std::vector<std::string> g_log;
inline bool g_logging = false;

inline void Log(const std::string& line)
{
    if (g_logging)
        g_log.push_back(line);
}

inline std::string TargetName(Tessaly::RenderTexture* target)
{
    if (!target)
        return "null";
    if (target == Tessaly::Renderer::DefaultTarget())
        return "default";
    return target->GetName().c_str();
}

// The game renderer with its protected fields open to the test and its target, clear, colour-write
// and copy calls logged.
class TalvexUnderTest : public RendererTalvex {
    TESSALY_CLASS_AS(TalvexUnderTest, "Renderer")

public:
    void SetDisplay(uint16_t width, uint16_t height, bool fullScreen)
    {
        Width = width;
        Height = height;
        FullScreen = fullScreen ? 1 : 0;
    }
    bool IsFrontFaceInverted() const { return InvertFrontFace; }
    void SetRenderTarget(Tessaly::RenderTexture* target, uint32_t index, uint8_t slice) override
    {
        if (index == 0)
            Log("target " + TargetName(target));
        RendererTalvex::SetRenderTarget(target, index, slice);
    }
    void SetDepthTarget(Tessaly::RenderTexture* target, uint8_t slice) override
    {
        Log("depth " + TargetName(target));
        RendererTalvex::SetDepthTarget(target, slice);
    }
    void ClearTarget(uint32_t index) override
    {
        Log("clear");
        RendererTalvex::ClearTarget(index);
    }
    void ClearDepthStencil(bool depth, bool stencil) override
    {
        Log(depth && stencil ? "clear depth+stencil" : depth ? "clear depth" : "clear stencil");
        RendererTalvex::ClearDepthStencil(depth, stencil);
    }
    void SetColorWrite(uint8_t mode) override
    {
        Log("write " + std::to_string(mode));
        RendererTalvex::SetColorWrite(mode);
    }
    void ResolveTo(Tessaly::RenderTexture* texture) override
    {
        Log("copy " + TargetName(texture));
        RendererTalvex::ResolveTo(texture);
    }
};

// The post-process's frame steps, logged; Begin may switch bloom off as on a weak device.
class PostProcessDouble : public Tessaly::PostProcess {
    TESSALY_CLASS_AS(PostProcessDouble, "PostProcess")

public:
    void SetRenderTarget() override { Log("post target"); }
    void Begin() override
    {
        Log("begin");
        if (beginClearsBloom)
            bloom = false;
    }
    void Composite() override { Log("composite"); }
    bool IsBloomEnabled() const override { return bloom; }
    bool ReadsDepthPrePass() const override { return readsDepth; }
    Tessaly::RenderTexture* GetColorDepthTarget() override { return Find("PP/ColorDepth"); }
    Tessaly::RenderTexture* GetDepthTarget() override { return Find("PP/Depth"); }
    static Tessaly::RenderTexture* Find(const char* name)
    {
        Tessaly::TextureManager* textures = Tessaly::TextureManager::Instance();
        return dynamic_cast<Tessaly::RenderTexture*>(textures ? textures->FindResource(name) : nullptr);
    }
    bool bloom = false;
    bool beginClearsBloom = false;
    bool readsDepth = false;
};

// A material reading the frame targets `reads` names (READS_ bits).
class FrameTargetReader : public Tessaly::Material {
    TESSALY_CLASS_AS(FrameTargetReader, "FrameTargetReader")

public:
    uint32_t FrameTargetsRead() const override { return reads; }
    // Made in the material manager under `name`, reading `reads`.
    static FrameTargetReader* Make(const char* name, uint32_t reads)
    {
        auto* material = dynamic_cast<FrameTargetReader*>(
            Tessaly::MaterialManager::Instance()->GetOrCreate("FrameTargetReader", name));
        EXPECT_NE(material, nullptr);
        if (material)
            material->reads = reads;
        return material;
    }
    uint32_t reads = 0;
};

// A world-GUI element that counts its steps.
class CountingWorldGUI : public IWorldGUIElement {
public:
    Tessaly::Vector2 GetWorldGUISize() const override { return {100.0f, 20.0f}; }
    void UpdateWorldGUI() override { ++updates; }
    void DrawWorldGUI() override { ++draws; }
    int updates = 0;
    int draws = 0;
};

class GuiPassDouble : public Tessaly::IGuiRenderPass {
public:
    void Render() override { Log("gui"); }
};

// Listed in the main render scene for every layer: logs each pass it is drawn in.
class PassRecorder : public Tessaly::IRenderable {
public:
    explicit PassRecorder(TalvexUnderTest* renderer) : renderer_(renderer)
    {
        RenderMask = 0xFFFFFFFF;
        const float e = 1000.0f;
        Tessaly::Vector3 corners[8] = {{-e, -e, -e}, {e, -e, -e}, {-e, e, -e}, {e, e, -e},
                                       {-e, -e, e},  {e, -e, e},  {-e, e, e},  {e, e, e}};
        std::copy(std::begin(corners), std::end(corners), corners_);
    }
    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override { return out = Tessaly::Matrix4::Identity; }
    void Render() override
    {
        char line[96];
        const char* stencil = !renderer_->StencilEnable          ? "off"
                              : renderer_->StencilFunc[0] == 8 ? "scene"
                              : renderer_->StencilFunc[0] == 5 ? "occluded"
                                                               : "other";
        Tessaly::Camera* camera = Tessaly::SceneManager::Instance()->GetCurrentScene()->GetCamera();
        const char* seen = camera == renderer_->GetShadowCamera(false) ? " near"
                           : camera == renderer_->GetShadowCamera(true) ? " far"
                                                                         : "";
        std::snprintf(line, sizeof line, "render 0x%x write %d stencil %s%s%s%s", unsigned(renderer_->GetMask()),
                      int(renderer_->ColorWrite), stencil, renderer_->IsFrontFaceInverted() ? " inverted" : "", seen,
                      renderer_->PassMode == 1 ? " roads" : "");
        Log(line);
    }
    void RenderGeometry(int32_t) override {}
    const Tessaly::Vector3* GetBoundingCorners() const override { return corners_; }

private:
    TalvexUnderTest* renderer_;
    Tessaly::Vector3 corners_[8];
};

// Keeps the renderer's "ForceCullMode" at each draw, then draws the renderable's geometry.
class CullRecordingMaterial : public Tessaly::Material {
    TESSALY_CLASS_AS(CullRecordingMaterial, "Material")

public:
    void Render(Tessaly::MaterialInstance* instance, Tessaly::IRenderable* renderable, int32_t context) override
    {
        culls.push_back(
            Tessaly::Scriptable::GetAttributeValue(Tessaly::Renderer::Instance(), "ForceCullMode", 0).ToInt());
        Tessaly::Material::Render(instance, renderable, context);
    }
    // A loaded instance of the loaded master "cull" (registered under the material manager as
    // "Material"); the master goes to `master`.
    static Tessaly::MaterialInstance* MakeInstance(CullRecordingMaterial** master)
    {
        auto* material = dynamic_cast<CullRecordingMaterial*>(
            Tessaly::MaterialManager::Instance()->GetOrCreate("Material", "cull"));
        EXPECT_TRUE(material && material->onLoad());
        *master = material;
        auto* instance = material ? dynamic_cast<Tessaly::MaterialInstance*>(material->CreateInstance()) : nullptr;
        EXPECT_TRUE(instance && instance->onLoad());
        return instance;
    }
    std::vector<int32_t> culls;
};

inline void WithTalvexClasses(Tessaly::PluginNode* root)
{
    TextureTest::RegisterTextureClasses(root);
    Tessaly::RegisterTextureClass<Tessaly::RenderTexture>(Tessaly::Plugins::FindRegistered("TextureManager"));
    Tessaly::PluginNode* materials = Tessaly::RegisterPlugin<Tessaly::MaterialManager>(root);
    Tessaly::RegisterPlugin<Tessaly::Material>(materials);
    Tessaly::RegisterPlugin<FrameTargetReader>(materials);
    Tessaly::RegisterPlugin<Tessaly::Config>(root);
}

inline void WithTalvexScene(Tessaly::PluginNode* root)
{
    Tessaly::RegisterPlugin<Tessaly::SceneManager>(root);
    Tessaly::PluginNode* scenes = Tessaly::RegisterPlugin<Tessaly::Scene>(root);
    Tessaly::RegisterPlugin<Tessaly::Camera>(scenes);
    Tessaly::RegisterPlugin<Tessaly::Entity>(scenes);
    Tessaly::RegisterPlugin<PostProcessDouble>(root);
}

inline Tessaly::DX9::RendererDX* RegisterTalvexUnderTest(Tessaly::PluginNode* root)
{
    return Tessaly::RegisterPlugin<TalvexUnderTest>(root);
}

} // namespace TalvexTest

// The scene camera stands at (0, 0, -10) looking along +z (Fov 90, zNear 1, zFar 500).
class TalvexRecording : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        TalvexTest::g_log.clear();
        TalvexTest::g_logging = false;
        registerFirst = &TalvexTest::WithTalvexClasses;
        registerRenderer = &TalvexTest::RegisterTalvexUnderTest;
        if (!registerMore)
            registerMore = &TalvexTest::WithTalvexScene;
        Boot(true);
        talvex = dynamic_cast<TalvexTest::TalvexUnderTest*>(renderer);
        ASSERT_NE(talvex, nullptr);
        config = Tessaly::Config::Instance();
        ASSERT_NE(config, nullptr);
        post = dynamic_cast<TalvexTest::PostProcessDouble*>(Tessaly::PostProcess::Instance());
        ASSERT_NE(post, nullptr);
        Frames(1);
        scene = Tessaly::SceneManager::Instance()->GetCurrentScene();
        ASSERT_NE(scene, nullptr);
        camera = static_cast<Tessaly::Camera*>(Tessaly::Plugins::CreateByTypeKey("Camera"));
        ASSERT_NE(camera, nullptr);
        camera->SetFovCB(Tessaly::SValue(90.0f), 0);
        camera->SetZNearCB(Tessaly::SValue(1.0f), 0);
        camera->SetZFarCB(Tessaly::SValue(500.0f), 0);
        camera->SetPosition({0.0f, 0.0f, -10.0f});
        camera->Update();
        scene->SetCamera(camera);
    }
    void TearDown() override
    {
        Tessaly::SetGuiRenderPass(nullptr);
        if (recorder)
            talvex->GetMainScene()->RemoveRenderable(recorder.get());
        for (Tessaly::Entity* entity : entities) {
            scene->RemoveObject(entity);
            entity->Delete();
        }
        if (scene)
            scene->SetCamera(nullptr);
        if (camera) {
            camera->Uninit();
            camera->Delete();
        }
        RendererFixture::TearDown();
    }
    // Device of shader model `model`, the settings' shadow switches, the GUI and pass doubles.
    void PrepareFrame(uint8_t model = 3)
    {
        talvex->GetCaps()->ShaderModel = model;
        talvex->GetCaps()->ShaderModelLimit = model;
        Tessaly::SetGuiRenderPass(&gui);
        recorder = std::make_unique<TalvexTest::PassRecorder>(talvex);
        talvex->GetMainScene()->AddRenderable(recorder.get());
    }
    // A render texture of that name in the texture manager.
    Tessaly::RenderTexture* MakeTarget(const char* name)
    {
        return dynamic_cast<Tessaly::RenderTexture*>(
            Tessaly::TextureManager::Instance()->GetOrCreate("RenderTexture", name));
    }
    // An entity of that name in the current scene, with the rotation.
    Tessaly::Entity* AddEntity(const char* name, const Tessaly::Quaternion& rotation)
    {
        auto* entity = static_cast<Tessaly::Entity*>(Tessaly::Plugins::CreateByTypeKey("Entity"));
        entity->SetName(EngineString(name));
        entity->Rot = rotation;
        scene->AddObject(entity);
        entities.push_back(entity);
        return entity;
    }
    std::vector<std::string> LoggedFrame()
    {
        TalvexTest::g_log.clear();
        TalvexTest::g_logging = true;
        talvex->RenderFrame();
        TalvexTest::g_logging = false;
        return TalvexTest::g_log;
    }

    TalvexTest::TalvexUnderTest* talvex = nullptr;
    TalvexTest::PostProcessDouble* post = nullptr;
    TalvexTest::GuiPassDouble gui;
    std::unique_ptr<TalvexTest::PassRecorder> recorder;
    Tessaly::Config* config = nullptr;
    Tessaly::Scene* scene = nullptr;
    Tessaly::Camera* camera = nullptr;
    std::vector<Tessaly::Entity*> entities;
};
