/*
 * Each update settles the font, and the width when it follows the text, before the base update
 * lays the label out, so the layout works from current values.
 */
#include "game/screens/GUIMenuText.h"

#include "game/screens/MenuWidgets.h"

namespace Tessaly {

void GUIMenuText::Update()
{
    FitMenuFont(*this, fontSize, fontScale, font, text, texture != nullptr, autoWidth, textLayout_);
    GUITextRect::Update();
}

GUIMenuText* CreateMenuText(GUIBase* parent, const char* text)
{
    auto* label = new GUIMenuText("");
    label->text = text ? text : "";
    label->position = {0.0f, 80.0f};
    label->size = {800.0f, 32.0f};
    label->pivot = {0.5f, 0.5f};
    label->anchor = 0x12;
    label->textAlignment = 0x22;
    label->color = label->hoverColor = {0.0f, 0.0f, 0.0f, 0.0f};
    label->textColor = {1.0f, 1.0f, 1.0f, 1.0f};
    label->fontSize = 32.0f;
    // Without a parent the label stays unattached and the returned pointer is the caller's only
    // hold on it.
    if (parent)
        parent->AddChild(label);
    return label;
}

} // namespace Tessaly
