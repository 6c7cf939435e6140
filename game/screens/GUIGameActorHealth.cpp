#include "game/screens/GUIGameActorHealth.h"

#include "game/characters/Character.h"
#include "game/characters/GameActor.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"

#include <algorithm>

namespace Tessaly {

namespace {

constexpr int kBackTexture = 30;
constexpr int kFillTexture = 31;
// The back reaches this far past the fill on every side.
constexpr float kBackMargin = 2.0f;

} // namespace

GUIGameActorHealth::GUIGameActorHealth(GameActor* owner, float width, const char* text)
    : GUIBase(text ? text : ""), m_owner(owner), m_width(width), m_text(text ? text : "")
{
    size = {width, kHeight};
    // The owner's class is fixed: its attributes are looked up once.
    if (m_owner) {
        m_health = Scriptable::FindAttribute(m_owner, "Health");
        m_initialHealth = Scriptable::FindAttribute(m_owner, "InitialHealth");
    }
}

float GUIGameActorHealth::HealthShown() const
{
    if (!m_owner || !m_health)
        return 0.0f;
    const float health = Scriptable::GetAttributeValue(m_owner, *m_health, 0).ToFloat();
    float share = health;
    if (m_initialHealth) {
        const float maximum = Scriptable::GetAttributeValue(m_owner, *m_initialHealth, 0).ToFloat();
        share = maximum > 0.0f ? health / maximum : (health > 0.0f ? 1.0f : 0.0f);
    } else if (const auto* character = dynamic_cast<const Character*>(m_owner)) {
        share = character->GetHealthPercentual();
    }
    return std::clamp(share, 0.0f, 1.0f);
}

void GUIGameActorHealth::Draw()
{
    // The owner removes its bar before it goes: no walk of the live objects is needed.
    if (!m_owner || !m_health)
        return;
    const float x = absolutePosition.x;
    const float y = absolutePosition.y;
    SetHUDColor({1.0f, 1.0f, 1.0f, 1.0f});
    if (UseHUDTexture(kBackTexture))
        DrawScreenQuad({x - kBackMargin, y - kBackMargin}, {m_width + 2 * kBackMargin, kHeight + 2 * kBackMargin});
    const float r = HealthShown();
    if (UseHUDTexture(kFillTexture))
        DrawScreenQuadUV({x, y}, {m_width * r, kHeight}, {0.0f, 0.0f, r, 1.0f});
}

} // namespace Tessaly
