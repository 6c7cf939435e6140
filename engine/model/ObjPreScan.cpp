#include "engine/model/ObjPreScan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Tessaly {

namespace {

// What each byte is to the line walk, from one table look-up a byte rather than a chain of tests.
enum ByteKind : uint8_t { kWordByte = 0, kBlank = 1, kLineEnd = 2, kBackslash = 4 };
struct ByteKinds {
    uint8_t kind[256] = {};
    constexpr ByteKinds()
    {
        for (const char c : {' ', '\t', '\r', '\f', '\v'})
            kind[uint8_t(c)] = kBlank;
        kind[uint8_t('\n')] = kLineEnd;
        kind[uint8_t('\\')] = kBackslash;
    }
};
constexpr ByteKinds kKinds{};

// Walks OBJ text one logical line at a time (a backslash at a line's end joins the next line to it).
class ObjLineReader {
public:
    ObjLineReader(const char* text, std::size_t length) : text_(text), length_(length) {}

    bool AtEnd() const { return position_ >= length_; }
    // The whole first word of the line last read.
    std::string_view FirstWord() const { return firstWord_; }

    // Reads the next line; `keyword` holds its first word's first two characters (the importer
    // tells a line's kind by them alone: "face" is a face, "vtx" a texture coordinate), `words`
    // the count of the words after it, each handed to `visit` as its first and past-the-end
    // offsets once the keyword is known.
    template <typename Visit>
    void Next(char keyword[3], uint64_t& words, Visit visit)
    {
        keyword[0] = keyword[1] = keyword[2] = 0;
        firstWord_ = {};
        words = 0;
        bool first = true;
        while (SkipBlanks()) {
            std::size_t start = position_;
            // A word ends at a blank, the line's end or a join; any other byte goes on.
            while (position_ < length_ &&
                   (KindOf(text_[position_]) == kWordByte ||
                    (KindOf(text_[position_]) == kBackslash && !IsJoin(position_))))
                ++position_;
            if (first) {
                keyword[0] = text_[start];
                keyword[1] = position_ - start >= 2 ? text_[start + 1] : 0;
                firstWord_ = std::string_view(text_ + start, position_ - start);
                first = false;
            } else {
                ++words;
                visit(text_ + start, text_ + position_);
            }
        }
        if (position_ < length_)
            ++position_;  // the line's '\n'
    }

private:
    static uint8_t KindOf(char c) { return kKinds.kind[uint8_t(c)]; }
    static bool IsBlank(char c) { return KindOf(c) == kBlank; }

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
            const uint8_t kind = KindOf(text_[position_]);
            if (kind == kBlank) {
                ++position_;
            } else if (kind == kBackslash && IsJoin(position_)) {
                while (text_[position_] != '\n')
                    ++position_;
                ++position_;
            } else {
                return kind != kLineEnd;
            }
        }
        return false;
    }

    const char* text_;
    std::size_t length_;
    std::size_t position_ = 0;
    std::string_view firstWord_;
};

// The names of "mtllib", "usemtl" and "o" lines, told apart up to one past their limits (the
// library names up to their limit, kept in the counts in the order of the file).
class LineNames {
public:
    // One line: its first word, the rest of the line from its second word to its last, and its
    // second word.
    void Add(std::string_view keyword, std::string_view rest, std::string_view second, ObjPreScan::Counts& counts)
    {
        if (keyword == "mtllib") {
            ++counts.materialLibraries;
            if (libraries_.size() < ObjPreScan::kMaxMaterialLibraries && libraries_.insert(rest).second)
                counts.libraryNames.emplace_back(rest);
        } else if (keyword == "usemtl") {
            Insert(materials_, rest, ObjPreScan::kMaxMaterialNames);
        } else if (keyword[0] == 'o') {
            Insert(objects_, second, ObjPreScan::kMaxObjectNames);
        }
        counts.materialNames = materials_.size();
        counts.objectNames = objects_.size();
    }

private:
    static void Insert(std::unordered_set<std::string_view>& names, std::string_view name, uint64_t limit)
    {
        if (names.size() <= limit)
            names.insert(name);
    }

    std::unordered_set<std::string_view> libraries_;
    std::unordered_set<std::string_view> materials_;
    std::unordered_set<std::string_view> objects_;
};

// The largest index worth telling apart: any larger names no element of a file within the limits.
constexpr uint64_t kIndexCeiling = uint64_t(1) << 40;

