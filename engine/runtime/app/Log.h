// Leveled logging: a process-wide threshold, one optional sink, and log-site macros that build
// their line only when its level passes the threshold.
#pragma once
#include "engine/runtime/text/Format.h"

#include <cstddef>
#include <ctime>
#include <string_view>

namespace Tessaly {

class ILogSink;

namespace LogLevel {
inline constexpr int FatalError = 200;
inline constexpr int Error = 100;
inline constexpr int Warning = 50;
inline constexpr int Info = 10;
inline constexpr int Debug = 1;
} // namespace LogLevel

// Colours passed with each level (bits: 1 red, 2 green, 4 blue, 8 bright).
namespace LogColour {
inline constexpr int FatalError = 9;
inline constexpr int Error = 9;
inline constexpr int Warning = 11;
inline constexpr int Info = 2;
inline constexpr int Debug = 5;
} // namespace LogColour

// Hands `text` to the sink when `level` is at or above the threshold and a sink is set.
void Log(int level, const char* text, int colour);

// True when a line of `level` would be printed, i.e. level >= threshold (100 at start-up).
bool LogEnabled(int level);
int GetLogThreshold();
void SetLogThreshold(int threshold);

// The sink is read without a lock. Until one is set (null), the lines that pass the threshold go
// to standard error, so that a failure is never silent.
void SetLogSink(ILogSink* sink);
ILogSink* GetLogSink();

// The environment variable that sets the threshold: a number, or error, warning, info or debug.
constexpr const char* LogLevelVariable = "TESSALY_LOG_LEVEL";
// The threshold that text names; `fallback` when it names none.
int ParseLogLevel(const char* text, int fallback);
// Sets the threshold from TESSALY_LOG_LEVEL when it is set.
void ApplyLogLevelFromEnvironment();

// The log-file name for the process start time, "log %Y-%B-%d (%a) %H-%M.txt" in local time.
// Built once; nothing is written to that file.
const char* LogFileName();
void BuildLogFileName(const std::tm& when, char* out, std::size_t size);

// The qualified function name inside a GCC __PRETTY_FUNCTION__ text, without return type,
// parameter list or template bindings: "bool Tessaly::Scene::Load(const char*)" gives
// "Tessaly::Scene::Load"; inside a lambda, the enclosing function's name.
std::string_view MethodName(const char* prettyFunction);

} // namespace Tessaly

// A line "head->KIND: text", built (head included) only when `level` passes the threshold.
#define TESSALY_LOG_HEADED_LINE_(level, colour, kind, head, ...)                                           \
    do {                                                                                                   \
        const char* tessalyLogLine_ = "";                                                                  \
        if (::Tessaly::LogEnabled(level))                                                                  \
            tessalyLogLine_ = ::Tessaly::Format("%s->" kind ": %s", head, ::Tessaly::Format(__VA_ARGS__)); \
        ::Tessaly::Log(level, tessalyLogLine_, colour);                                                    \
    } while (0)

// The head of the calling method, "Namespace::Class::Method(line)".
#define TESSALY_LOG_HERE_()                                                                    \
    ::Tessaly::Format("%.*s(%d)", int(::Tessaly::MethodName(__PRETTY_FUNCTION__).size()),      \
                      ::Tessaly::MethodName(__PRETTY_FUNCTION__).data(), __LINE__)

// A line "Namespace::Class::Method(line)->KIND: text" naming the calling method.
#define TESSALY_LOG_METHOD_LINE_(level, colour, kind, ...) \
    TESSALY_LOG_HEADED_LINE_(level, colour, kind, TESSALY_LOG_HERE_(), __VA_ARGS__)

// A line "KIND: text", built only when `level` passes the threshold.
#define TESSALY_LOG_PLAIN_LINE_(level, colour, kind, ...)                                     \
    do {                                                                                      \
        const char* tessalyLogLine_ = "";                                                     \
        if (::Tessaly::LogEnabled(level))                                                     \
            tessalyLogLine_ = ::Tessaly::Format(kind ": %s", ::Tessaly::Format(__VA_ARGS__)); \
        ::Tessaly::Log(level, tessalyLogLine_, colour);                                       \
    } while (0)

#define TESSALY_LOG_FATAL(...) \
    TESSALY_LOG_METHOD_LINE_(::Tessaly::LogLevel::FatalError, ::Tessaly::LogColour::FatalError, "FATAL ERROR", __VA_ARGS__)
#define TESSALY_LOG_ERROR(...) \
    TESSALY_LOG_METHOD_LINE_(::Tessaly::LogLevel::Error, ::Tessaly::LogColour::Error, "ERROR", __VA_ARGS__)
#define TESSALY_LOG_WARNING(...) \
    TESSALY_LOG_METHOD_LINE_(::Tessaly::LogLevel::Warning, ::Tessaly::LogColour::Warning, "Warning", __VA_ARGS__)

// Method lines whose head is fixed text ("Tessaly::ILoadable::onUnload(387)") rather than the
// calling source position.
#define TESSALY_LOG_ERROR_AT(head, ...) \
    TESSALY_LOG_HEADED_LINE_(::Tessaly::LogLevel::Error, ::Tessaly::LogColour::Error, "ERROR", head, __VA_ARGS__)
#define TESSALY_LOG_WARNING_AT(head, ...) \
    TESSALY_LOG_HEADED_LINE_(::Tessaly::LogLevel::Warning, ::Tessaly::LogColour::Warning, "Warning", head, __VA_ARGS__)
#define TESSALY_LOG_INFO_AT(head, ...) \
    TESSALY_LOG_HEADED_LINE_(::Tessaly::LogLevel::Info, ::Tessaly::LogColour::Info, "Info", head, __VA_ARGS__)

#define TESSALY_LOG_PLAIN_ERROR(...) \
    TESSALY_LOG_PLAIN_LINE_(::Tessaly::LogLevel::Error, ::Tessaly::LogColour::Error, "ERROR", __VA_ARGS__)
#define TESSALY_LOG_PLAIN_WARNING(...) \
    TESSALY_LOG_PLAIN_LINE_(::Tessaly::LogLevel::Warning, ::Tessaly::LogColour::Warning, "Warning", __VA_ARGS__)
#define TESSALY_LOG_INFO(...) \
    TESSALY_LOG_PLAIN_LINE_(::Tessaly::LogLevel::Info, ::Tessaly::LogColour::Info, "Info", __VA_ARGS__)
#define TESSALY_LOG_DEBUG(...) \
    TESSALY_LOG_PLAIN_LINE_(::Tessaly::LogLevel::Debug, ::Tessaly::LogColour::Debug, "Debug", __VA_ARGS__)
