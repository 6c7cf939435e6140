// What the game's menu widgets and menu pages share: the root widget "Game GUI" that the screen
// holder hangs every game screen under, the pointer position, and the two menu sounds played by
// name through the sound manager. Main thread.
#pragma once
#include "engine/font/TextLayout.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <string>

namespace Tessaly {
class Font;
class GUIBase;
class Sound;
} // namespace Tessaly

inline constexpr const char* kMenuHoverSound = "audio/menus/button_over.ogg";
inline constexpr const char* kMenuClickSound = "audio/menus/button_click.ogg";
// The key code of Return, which accepts a menu button and sends the chat line.
inline constexpr uint32_t kMenuKeyReturn = 13;

// The widget named "Game GUI" directly under the GUI plug-in's root screen; null without one.
Tessaly::GUIBase* FindGameGUIRoot();
// The input plug-in's mouse position of this frame in pixels; (0, 0) without input.
Tessaly::Vector2 PointerPosition();
// The resource of that name in the sound manager when it is a sound; null otherwise.
Tessaly::Sound* FindMenuSound(const char* name);
// Plays the named sound once, without a position; nothing when it is missing or not a sound.
void PlayMenuSound(const char* name);

// The font and width steps of the menu buttons' and texts' Update: when the widget's absolute
// vertical scale differs from `fontScale`, `font` becomes the regular menu font of `fontSize`
// times that scale; then, with `autoWidth`, a font, a text and no texture, and a horizontal scale
// above 0.1, the widget's width becomes the text's width in the font over that scale plus 10 (measured
// through the widget's `layout`).
void FitMenuFont(Tessaly::GUIBase& widget, float fontSize, float& fontScale, Tessaly::Font*& font,
                 const std::string& text, bool textured, bool autoWidth, Tessaly::TextLayout& layout);
