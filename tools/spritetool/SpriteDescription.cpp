/*
 * Translates between a text of named records and the value lines of a sprite file, in both
 * directions. One table lists the fields of the records and how they are stored, and it drives
 * both the encoder and the decoder. Encoding goes line by line: find the record, split and check
 * its pairs, then append its fields in table order, without following the nesting. The file holds
 * no record names, so decoding walks the nesting itself and uses counts and flags it has just read
 * to choose the next record. An internal exception ends that walk when the lines run out.
 */
#include "SpriteDescription.h"

#include "SpriteLines.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace SpriteDescription {

namespace {

// One field of a record: its key and how it is stored: B byte, I signed byte, W 16 bits, L 32
// bits, F fixed, N a name line, R a rectangle (four fixed values), P a placement.
struct Field {
    const char* key;
    char kind;
};

// One kind of description line. The order of the fields is the order of their values in the file,
// whatever order the pairs have in the text.
struct Record {
    const char* name;
    int type;  // the item type byte written first, 0 for none
    std::vector<Field> fields;
};

const std::vector<Record>& Records()
{
    // Built on first use and constant afterwards, so the pointers FindRecord hands out stay valid.
    // Changing a field's kind or place changes the file layout in both directions; types 3 to 8
    // must also match the names in DecodeObject.
    static const std::vector<Record> records = {
        {"header", 0, {{"a", 'B'}, {"b", 'B'}, {"c", 'B'}}},
        {"tiles", 0, {{"count", 'W'}}},
        {"tile", 0, {{"x", 'F'}, {"y", 'F'}, {"w", 'F'}, {"h", 'F'}, {"px", 'F'}, {"py", 'F'}}},
        {"framerate", 0, {{"fps", 'W'}}},
        {"animations", 0, {{"count", 'W'}}},
        {"objects", 0, {{"count", 'W'}}},
        {"container", 3, {{"children", 'W'}}},
        {"child", 0, {{"name", 'N'}, {"tag", 'I'}, {"object", 'W'}}},
        {"states", 0, {{"hitflags", 'L'}, {"count", 'I'}}},
        {"state", 0, {{"name", 'N'}, {"", 'P'}, {"anim", 'W'}}},
        {"hit", 0, {{"rect", 'R'}}},
        {"button", 4, {{"flags", 'L'}}},
        {"display", 0, {{"", 'P'}, {"anim", 'W'}}},
        {"label", 5, {{"text", 'N'}, {"x", 'F'}, {"y", 'F'}, {"w", 'F'}, {"h", 'F'}, {"sx", 'F'}, {"sy", 'F'},
                      {"font", 'N'}, {"size", 'W'}, {"flags", 'W'}, {"color", 'L'}, {"stored", 'F'},
                      {"unused", 'L'}}},
        {"slider", 6, {{"children", 'W'}}},
        {"track", 0, {{"anim", 'W'}, {"rect", 'R'}}},
        {"textbox", 7, {{"rect", 'R'}, {"background", 'W'}, {"", 'P'}, {"text", 'N'}, {"ax", 'F'}, {"ay", 'F'},
                        {"aw", 'F'}, {"ah", 'F'}, {"asx", 'F'}, {"asy", 'F'}, {"font", 'N'}, {"size", 'W'},
                        {"flags", 'W'}, {"color", 'L'}, {"stored", 'F'}, {"unused", 'L'}}},
        {"switch", 8, {{"options", 'W'}}},
        {"option", 0, {{"object", 'W'}}},
        {"object", 0, {{"type", 'B'}}},
        {"animation", 0, {{"rect", 'R'}, {"loop", 'B'}, {"layers", 'W'}}},
        {"layer", 0, {{"name", 'N'}, {"keyframes", 'W'}}},
        {"keyframe", 0, {{"time", 'W'}, {"easing", 'I'}, {"kind", 'I'}}},
        {"reference", 0, {{"index", 'W'}, {"name", 'N'}, {"", 'P'}}},
    };
    return records;
}

// Null for an unknown name, which Encode reports as an error. Print relies on a match, so the
// names passed to it must be in the table.
const Record* FindRecord(const std::string& name)
{
    for (const Record& record : Records())
        if (name == record.name)
            return &record;
    return nullptr;
}

// In file order: the first seven are stored as fixed values, the last four as bytes. EncodeField
// and PrintField both split the list at index 7.
const char* const kPlacement[] = {"x", "y", "sx", "sy", "rot", "px", "py", "r", "g", "b", "a"};

// Indexes 2 and 3 are the scales, 7 to 10 the colour bytes; the rest start at 0.
double PlacementDefault(int i)
{
    return (i == 2 || i == 3) ? 1.0 : i >= 7 ? 255.0 : 0.0;
}

// ---- encoding ----

bool KnownKey(const Record& record, const std::string& key)
{
    // Without this check a misspelt key would be dropped silently and its field would take the
    // default. A placement has no key of its own and admits the kPlacement keys instead.
    for (const Field& field : record.fields) {
        if (key == field.key)
            return true;
        if (field.kind == 'P')
            for (const char* placed : kPlacement)
                if (key == placed)
                    return true;
    }
    return false;
}

// Expects the value with its quotes still on, as SplitPairs stores it, and resolves the escapes: a
// backslash before a character other than n or r yields that character.
std::string Unquoted(const std::string& text)
{
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        // The bound keeps an escape from taking the closing quote as its character.
        if (text[i] == '\\' && i + 2 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "key=value" pairs of a record line after its kind; quoted values may hold blanks.
bool SplitPairs(const std::string& rest, std::map<std::string, std::string>& pairs)
{
    // Values are kept raw, quotes and escapes included, until EncodeField knows the field's kind.
    // A key given twice keeps its last value.
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ')
            ++i;
        if (i >= rest.size())
            break;
        // The key is whatever stands before the equals sign, blanks included, so a stray word
        // joins the next key and KnownKey then rejects it: "foo x=1" gives the key "foo x".
        const std::size_t equals = rest.find('=', i);
        if (equals == std::string::npos)
            return false;
        const std::string key = rest.substr(i, equals - i);
        std::size_t end = equals + 1;
        if (end < rest.size() && rest[end] == '"') {
            ++end;
            // A backslash skips two characters, so an escaped quote does not end the value. The
            // step may pass the end of the text, which the next test treats as a missing closing
            // quote.
            while (end < rest.size() && rest[end] != '"')
                end += rest[end] == '\\' ? 2 : 1;
            if (end >= rest.size())
                return false;
            ++end;
        } else {
            while (end < rest.size() && rest[end] != ' ')
                ++end;
        }
        pairs[key] = rest.substr(equals + 1, end - equals - 1);
        i = end;
    }
    return true;
}

// A missing key gives the fallback. Decimal text goes through strtod so that fractions work; a 0x
// prefix, with or without a minus, selects base 16, and a 32-bit value is exact in a double.
double Number(const std::map<std::string, std::string>& pairs, const std::string& key, double fallback)
{
    auto found = pairs.find(key);
    if (found == pairs.end())
        return fallback;
    const std::string& text = found->second;
    if (text.rfind("0x", 0) == 0 || text.rfind("-0x", 0) == 0)
        return double(std::strtoll(text.c_str(), nullptr, 16));
    return std::strtod(text.c_str(), nullptr);
}

// Appends the lines of one field. A missing key still writes its default, because the decoder
// finds fields by position alone. Integer kinds drop a fraction and keep the low bits: -1 in a
// byte field is written as 255.
void EncodeField(const Field& field, const std::map<std::string, std::string>& pairs, std::vector<std::string>& lines)
{
    using namespace SpriteLines;
    switch (field.kind) {
    case 'B':
    case 'I': AddByte(lines, int64_t(Number(pairs, field.key, 0))); break;
    case 'W': AddWord(lines, int64_t(Number(pairs, field.key, 0))); break;
    case 'L': AddLong(lines, int64_t(Number(pairs, field.key, 0))); break;
    case 'F': AddFixed(lines, Number(pairs, field.key, 0)); break;
    case 'N': {
        auto found = pairs.find(field.key);
        lines.push_back(found == pairs.end() ? std::string() : Unquoted(found->second));
        break;
    }
    case 'R': {
        auto found = pairs.find(field.key);
        // Numbers that sscanf does not reach stay 0: "1,2" stores 1, 2, 0, 0.
        double v[4] = {0, 0, 0, 0};
        if (found != pairs.end())
            std::sscanf(found->second.c_str(), "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]);
        for (double value : v)
            AddFixed(lines, value);
        break;
    }
    case 'P':
        for (int i = 0; i < 11; ++i) {
            const double value = Number(pairs, kPlacement[i], PlacementDefault(i));
            if (i < 7)
                AddFixed(lines, value);
            else
                AddByte(lines, int64_t(value));
        }
        break;
    default: break;
    }
}

// ---- decoding ----

class LineReader {
public:
    // Keeps a reference, so the text must outlive the reader.
    explicit LineReader(const std::string& text) : text_(text) {}
    bool Next(std::string& line)
    {
        if (pos_ >= text_.size())
            return false;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string::npos)
            end = text_.size();
        line = text_.substr(pos_, end - pos_);
        for (char& c : line)
            if (c == '\r')
                c = '\n';
        pos_ = end + 1;
        ++number_;
        return true;
    }
    int Number() const { return number_; }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
    int number_ = 0;
};

// Thrown when a value is wanted and no line is left. It carries the number of the missing line: 13
// for a file of 12 lines.
struct Ended {
    int line;
};

// Reads values in file order and collects the printed records in out_. Reading consumes lines, so
// the calls must follow the file's layout exactly; one read too many or too few shifts the meaning
// of what follows.
class Decoder {
public:
    explicit Decoder(const std::string& file) : lines_(file) {}

    int64_t Byte()
    {
        std::string line;
        if (!lines_.Next(line))
            throw Ended{lines_.Number() + 1};
        return std::strtol(line.c_str(), nullptr, 10) & 0xFF;
    }
    int64_t Word() { return int16_t(uint16_t((Byte() << 8) | Byte())); }
    int64_t Long()
    {
        // Most significant byte first. The result is not sign-extended, so flags can be shifted
        // and tested bit by bit.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | uint32_t(Byte());
        return v;
    }
    // Reads the four bytes as a signed number: 255, 255, 240, 0 is -4096 and gives -1.
    double Fixed() { return double(int32_t(uint32_t(Long()))) / 4096.0; }
    std::string Name()
    {
        std::string line;
        if (!lines_.Next(line))
            throw Ended{lines_.Number() + 1};
        return line;
    }

    // Reads one record and prints it; answers its values by key (placements and texts left out).
    std::map<std::string, int64_t> Print(const char* name)
    {
        // The name goes out before the fields are read, so when the file ends inside a record,
        // Text still shows the part that was read. Fixed values and rectangles are not in the
        // answer either; at() works for the integer kinds.
        const Record* record = FindRecord(name);
        std::map<std::string, int64_t> values;
        out_ << name;
        for (const Field& field : record->fields)
            PrintField(field, values);
        out_ << '\n';
        return values;
    }
    void Write(const std::string& text) { out_ << text; }
    std::string Text() const { return out_.str(); }

private:
    static std::string Number(double v)
    {
        // Ten digits are enough to encode a fixed value back to the same bits: with at most six
        // digits before the point the error is at most 0.00005, about 0.2 of a step of 1/4096.
        char text[64];
        std::snprintf(text, sizeof(text), "%.10g", v);
        return text;
    }
    static std::string Quoted(const std::string& text)
    {
        std::string out = "\"";
        for (char c : text) {
            if (c == '\n')
                out += "\\n";
            else if (c == '"' || c == '\\')
                out += std::string("\\") + c;
            else
                out += c;
        }
        return out + "\"";
    }
    void PrintField(const Field& field, std::map<std::string, int64_t>& values)
    {
        switch (field.kind) {
        case 'B': values[field.key] = Byte(); break;
        case 'I': values[field.key] = int8_t(uint8_t(Byte())); break;
        case 'W': values[field.key] = Word(); break;
        case 'L': {
            const int64_t v = Long();
            values[field.key] = v;
            char text[16];
            std::snprintf(text, sizeof(text), "0x%08llX", static_cast<unsigned long long>(v));
            out_ << ' ' << field.key << '=' << text;
            return;
        }
        case 'F': out_ << ' ' << field.key << '=' << Number(Fixed()); return;
        case 'N': out_ << ' ' << field.key << '=' << Quoted(Name()); return;
        case 'R': {
            // The four values are read before the output expression, which fixes the order of the
            // reads.
            double v[4];
            for (double& value : v)
                value = Fixed();
            out_ << ' ' << field.key << '=' << Number(v[0]) << ',' << Number(v[1]) << ',' << Number(v[2]) << ','
                 << Number(v[3]);
            return;
        }
        case 'P':
            for (int i = 0; i < 11; ++i)
                out_ << ' ' << kPlacement[i] << '=' << (i < 7 ? Number(Fixed()) : std::to_string(Byte()));
            return;
        default: return;
        }
        out_ << ' ' << field.key << '=' << values[field.key];
    }

    LineReader lines_;
    std::ostringstream out_;
};

void DecodeChildren(Decoder& d, int64_t count, const char* record)
{
    for (int64_t i = 0; i < count; ++i)
        d.Print(record);
}

void DecodeObject(Decoder& d)
{
    // The type byte is taken here because Print reads the fields alone; Encode writes it from the
    // record table.
    const int64_t type = d.Byte();
    const char* const names[] = {"container", "button", "label", "slider", "textbox", "switch"};
    // Another type is taken to have no further lines. It prints as an object record, whose single
    // field writes the type byte back.
    if (type < 3 || type > 8) {
        d.Write("object type=" + std::to_string(type) + "\n");
        return;
    }
    const auto head = d.Print(names[type - 3]);
    if (type == 3) {
        DecodeChildren(d, head.at("children"), "child");
        const auto states = d.Print("states");
        for (int64_t i = 0; i < states.at("count"); ++i) {
            d.Print("state");
            // Bit i of hitflags tells whether state i has a hit record: 0x5 gives one to states 0
            // and 2. The bound comes first because the flags hold 32 bits.
            if (i < 32 && (states.at("hitflags") >> i) & 1)
                d.Print("hit");
        }
    } else if (type == 4) {
        // Two bits for each of five states, display then hit: flags 0x7 give state 0 both records
        // and state 1 a display alone.
        for (int s = 0; s < 5; ++s) {
            if ((head.at("flags") >> (2 * s)) & 1)
                d.Print("display");
            if ((head.at("flags") >> (2 * s + 1)) & 1)
                d.Print("hit");
        }
    } else if (type == 6) {
        DecodeChildren(d, head.at("children"), "child");
        d.Print("track");
    } else if (type == 8) {
        DecodeChildren(d, head.at("options"), "option");
    }
}

} // namespace

bool Encode(const std::string& description, std::vector<std::string>& lines, std::string& error)
{
    // Appends as it goes, so after a failure lines holds the records before the faulty one. Counts
    // and flags are written as given and must agree with the records that follow them.
    std::istringstream in(description);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#')
            continue;
        const std::size_t space = line.find(' ', start);
        const std::string kind = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
        const Record* record = FindRecord(kind);
        std::map<std::string, std::string> pairs;
        if (!record || !SplitPairs(space == std::string::npos ? "" : line.substr(space + 1), pairs)) {
            error = "line " + std::to_string(number) + ": not a record: " + line;
            return false;
        }
        for (const auto& pair : pairs)
            if (!KnownKey(*record, pair.first)) {
                error = "line " + std::to_string(number) + ": " + kind + " has no field " + pair.first;
                return false;
            }
        if (record->type)
            SpriteLines::AddByte(lines, record->type);
        for (const Field& field : record->fields)
            EncodeField(field, pairs, lines);
    }
    return true;
}

