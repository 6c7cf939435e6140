/*
 * Turns a text description of a terrain grid into the bytes of a height file. A parser applies the
 * text line by line to one description object, whose heights and layer weights are sized by the
 * size command, so commands that touch vertices are refused before it. The filled description is
 * then laid out as content, optionally shortened, compressed and written to disk. Later lines
 * overwrite what earlier ones set, so the order of lines matters.
 */
#include "tools/hmaptool/HeightMapDescription.h"

#include "engine/resource/CompressedBlock.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace HeightMapTool {

namespace {

// The end is kept as an offset, not a pointer, because the resize may move the buffer.
void PutBytes(std::vector<uint8_t>& out, const void* data, std::size_t size)
{
    // Grown and copied rather than inserted: GCC 12 misreads the range insert after a reserve as
    // an overflow (-Wstringop-overflow).
    const std::size_t at = out.size();
    out.resize(at + size);
    // An empty source may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
        std::memcpy(out.data() + at, data, size);
}

// Shifts an unsigned copy out lowest byte first, so the bytes are the same on any host: 258
// (0x102) becomes 02 01 00 00.
void PutInt32(std::vector<uint8_t>& out, int32_t value)
{
    auto bits = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t((bits >> (8 * i)) & 0xff));
}

// Copies the float's bit pattern and stores it as an integer, without converting the value: 1.0 is
// 0x3F800000 and becomes 00 00 80 3F.
void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutInt32(out, int32_t(bits));
}

// Both corners are inclusive, so c0 == c1 is one column wide.
struct Rect {
    int32_t c0, r0, c1, r1;
};

// Holds only a reference to the description it fills, which must outlive it. A command that fails
// may follow others already applied.
class Parser {
public:
    explicit Parser(HeightMapDescription& out) : out_(out) {}

    bool Line(const std::string& command, std::istringstream& fields, std::string& error)
    {
        if (command == "size") {
            // The product is taken in 64 bits so that large sizes cannot overflow before the limit
            // is tested; 8192 x 8192 is exactly 2^26 and still passes.
            int32_t w = 0, d = 0;
            if (!(fields >> w >> d) || w < 1 || d < 1 || int64_t(w) * d > (int64_t(1) << 26))
                return Fail("size W D with 1 <= W, D", error);
            out_.Resize(w, d);
            return true;
        }
        if (command == "magic") {
            std::string text;
            fields >> text;
            // Forces exactly four characters, which BuildContent relies on: "AB" gains two spaces
            // and "ABCDE" loses its E.
            text.resize(4, ' ');
            out_.magic = text;
            return true;
        }
        if (command == "header") {
            out_.ownHeader = true;
            return (fields >> out_.headerWidth >> out_.headerDepth) ? true : Fail("header W D", error);
        }
        if (command == "cut")
            return (fields >> out_.cut && out_.cut >= 0) ? true : Fail("cut N", error);
        // Everything below writes to vertices; only size, magic, header and cut may come before
        // the grid exists.
        if (out_.width == 0)
            return Fail("'size' must come first", error);
        if (command == "height") {
            float h;
            if (!(fields >> h))
                return Fail("height H", error);
            std::fill(out_.heights.begin(), out_.heights.end(), h);
            return true;
        }
        if (command == "rect" || command == "ramp" || command == "point")
            return Shape(command, fields, error);
        if (command == "layer")
            return Layer(fields, error);
        return Fail("unknown command '" + command + "'", error);
    }

private:
    bool Fail(const std::string& text, std::string& error)
    {
        error = text;
        return false;
    }

    // Accepts only ordered corners inside the grid, so the loops that use the rectangle need no
    // bounds checks of their own.
    bool ReadRect(std::istringstream& fields, Rect& rect)
    {
        if (!(fields >> rect.c0 >> rect.r0 >> rect.c1 >> rect.r1))
            return false;
        return rect.c0 >= 0 && rect.r0 >= 0 && rect.c0 <= rect.c1 && rect.r0 <= rect.r1 &&
               rect.c1 < out_.width && rect.r1 < out_.depth;
    }

