#include "engine/resource/ObjectXML.h"

#include "engine/resource/ITiXMLElement.h"
#include "engine/resource/IXML.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/object/ExactText.h"
#include "engine/runtime/object/ValueType.h"
#include "engine/runtime/plugins/Plugins.h"

#include <cmath>
#include <cstring>

namespace Tessaly::ObjectXML {
namespace {

const char* AttributeName(IXMLElement* child)
{
    return child->GetAttribute("Name", "");
}

// A new "Att" element with the attribute's name and, for attributes of several elements, its index.
IXMLElement* NewAttributeElement(IXML& xml, const char* name, int index, bool indexed)
{
    IXMLElement* att = xml.CreateElement("Att");
    att->SetAttribute("Name", name);
    if (indexed)
        att->SetAttribute("Index", index);
    return att;
}

// Longest text PlainlyFinite answers for: 38 digits make at most 1e38, below the largest float.
constexpr std::size_t kMaxPlainTextLength = 38;

// True when `text` cannot give a number that is not finite, seen without parsing it: it is at most
// kMaxPlainTextLength long and holds only digits, signs, points, commas, brackets and spaces (no
// "inf", "nan", exponent or hexadecimal float).
bool PlainlyFinite(const char* text)
{
    for (std::size_t n = 0; text[n] != '\0'; ++n)
        if (n == kMaxPlainTextLength || !std::strchr("0123456789.-+,() ", text[n]))
            return false;
    return true;
}

// Whether every number `text` gives an attribute of `type` is finite; types without floats pass.
bool FiniteFor(uint32_t type, const SValue& text)
{
    float c[4] = {};
    int count = 0;
    switch (type) {
    case TYPE_FLOAT: c[0] = text.ToFloat(); count = 1; break;
    case TYPE_VECTOR2: { const Vector2 v = text.ToVector2(); c[0] = v.x; c[1] = v.y; count = 2; break; }
    case TYPE_VECTOR3: { const Vector3 v = text.ToVector3(); c[0] = v.x; c[1] = v.y; c[2] = v.z; count = 3; break; }
    case TYPE_VECTOR4:
    case TYPE_QUATERNION:
    case TYPE_COLOR: {
        const Vector4 v = text.ToVector4();
        c[0] = v.x; c[1] = v.y; c[2] = v.z; c[3] = v.w;
        count = 4;
        break;
    }
    default: break;
    }
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(c[i]))
            return false;
    return true;
}

} // namespace

bool FindIdentity(IXMLElement* element, int depth, Identity& identity)
{
    if (!element || depth > kMaxDepth)
        return false;
    identity = Identity();
    for (IXMLElement* child = element->FirstChildElement(nullptr); child; child = child->NextSiblingElement()) {
        const char* name = AttributeName(child);
        if (std::strcmp(name, "Name") == 0)
            identity.name = child->GetAttribute("Val", "");
        else if (std::strcmp(name, "TypeName") == 0)
            identity.typeKey = child->GetAttribute("Val", "");
        if (!identity.name.empty() && !identity.typeKey.empty())
            break;
    }
    if (identity.name.empty() || identity.typeKey.empty())
        return false;
    identity.prototype = Plugins::FindRegistered(identity.typeKey);
    return identity.prototype != nullptr;
}

void ReadAttributeElements(IXMLElement* element, PluginNode* object, const ObjectElementReader& readObject)
{
    for (IXMLElement* child = element->FirstChildElement(nullptr); child; child = child->NextSiblingElement()) {
        const char* name = AttributeName(child);
        if (std::strcmp(name, "Name") == 0 || std::strcmp(name, "TypeName") == 0)
            continue;
        const AttributeDescriptor* attribute = Scriptable::FindAttribute(object, name);
        if (!attribute || attribute->IsGroupHeader())
            continue;
        const int index = child->GetAttribute("Index", 0);
        // An element the attribute does not have: nothing is created or written for it.
        if (index < 0 || index >= int(attribute->count)) {
            TESSALY_LOG_WARNING("'%s': the attribute '%s' has no element %d; it is skipped.",
                                object->GetName().c_str(), attribute->name.c_str(), index);
            continue;
        }
        if (attribute->type == TYPE_OBJECT) {
            readObject(child, *attribute, index);
            continue;
        }
        const char* raw = child->GetAttribute("Val", "");
        const SValue text(raw);
        // Sizes and positions feed conversions to integers and the physics: a NaN or an infinity
        // from a file never reaches them. Plain short numbers are known finite unparsed: the
        // attribute's own conversion is then the only parse.
        if (!PlainlyFinite(raw) && !FiniteFor(attribute->type, text)) {
            TESSALY_LOG_WARNING("'%s': the attribute '%s' reads '%s', which is not a finite number; it keeps its "
                                "value.",
                                object->GetName().c_str(), attribute->name.c_str(), text.ToString().c_str());
            continue;
        }
        Scriptable::SetAttributeValue(text, object, attribute->name.c_str(), index);
    }
}

void SaveObject(IXML& xml, IXMLElement* parent, PluginNode* object, NestedObjects which)
{
    if (!parent || !object)
        return;
    for (const auto& [name, attribute] : Scriptable::GetAttributeMap(object)) {
        if (attribute->elementSize == 0)
            continue;
        const bool indexed = attribute->count != 1;
        for (int i = 0; i < int(attribute->count); ++i) {
            const SValue value = Scriptable::GetAttributeValue(object, name.c_str(), i);
            if (attribute->type != TYPE_OBJECT) {
                IXMLElement* att = NewAttributeElement(xml, name.c_str(), i, indexed);
                att->SetAttribute("Val", ExactValueText(value).c_str());
                parent->LinkEndChild(att);
                continue;
            }
            auto* nested = static_cast<PluginNode*>(value.GetObject());
            if (!nested || (which == NestedObjects::SaveableOnly && !nested->IsSaveable()))
                continue;
            IXMLElement* att = NewAttributeElement(xml, name.c_str(), i, indexed);
            SaveObject(xml, att, nested, which);
            parent->LinkEndChild(att);
        }
    }
}

} // namespace Tessaly::ObjectXML
