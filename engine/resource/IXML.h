// The XML service: creates, loads (from the file system, then from a loose file that overrides
// the packed text) and closes documents, and keeps the documents still open for shutdown.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

class ITiXMLDoc;
class ITiXMLElement;

namespace Tessaly {

class IXMLElement;

class IXML : public PluginNode {
    TESSALY_CLASS(IXML)
public:
    IXML();
    ~IXML() override;

    const char* GetTypeName() const override { return "XML Interface"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void Start() override {}
    // Deletes every document still open.
    void Uninit() override;

    // A new, empty document named by `name`; nothing is read.
    virtual ITiXMLDoc* CreateDocument(const char* name);
    // The document read through the file system and then from a loose file of the same path;
    // never null (empty when neither holds it).
    virtual ITiXMLDoc* LoadDocument(const char* name);
    // The document at a real absolute path that the engine itself keeps (the settings folder),
    // read from that file when it exists and saved back to it; never null. Data names never come
    // here: LoadDocument keeps every name under the base folder.
    virtual ITiXMLDoc* LoadHostDocument(const char* path);
    // Reads the document `name` as LoadDocument does and hands its top-level nodes to `read` in
    // order (the first of any kind, then the elements), until `read` answers false. Packed text is
    // parsed one node at a time, each node deleted once read, so that a large document's whole
    // tree is never held; a loose copy that overrides it is loaded whole, as LoadDocument loads it.
    void ReadTopLevelNodes(const char* name, const std::function<bool(IXMLElement*)>& read);
    // Takes the document out of the open list and deletes it; null is ignored.
    virtual void CloseDocument(ITiXMLDoc* document);
    // A new element with that tag, owned by the caller until it is linked.
    virtual ITiXMLElement* CreateElement(const char* name);

    // The XML service, set by its constructor; null when none exists.
    static IXML* Instance();
    std::size_t OpenDocumentCount();

private:
    void AddDocument(ITiXMLDoc* document);
    void DeleteAllDocuments();

    std::mutex documentsLock_;
    std::vector<ITiXMLDoc*> documents_;
};

} // namespace Tessaly
