// The object element format that resource files and scene files share. An object is one element
// of any tag whose children are attribute elements: each names a declared attribute ("Name"), an
// element index when the attribute has more than one ("Index", default 0) and a text value ("Val");
// an object-typed attribute element is itself a whole nested object element. The "TypeName" and
// "Name" attribute elements identify the object. Readers ignore tags; writers use "Att".
#pragma once
#include <functional>
#include <string>

namespace Tessaly {

class IXML;
class IXMLElement;
class PluginNode;
struct AttributeDescriptor;

namespace ObjectXML {

// Nested object elements deeper than this yield no object.
constexpr int kMaxDepth = 8;

struct Identity {
    std::string typeKey;
    std::string name;
    // The class's registered prototype.
    PluginNode* prototype = nullptr;
};

// The identity scan: walks the children until both "TypeName" and "Name" are known. False when the
// element is deeper than kMaxDepth, either is missing or empty, or the type key names no class.
bool FindIdentity(IXMLElement* element, int depth, Identity& identity);

// Reads every child, in document order, that names a declared attribute of `object` other than
// "Name" and "TypeName", at the child's "Index" (default 0); others are skipped. A plain value is
// the child's "Val" text (default empty), written through the attribute's change callback or
// converted to the attribute's type; a child of an object attribute is handed to `readObject`.
using ObjectElementReader =
    std::function<void(IXMLElement* child, const AttributeDescriptor& attribute, int index)>;
void ReadAttributeElements(IXMLElement* element, PluginNode* object, const ObjectElementReader& readObject);

// Which nested objects a writer leaves out: the resource files skip those that are not saveable.
enum class NestedObjects { All, SaveableOnly };

// Appends the object's attribute elements to `parent`, attributes in name order; void and colour
// attributes are never written, nested objects as whole "Att" object elements.
void SaveObject(IXML& xml, IXMLElement* parent, PluginNode* object, NestedObjects nested);

} // namespace ObjectXML
} // namespace Tessaly
