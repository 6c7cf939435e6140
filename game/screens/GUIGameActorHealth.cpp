#include "game/screens/GUIGameActorHealth.h"

namespace Tessaly {

GUIGameActorHealth::GUIGameActorHealth(GameActor* owner, float width, const char* text)
    : m_owner(owner), m_width(width), m_text(text ? text : "")
{
}

} // namespace Tessaly