// The indices of one face, line or point corner ("v", "v/vt", "v//vn", "v/vt/vn"): each present
// index is checked against the running counts (negative ones) or raises the largest seen
// (positive ones, checked against the file's totals at its end).
class CornerCheck {
public:
    // Checks one corner; the counts so far are the file's positions, texture coordinates and
    // normals before this line. One walk over the corner's bytes: each index is read up to its '/'.
    // `padded` counts the indices written with a leading 0.
    static void Check(const char* begin, const char* end, const uint64_t sofar[3], uint64_t largest[3],
                      uint64_t& stray, uint64_t& padded)
    {
        int part = 0;
        const char* at = begin;
        while (true) {
            const char* stop = at;
            if (part > 2) {
                stop = std::find(at, end, '/');
                ++stray;
            } else {
                const Index index = ReadIndex(stop, end, sofar[part], largest[part]);
                const bool missing = part == 0 && stop == at;
                stray += missing || index == kStray ? 1 : 0;
                padded += index == kPadded ? 1 : 0;
            }
            if (stop == end)
                break;
            at = stop + 1;
            ++part;
        }
    }

private:
    enum Index { kFine, kStray, kPadded };

    // One index from `at` to the next '/' or the end, where `at` is left: "-"? digits, not 0,
    // within the counts, and no 0 before its first other digit (the importer reads a number's
    // width from its value, so it reads each leading 0 and the rest as one more index, each read
    // again over the whole rest: "0001" is four corners). An empty index is fine (the caller
    // tells a missing one).
    static Index ReadIndex(const char*& at, const char* end, uint64_t sofar, uint64_t& largest)
    {
        const char* start = at;
        const bool negative = at < end && *at == '-';
        if (negative)
            ++at;
        const char* first = at;
        uint64_t value = 0;
        bool digits = true;
        for (; at < end && *at != '/'; ++at) {
            if (*at < '0' || *at > '9' || value > kIndexCeiling)
                digits = false;
            else
                value = value * 10 + uint64_t(*at - '0');
        }
        if (at == start)
            return kFine;
        if (!digits || value == 0 || (negative && at == start + 1))
            return kStray;
        if (*first == '0')
            return kPadded;
        if (negative)
            return value <= sofar ? kFine : kStray;
        largest = std::max(largest, value);
        return kFine;
    }
};

// A plain decimal number: sign, digits, a fraction and an exponent, as "-1.5e3"; `zero` tells
// whether its digits are all 0.
bool PlainNumber(const char* at, const char* end, bool& zero)
{
    zero = true;
    if (at < end && (*at == '-' || *at == '+'))
        ++at;
    const auto digits = [&] {
        const char* start = at;
        for (; at < end && *at >= '0' && *at <= '9'; ++at)
            zero = zero && *at == '0';
        return at > start;
    };
    if (!digits())
        return false;
    if (at < end && *at == '.') {
        ++at;
        digits();
    }
    if (at < end && (*at == 'e' || *at == 'E')) {
        ++at;
        if (at < end && (*at == '-' || *at == '+'))
            ++at;
        bool exponentZero = true;
        std::swap(zero, exponentZero);
        const bool exponent = digits();
        std::swap(zero, exponentZero);
        if (!exponent)
            return false;
    }
    return at == end;
}

// The numbers of one "v", "vt" or "vn" line, checked word by word.
struct ElementLine {
    int numbers = 0;
    bool plain = true;
    bool lastZero = false;

    void Word(const char* begin, const char* end)
    {
        bool zero = false;
        plain = plain && PlainNumber(begin, end, zero);
        lastZero = zero;
        ++numbers;
    }
    // Whether the line makes one element of its kind ('v', 't' or 'n').
    bool Whole(char kind) const
    {
        if (!plain)
            return false;
        if (kind == 't')
            return numbers == 2 || numbers == 3;
        if (kind == 'n')
            return numbers == 3;
        return numbers == 3 || numbers == 6 || (numbers == 4 && !lastZero);
    }
};

// The times `byte` occurs in the text; `alone` counts only those not followed by a line feed.
// memchr's stride over text that mostly has none of them, not a test a byte.
uint64_t Occurrences(const char* text, std::size_t length, char byte, bool alone)
{
    uint64_t count = 0;
    const char* end = text + length;
    for (const char* at = text; at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, byte, std::size_t(end - at)));
        if (!at)
            break;
        count += !alone || at + 1 == end || at[1] != '\n' ? 1 : 0;
    }
    return count;
}

// NUL bytes, form feeds, vertical tabs and carriage returns not before a line feed.
uint64_t StrayBytes(const char* text, std::size_t length)
{
    return Occurrences(text, length, '\0', false) + Occurrences(text, length, '\f', false) +
           Occurrences(text, length, '\v', false) + Occurrences(text, length, '\r', true);
}

} // namespace

