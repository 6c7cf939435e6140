/*
 * Tells whether the active layout is AZERTY by asking SDL what the Q position types, unless a test
 * has stored an answer.
 */
#include "platform/KeyboardLayout.h"

#include "platform/Window.h"

#include <SDL.h>
#include <atomic>

namespace platform {

namespace {

// -1 means no injected answer; 0 and 1 are the answers themselves.
std::atomic<int> g_injected{-1};

} // namespace

bool IsAzertyLayout()
{
    const int injected = g_injected.load();
    if (injected >= 0)
        return injected != 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || WindowSystem::IsHeadless())
        return false;
    return SDL_GetKeyFromScancode(SDL_SCANCODE_Q) == SDLK_a;
}

void SetAzertyAnswerForTest(int answer)
{
    g_injected.store(answer < 0 ? -1 : (answer != 0 ? 1 : 0));
}

} // namespace platform
