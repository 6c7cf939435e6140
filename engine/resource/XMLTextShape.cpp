#include "engine/resource/XMLTextShape.h"

#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <tinyxml.h>
#include <utility>
#include <vector>

namespace Tessaly {
namespace {

enum class Encoding { Unknown, Utf8, Legacy };

enum class NodeKind { Declaration, Comment, CData, Unknown, Element };

// ASCII letters and digits, which every locale classes as letters and digits and never as space:
// the tests below answer them without asking the C library.
bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// TinyXML's white-space test.
bool IsSpace(char c)
{
    if (c == ' ')
        return true;
    if (IsAsciiLetter(c) || IsAsciiDigit(c))
        return false;
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// TinyXML's letter tests: any byte from 127 up counts as a letter.
bool IsNameStart(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 127 || IsAsciiLetter(c) || c == '_')
        return true;
    return std::isalpha(u) != 0;
}

bool IsNameChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 127 || IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '-' || c == '.' || c == ':')
        return true;
    return std::isalnum(u) != 0;
}

// Bytes that a character step moves over one at a time in either encoding: below 0x80, and not the
// '&' of an entity.
bool IsPlainByte(char c)
{
    return static_cast<unsigned char>(c) < 0x80 && c != '&';
}

// Whether any byte of the text is from 0x80 up: the two encodings step over other bytes alike.
bool HasHighBytes(std::string_view text)
{
    unsigned char seen = 0;
    for (const char c : text)
        seen |= static_cast<unsigned char>(c);
    return seen >= 0x80;
}

// Bytes TinyXML steps over for a UTF-8 character that begins with `lead`.
int Utf8Length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

char LowerTagChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// One reading of the text with the encoding that a declaration picks fixed beforehand. Every step
// answers false where TinyXML would stop reading (an error, or the end of the text inside a node).
class Reading {
public:
    Reading(std::string_view text, Encoding declared) : text_(text), declared_(declared) {}

    void Run();
    bool SawDeclaration() const { return sawDeclaration_; }
    const XMLTextShape& Shape() const { return shape_; }

private:
    char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    bool Starts(const char* tag, bool ignoreCase = false) const;
    bool OverBounds() const { return shape_.depth > MaxXMLNesting || shape_.attributes > MaxXMLAttributes; }

    bool SkipSpace();
    bool Entity();
    bool Step();
    std::size_t PlainRunEnd(char stop) const;
    bool SkipPast(const char* mark);
    bool ReadName();
    bool ReadAttribute();
    bool ReadText();
    bool ReadDeclaration();
    NodeKind Identify() const;
    bool ReadLeaf(NodeKind kind);
    bool OpenElement();
    bool ReadElementTree();

    std::string_view text_;
    Encoding declared_;
    Encoding encoding_ = Encoding::Unknown;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool sawDeclaration_ = false;
    XMLTextShape shape_;
};

bool Reading::Starts(const char* tag, bool ignoreCase) const
{
    for (std::size_t i = 0; tag[i]; ++i) {
        char c = At(pos_ + i);
        if (c == '\0' || (ignoreCase ? LowerTagChar(c) != LowerTagChar(tag[i]) : c != tag[i]))
            return false;
    }
    return true;
}

// White space (and, in UTF-8, byte-order marks); false at the end of the text.
bool Reading::SkipSpace()
{
    while (!AtEnd()) {
        if (encoding_ == Encoding::Utf8 && At(pos_) == '\xEF' &&
            ((At(pos_ + 1) == '\xBB' && At(pos_ + 2) == '\xBF') ||
             (At(pos_ + 1) == '\xBF' && (At(pos_ + 2) == '\xBE' || At(pos_ + 2) == '\xBF')))) {
            pos_ += 3;
            continue;
        }
        if (!IsSpace(At(pos_)))
            break;
        ++pos_;
    }
    return !AtEnd();
}

