// Reads XML text one top-level node at a time, as TinyXML's document parse reads it, so that a
// large document (a scene of thousands of objects) is read without holding its whole tree: each
// node is parsed, handed out and deleted before the next one is parsed.
#pragma once

#include <memory>

class TiXmlNode;

namespace Tessaly {

class XMLNodeStream {
public:
    // `text` runs to its first NUL and is followed by XMLTextPadding more NULs (as text handed to
    // TinyXML always is); it must stay while the stream is read.
    explicit XMLNodeStream(const char* text);
    ~XMLNodeStream();
    XMLNodeStream(const XMLNodeStream&) = delete;
    XMLNodeStream& operator=(const XMLNodeStream&) = delete;

    // The next top-level node, of any kind, or null once the text is read or the parse stopped at
    // an error. A node the parse stopped inside is handed out first, as the document parse keeps
    // it. The node belongs to the stream and is deleted by the next call.
    TiXmlNode* Next();

private:
    class Reader;

    std::unique_ptr<Reader> reader_;
    const char* at_;
    TiXmlNode* current_ = nullptr;
};

} // namespace Tessaly