bool Decode(const std::string& file, std::string& description, std::string& error)
{
    Decoder d(file);
    try {
        d.Print("header");
        const auto tiles = d.Print("tiles");
        // Word is signed, so the cast brings counts above 32767 back: -25536 becomes 40000.
        DecodeChildren(d, uint16_t(tiles.at("count")), "tile");
        d.Print("framerate");
        // Both counts stand before the items, and the objects come ahead of the animations
        // although their count is read second.
        const int64_t animations = uint16_t(d.Print("animations").at("count"));
        const int64_t objects = uint16_t(d.Print("objects").at("count"));
        for (int64_t i = 0; i < objects; ++i)
            DecodeObject(d);
        for (int64_t a = 0; a < animations; ++a) {
            const auto animation = d.Print("animation");
            for (int64_t l = 0; l < animation.at("layers"); ++l) {
                const auto layer = d.Print("layer");
                for (int64_t k = 0; k < layer.at("keyframes"); ++k)
                    if (d.Print("keyframe").at("kind") > 0)
                        d.Print("reference");
            }
        }
    } catch (const Ended& ended) {
        description = d.Text();
        error = "the file ends at line " + std::to_string(ended.line);
        return false;
    }
    description = d.Text();
    return true;
}

} // namespace SpriteDescription
