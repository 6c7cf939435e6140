/*
 * Drops lines below the threshold and passes the others to the installed sink or to standard
 * error. Threshold and sink are atomics, so threads can log without a lock while another changes
 * them. The remaining code prepares text: a file name fixed at start-up, and the method name that
 * the log macros cut from a compiler signature by scanning its brackets from the right.
 */
#include "engine/runtime/app/Log.h"
#include "platform/Environment.h"

#include "engine/runtime/app/LogSink.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace Tessaly {
namespace {

constexpr int StartThreshold = LogLevel::Error;
constexpr std::size_t LogFileNameSize = 512;

// Both are constant-initialised, so static constructors in other files can already log.
std::atomic<int> g_threshold{StartThreshold};
std::atomic<ILogSink*> g_sink{nullptr};

// Takes the start-up time for the log-file name before the entry point runs.
struct LogStartup {
    LogStartup() { LogFileName(); }
};
LogStartup g_logStartup;

// Index of the '(' that opens the parameter list closed by the ')' at `close`.
std::size_t MatchingOpen(std::string_view text, std::size_t close)
{
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
        if (text[i] == ')')
            ++depth;
        else if (text[i] == '(' && --depth == 0)
            return i;
    }
    return 0;
}

// Start of the qualified name ending before `end`: the first space outside brackets, going back.
std::size_t NameStart(std::string_view text, std::size_t end)
{
    // Going backwards, a closing bracket raises the depth, so the space in "Map<int, char>::Find"
    // does not end the name.
    int depth = 0;
    for (std::size_t i = end; i-- > 0;) {
        char c = text[i];
        if (c == '>' || c == ')')
            ++depth;
        else if (c == '<' || c == '(')
            --depth;
        else if (c == ' ' && depth == 0)
            return i + 1;
    }
    return 0;
}

} // namespace

void Log(int level, const char* text, int colour)
{
    if (level < g_threshold.load(std::memory_order_relaxed))
        return;
    if (ILogSink* sink = g_sink.load(std::memory_order_acquire))
        sink->Print(text ? text : "", colour);
    else
        std::fprintf(stderr, "%s\n", text ? text : "");
}

int ParseLogLevel(const char* text, int fallback)
{
    if (!text || !text[0])
        return fallback;
    static const struct {
        const char* name;
        int level;
    } names[] = {{"fatal", LogLevel::FatalError}, {"error", LogLevel::Error}, {"warning", LogLevel::Warning},
                 {"info", LogLevel::Info},        {"debug", LogLevel::Debug}};
    for (const auto& entry : names)
        if (strcasecmp(text, entry.name) == 0)
            return entry.level;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // Trailing characters give the fallback, as do values outside 0 to 1000: "50" gives 50, "50x"
    // and "-1" do not count.
    return *end == '\0' && number >= 0 && number <= 1000 ? int(number) : fallback;
}

void ApplyLogLevelFromEnvironment()
{
    const auto level = platform::ReadEnvironment(LogLevelVariable);
    // Passing the current threshold as fallback leaves it unchanged when the variable is unset or
    // unreadable.
    SetLogThreshold(ParseLogLevel(level ? level->c_str() : nullptr, GetLogThreshold()));
}

bool LogEnabled(int level)
{
    return level >= g_threshold.load(std::memory_order_relaxed);
}

int GetLogThreshold()
{
    return g_threshold.load(std::memory_order_relaxed);
}

void SetLogThreshold(int threshold)
{
    g_threshold.store(threshold, std::memory_order_relaxed);
}

void SetLogSink(ILogSink* sink)
{
    // Release pairs with the acquire in Log, so a thread that sees the pointer also sees the sink
    // fully built.
    g_sink.store(sink, std::memory_order_release);
}

ILogSink* GetLogSink()
{
    return g_sink.load(std::memory_order_acquire);
}

void BuildLogFileName(const std::tm& when, char* out, std::size_t size)
{
    if (size == 0)
        return;
    // When the text does not fit, strftime returns 0 and leaves the buffer unspecified, hence the
    // explicit empty string.
    if (std::strftime(out, size, "log %Y-%B-%d (%a) %H-%M.txt", &when) == 0)
        out[0] = '\0';
}

const char* LogFileName()
{
    static char name[LogFileNameSize] = {};
    static const bool built = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        BuildLogFileName(local, name, sizeof(name));
        return true;
    }();
    (void)built;
    return name;
}

std::string_view MethodName(const char* prettyFunction)
{
    if (!prettyFunction)
        return {};
    std::string_view text(prettyFunction);
    // Template bindings and a lambda's own signature follow the function we want.
    text = text.substr(0, text.find(" [with "));
    text = text.substr(0, text.find("::<lambda"));
    // Searching from the right skips a trailing "const" after the parameter list.
    std::size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return text;
    std::size_t end = MatchingOpen(text, close);
    // An operator's own symbols ("operator()", "operator<") are part of its name: scan from its keyword.
    std::size_t scanFrom = end;
    // In "bool A::operator<(const A&)" the '<' would unbalance the depth and keep "bool" in the
    // name; starting at the keyword gives "A::operator<".
    std::size_t keyword = text.substr(0, end).rfind("operator");
    if (keyword != std::string_view::npos && (keyword == 0 || text[keyword - 1] == ':' || text[keyword - 1] == ' '))
        scanFrom = keyword;
    std::size_t start = NameStart(text, scanFrom);
    return text.substr(start, end - start);
}

} // namespace Tessaly
