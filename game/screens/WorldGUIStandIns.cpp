/*
 * Keeps one process-wide list of raw widget pointers, which adding appends to and removing
 * filters; it does not own or delete the widgets.
 */
#include "game/screens/WorldGUIStandIns.h"

#include <algorithm>

namespace Tessaly {

GUIGameActorHealth::GUIGameActorHealth(GameActor* owner, float width, const char* text)
    : m_owner(owner), m_width(width), m_text(text ? text : "")
{
}

} // namespace Tessaly

namespace WorldGUIStandIns {

std::vector<Tessaly::GUIGameActorHealth*>& Shown()
{
    static std::vector<Tessaly::GUIGameActorHealth*> shown;
    return shown;
}

void AddWorldGUI(Tessaly::GUIGameActorHealth* widget)
{
    Shown().push_back(widget);
}

void RemoveWorldGUI(Tessaly::GUIGameActorHealth* widget)
{
    auto& shown = Shown();
    // Every entry equal to the pointer goes, so a widget added twice disappears entirely; an
    // absent one changes nothing.
    shown.erase(std::remove(shown.begin(), shown.end(), widget), shown.end());
}

} // namespace WorldGUIStandIns
