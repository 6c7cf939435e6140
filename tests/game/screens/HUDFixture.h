// The in-game HUD widgets in the game session on the recording device: every immediate batch the
// device draws is kept with its texture's name and its vertices placed by the renderer's world
// transform, and every font is a font that measures 10 pixels a character and keeps each text it
// draws (font name, text, colour, pen placed by the world transform). The holder's GUI textures
// have loaded before a test begins.
#pragma once
#include "MenuFixture.h"

#include "engine/font/Font.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/dx9/RendererDX.h"
#include "game/session/SurvivalHUDSource.h"
#include "platform/gpu/RecordingDevice.h"

#include <string>
#include <vector>

namespace HUDTest {

struct Vertex {
    float x, y, u, v;
    uint32_t color;
    float depth;
};

struct DrawnBatch {
    std::string texture;
    std::vector<Vertex> vertices;
    // The renderer's scissor and viewport override when the batch was drawn.
    bool scissorOn = false;
    Tessaly::ScissorRect scissor;
    bool viewportExplicit = false;
    // The batch's horizontal and vertical extent on the screen.
    float Left() const;
    float Right() const;
    float Top() const;
    float Bottom() const;
    float Alpha() const { return float(vertices.empty() ? 0 : vertices[0].color >> 24) / 255.0f; }
};

struct DrawnText {
    std::string font;
    std::string text;
    Tessaly::Vector4 color;
    float x, y;
    // The world transform's scale along x and y when drawn.
    float scaleX, scaleY;
};

inline std::vector<DrawnBatch> g_batches;
inline std::vector<DrawnText> g_texts;

inline float DrawnBatch::Left() const
{
    float v = 1e30f;
    for (const Vertex& p : vertices)
        v = std::min(v, p.x);
    return v;
}
inline float DrawnBatch::Right() const
{
    float v = -1e30f;
    for (const Vertex& p : vertices)
        v = std::max(v, p.x);
    return v;
}
inline float DrawnBatch::Top() const
{
    float v = 1e30f;
    for (const Vertex& p : vertices)
        v = std::min(v, p.y);
    return v;
}
inline float DrawnBatch::Bottom() const
{
    float v = -1e30f;
    for (const Vertex& p : vertices)
        v = std::max(v, p.y);
    return v;
}

inline const Tessaly::Matrix4& World()
{
    return static_cast<Tessaly::DX9::RendererDX*>(Tessaly::Renderer::Instance())->GetWorldTransform();
}

inline Tessaly::Vector2 Place(float x, float y)
{
    const Tessaly::Matrix4& w = World();
    return {x * w.m[0][0] + y * w.m[1][0] + w.m[3][0], x * w.m[0][1] + y * w.m[1][1] + w.m[3][1]};
}

class HUDDevice : public platform::gpu::RecordingDevice {
public:
    void DrawPrimitive(platform::gpu::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        RecordingDevice::DrawPrimitive(type, startVertex, primitiveCount);
        const Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
        if (!immediate || immediate->GetCount() == 0)
            return;
        DrawnBatch batch;
        Tessaly::BaseTexture* texture = Tessaly::Renderer::Instance()->Textures[0];
        batch.texture = texture ? texture->GetName().c_str() : "";
        batch.scissorOn = Tessaly::Renderer::Instance()->ScissorOn;
        batch.scissor = Tessaly::Renderer::Instance()->Scissor;
        batch.viewportExplicit = Tessaly::Renderer::Instance()->ViewportExplicit;
        for (uint32_t i = 0; i < immediate->GetCount(); ++i) {
            const auto& v = immediate->GetBatch()[i];
            const Tessaly::Vector2 p = Place(v.x, v.y);
            batch.vertices.push_back({p.x, p.y, v.uv[0][0], v.uv[0][1], v.color, v.z});
        }
        g_batches.push_back(batch);
    }
};

inline std::unique_ptr<platform::gpu::RenderDevice> MakeHUDDevice()
{
    return std::make_unique<HUDDevice>();
}

// Every font of the session: 10 pixels a character, drawing kept.
class RecordingFont : public Tessaly::Font {
    TESSALY_CLASS_AS(RecordingFont, "Font")

public:
    void DrawText(const EngineString& text, const Tessaly::Vector4& color, const Tessaly::Vector2& position,
                  bool topAlign) override
    {
        (void)topAlign;
        const Tessaly::Vector2 p = Place(position.x, position.y);
        g_texts.push_back({GetName().c_str(), text.c_str(), color, p.x, p.y, World().m[0][0], World().m[1][1]});
    }
    int MeasureText(const EngineString& text) override { return 10 * text.Length(); }
};

// A survival director's line "Hold out" with the time limit and elapsed time the test sets.
class TestSurvival : public ISurvivalHUDSource {
public:
    std::string GetSurvivalText() const override { return "Hold out"; }
    float GetTimeLimit() const override { return limit; }
    float GetElapsedTime() const override { return elapsed; }
    uint32_t GetWavesSurvived() const override { return 0; }
    float limit = 0.0f;
    float elapsed = 0.0f;
};

// The batches drawn with the GUI texture `file` ("gui/ingame/..."), and the texts drawn.
inline std::vector<DrawnBatch> BatchesOf(const std::string& file)
{
    std::vector<DrawnBatch> found;
    for (const DrawnBatch& batch : g_batches)
        if (batch.texture == "_gui/" + file)
            found.push_back(batch);
    return found;
}

inline std::vector<DrawnText> TextsOf(const std::string& text)
{
    std::vector<DrawnText> found;
    for (const DrawnText& drawn : g_texts)
        if (drawn.text == text)
            found.push_back(drawn);
    return found;
}

inline void Clear()
{
    g_batches.clear();
    g_texts.clear();
}

// A session harness drawing on the HUD device with the recording fonts, the holder's GUI textures
// loaded and on the device before the test begins.
template <typename Session>
class WithHUDRecording : public Session {
protected:
    static constexpr double kFrame = 1.0 / 60.0;

    void SetUp() override
    {
        platform::gpu::SetRenderDeviceFactory(&MakeHUDDevice);
        Session::SetUp();
        ASSERT_FALSE(this->HasFatalFailure());
        ASSERT_TRUE(this->FramesUntil([] {
            Renderer* renderer = Renderer::Instance();
            return ResourceLoader::Instance()->IsLoaderIdle() && renderer->Notifications().Size() == 0 &&
                   !renderer->IsResetRequested();
        }));
        Clear();
    }
    void TearDown() override
    {
        Session::TearDown();
        platform::gpu::SetRenderDeviceFactory(nullptr);
        Clear();
    }
    void RegisterMore() override
    {
        Session::RegisterMore();
        RegisterPlugin<RecordingFont>(this->root);
    }
};

// The menu session (the holder's root placed over the screen) with characters registered.
class HUDSession : public WithHUDRecording<MenuTest::MenuSession> {
protected:
    void RegisterMore() override
    {
        WithHUDRecording::RegisterMore();
        RegisterPlugin<Character>(root);
    }
};

} // namespace HUDTest
