#include "game/ai/BehaviorParams.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// The item as a terminated text of its own, so that the C readers stop at its end.
std::string Terminated(std::string_view item)
{
    return std::string(item.substr(0, item.find('\0')));
}

// Splits at the first comma: the item before it and the remaining text after it.
std::string_view SplitFirst(std::string_view text, std::string_view& rest)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        rest = std::string_view();
        return text;
    }
    rest = text.substr(comma + 1);
    return text.substr(0, comma);
}

// Where an item that starts at `from` ends: at `close` or a newline, or at the end of the text.
std::size_t ItemEnd(std::string_view text, std::size_t from, char close)
{
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == close || text[i] == '\n')
            return i;
    return text.size();
}

} // namespace

int32_t ReadIntItem(std::string_view item)
{
    const std::string text = Terminated(item);
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

float ReadFloatItem(std::string_view item)
{
    const std::string text = Terminated(item);
    const double value = std::strtod(text.c_str(), nullptr);
    if (std::isnan(value))
        return float(value);
    if (value > double(FLT_MAX))
        return FLT_MAX;
    if (value < -double(FLT_MAX))
        return -FLT_MAX;
    return float(value);
}

std::string_view ParseIntParam(std::string_view text, int32_t& out)
{
    std::string_view rest;
    out = ReadIntItem(SplitFirst(text, rest));
    return rest;
}

std::string_view ParseFloatParam(std::string_view text, float& out)
{
    std::string_view rest;
    out = ReadFloatItem(SplitFirst(text, rest));
    return rest;
}

std::vector<std::string> SplitParams(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < text.size()) {
        // An opening parenthesis, apostrophe or comma is skipped and names the closing character;
        // any other character starts an item that runs to the next comma.
        char close = ',';
        std::size_t from = at;
        if (text[at] == '(') {
            close = ')';
            ++from;
        } else if (text[at] == '\'') {
            close = '\'';
            ++from;
        } else if (text[at] == ',') {
            ++from;
        }
        const std::size_t end = ItemEnd(text, from, close);
        items.emplace_back(text.substr(from, end - from));
        // The scan goes on past the closing character.
        at = end + 1;
    }
    return items;
}