// An entity at '&': "&#x" hex digits ';', "&#" decimal digits ';', one of the five named ones, or a
// lone '&'. A numeric entity whose digits are not all digits stops TinyXML.
bool Reading::Entity()
{
    if (At(pos_ + 1) == '#' && At(pos_ + 2) != '\0') {
        const bool hex = At(pos_ + 2) == 'x';
        const std::size_t from = pos_ + (hex ? 3 : 2);
        if (hex && At(from) == '\0')
            return false;
        const std::size_t end = text_.find(';', from);
        if (end == std::string_view::npos)
            return false;
        const char stop = hex ? 'x' : '#';
        for (std::size_t i = end - 1; text_[i] != stop; --i) {
            const char c = text_[i];
            const bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
            if (!digit)
                return false;
        }
        pos_ = end + 1;
        return true;
    }
    static const char* const named[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (const char* entity : named)
        if (Starts(entity)) {
            pos_ += std::strlen(entity);
            return true;
        }
    ++pos_;
    return true;
}

// One character of text, as TinyXML steps over it.
bool Reading::Step()
{
    const unsigned char c = static_cast<unsigned char>(At(pos_));
    const int length = encoding_ == Encoding::Utf8 ? Utf8Length(c) : 1;
    if (length == 1 && c == '&')
        return Entity();
    pos_ += std::size_t(length);
    return !AtEnd();
}

// Where the run of plain bytes other than `stop` that begins here ends: each of them is one step.
std::size_t Reading::PlainRunEnd(char stop) const
{
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != stop && IsPlainByte(text_[end]))
        ++end;
    return end;
}

// Past the first `mark` from here; false when there is none.
bool Reading::SkipPast(const char* mark)
{
    const std::size_t found = text_.find(mark, pos_);
    if (found == std::string_view::npos) {
        pos_ = text_.size();
        return false;
    }
    pos_ = found + std::strlen(mark);
    return true;
}

bool Reading::ReadName()
{
    if (!IsNameStart(At(pos_)))
        return false;
    while (!AtEnd() && IsNameChar(At(pos_)))
        ++pos_;
    return !AtEnd();
}

// name = value, the value quoted (read character by character) or bare.
bool Reading::ReadAttribute()
{
    if (!SkipSpace() || !ReadName() || !SkipSpace() || At(pos_) != '=')
        return false;
    ++pos_;
    if (!SkipSpace())
        return false;
    const char quote = At(pos_);
    if (quote == '\'' || quote == '"') {
        ++pos_;
        while (!AtEnd() && At(pos_) != quote) {
            // A run of plain bytes in one move; a step that lands on the end stops TinyXML.
            if (const std::size_t end = PlainRunEnd(quote); end != pos_) {
                pos_ = end;
                if (AtEnd())
                    return false;
            } else if (!Step()) {
                return false;
            }
        }
        ++pos_;
        return !AtEnd();
    }
    while (!AtEnd() && !IsSpace(At(pos_)) && At(pos_) != '/' && At(pos_) != '>') {
        if (At(pos_) == '\'' || At(pos_) == '"')
            return false;
        ++pos_;
    }
    return !AtEnd();
}

// Text inside an element, up to the next '<' that a character step lands on.
bool Reading::ReadText()
{
    while (!AtEnd() && At(pos_) != '<') {
        // Plain bytes, spaces among them, move one at a time, so a run of them moves at once.
        if (const std::size_t end = PlainRunEnd('<'); end != pos_)
            pos_ = end;
        else if (IsSpace(At(pos_)))
            ++pos_;
        else if (!Step())
            return false;
    }
    return !AtEnd();
}

// "<?xml", then its three known attributes or anything else up to '>'.
bool Reading::ReadDeclaration()
{
    pos_ += 5;
    while (!AtEnd()) {
        if (At(pos_) == '>') {
            ++pos_;
            return true;
        }
        if (!SkipSpace())
            return false;
        if (Starts("version", true) || Starts("encoding", true) || Starts("standalone", true)) {
            if (!ReadAttribute())
                return false;
        } else {
            while (!AtEnd() && At(pos_) != '>' && !IsSpace(At(pos_)))
                ++pos_;
        }
    }
    return false;
}

NodeKind Reading::Identify() const
{
    if (Starts("<?xml", true))
        return NodeKind::Declaration;
    if (Starts("<!--"))
        return NodeKind::Comment;
    if (Starts("<![CDATA["))
        return NodeKind::CData;
    if (Starts("<!"))
        return NodeKind::Unknown;
    return IsNameStart(At(pos_ + 1)) ? NodeKind::Element : NodeKind::Unknown;
}

// A node that holds no elements.
bool Reading::ReadLeaf(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Declaration:
        sawDeclaration_ = true;
        return ReadDeclaration();
    case NodeKind::Comment:
        pos_ += 4;
        return SkipPast("-->");
    case NodeKind::CData:
        pos_ += 9;
        return SkipPast("]]>");
    default:
        ++pos_;
        return SkipPast(">");
    }
}

