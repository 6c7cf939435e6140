/*
 * Formats printf-style messages into a fixed stack buffer and passes each one on with its level.
 * The three public functions differ only in the level they hand to Write; the one state they share
 * is an atomic hook pointer.
 */
#include "platform/online/OnlineLog.h"

#include "platform/DebugOutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace Online {

namespace {

// A line longer than this is cut (the engine's own formatted lines hold as much).
constexpr std::size_t kLineBytes = 4096;

std::atomic<LogHook> g_hook{nullptr};

void Write(LogLevel level, const char* format, va_list arguments)
{
    char line[kLineBytes];
    std::vsnprintf(line, sizeof line, format, arguments);
    // Loaded once, so the test and the call use the same hook even when another thread replaces it
    // in between.
    if (LogHook hook = g_hook.load()) {
        hook(level, line);
        return;
    }
    const char* prefix = level == LogLevel::Error ? "ERROR: " : level == LogLevel::Warning ? "Warning: " : "Info: ";
    platform::WriteDebugOutput((prefix + std::string(line)).c_str());
}

} // namespace

void SetLogHook(LogHook hook)
{
    g_hook.store(hook);
}

void LogInfo(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Write(LogLevel::Info, format, arguments);
    va_end(arguments);
}

void LogWarning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Write(LogLevel::Warning, format, arguments);
    va_end(arguments);
}

void LogError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Write(LogLevel::Error, format, arguments);
    va_end(arguments);
}

} // namespace Online
