#include "engine/resource/ITiXMLDoc.h"

#include "engine/resource/FileSystem.h"
#include "engine/resource/LooseFiles.h"
#include "engine/resource/XMLTextShape.h"
#include "engine/runtime/app/Log.h"

#include <cstdio>
#include <string>
#include <tinyxml.h>

namespace {

// True when the document holds content worth keeping against a loose file that does not parse.
bool HoldsGoodContent(const TiXmlDocument& document)
{
    return !document.Error() && !document.NoChildren();
}

// Parses the first `length` bytes of `text`, up to the first NUL among them, into `document` when
// they are within bounds (an error naming `shownName` otherwise).
bool ParseWithinBounds(TiXmlDocument& document, const char* text, std::size_t length, const char* shownName)
{
    std::string padded;
    if (!Tessaly::PadXMLTextWithinBounds(text, length, shownName, padded))
        return false;
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return true;
}

// The whole file, with its line ends made '\n' as TinyXML's own file reading does; false when it
// cannot be read.
bool ReadLooseText(const std::string& path, std::string& text)
{
    std::FILE* stream = std::fopen(path.c_str(), "rbe");
    if (!stream)
        return false;
    std::string raw;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), stream)) > 0)
        raw.append(chunk, got);
    const bool complete = !std::ferror(stream);
    std::fclose(stream);
    text.clear();
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            text += raw[i];
            continue;
        }
        text += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n')
            ++i;
    }
    return complete;
}

} // namespace

ITiXMLDoc::ITiXMLDoc(const char* name, bool hostPath)
    : ITiXMLElement(new TiXmlDocument(name ? name : "")), hostPath_(hostPath)
{
}

ITiXMLDoc::~ITiXMLDoc()
{
    DeleteOwnedWrappers();
    delete GetDocument();
    node_ = nullptr;
}

TiXmlDocument* ITiXMLDoc::GetDocument() const
{
    return static_cast<TiXmlDocument*>(node_);
}

const char* ITiXMLDoc::GetName() const
{
    return GetDocument()->Value();
}

void ITiXMLDoc::ParseText(const char* text, std::size_t length)
{
    if (text)
        ParseWithinBounds(*GetDocument(), text, length, GetName());
}

Tessaly::LoosePath ITiXMLDoc::Path() const
{
    return hostPath_ ? Tessaly::BuildHostPath(GetName())
                     : Tessaly::BuildLoosePath(Tessaly::FileSystem::ActiveBaseFolder(), GetName(), false);
}

bool ITiXMLDoc::HasLooseCopy() const
{
    return !Tessaly::FindLooseFile(Path()).empty();
}

bool ITiXMLDoc::LoadFile()
{
    std::string path = Tessaly::FindLooseFile(Path());
    std::string text;
    if (path.empty() || !ReadLooseText(path, text))
        return false;
    TiXmlDocument loose(GetName());
    // A loose copy out of bounds leaves the document as it is, whatever it holds.
    if (!ParseWithinBounds(loose, text.data(), text.size(), path.c_str()))
        return false;
    TiXmlDocument& document = *GetDocument();
    if (loose.Error() && HoldsGoodContent(document)) {
        TESSALY_LOG_WARNING("cannot parse '%s' (%s, line %d); the packed document stays.", path.c_str(),
                            loose.ErrorDesc(), loose.ErrorRow());
        return false;
    }
    // The wrappers handed out so far stand for nodes that are about to go.
    DeleteOwnedWrappers();
    document = loose;
    return true;
}

bool ITiXMLDoc::SaveFile()
{
    const TiXmlDocument& document = *GetDocument();
    std::string path = Tessaly::PathForWriting(Path());
    bool saved = Tessaly::ReplaceFile(path, [&document](std::FILE* stream) { return document.SaveFile(stream); });
    if (!saved)
        TESSALY_LOG_ERROR("cannot save the document '%s'.", GetName());
    return saved;
}
