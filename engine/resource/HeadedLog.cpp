/*
 * Three printf-style functions, one for each severity, pack their arguments into a va_list and
 * share one routine that puts the head and kind before the text and passes the line to Log.
 */
#include "engine/resource/HeadedLog.h"

#include "engine/runtime/Format.h"
#include "engine/runtime/Log.h"

#include <cstdarg>

namespace Tessaly {
namespace {

// The caller starts and ends `args`, and must not read it again after this call.
void LogHeadedV(int level, int colour, const char* kind, const char* head, const char* format, va_list args)
{
    // Stays empty when the level is off; Log is called either way.
    const char* line = "";
    if (LogEnabled(level))
        line = Format("%s->%s: %s", head, kind, FormatV(format, args));
    Log(level, line, colour);
}

} // namespace

void LogHeadedError(const char* head, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogHeadedV(LogLevel::Error, LogColour::Error, "ERROR", head, format, args);
    va_end(args);
}

void LogHeadedWarning(const char* head, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogHeadedV(LogLevel::Warning, LogColour::Warning, "Warning", head, format, args);
    va_end(args);
}

void LogHeadedInfo(const char* head, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogHeadedV(LogLevel::Info, LogColour::Info, "Info", head, format, args);
    va_end(args);
}

} // namespace Tessaly
