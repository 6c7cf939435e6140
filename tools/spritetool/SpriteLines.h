// The value lines of a "ttr2" sprite file, as the reader takes them: a byte is one decimal line,
// 16- and 32-bit values are two and four byte lines (most significant first), fixed values are
// 20.12 (the value times 4096, rounded), names are whole lines. Header only: spritetool and the
// tests write files with it.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace SpriteLines {

inline void AddByte(std::vector<std::string>& lines, int64_t value)
{
    lines.push_back(std::to_string(value & 0xFF));
}

inline void AddWord(std::vector<std::string>& lines, int64_t value)
{
    AddByte(lines, value >> 8);
    AddByte(lines, value);
}

inline void AddLong(std::vector<std::string>& lines, int64_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        AddByte(lines, value >> shift);
}

inline int64_t FixedBits(double value)
{
    return int64_t(std::llround(value * 4096.0));
}

inline void AddFixed(std::vector<std::string>& lines, double value)
{
    AddLong(lines, FixedBits(value));
}

// The lines joined, each ending in `end` ("\n" or "\r\n").
inline std::string Joined(const std::vector<std::string>& lines, const char* end = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

} // namespace SpriteLines
