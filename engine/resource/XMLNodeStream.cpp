#include "engine/resource/XMLNodeStream.h"

#include <tinyxml.h>

namespace Tessaly {
namespace {

// The byte-order mark that makes TinyXML read a document as UTF-8 whatever it declares.
bool StartsWithByteOrderMark(const char* text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    return bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

} // namespace

// A TinyXML document used only for its node parsers: each node it identifies names it as its
// document (so that a parse error is kept there), but none is linked into it.
class XMLNodeStream::Reader : public TiXmlDocument {
public:
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlNode::Identify;

    // The encoding that TinyXML's document parse takes from a declaration's encoding attribute.
    static TiXmlEncoding DeclaredEncoding(const TiXmlDeclaration& declaration)
    {
        const char* name = declaration.Encoding();
        if (!name || *name == 0 || StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
            StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN))
            return TIXML_ENCODING_UTF8;
        return TIXML_ENCODING_LEGACY;
    }

    TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
};

XMLNodeStream::XMLNodeStream(const char* text) : reader_(std::make_unique<Reader>()), at_(text)
{
    if (!at_ || !*at_) {
        at_ = nullptr;
        return;
    }
    if (StartsWithByteOrderMark(at_))
        reader_->encoding = TIXML_ENCODING_UTF8;
    at_ = Reader::SkipWhiteSpace(at_, reader_->encoding);
}

XMLNodeStream::~XMLNodeStream()
{
    delete current_;
}

TiXmlNode* XMLNodeStream::Next()
{
    delete current_;
    current_ = nullptr;
    if (!at_ || !*at_)
        return nullptr;
    TiXmlNode* node = reader_->Identify(at_, reader_->encoding);
    if (!node) {
        at_ = nullptr;
        return nullptr;
    }
    at_ = node->Parse(at_, nullptr, reader_->encoding);
    if (reader_->encoding == TIXML_ENCODING_UNKNOWN && node->ToDeclaration())
        reader_->encoding = Reader::DeclaredEncoding(*node->ToDeclaration());
    if (at_)
        at_ = Reader::SkipWhiteSpace(at_, reader_->encoding);
    current_ = node;
    return node;
}

} // namespace Tessaly
