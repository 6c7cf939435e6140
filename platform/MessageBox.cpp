/*
 * Logs a message, then shows it in an SDL box if a display seems reachable, judging that from
 * environment variables alone, so it works before SDL's video part is up.
 */
#include "platform/MessageBox.h"

#include "platform/DebugOutput.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

bool DisplayAvailable()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

MessageResult ShowMessageBox(const char* caption, const char* text, MessageButtons buttons)
{
    std::string line = std::string(caption ? caption : "") + ": " + (text ? text : "");
    WriteDebugOutput(line.c_str());
    if (!DisplayAvailable())
        return MessageResult::Ok;

    // The numbers 0 and 1 are the button ids that SDL hands back in `chosen`. OK comes first so
    // that a count of 1 leaves out Cancel.
    SDL_MessageBoxButtonData data[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "Cancel"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = buttons == MessageButtons::OkCancel ? 2 : 1;
    box.buttons = data;
    int chosen = 0;
    // If the box cannot be shown, the caller gets the same answer as without a display.
    if (SDL_ShowMessageBox(&box, &chosen) != 0)
        return MessageResult::Ok;
    return chosen == 1 ? MessageResult::Cancel : MessageResult::Ok;
}

} // namespace platform