ObjPreScan::Counts ObjPreScan::Count(const char* text, std::size_t length)
{
    Counts counts;
    counts.strayBytes = StrayBytes(text, text ? length : 0);
    ObjLineReader reader(text, text ? length : 0);
    char keyword[3];
    uint64_t words = 0;
    // Positions, texture coordinates and normals so far, and the largest positive index of each.
    uint64_t sofar[3] = {0, 0, 0};
    uint64_t largest[3] = {0, 0, 0};
    LineNames names;
    while (!reader.AtEnd()) {
        const uint64_t before[3] = {sofar[0], sofar[1], sofar[2]};
        bool comment = false;
        ElementLine element;
        // The second word's start and end, and the last word's end.
        const char* rest[3] = {nullptr, nullptr, nullptr};
        reader.Next(keyword, words, [&](const char* begin, const char* end) {
            if (!rest[0])
                rest[0] = begin, rest[1] = end;
            rest[2] = end;
            const bool indexed = keyword[0] == 'f' || keyword[0] == 'l' || keyword[0] == 'p';
            comment = comment || *begin == '#';
            if (indexed && !comment)
                CornerCheck::Check(begin, end, before, largest, counts.strayIndices, counts.paddedIndices);
            if (keyword[0] == 'v')
                element.Word(begin, end);
        });
        const bool elementLine = keyword[0] == 'v' && (keyword[1] == 0 || keyword[1] == 't' || keyword[1] == 'n');
        if (elementLine && !element.Whole(keyword[1] == 0 ? 'v' : keyword[1]))
            ++counts.malformedElements;
        if (rest[0])
            names.Add(reader.FirstWord(), std::string_view(rest[0], std::size_t(rest[2] - rest[0])),
                      std::string_view(rest[0], std::size_t(rest[1] - rest[0])), counts);
        const bool single = keyword[1] == 0;
        if (keyword[0] == 'v' && (keyword[1] == 't' || keyword[1] == 'n'))
            ++sofar[keyword[1] == 't' ? 1 : 2];
        if (single && keyword[0] == 'v') {
            ++counts.positions;
            ++sofar[0];
        } else if (keyword[0] == 'f') {
            ++counts.faces;
            counts.triangles += words >= 3 ? words - 2 : 0;
            counts.vertices += words;
            counts.largestFace = std::max(counts.largestFace, words);
        } else if (keyword[0] == 'p') {
            counts.vertices += words;
        } else if (keyword[0] == 'l') {
            counts.vertices += words >= 2 ? 2 * (words - 1) : words;
        }
    }
    for (int kind = 0; kind < 3; ++kind)
        counts.strayIndices += largest[kind] > sofar[kind] ? 1 : 0;
    return counts;
}

std::string ObjPreScan::Refusal(const Counts& counts)
{
    const std::string limit = "; 16-bit indices reach at most " + std::to_string(kMaxVertices) + " vertices";
    if (counts.strayBytes > 0)
        return std::to_string(counts.strayBytes) +
               " NUL bytes, form feeds, vertical tabs or carriage returns outside a line's end";
    if (counts.malformedElements > 0)
        return std::to_string(counts.malformedElements) +
               " lines of positions, texture coordinates or normals are not one element of plain numbers";
    if (counts.strayIndices > 0)
        return std::to_string(counts.strayIndices) +
               " indices of faces, lines or points name no position, texture coordinate or normal";
    if (counts.paddedIndices > 0)
        return std::to_string(counts.paddedIndices) +
               " indices of faces, lines or points begin with a 0, which the importer reads as an index a digit";
    if (counts.largestFace > kMaxCorners)
        return "a face of " + std::to_string(counts.largestFace) + " corners; at most " +
               std::to_string(kMaxCorners);
    if (counts.positions > kMaxVertices)
        return std::to_string(counts.positions) + " positions" + limit;
    if (counts.vertices > kMaxVertices)
        return std::to_string(counts.faces) + " faces (" + std::to_string(counts.triangles) +
               " triangles) make " + std::to_string(counts.vertices) + " vertices" + limit;
    if (counts.materialLibraries > kMaxMaterialLibraries)
        return std::to_string(counts.materialLibraries) + " material libraries (\"mtllib\" lines); at most " +
               std::to_string(kMaxMaterialLibraries);
    if (counts.materialNames > kMaxMaterialNames)
        return "more than " + std::to_string(kMaxMaterialNames) + " distinct material names (\"usemtl\")";
    if (counts.objectNames > kMaxObjectNames)
        return "more than " + std::to_string(kMaxObjectNames) + " distinct object names (\"o\")";
    return {};
}

} // namespace Tessaly
