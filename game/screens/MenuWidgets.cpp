/*
 * Gives menu widgets and pages their access to the GUI root, the pointer and the menu sounds, and
 * refits a widget's font and width. The lookups return null or do nothing when a manager or
 * resource is absent.
 */
#include "game/screens/MenuWidgets.h"

#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/gui/GUI.h"
#include "engine/font/Font.h"
#include "engine/gui/GUIScreen.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "game/screens/GameFonts.h"

using namespace Tessaly;

GUIBase* FindGameGUIRoot()
{
    GUI* gui = GUI::Instance();
    GUIScreen* screen = gui ? gui->GetRoot() : nullptr;
    return screen ? screen->FindChild("Game GUI", false) : nullptr;
}

Vector2 PointerPosition()
{
    const Input* input = Input::Instance();
    return input ? Vector2{input->MouseX, input->MouseY} : Vector2{0.0f, 0.0f};
}

Sound* FindMenuSound(const char* name)
{
    SoundManager* sounds = SoundManager::Instance();
    return sounds ? CheckedCast<Sound>(sounds->FindResource(name)) : nullptr;
}

void PlayMenuSound(const char* name)
{
    if (Sound* sound = FindMenuSound(name))
        sound->Play(false);
}

void FitMenuFont(GUIBase& widget, float fontSize, float& fontScale, Font*& font, const std::string& text,
                 bool textured, bool autoWidth, TextLayout& layout)
{
    // The font is fetched again just when the scale changes, so the caller keeps fontScale and
    // font between calls.
    if (widget.absoluteScale.y != fontScale) {
        fontScale = widget.absoluteScale.y;
        font = GetMenuFont(fontSize * fontScale, false);
    }
    // The text is measured in the scaled font, so dividing returns it to unscaled units: 200 at
    // scale 0.5 gives 410. The lower limit keeps the divisor away from 0.
    if (autoWidth && font && !text.empty() && !textured && widget.absoluteScale.x > 0.1f)
        widget.size.x = layout.Width(font, text) / widget.absoluteScale.x + 10.0f;
}
