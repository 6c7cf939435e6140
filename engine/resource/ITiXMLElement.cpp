/*
 * Forwards attribute and navigation calls to a TinyXML node and wraps each node it hands out in a
 * new object. The wrappers form a tree of their own through children_: a child or sibling belongs
 * to the wrapper it was asked from and goes with it. The nodes belong to the TinyXML tree, except
 * that a new element is owned by its wrapper until LinkEndChild passes it on.
 */
#include "engine/resource/ITiXMLElement.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/ExactText.h"

#include <cstdio>
#include <tinyxml.h>

namespace {

bool IsSelfOrAncestor(const TiXmlNode* candidate, const TiXmlNode* node)
{
    for (const TiXmlNode* at = node; at; at = at->Parent())
        if (at == candidate)
            return true;
    return false;
}

} // namespace

ITiXMLElement::ITiXMLElement(TiXmlNode* node, bool ownsNode) : node_(node), ownsNode_(ownsNode) {}

ITiXMLElement::~ITiXMLElement()
{
    DeleteOwnedWrappers();
    // A linked node is freed with its tree, so ownsNode_ must be false by then or the node would
    // be deleted twice.
    if (ownsNode_)
        delete node_;
}

void ITiXMLElement::DeleteOwnedWrappers()
{
    std::vector<ITiXMLElement*> pending;
    pending.swap(children_);
    while (!pending.empty()) {
        ITiXMLElement* wrapper = pending.back();
        pending.pop_back();
        if (!wrapper || wrapper == this)
            continue;
        // Walking siblings A, B, C makes A own B and B own C; taking over each list before the
        // delete frees them one by one, where nested destructors would go as deep as the chain is
        // long.
        pending.insert(pending.end(), wrapper->children_.begin(), wrapper->children_.end());
        wrapper->children_.clear();
        delete wrapper;
    }
}

ITiXMLElement* ITiXMLElement::Adopt(TiXmlNode* node)
{
    if (!node)
        return nullptr;
    ITiXMLElement* wrapper = new ITiXMLElement(node);
    children_.push_back(wrapper);
    return wrapper;
}

void ITiXMLElement::SetAttribute(const char* name, const int& value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d", value);
    SetAttribute(name, text);
}

void ITiXMLElement::SetAttribute(const char* name, const float& value)
{
    SetAttribute(name, Tessaly::ExactFloatText(value).c_str());
}

void ITiXMLElement::SetAttribute(const char* name, const char* value)
{
    TiXmlElement* element = node_ ? node_->ToElement() : nullptr;
    if (element && name)
        element->SetAttribute(name, value ? value : "");
}

// An attribute "12px" reads as 12, while "px" gives the default.
int ITiXMLElement::GetAttribute(const char* name, const int& defaultValue)
{
    TiXmlElement* element = node_ ? node_->ToElement() : nullptr;
    int value = 0;
    if (element && name && element->QueryIntAttribute(name, &value) == TIXML_SUCCESS)
        return value;
    return defaultValue;
}

float ITiXMLElement::GetAttribute(const char* name, const float& defaultValue)
{
    TiXmlElement* element = node_ ? node_->ToElement() : nullptr;
    double value = 0;
    if (element && name && element->QueryDoubleAttribute(name, &value) == TIXML_SUCCESS)
        return float(value);
    return defaultValue;
}

// The text returned lives in the node: it lasts until the attribute is changed or the node is
// deleted.
const char* ITiXMLElement::GetAttribute(const char* name, const char* defaultValue)
{
    TiXmlElement* element = node_ ? node_->ToElement() : nullptr;
    const char* value = element && name ? element->Attribute(name) : nullptr;
    return value ? value : defaultValue;
}

// Repeated calls for the same node each add a new wrapper, kept until this one is deleted.
Tessaly::IXMLElement* ITiXMLElement::FirstChildElement(const char* name)
{
    if (!node_)
        return nullptr;
    return Adopt(name ? node_->FirstChild(name) : node_->FirstChild());
}

Tessaly::IXMLElement* ITiXMLElement::NextSiblingElement()
{
    return node_ ? Adopt(node_->NextSiblingElement()) : nullptr;
}

void ITiXMLElement::LinkEndChild(Tessaly::IXMLElement* child)
{
    ITiXMLElement* wrapper = dynamic_cast<ITiXMLElement*>(child);
    TiXmlNode* node = wrapper ? wrapper->node_ : nullptr;
    // A node without a parent can still be the root of this very tree; linking it below itself
    // would make a cycle.
    if (!node_ || !node || node->Parent() || node->Type() == TiXmlNode::TINYXML_DOCUMENT ||
        IsSelfOrAncestor(node, node_)) {
        TESSALY_LOG_WARNING("%s", "the element cannot be linked here; it stays with the caller.");
        return;
    }
    children_.push_back(wrapper);
    wrapper->ownsNode_ = false;
    node_->LinkEndChild(node);
}
