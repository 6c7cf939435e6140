// The element interface through which every loader and saver reads and writes XML: attributes by
// name, the first child and the next sibling, and appending a child.
#pragma once

namespace Tessaly {

class IXMLElement {
public:
    virtual ~IXMLElement() = default;

    // Set or add an attribute: the integer as "%d", the float widened to double as "%g", or text.
    virtual void SetAttribute(const char* name, const int& value) = 0;
    virtual void SetAttribute(const char* name, const float& value) = 0;
    virtual void SetAttribute(const char* name, const char* value) = 0;
    // The attribute read as an integer or a number; the default when it is missing or its text
    // does not begin with one.
    virtual int GetAttribute(const char* name, const int& defaultValue) = 0;
    virtual float GetAttribute(const char* name, const float& defaultValue) = 0;
    // The attribute's text (also when empty); the default when it is missing.
    virtual const char* GetAttribute(const char* name, const char* defaultValue) = 0;
    // With a null name the first child of any kind (element, declaration, comment or text), else
    // the first child whose value (an element's tag) equals the name; null when there is none. The
    // returned wrapper belongs to this one and is deleted with it.
    virtual IXMLElement* FirstChildElement(const char* name) = 0;
    // The next sibling that is an element, or null; the wrapper belongs to this one.
    virtual IXMLElement* NextSiblingElement() = 0;
    // Appends `child` as the last child; this wrapper takes the child wrapper over.
    virtual void LinkEndChild(IXMLElement* child) = 0;
};

} // namespace Tessaly