// A start tag at '<': its attributes are counted; an element with content goes one level deeper.
bool Reading::OpenElement()
{
    shape_.depth = std::max(shape_.depth, depth_ + 1);
    ++pos_;
    if (!SkipSpace() || !ReadName())
        return false;
    int attributes = 0;
    while (!OverBounds()) {
        if (!SkipSpace())
            return false;
        if (At(pos_) == '/') {
            ++pos_;
            if (At(pos_) != '>')
                return false;
            ++pos_;
            return true;
        }
        if (At(pos_) == '>') {
            ++pos_;
            ++depth_;
            return true;
        }
        if (!ReadAttribute())
            return false;
        shape_.attributes = std::max(shape_.attributes, ++attributes);
    }
    return false;
}

// An element and everything inside it, without recursion.
bool Reading::ReadElementTree()
{
    const int outer = depth_;
    if (!OpenElement())
        return false;
    while (depth_ > outer && !OverBounds()) {
        if (!SkipSpace())
            return false;
        if (At(pos_) != '<') {
            if (!ReadText())
                return false;
        } else if (Starts("</")) {
            // The end tag; one that does not name this element stops TinyXML.
            if (!SkipPast(">"))
                return false;
            --depth_;
        } else if (NodeKind kind = Identify(); kind == NodeKind::Element) {
            if (!OpenElement())
                return false;
        } else if (!ReadLeaf(kind)) {
            return false;
        }
    }
    return true;
}

void Reading::Run()
{
    if (text_.substr(0, 3) == "\xEF\xBB\xBF")
        encoding_ = Encoding::Utf8;
    if (!SkipSpace())
        return;
    while (!AtEnd() && At(pos_) == '<' && !OverBounds()) {
        const NodeKind kind = Identify();
        const bool read = kind == NodeKind::Element ? ReadElementTree() : ReadLeaf(kind);
        // The first declaration at the top fixes the encoding of everything after it.
        if (kind == NodeKind::Declaration && encoding_ == Encoding::Unknown)
            encoding_ = declared_;
        if (!read || !SkipSpace())
            return;
    }
}

} // namespace

XMLTextShape MeasureXMLText(const char* text)
{
    if (!text)
        return {};
    // Which encoding a declaration picks depends on its text, entities included: the text is read
    // with each pick, and the larger numbers count.
    const std::string_view view(text);
    Reading utf8(view, Encoding::Utf8);
    utf8.Run();
    XMLTextShape shape = utf8.Shape();
    // The encodings differ only at bytes from 0x80 up (steps over a multi-byte character, and
    // byte-order marks): text without any reads alike with both.
    if (utf8.SawDeclaration() && HasHighBytes(view)) {
        Reading legacy(view, Encoding::Legacy);
        legacy.Run();
        shape.depth = std::max(shape.depth, legacy.Shape().depth);
        shape.attributes = std::max(shape.attributes, legacy.Shape().attributes);
    }
    return shape;
}

XMLTextShape MeasureParsedXML(const TiXmlNode& root)
{
    XMLTextShape shape;
    std::vector<std::pair<const TiXmlNode*, int>> pending = {{&root, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (const TiXmlElement* element = node->ToElement()) {
            ++depth;
            int attributes = 0;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
                ++attributes;
            shape.attributes = std::max(shape.attributes, attributes);
        }
        shape.depth = std::max(shape.depth, depth);
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            pending.emplace_back(child, depth);
    }
    return shape;
}

bool XMLTextWithinBounds(const char* text, const char* name)
{
    const XMLTextShape shape = MeasureXMLText(text);
    if (shape.depth > MaxXMLNesting) {
        TESSALY_LOG_ERROR("the XML document '%s' nests elements more than %d deep; it is not read.", name,
                          MaxXMLNesting);
        return false;
    }
    if (shape.attributes > MaxXMLAttributes) {
        TESSALY_LOG_ERROR("the XML document '%s' has an element with more than %d attributes; it is not read.",
                          name, MaxXMLAttributes);
        return false;
    }
    return true;
}

bool PadXMLTextWithinBounds(const char* text, std::size_t length, const char* name, std::string& padded)
{
    const std::size_t used = strnlen(text, length);
    padded.clear();
    padded.reserve(used + XMLTextPadding);
    padded.assign(text, used);
    if (!XMLTextWithinBounds(padded.c_str(), name))
        return false;
    padded.append(XMLTextPadding, '\0');
    return true;
}

} // namespace Tessaly
