#include "engine/model/ObjPreScan.h"

#include <algorithm>
#include <string>

namespace Tessaly {

namespace {

// Walks OBJ text one logical line at a time (a backslash at a line's end joins the next line to it).
class ObjLineReader {
public:
    ObjLineReader(const char* text, std::size_t length) : text_(text), length_(length) {}

    bool AtEnd() const { return position_ >= length_; }

    // Reads the next line; `keyword` holds its first word (up to two characters, enough for the
    // kinds counted), `words` the count of the words after it.
    void Next(char keyword[3], uint64_t& words)
    {
        keyword[0] = keyword[1] = keyword[2] = 0;
        words = 0;
        bool first = true;
        while (SkipBlanks()) {
            std::size_t start = position_;
            while (position_ < length_ && !IsBlank(text_[position_]) && text_[position_] != '\n' &&
                   !IsJoin(position_))
                ++position_;
            if (first) {
                const std::size_t size = position_ - start;
                if (size <= 2) {
                    keyword[0] = text_[start];
                    keyword[1] = size == 2 ? text_[start + 1] : 0;
                } else {
                    keyword[0] = '#';
                }
                first = false;
            } else {
                ++words;
            }
        }
        if (position_ < length_)
            ++position_;  // the line's '\n'
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

    // A backslash whose line ends after it (blanks allowed between).
    bool IsJoin(std::size_t at) const
    {
        if (text_[at] != '\\')
            return false;
        std::size_t next = at + 1;
        while (next < length_ && IsBlank(text_[next]))
            ++next;
        return next < length_ && text_[next] == '\n';
    }

    // Skips blanks and joins; false at the line's end.
    bool SkipBlanks()
    {
        while (position_ < length_) {
            if (IsBlank(text_[position_])) {
                ++position_;
            } else if (IsJoin(position_)) {
                while (text_[position_] != '\n')
                    ++position_;
                ++position_;
            } else {
                return text_[position_] != '\n';
            }
        }
        return false;
    }

    const char* text_;
    std::size_t length_;
    std::size_t position_ = 0;
};

} // namespace

ObjPreScan::Counts ObjPreScan::Count(const char* text, std::size_t length)
{
    Counts counts;
    ObjLineReader reader(text, text ? length : 0);
    char keyword[3];
    uint64_t words = 0;
    while (!reader.AtEnd()) {
        reader.Next(keyword, words);
        const bool single = keyword[1] == 0;
        if (single && keyword[0] == 'v') {
            ++counts.positions;
        } else if (single && keyword[0] == 'f') {
            ++counts.faces;
            counts.triangles += words >= 3 ? words - 2 : 0;
            counts.vertices += words;
            counts.largestFace = std::max(counts.largestFace, words);
        } else if (single && keyword[0] == 'p') {
            counts.vertices += words;
        } else if (single && keyword[0] == 'l') {
            counts.vertices += words >= 2 ? 2 * (words - 1) : words;
        }
    }
    return counts;
}

std::string ObjPreScan::Refusal(const Counts& counts)
{
    const std::string limit = "; 16-bit indices reach at most " + std::to_string(kMaxVertices) + " vertices";
    if (counts.largestFace > kMaxCorners)
        return "a face of " + std::to_string(counts.largestFace) + " corners; at most " +
               std::to_string(kMaxCorners);
    if (counts.positions > kMaxVertices)
        return std::to_string(counts.positions) + " positions" + limit;
    if (counts.vertices > kMaxVertices)
        return std::to_string(counts.faces) + " faces (" + std::to_string(counts.triangles) +
               " triangles) make " + std::to_string(counts.vertices) + " vertices" + limit;
    return {};
}

} // namespace Tessaly
