// The online layer's notes, warnings and errors. The layer stands below the engine, so it does not write
// to the engine's log itself: it hands each formatted line to a hook that the layer above sets
// (the engine's log), or, while none is set, writes it to the debugger output. Any thread may log.
#pragma once

namespace Online {

enum class LogLevel { Info, Warning, Error };

// Takes one formatted line, without its level's prefix.
using LogHook = void (*)(LogLevel level, const char* text);

// The hook every later line goes to; null writes them to the debugger output.
void SetLogHook(LogHook hook);

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Online
