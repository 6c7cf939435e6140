// The renderer booted (recording or OpenGL) with a file system over a temporary base folder that
// holds the sample font and the sample data's font resource file, the texture classes, the
// resource loader and the font manager, and a frame step that runs the loader's notices, the font
// and texture managers and the renderer's notifications.
#pragma once
#include "FontTestSupport.h"
#include "GlFrameFixture.h"
#include "ShaderTestSupport.h"
#include "TextureTestSupport.h"

#include "engine/font/Font.h"
#include "engine/font/FontManager.h"
#include "engine/resource/IXML.h"
#include "engine/resource/ResourceLoader.h"
#include "tests/support/WaitUntil.h"

#include <filesystem>
#include <functional>
#include <string>

namespace FontTest {

inline void WithFontTree(Tessaly::PluginNode* root)
{
    TestSupport::WithFilesAndJobs(root);
    TextureTest::RegisterTextureClasses(root);
    Tessaly::RegisterPlugin<Tessaly::IXML>(root);
    Tessaly::ResourceLoader* loader = Tessaly::RegisterPlugin<Tessaly::ResourceLoader>(root);
    loader->OverrideProcessorCount(2);
}

inline void WithFontManager(Tessaly::PluginNode* root)
{
    Tessaly::RegisterPlugin<Tessaly::FontManager>(root);
}

class FontTree : public TestSupport::GlFrameFixture {
protected:
    // Boots on the recording device, or on OpenGL with `gl`.
    void StartTree(bool gl)
    {
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        const std::filesystem::path folder(base);
        std::filesystem::create_directories(folder / "fonts");
        std::filesystem::create_directories(folder / "resources");
        std::filesystem::copy_file(TESSALY_FONT_SAMPLE, folder / "fonts" / "sample.ttf");
        std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/data/resources/font.xml",
                                   folder / "resources" / "font.xml");
        registerFirst = &WithFontTree;
        if (gl) {
            Start(&WithFontManager);
        } else {
            registerMore = &WithFontManager;
            Boot(true);
        }
        fonts = Tessaly::FontManager::Instance();
        ASSERT_NE(fonts, nullptr);
    }
    void TearDown() override
    {
        GlFrameFixture::TearDown();
        if (!base.empty())
            std::filesystem::remove_all(base);
    }
    void Frame()
    {
        Tessaly::ResourceLoader::Instance()->Update();
        fonts->Update();
        Tessaly::TextureManager::Instance()->Update();
        renderer->ProcessNotifications(true);
    }
    bool FramesUntil(const std::function<bool()>& condition)
    {
        return TestSupport::WaitUntil([&] {
            Frame();
            return condition();
        });
    }
    Tessaly::Font* FindFont(const char* name) { return dynamic_cast<Tessaly::Font*>(fonts->FindResource(name)); }
    // Frames until the font is loaded with a back end whose pages are on the device.
    bool Ready(Tessaly::Font* font)
    {
        return FramesUntil([&] {
            Tessaly::IFont* backEnd = font->GetBackEnd();
            if (font->GetLoadingState() == Tessaly::LS_NONE)
                font->Load();
            return font->GetLoadingState() == Tessaly::LS_LOADED && !font->IsReloadPending() && backEnd &&
                   backEnd->IsReady();
        });
    }

    std::string base;
    Tessaly::FontManager* fonts = nullptr;
};

} // namespace FontTest
