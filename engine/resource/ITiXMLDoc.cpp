#include "engine/resource/ITiXMLDoc.h"

#include "engine/resource/FileSystem.h"
#include "engine/resource/LooseFiles.h"
#include "engine/runtime/Log.h"

#include <cstdio>
#include <tinyxml.h>

namespace {

Tessaly::LoosePath DocumentPath(const char* name)
{
    return Tessaly::BuildLoosePath(Tessaly::FileSystem::ActiveBaseFolder(), name, false);
}

// True when the document holds content worth keeping against a loose file that does not parse.
bool HoldsGoodContent(const TiXmlDocument& document)
{
    return !document.Error() && !document.NoChildren();
}

} // namespace

ITiXMLDoc::ITiXMLDoc(const char* name) : ITiXMLElement(new TiXmlDocument(name ? name : "")) {}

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

void ITiXMLDoc::ParseText(const char* text)
{
    if (text)
        GetDocument()->Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
}

bool ITiXMLDoc::LoadFile()
{
    std::string path = Tessaly::FindLooseFile(DocumentPath(GetName()));
    if (path.empty())
        return false;
    std::FILE* stream = std::fopen(path.c_str(), "rbe");
    if (!stream)
        return false;
    TiXmlDocument loose(GetName());
    bool parsed = loose.LoadFile(stream, TIXML_DEFAULT_ENCODING);
    std::fclose(stream);
    TiXmlDocument& document = *GetDocument();
    if (!parsed && HoldsGoodContent(document)) {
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
    std::string path = Tessaly::PathForWriting(DocumentPath(GetName()));
    bool saved = Tessaly::ReplaceFile(path, [&document](std::FILE* stream) { return document.SaveFile(stream); });
    if (!saved)
        TESSALY_LOG_ERROR("cannot save the document '%s'.", GetName());
    return saved;
}
