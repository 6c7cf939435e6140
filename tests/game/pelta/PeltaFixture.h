// The sprite framework's manager over the renderer booted on the recording device (or OpenGL)
// with the file system, textures, fonts, Input and the GUI, over a base folder holding the sample
// sheet "gui/sample/sheet.png", the two menu fonts and the font and texture resource files. The
// manager is destroyed before the tree.
#pragma once
#include "FontTreeFixture.h"

#include "engine/gui/GUI.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/input/Input.h"
#include "game/pelta/Font.h"
#include "game/pelta/Manager.h"

namespace PeltaTest {

inline void WithFontsInputAndGUI(Tessaly::PluginNode* root)
{
    Tessaly::RegisterPlugin<Tessaly::FontManager>(root);
    Tessaly::RegisterPlugin<Tessaly::Input>(root);
    Tessaly::RegisterPlugin<Tessaly::GUI>(root);
}

// The handle of the font "menu" (the labels' font here and in the sample sprite) at that size.
// Font indices are the process's, so earlier tests may have given "menu" another index than 0;
// Font::GameFont of the handle is the font its labels draw with.
inline uint32_t MenuHandle(uint16_t size)
{
    return PeltaFramework::Font::GetFontHandle("menu", size);
}

// A unit quad at the origin.
inline void UnitQuad(PeltaFramework::QuadVertex v[4])
{
    v[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {1, 0, 0, 0xFFFFFFFF, 1, 0};
    v[2] = {0, 1, 0, 0xFFFFFFFF, 0, 1};
    v[3] = {1, 1, 0, 0xFFFFFFFF, 1, 1};
}

class PeltaTree : public FontTest::FontTree {
protected:
    // Boots on OpenGL with `gl`, else on the recording device; `plugins` registers the plug-ins
    // after the font tree's.
    void StartPelta(bool gl, void (*plugins)(Tessaly::PluginNode*) = &WithFontsInputAndGUI)
    {
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        namespace fs = std::filesystem;
        const fs::path folder(base);
        for (const char* sub : {"fonts", "resources", "gui/sample"})
            fs::create_directories(folder / sub);
        fs::copy_file(TESSALY_FONT_SAMPLE, folder / "fonts" / "sample.ttf");
        for (const char* font : {"creabbb_.ttf", "atwriter.ttf"})
            fs::copy_file(fs::path(TESSALY_GAME_FONTS) / font, folder / "fonts" / font);
        for (const char* file : {"font.xml", "texture.xml"})
            fs::copy_file(fs::path(TESSALY_SOURCE_DIR "/data/data/resources") / file, folder / "resources" / file);
        fs::copy_file(fs::path(TESSALY_GUI_SAMPLES) / "sheet.png", folder / "gui" / "sample" / "sheet.png");
        registerFirst = &FontTest::WithFontTree;
        if (gl) {
            Start(plugins);
        } else {
            registerMore = plugins;
            Boot(true);
        }
        fonts = Tessaly::FontManager::Instance();
        ASSERT_NE(fonts, nullptr);
        manager = PeltaFramework::Manager::GetInstance();
        renderer->ProcessNotifications(true);
        device = TestSupport::g_recording;
    }
    void StartRecording()
    {
        StartPelta(false);
        ASSERT_NE(device, nullptr);
        // A first frame of one quad makes the textured shader's variants, which draws wait for.
        PeltaFramework::QuadVertex v[4];
        UnitQuad(v);
        for (int frame = 0; frame < 2; ++frame) {
            NewFrame();
            manager->QueueQuad(v, 3, -1, PeltaFramework::Color{});
            manager->Render();
            ASSERT_TRUE(TestSupport::WaitForShaderWork());
        }
    }
    void TearDown() override
    {
        PeltaFramework::Manager::DestroyInstance();
        FontTree::TearDown();
    }
    // A texture resource named `name` (not loaded); its serial id.
    int32_t TextureId(const char* name)
    {
        Tessaly::Resource* texture = Tessaly::TextureManager::Instance()->GetOrCreate("Texture", name);
        return texture ? int32_t(texture->GetSerial()) : -1;
    }
    // The device's indexed draws since the log was last cleared: (first index, index count).
    std::vector<std::pair<uint32_t, uint32_t>> IndexedDraws() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& draw : device->draws)
            if (draw.indexed)
                out.push_back({draw.start, draw.primitives * 3});
        return out;
    }
    // A new frame (render targets set, cleared) and an empty device log.
    void ClearDevice()
    {
        NewFrame();
        device->ClearLog();
        device->draws.clear();
        device->locks.clear();
    }

    PeltaFramework::Manager* manager = nullptr;
    platform::gpu::RecordingDevice* device = nullptr;
};

} // namespace PeltaTest
