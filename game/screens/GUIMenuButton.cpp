#include "game/screens/GUIMenuButton.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/input/Input.h"
#include "game/screens/MenuWidgets.h"

#include <cmath>

namespace Tessaly {

namespace {

// The answer of a callback that is not run: the input is taken, nothing is done.
constexpr uint32_t kTakenNothingDone = 64;
constexpr uint32_t kLeftButton = 0;
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kPadStart = 0x0010;
constexpr uint32_t kPadA = 0x1000;
// How long after a synthetic press (or release) no menu button makes another press (or release):
// every menu button sees every key, and the first one to see it speaks for all.
constexpr int64_t kSyntheticClickGapMicroseconds = 16000;
constexpr float kNavigationCone = 0.25f;
// A candidate must score below this to win.
constexpr float kNoScore = 100000000.0f;

// The edges of a synthetic click, each with a stamp of its own: a release that follows its press
// within the gap (a short key tap) is still the release's own event.
enum ClickEdge { EDGE_DOWN = 0, EDGE_UP = 1 };

// The application timer's total at the last synthetic press and release of any menu button, once
// there was one.
struct ClickStamp {
    bool set = false;
    int64_t at = 0;
};
ClickStamp g_lastSyntheticClick[2];

struct NavigationQuery {
    Vector2 direction;
    float minimumCosine;
    std::vector<GUIMenuButton*> candidates;
};
// The query NavigateMenuButtons has in progress, read by the buttons it is offered to.
NavigationQuery* g_query = nullptr;

// The clock the application timer reads, in microseconds: it runs on across application runs and
// pauses, so that the stamp of an earlier run never holds back a click of the next.
int64_t TimerTotal()
{
    return Timer::TicksToMicroseconds(0, Timer::ReadCounter());
}

// The edge an input event would synthesise: the release for a key or pad button going up.
ClickEdge EdgeOf(uint32_t code)
{
    return code == GUIInput::KeyUp || code == GUIInput::PadButtonUp ? EDGE_UP : EDGE_DOWN;
}

// True when enough time has passed since the last synthetic click of that edge (or the timer
// started again).
bool SyntheticClickAllowed(ClickEdge edge)
{
    const ClickStamp& last = g_lastSyntheticClick[edge];
    const int64_t now = TimerTotal();
    return !last.set || now < last.at || now - last.at >= kSyntheticClickGapMicroseconds;
}

void StampSyntheticClick(ClickEdge edge)
{
    g_lastSyntheticClick[edge] = {true, TimerTotal()};
}

uint32_t PackPoint(const Vector2& point)
{
    return PackGUIHalves(int32_t(point.x), int32_t(point.y));
}

// The unit vector from `from` to `to` and their distance; a zero vector at distance 0.
Vector2 UnitTowards(const Vector2& from, const Vector2& to, float& distance)
{
    const Vector2 offset = to - from;
    distance = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    Vector2 unit{0.0f, 0.0f};
    Vector2::Normalize(offset, unit);
    return unit;
}

float DotOf2(const Vector2& a, const Vector2& b)
{
    return a.x * b.x + a.y * b.y;
}

void SendToRoot(uint32_t code, uint32_t a, uint32_t b)
{
    if (GUIBase* root = FindGameGUIRoot())
        root->HandleInput(code, a, b);
}

bool IsConfirmDown(uint32_t code, uint32_t a, uint32_t b)
{
    return (code == GUIInput::KeyDown && (a == kMenuKeyReturn || a == kKeySpace)) ||
           (code == GUIInput::PadButtonDown && (b == kPadA || b == kPadStart));
}

bool IsConfirmUp(uint32_t code, uint32_t a, uint32_t b)
{
    return (code == GUIInput::KeyUp && (a == kMenuKeyReturn || a == kKeySpace)) ||
           (code == GUIInput::PadButtonUp && (b == kPadA || b == kPadStart));
}

} // namespace

GUIMenuButton::GUIMenuButton(const char* name) : GUIButton(name)
{
    captionColor = normalTextColor;
    hoverSound.Assign(FindMenuSound(kMenuHoverSound));
    clickSound.Assign(FindMenuSound(kMenuClickSound));
}

Vector2 GUIMenuButton::Centre() const
{
    return {absolutePosition.x + absoluteSize.x * 0.5f, absolutePosition.y + absoluteSize.y * 0.5f};
}

void GUIMenuButton::Update()
{
    if (!enabled)
        highlighted = false;
    const bool lit = highlighted || selected;
    captionColor = lit ? highlightTextColor : normalTextColor;
    texture = lit ? highlightTexture : normalTexture;
    FitMenuFont(*this, fontSize, fontScale, font, caption, texture != nullptr, autoWidth, captionLayout_);
    GUIButton::Update();
}

uint32_t GUIMenuButton::RunCallback(const Callback& callback, uint32_t button)
{
    if (button != kLeftButton || !callback || inputTransparent)
        return kTakenNothingDone;
    if (Sound* sound = clickSound.Get())
        sound->Play(false);
    return callback(*this);
}

uint32_t GUIMenuButton::OnPress(int32_t, int32_t, uint32_t button)
{
    return RunCallback(onPress, button);
}

uint32_t GUIMenuButton::OnClick(int32_t, int32_t, uint32_t button)
{
    return RunCallback(onClick, button);
}

uint32_t GUIMenuButton::OnDoubleClick(int32_t, int32_t, uint32_t button)
{
    return RunCallback(onDoubleClick, button);
}

void GUIMenuButton::OnMouseEnter()
{
    highlighted = enabled && !inputTransparent;
    if (inputTransparent)
        return;
    if (Sound* sound = hoverSound.Get())
        sound->Play(false);
}

void GUIMenuButton::OnMouseLeave()
{
    highlighted = false;
}

void GUIMenuButton::OfferForNavigation()
{
    if (!g_query || !enabled || !visible || hover)
        return;
    const Vector2 pointer = PointerPosition();
    float distance = 0.0f;
    const Vector2 towards = UnitTowards(pointer, Centre(), distance);
    if (DotOf2(towards, g_query->direction) <= g_query->minimumCosine)
        return;
    GUIBase* root = FindGameGUIRoot();
    const uint32_t reach = root ? root->HandleInput(GUIInput::OcclusionQuery, GetSerial(), PackPoint(pointer)) : 0;
    if ((reach & ~GUIInput::kCovered) != 0)
        g_query->candidates.push_back(this);
}

bool GUIMenuButton::SynthesiseClick(uint32_t code, uint32_t a, uint32_t b)
{
    const bool padEvent = code == GUIInput::PadButtonDown || code == GUIInput::PadButtonUp;
    if (padEvent && (padButtons & b) != 0) {
        StampSyntheticClick(EdgeOf(code));
        const uint32_t centre = PackPoint(Centre());
        SendToRoot(GUIInput::MouseMove, 0, centre);
        SendToRoot(code == GUIInput::PadButtonDown ? GUIInput::ButtonDown : GUIInput::ButtonUp, kLeftButton, centre);
        return true;
    }
    const bool down = IsConfirmDown(code, a, b);
    if (down || IsConfirmUp(code, a, b)) {
        StampSyntheticClick(down ? EDGE_DOWN : EDGE_UP);
        SendToRoot(down ? GUIInput::ButtonDown : GUIInput::ButtonUp, kLeftButton, PackPoint(PointerPosition()));
    }
    return false;
}

uint32_t GUIMenuButton::HandleInput(uint32_t code, uint32_t a, uint32_t b)
{
    if (code == kNavigationQuery)
        OfferForNavigation();
    if (SyntheticClickAllowed(EdgeOf(code)) && SynthesiseClick(code, a, b))
        return 0;
    return GUIButton::HandleInput(code, a, b);
}

void NavigateMenuButtons(const Vector2& direction)
{
    GUIBase* root = FindGameGUIRoot();
    if (!root || g_query)
        return;
    NavigationQuery query{direction, kNavigationCone, {}};
    g_query = &query;
    root->HandleInput(kNavigationQuery, 0, 0);
    g_query = nullptr;
    const Vector2 pointer = PointerPosition();
    GUIMenuButton* winner = nullptr;
    float best = kNoScore;
    for (GUIMenuButton* candidate : query.candidates) {
        float distance = 0.0f;
        const float cosine = DotOf2(direction, UnitTowards(pointer, candidate->Centre(), distance));
        const float score = (2.0f - (cosine + 1.0f) * 0.5f) * distance * 32.0f;
        if (score < best) {
            best = score;
            winner = candidate;
        }
    }
    if (!winner)
        return;
    const Vector2 centre = winner->Centre();
    const int32_t x = int32_t(centre.x);
    const int32_t y = int32_t(centre.y);
    Application* app = Application::Instance();
    if (platform::Window* window = app ? app->GetWindow() : nullptr)
        window->WarpPointer(x, y);
    if (Input* input = Input::Instance())
        input->SetMousePosition(float(x), float(y));
}

GUIMenuButton* CreateMenuButton(GUIBase* parent, int32_t id, float x, const char* caption, float width, float height)
{
    auto* button = new GUIMenuButton("");
    button->position = {x, 180.0f};
    button->userValue = int64_t(id);
    button->caption = caption ? caption : "";
    button->anchor = 0x21;
    button->captionAlignment = 0x22;
    button->size = {width, height};
    button->pivot = {0.5f, 0.5f};
    button->color = button->hoverColor = button->pressedColor = {1.0f, 1.0f, 1.0f, 1.0f};
    button->fontSize = 32.0f;
    if (parent)
        parent->AddChild(button);
    return button;
}

} // namespace Tessaly
