/*
 * Prepares template text by replacing single characters in place, so the length never changes and
 * Split can cut at every semicolon that is left.
 */
#include "game/mapobjects/TemplateData.h"

namespace TemplateData {

std::string Rewrite(const char* data, std::size_t length)
{
    std::string text(data, length);
    int depth = 0;
    bool quoted = false;
    for (char& c : text) {
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == '\'') {
            quoted = !quoted;
            // Quotes outside brackets stay single but still toggle the state. For example,
            // f('a;b') becomes f("a b"), which Split keeps as one statement.
            if (depth != 0)
                c = '"';
        } else if (quoted && (c == ';' || c == '\n')) {
            c = ' ';
        }
    }
    return text;
}

std::vector<std::string> Split(const char* data, std::size_t length)
{
    const std::string text = Rewrite(data, length);
    std::vector<std::string> statements;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        // Skips empty pieces: "a;;b" gives "a" and "b".
        if (end > start)
            statements.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return statements;
}

} // namespace TemplateData
