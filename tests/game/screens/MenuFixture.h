// The menu widgets and menu input in the game session (recording device): the two menu sounds
// replaced by sounds that count their plays, test game pads on slots 0 and 1, the "Game GUI" root (the
// screen holder's when it has one, else one made as the holder makes it), and key, pad and
// pointer input of one frame (a pointer that moves or rests).
#pragma once
#include "GameSessionFixture.h"

#include "engine/gui/GUI.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"
#include "engine/runtime/input/InputServices.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/MenuWidgets.h"

namespace MenuTest {

// A back buffer of a size the test chooses.
class FixedBackBuffer : public Tessaly::IBackBufferSize {
public:
    FixedBackBuffer(uint16_t width, uint16_t height) : width_(width), height_(height) {}
    void GetBackBufferSize(uint16_t& width, uint16_t& height) const override
    {
        width = width_;
        height = height_;
    }

private:
    uint16_t width_;
    uint16_t height_;
};

// A sound of the program's back end that counts its plays and plays nothing.
class CountingSound : public Tessaly::SoundPA {
    TESSALY_CLASS(CountingSound)

public:
    void Play(bool loop) override
    {
        (void)loop;
        ++plays;
    }
    int plays = 0;
};

// Pad slots 0 and 1 with the buttons the test sets; the other slots are empty.
class TestPad : public platform::PadProvider {
public:
    uint32_t GetState(int slot, platform::PadReading& reading) override
    {
        if (slot != 0 && slot != 1)
            return platform::kPadNotConnected;
        reading.packetNumber = packet;
        reading.state.buttons = buttons[slot];
        return 0;
    }
    void Set(uint16_t pressed, int slot)
    {
        buttons[slot] = pressed;
        ++packet;
    }
    uint16_t buttons[2] = {};
    uint32_t packet = 1;
};

class MenuSession : public GameSession {
protected:
    static constexpr double kFrame = 1.0 / 60.0;

    void SetUp() override
    {
        platform::SetPadProvider(&pad);
        GameSession::SetUp();
        hover = CountingSoundNamed(kMenuHoverSound);
        click = CountingSoundNamed(kMenuClickSound);
        ASSERT_TRUE(FramesUntil([] { return Input::Instance()->IsPadConnected(0); }, 0.1));
        // The screen holder's GUI textures load and reach the device first: until they have, a
        // frame may go undrawn while the device waits to reset.
        ASSERT_TRUE(FramesUntil([] {
            Renderer* renderer = Renderer::Instance();
            return Loader().IsLoaderIdle() && renderer->Notifications().Size() == 0 && !renderer->IsResetRequested();
        }));
        gameRoot = FindGameGUIRoot();
        if (!gameRoot) {
            auto* made = new GUIRect("Game GUI");
            made->color = made->hoverColor = {0.0f, 0.0f, 0.0f, 0.0f};
            made->enabled = false;
            made->pivot = {0.5f, 0.5f};
            made->anchor = 0x22;
            GUI::Instance()->GetRoot()->AddChild(made);
            gameRoot = made;
        }
        ASSERT_EQ(FindGameGUIRoot(), gameRoot);
        uint16_t width = 0;
        uint16_t height = 0;
        Renderer::Instance()->GetBackBufferSize(width, height);
        PlaceRoot(width, height);
    }
    void TearDown() override
    {
        GameSession::TearDown();
        platform::SetPadProvider(nullptr);
    }
    void RegisterMore() override { RegisterPlugin<CountingSound>(root); }

    // The root at the middle of a screen of that size, as the screen holder places it.
    void PlaceRoot(float width, float height)
    {
        gameRoot->position = {width / 2, height / 2};
        gameRoot->size = {width, height};
    }
    static CountingSound* CountingSoundNamed(const char* name)
    {
        auto* sound = static_cast<CountingSound*>(Plugins::CreateByTypeKey("CountingSound"));
        SoundManager::Instance()->AddResource(sound, name);
        return sound;
    }
    // A key message, as the window would send it.
    static void Key(uint32_t key, bool down)
    {
        platform::WindowMessage message;
        message.type = down ? platform::WindowMessageType::KeyDown : platform::WindowMessageType::KeyUp;
        message.key = key;
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
    }
    // A left-button message at (x, y).
    static void LeftButton(bool down, int32_t x, int32_t y)
    {
        platform::WindowMessage message;
        message.type = down ? platform::WindowMessageType::MouseDown : platform::WindowMessageType::MouseUp;
        message.button = platform::MOUSE_LEFT;
        message.x = x;
        message.y = y;
        message.buttonsHeld = down ? 1u : 0u;
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
    }
    // The pad's buttons from the next frame on, then that frame.
    void PadFrame(uint16_t buttons, int slot = 0)
    {
        pad.Set(buttons, slot);
        Frame(kFrame);
    }
    // The pointer moves to (x, y): placed there at once, with the move message the window sends
    // (none outside the window).
    static void Point(float x, float y)
    {
        Rest(x, y);
        platform::WindowMessage message;
        message.type = platform::WindowMessageType::MouseMove;
        message.x = int32_t(x);
        message.y = int32_t(y);
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
    }
    // The pointer is at (x, y) without having moved there, as at a first start under a resting
    // pointer.
    static void Rest(float x, float y) { Input::Instance()->SetMousePosition(x, y); }

    TestPad pad;
    GUIBase* gameRoot = nullptr;
    CountingSound* hover = nullptr;
    CountingSound* click = nullptr;
};

} // namespace MenuTest
