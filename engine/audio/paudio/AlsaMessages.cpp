/*
 * Formats each message ALSA reports and writes it to the debug log, through a handler that serves
 * all ALSA use in the process.
 */
#include "engine/audio/paudio/AlsaMessages.h"

#include "engine/runtime/app/Log.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

namespace PAudio {
namespace {

void OnAlsaMessage(const char* file, int line, const char* function, int, const char* format, ...)
{
    // Longer messages are cut to 511 characters plus the terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    TESSALY_LOG_DEBUG("ALSA lib %s:%d:(%s) %s", file ? file : "?", line, function ? function : "?", text);
}

} // namespace

void RouteAlsaMessages()
{
    snd_lib_error_set_handler(&OnAlsaMessage);
}

} // namespace PAudio