    bool Shape(const std::string& command, std::istringstream& fields, std::string& error)
    {
        Rect rect{};
        if (command == "point") {
            float h;
            if (!(fields >> rect.c0 >> rect.r0 >> h) || rect.c0 < 0 || rect.r0 < 0 || rect.c0 >= out_.width ||
                rect.r0 >= out_.depth)
                return Fail("point C R H inside the grid", error);
            out_.Height(rect.c0, rect.r0) = h;
            return true;
        }
        if (!ReadRect(fields, rect))
            return Fail(command + ": a rectangle C0 R0 C1 R1 inside the grid", error);
        float h0, h1 = 0;
        // A rect line has no axis field, so the default lets it through the axis test that is
        // meant for ramp.
        std::string axis = "x";
        if (!(fields >> h0) || (command == "ramp" && !(fields >> h1 >> axis)) || (axis != "x" && axis != "z"))
            return Fail(command == "ramp" ? "ramp C0 R0 C1 R1 H0 H1 x|z" : "rect C0 R0 C1 R1 H", error);
        for (int32_t r = rect.r0; r <= rect.r1; ++r)
            for (int32_t c = rect.c0; c <= rect.c1; ++c) {
                float h = h0;
                if (command == "ramp") {
                    // Steps are counted from the first column or row. A ramp from 0 to 8 over
                    // columns 2 to 6 has span 4, so column 3 gets 0 + 8 * 1 / 4 = 2. A ramp one
                    // vertex long has span 0 and takes H0 instead of dividing by zero.
                    int32_t span = axis == "x" ? rect.c1 - rect.c0 : rect.r1 - rect.r0;
                    int32_t step = axis == "x" ? c - rect.c0 : r - rect.r0;
                    h = span ? h0 + (h1 - h0) * float(step) / float(span) : h0;
                }
                out_.Height(c, r) = h;
            }
        return true;
    }

    bool Layer(std::istringstream& fields, std::string& error)
    {
        int layer = -1;
        Rect rect{};
        float weight;
        if (!(fields >> layer) || layer < 0 || layer > 3 || !ReadRect(fields, rect) || !(fields >> weight))
            return Fail("layer K C0 R0 C1 R1 W with K in 0..3, the rectangle inside the grid", error);
        // Sets this layer alone; the other three weights of each vertex keep their values and
        // nothing is normalised.
        for (int32_t r = rect.r0; r <= rect.r1; ++r)
            for (int32_t c = rect.c0; c <= rect.c1; ++c)
                out_.Weight(c, r, layer) = weight;
        return true;
    }

    HeightMapDescription& out_;
};

} // namespace

void HeightMapDescription::Resize(int32_t columns, int32_t rows)
{
    width = columns;
    depth = rows;
    // Assign replaces old contents as well as the size, so a second size line starts the grid
    // afresh, while magic, header and cut stay.
    heights.assign(std::size_t(columns) * rows, 0.0f);
    weights.assign(std::size_t(columns) * rows * 4, 0.0f);
    for (std::size_t i = 0; i < weights.size(); i += 4)
        weights[i] = 1.0f;
}

bool ParseDescription(const std::string& text, HeightMapDescription& out, std::string& error)
{
    // Starts from the defaults, so nothing of an earlier parse remains. After a failure it holds
    // what the lines before the bad one set.
    out = HeightMapDescription();
    Parser parser(out);
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Without a '#', find gives npos and substr keeps the whole line. Blank and comment-only
        // lines are skipped but still counted in the line number.
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string command;
        if (!(fields >> command))
            continue;
        if (!parser.Line(command, fields, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    if (out.width == 0) {
        error = "no 'size' line";
        return false;
    }
    return true;
}

std::vector<uint8_t> BuildContent(const HeightMapDescription& description)
{
    std::vector<uint8_t> content;
    // Twelve bytes of magic, width and depth, then one float per height and four per vertex for
    // weights: a 2 x 2 grid takes 12 + 16 + 64 = 92.
    content.reserve(12 + description.heights.size() * 4 + description.weights.size() * 4);
    PutBytes(content, description.magic.data(), 4);
    PutInt32(content, description.ownHeader ? description.headerWidth : description.width);
    PutInt32(content, description.ownHeader ? description.headerDepth : description.depth);
    for (float h : description.heights)
        PutFloat(content, h);
    for (float w : description.weights)
        PutFloat(content, w);
    // A cut of 0 leaves nothing, and one at or past the end changes nothing, so the content never
    // grows.
    if (description.cut >= 0 && std::size_t(description.cut) < content.size())
        content.resize(std::size_t(description.cut));
    return content;
}

std::vector<uint8_t> BuildFile(const HeightMapDescription& description)
{
    std::vector<uint8_t> content = BuildContent(description);
    std::vector<uint8_t> file;
    Tessaly::DeflateCompressedFile(content.data(), content.size(), 6, file);
    return file;
}

bool WriteHeightMap(const std::string& text, const std::string& path, std::string& error)
{
    HeightMapDescription description;
    if (!ParseDescription(text, description, error))
        return false;
    // The output is opened only after parsing succeeds, so a bad description leaves an existing
    // file untouched.
    std::vector<uint8_t> file = BuildFile(description);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (file.empty() || !out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace HeightMapTool
