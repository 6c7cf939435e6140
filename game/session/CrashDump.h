// The game's crash report: a text file "GAME_CRASH-YYYYMMDD-HHMMSS-<pid>.txt" (local time) in the
// folder the program was started in, written by the crash hook on the crashing thread. It holds the
// signal, the registers, the backtrace, 512 bytes of the stack, the thread ids and the memory maps.
// WriteCrashDump is signal-safe: it uses open/write and fixed buffers only (no allocation, no lock);
// the folder and the UTC offset are prepared beforehand, on the main thread.
#pragma once
#include "platform/CrashSignals.h"

#include <cstddef>
#include <cstdint>

namespace CrashDump {

// Longest name CrashDumpName writes, with its terminating zero.
constexpr std::size_t kNameSize = 64;
// Bytes of the stack copied from the stack pointer up.
constexpr std::size_t kStackBytes = 512;

// The report's file name for a crash at `utcSeconds` (since 1970) in a zone `utcOffsetSeconds` east
// of UTC, by process `pid`. A pure function of its arguments.
void CrashDumpName(int64_t utcSeconds, int32_t utcOffsetSeconds, int pid, char (&name)[kNameSize]);

// The folder the reports go to, resolved to an absolute path now (links included; an empty or
// unresolvable folder keeps the text as given). Main thread, before a crash.
void SetCrashDumpFolder(const char* folder);
const char* CrashDumpFolder();
// Takes the local zone's offset from UTC now (localtime_r, not signal-safe): at installation and
// once a minute after.
void RefreshUtcOffset();

// Writes the report of the crash; false (and a line on standard error) when the file cannot be
// created. Runs on the crashing thread.
bool WriteCrashDump(const platform::CrashInfo& info);

} // namespace CrashDump
