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
// "gui/sys_font" in "fonts/courbd.ttf" at size 12: the system font of the debug overlays.
Tessaly::Font* GetSystemFont();
// Gives the system font to the profiler (held there), whose overlay writes its labels and report
// with it while profiling; the screen holder calls it when it is made. The font, or null without a
// font manager.
Tessaly::Font* GiveSystemFontToProfiler();
