// The XML element interface over one TinyXML node; it owns the wrappers it hands out and the child
// wrappers linked into it.
#pragma once
#include "engine/resource/IXMLElement.h"

#include <cstddef>
#include <vector>

class TiXmlNode;

class ITiXMLElement : public Tessaly::IXMLElement {
public:
    // Wraps `node`. With `ownsNode` (a new element not yet in any tree) the wrapper deletes the
    // node when it is itself deleted before the node was linked.
    explicit ITiXMLElement(TiXmlNode* node, bool ownsNode = false);
    ~ITiXMLElement() override;
    ITiXMLElement(const ITiXMLElement&) = delete;
    ITiXMLElement& operator=(const ITiXMLElement&) = delete;

    void SetAttribute(const char* name, const int& value) override;
    void SetAttribute(const char* name, const float& value) override;
    void SetAttribute(const char* name, const char* value) override;
    int GetAttribute(const char* name, const int& defaultValue) override;
    float GetAttribute(const char* name, const float& defaultValue) override;
    const char* GetAttribute(const char* name, const char* defaultValue) override;
    Tessaly::IXMLElement* FirstChildElement(const char* name) override;
    Tessaly::IXMLElement* NextSiblingElement() override;
    // Refuses (with a warning, leaving the child with the caller) a child that is not an
    // ITiXMLElement, a document, a node already in a tree, or this node or one of its ancestors.
    void LinkEndChild(Tessaly::IXMLElement* child) override;

    TiXmlNode* GetNode() const { return node_; }
    std::size_t OwnedWrapperCount() const { return children_.size(); }

protected:
    // Deletes every wrapper this one owns, and theirs, without recursion (sibling chains can be
    // as long as a document).
    void DeleteOwnedWrappers();
    ITiXMLElement* Adopt(TiXmlNode* node);

    TiXmlNode* node_;
    std::vector<ITiXMLElement*> children_;
    bool ownsNode_;
};
