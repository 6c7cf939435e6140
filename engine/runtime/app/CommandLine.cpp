#include "engine/runtime/app/CommandLine.h"

namespace Tessaly {

namespace {

// The word at or after `from` and where the next search starts; an empty word at the end.
std::string_view NextWord(std::string_view line, size_t& from)
{
    const size_t start = line.find_first_not_of(' ', from);
    if (start == std::string_view::npos) {
        from = line.size();
        return {};
    }
    const size_t end = line.find(' ', start);
    from = end == std::string_view::npos ? line.size() : end;
    return line.substr(start, from - start);
}

// Where the search goes on after the first word equal to `option`; npos when there is none.
size_t AfterOption(const char* commandLine, std::string_view option)
{
    if (!commandLine || option.empty())
        return std::string_view::npos;
    const std::string_view line(commandLine);
    size_t at = 0;
    while (at < line.size()) {
        if (NextWord(line, at) == option)
            return at;
    }
    return std::string_view::npos;
}

} // namespace

bool HasOption(const char* commandLine, std::string_view option)
{
    return AfterOption(commandLine, option) != std::string_view::npos;
}

std::string_view OptionValue(const char* commandLine, std::string_view option)
{
    size_t at = AfterOption(commandLine, option);
    if (at == std::string_view::npos)
        return {};
    return NextWord(commandLine, at);
}

} // namespace Tessaly
