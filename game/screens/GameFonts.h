// The game's named fonts, font resources of the font manager named by family and size (the size
// truncated to a whole number): made on first use with the family's file and size and asked to
// load; later calls find the same resource. Null without a font manager. Main thread.
#pragma once

namespace Tessaly {
class Font;
}

// "gui/menu/<size>_0" in "fonts/CREABBB_.ttf", or with `alternative` "gui/menu/<size>_1" in
// "fonts/ATWRITER.ttf".
Tessaly::Font* GetMenuFont(float size, bool alternative);
// "gui/chat/<size>" in "fonts/ATWRITER.ttf".
Tessaly::Font* GetChatFont(float size);
// "gui/timer/<size>" in "fonts/LCD2N___.ttf".
Tessaly::Font* GetTimerFont(float size);
// "gui/objcounter/<size>" in "fonts/Cartoon_numbers.ttf".
Tessaly::Font* GetCounterFont(float size);
// "gui/sys_font" in "fonts/courbd.ttf", size 12: the screen holder's system font, for the
// overlays.
Tessaly::Font* GetSystemFont();
