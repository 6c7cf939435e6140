// The renderer booted on OpenGL (headless, 800 x 600) with a shader base folder, the scene classes
// and a camera on the current scene: the main render scene drawn for two frames (the first builds
// the shader variants) and the last one read back. Tests set the camera's view themselves.
#pragma once
#include "GlFrameFixture.h"
#include "ShaderTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/IRenderable.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace TestSupport {

// A triangle list in a vertex buffer of one format, with the identity world matrix and the box of
// the given corners, drawn through its material instance; leaves its render scene when deleted.
class MaterialDrawnBuffer : public Tessaly::IRenderable {
public:
    MaterialDrawnBuffer(uint32_t format, uint32_t count, const void* vertices, const Tessaly::Vector3 (&corners)[8])
        : format_(format), count_(count)
    {
        buffer_ = Tessaly::Renderer::Instance()->CreateVertexBuffer(count, format, 0, vertices);
        std::copy(corners, corners + 8, corners_);
    }
    ~MaterialDrawnBuffer() override
    {
        if (Scene.load())
            Scene.load()->RemoveRenderable(this);
        if (instance)
            instance->Delete();
        buffer_->Destroy();
    }
    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override { return out = Tessaly::Matrix4::Identity; }
    void Render() override
    {
        if (instance)
            instance->Render(this, 0);
    }
    void RenderGeometry(int32_t) override
    {
        Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
        renderer->SetVertexFormat(format_, 0, 0);
        renderer->SetVertexBuffer(buffer_, 0);
        renderer->SetPrimitiveType(3);
        renderer->Draw(count_, 0);
    }
    const Tessaly::Vector3* GetBoundingCorners() const override { return corners_; }

    Tessaly::MaterialInstance* instance = nullptr;

private:
    Tessaly::RenderBuffer* buffer_ = nullptr;
    uint32_t format_;
    uint32_t count_;
    Tessaly::Vector3 corners_[8];
};

class SceneGlFixture : public GlFrameFixture {
protected:
    // Boots with `first` registered before the renderer and the scene classes after it; the
    // shader base folder is made first, so that a test may put files in it before the boot.
    void StartScene(void (*first)(Tessaly::PluginNode*))
    {
        registerFirst = first;
        Start(&WithSceneClasses);
        scene = Tessaly::SceneManager::Instance()->GetCurrentScene();
        ASSERT_NE(scene, nullptr);
        camera = static_cast<Tessaly::Camera*>(Tessaly::Plugins::CreateByTypeKey("Camera"));
        ASSERT_NE(camera, nullptr);
        scene->SetCamera(camera);
        main = renderer->GetMainScene();
        NewFrame();
        ReadBack();
        clear = Pixel(0, 0);
    }
    void MakeShaderBase()
    {
        g_shaderBase = base = NewShaderBase();
        ASSERT_FALSE(base.empty());
    }
    void TearDown() override
    {
        if (scene)
            scene->SetCamera(nullptr);
        if (camera) {
            camera->Uninit();
            camera->Delete();
        }
        GlFrameFixture::TearDown();
        if (!base.empty())
            std::filesystem::remove_all(base);
    }
    // A point-sampled texture, loaded and on the device: with `image` it takes the image as its own
    // (not read from a file), else it reads `file`.
    Tessaly::Texture* LoadedTexture(const char* name, const char* file, Tessaly::TextureImage* image = nullptr)
    {
        Tessaly::Texture* texture = Tessaly::TextureManager::Instance()->GetOrCreateTexture(name);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue("Point"), texture, "Filtering", 0);
        texture->AllowCompression = 0;
        if (image) {
            texture->m_externalImage = 1;
            texture->m_pTextureData = image;
        } else {
            texture->FileName = file;
        }
        EXPECT_TRUE(texture->onLoad());
        renderer->ProcessNotifications(true);
        EXPECT_TRUE(texture->IsDeviceReady());
        return texture;
    }
    // Runs before each of the two frames (a test steps its entities here).
    virtual void BeforeFrame() {}
    // Two frames of the main scene with render mask 1 and that colour write, the last one read
    // back (and written to the PNG when named).
    void DrawScene(const char* png, uint8_t colorWrite = 1)
    {
        for (int frame = 0; frame < 2; ++frame) {
            renderer->ProcessNotifications(true);
            BeforeFrame();
            camera->Update();
            NewFrame();
            renderer->SetColorWrite(colorWrite);
            Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(int32_t(1)), renderer, "Mask", 0);
            main->Render();
            renderer->SetColorWrite(1);
            ASSERT_TRUE(WaitForShaderWork());
        }
        ReadBack(png);
    }

    std::string base;
    Tessaly::Scene* scene = nullptr;
    Tessaly::Camera* camera = nullptr;
    Tessaly::RenderScene* main = nullptr;
    Bgra clear{};

private:
    static void WithSceneClasses(Tessaly::PluginNode* root)
    {
        Tessaly::RegisterPlugin<Tessaly::SceneManager>(root);
        Tessaly::PluginNode* scenes = Tessaly::RegisterPlugin<Tessaly::Scene>(root);
        Tessaly::RegisterPlugin<Tessaly::Camera>(scenes);
    }
};

} // namespace TestSupport
