/*
 * Opens XML documents from packed bytes and loose files, and lists each one so that it can be
 * closed singly or all together at shutdown. A document is deleted by whoever takes it off the
 * list under documentsLock_, which keeps CloseDocument and DeleteAllDocuments from both deleting
 * it. ReadTopLevelNodes avoids building a whole tree for packed text by streaming its nodes
 * through short-lived wrappers.
 */
#include "engine/resource/IXML.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/XMLNodeStream.h"
#include "engine/resource/XMLTextShape.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <tinyxml.h>

namespace Tessaly {
namespace {

ProcessInstance<IXML> g_xml;

// Hands the bytes the file system holds for `name` to `use`, when it holds any; the file is closed
// once `use` has read them.
void WithPackedBytes(const char* name, const std::function<void(const char*, std::size_t)>& use)
{
    FileSystem* fileSystem = FileSystem::Instance();
    File* file = fileSystem ? fileSystem->OpenFile(name, 0) : nullptr;
    if (!file)
        return;
    // The bytes are only lent: `use` has to parse or copy them before the file is released below.
    if (file->GetData() && file->GetLength() > 0)
        use(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
    file->Delete();
}

} // namespace

IXML::IXML()
{
    g_xml.Set(this);
}

IXML::~IXML()
{
    DeleteAllDocuments();
    g_xml.Clear(this);
}

IXML* IXML::Instance()
{
    return g_xml.Get();
}

void IXML::Uninit()
{
    DeleteAllDocuments();
    running_ = false;
}

void IXML::DeleteAllDocuments()
{
    std::vector<ITiXMLDoc*> open;
    {
        std::lock_guard<std::mutex> lock(documentsLock_);
        // Swapping the list out lets the documents be deleted without holding the lock.
        open.swap(documents_);
    }
    for (ITiXMLDoc* document : open)
        delete document;
}

std::size_t IXML::OpenDocumentCount()
{
    std::lock_guard<std::mutex> lock(documentsLock_);
    return documents_.size();
}

void IXML::AddDocument(ITiXMLDoc* document)
{
    std::lock_guard<std::mutex> lock(documentsLock_);
    documents_.push_back(document);
}

ITiXMLDoc* IXML::CreateDocument(const char* name)
{
    ITiXMLDoc* document = new ITiXMLDoc(name);
    AddDocument(document);
    return document;
}

ITiXMLDoc* IXML::LoadHostDocument(const char* path)
{
    ITiXMLDoc* document = new ITiXMLDoc(path, true);
    AddDocument(document);
    document->LoadFile();
    return document;
}

ITiXMLDoc* IXML::LoadDocument(const char* name)
{
    ITiXMLDoc* document = new ITiXMLDoc(name);
    // The packed text has to be parsed before LoadFile, which keeps it when the loose file turns
    // out not to parse.
    WithPackedBytes(name, [document](const char* text, std::size_t length) { document->ParseText(text, length); });
    AddDocument(document);
    document->LoadFile();
    return document;
}

void IXML::ReadTopLevelNodes(const char* name, const std::function<bool(IXMLElement*)>& read)
{
    // The temporary document only supplies the path for the lookup; nothing is parsed into it.
    if (ITiXMLDoc(name).HasLooseCopy()) {
        ITiXMLDoc* document = LoadDocument(name);
        IXMLElement* node = document->FirstChildElement(nullptr);
        while (node && read(node))
            node = node->NextSiblingElement();
        CloseDocument(document);
        return;
    }
    std::string padded;
    // Stays false when there are no packed bytes or they are out of bounds, and then `read` is
    // never called.
    bool readable = false;
    WithPackedBytes(name, [&](const char* text, std::size_t length) {
        readable = PadXMLTextWithinBounds(text, length, name, padded);
    });
    if (!readable)
        return;
    XMLNodeStream stream(padded.c_str());
    bool first = true;
    // For a declaration, a comment, <a> and <b>, `read` gets the declaration, <a> and <b>.
    for (TiXmlNode* node = stream.Next(); node; node = stream.Next()) {
        if (!first && !node->ToElement())
            continue;  // after the first node, only elements, as a document's NextSiblingElement
        first = false;
        // The wrapper does not own the node and ends with this pass, so `read` must not keep the
        // pointer or anything reached through it.
        ITiXMLElement wrapper(node);
        if (!read(&wrapper))
            return;
    }
}

void IXML::CloseDocument(ITiXMLDoc* document)
{
    if (!document)
        return;
    {
        std::lock_guard<std::mutex> lock(documentsLock_);
        // Only the pointer's value is compared here, so a document already deleted is not touched.
        auto found = std::find(documents_.begin(), documents_.end(), document);
        // A document the service no longer lists was deleted with the others when it stopped.
        if (found == documents_.end())
            return;
        documents_.erase(found);
    }
    delete document;
}

ITiXMLElement* IXML::CreateElement(const char* name)
{
    // The wrapper owns its node, so deleting it unlinked frees both; LinkEndChild ends that
    // ownership.
    return new ITiXMLElement(new TiXmlElement(name ? name : ""), true);
}

} // namespace Tessaly
