/*
 * Reads, writes, copies and calls an object's declared members at run time by adding a stored byte
 * offset to the object's address. Registration comes first: the declare helpers turn a field into
 * a descriptor, and the registry keeps descriptors per class key. Later a name is looked up in the
 * map picked by the object's class index, and the descriptor found gives type, offset, element
 * count and optional callback. Reads turn the raw bytes into a tagged value; writes go to the
 * callback if there is one, otherwise into the field. Failed lookups and out-of-range reads give a
 * void value.
 */
#include "engine/runtime/object/Scriptable.h"

#include "engine/runtime/memory/AlignedMemory.h"

namespace Tessaly {

void* IAligned::operator new(std::size_t size)
{
    return AlignedAlloc(size, kObjectAlignment);
}

// Pairs with the operator new above: the block came from AlignedAlloc, so it has to go back
// through AlignedFree. The virtual destructor of Scriptable makes a delete through a base pointer
// arrive here too.
void IAligned::operator delete(void* block)
{
    AlignedFree(block);
}

// Copying is deleted, so each object is built through here and draws its own serial number.
Scriptable::Scriptable() : serial_(NextMemberId()) {}

// The root of the kind test: every object derives from this class, so any non-null one passes.
bool Scriptable::IsKindOf(const Scriptable* other) const
{
    return other != nullptr;
}

void Scriptable::RegisterMembers(const char* key)
{
    uint32_t index = 0;
    FindTypeId(key ? key : "", index);
    classIndex_ = index;
}

// These four defaults go with HasDynamicMembers returning false: lookups give a default
// descriptor, reads give a void value and writes are dropped.
AttributeDescriptor Scriptable::GetDynamicMemberById(int32_t)
{
    return AttributeDescriptor();
}

AttributeDescriptor Scriptable::GetDynamicMemberByName(const char*)
{
    return AttributeDescriptor();
}

SValue Scriptable::GetDynamicMemberValue(int32_t, int)
{
    return SValue();
}

void Scriptable::SetDynamicMemberValue(int32_t, const SValue&, int) {}

// The distance is measured from the Scriptable part of the object, the same address ElementAddress
// later adds it to, so the two must stay in step. The field must lie inside this object, at most
// 65535 bytes in, to fit the 16-bit result.
uint16_t Scriptable::OffsetOf(const void* field) const
{
    return uint16_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(this));
}

void Scriptable::DeclareGroup(const char* key, const char* name)
{
    // The element count of 0 makes InRange refuse every index, so a group reads as void and
    // ignores writes by name.
    if (RegistrationOpen())
        AddAttribute(key, AttributeDescriptor(TYPE_GROUP, name, 0, 0));
}

void Scriptable::DeclareColor(const char* key, const char* name, Vector4& field)
{
    // The count of 1 lets index 0 pass InRange; it is the missing TYPE_COLOR case in the read and
    // write switches that keeps the field untouched.
    if (RegistrationOpen())
        AddAttribute(key, AttributeDescriptor(TYPE_COLOR, name, OffsetOf(&field), 1));
}

const AttributeMap& Scriptable::GetAttributeMap(const Scriptable* object)
{
    // A null object is looked up under 4294967295 in place of a class index, so it is never
    // dereferenced here.
    return AttributeMapOf(object ? object->classIndex_ : ~0u);
}

const AttributeDescriptor* Scriptable::FindAttribute(const Scriptable* object, const char* name)
{
    const AttributeMap& map = GetAttributeMap(object);
    auto it = map.find(name ? name : "");
    return it == map.end() ? nullptr : it->second;
}

const MethodDescriptor* Scriptable::FindMethod(const Scriptable* object, const char* name)
{
    const MethodMap& map = MethodMapOf(object ? object->classIndex_ : ~0u);
    auto it = map.find(name ? name : "");
    return it == map.end() ? nullptr : it->second;
}

const AttributeDescriptor* Scriptable::FindAttributeById(int32_t id)
{
    return Registry::FindAttributeById(id);
}

const AttributeDescriptor* Scriptable::FindAttributeById(const Scriptable* object, int32_t id)
{
    const AttributeDescriptor* d = Registry::FindAttributeById(id);
    if (!d || !object)
        return nullptr;
    const AttributeMap& map = GetAttributeMap(object);
    auto it = map.find(d->name);
    // Finding the name is not enough: the class may hold a different descriptor under the same
    // name, as when another class declares a "Name" of its own. Only the very descriptor that owns
    // the id counts.
    return it != map.end() && it->second == d ? d : nullptr;
}

namespace {

const char* ElementAddress(const Scriptable* object, const AttributeDescriptor& d, int index)
{
    // With offset 24 and elementSize 4, index 2 lies 24 + 2 * 4 = 32 bytes into the object.
    // Nothing is checked here; callers test the index with InRange first.
    return reinterpret_cast<const char*>(object) + d.offset + std::size_t(index) * d.elementSize;
}

template <typename T>
const T& ElementAt(const Scriptable* object, const AttributeDescriptor& d, int index)
{
    return *reinterpret_cast<const T*>(ElementAddress(object, d, index));
}

template <typename T>
T& ElementAt(Scriptable* object, const AttributeDescriptor& d, int index)
{
    // The cast only removes the const that ElementAddress added; the object came in as non-const.
    return *reinterpret_cast<T*>(const_cast<char*>(ElementAddress(object, d, index)));
}

bool InRange(const AttributeDescriptor& d, int index)
{
    return index >= 0 && index < int(d.count);
}

// Stores the value converted to the attribute's type; a value of that very type is stored as is.
// Only object values set object attributes (anything else stores null); colours are never written.
void WriteElement(const SValue& value, const AttributeDescriptor& d, Scriptable* object, int index)
{
    switch (d.type) {
    case TYPE_INT:
    case TYPE_ENUM: ElementAt<int32_t>(object, d, index) = value.ToInt(); break;
    case TYPE_BOOL: ElementAt<uint8_t>(object, d, index) = value.ToBool() ? 1 : 0; break;
    case TYPE_FLOAT: ElementAt<float>(object, d, index) = value.ToFloat(); break;
    case TYPE_STRING: ElementAt<EngineString>(object, d, index) = value.ToString(); break;
    case TYPE_OBJECT: ElementAt<Scriptable*>(object, d, index) = value.GetObject(); break;
    case TYPE_VECTOR2: ElementAt<Vector2>(object, d, index) = value.ToVector2(); break;
    case TYPE_VECTOR3: ElementAt<Vector3>(object, d, index) = value.ToVector3(); break;
    case TYPE_VECTOR4: ElementAt<Vector4>(object, d, index) = value.ToVector4(); break;
    case TYPE_QUATERNION: ElementAt<Quaternion>(object, d, index) = value.ToQuaternion(); break;
    // A struct value shares its table with the attribute, so later changes show through both; a
    // value of another type stores a new empty table.
    case TYPE_STRUCT: ElementAt<StructTable>(object, d, index) = StructTable::AddRef(value); break;
    default: break;
    }
}

} // namespace

SValue Scriptable::GetAttributeValue(const Scriptable* object, const char* name, int index)
{
    const AttributeDescriptor* d = FindAttribute(object, name);
    return d ? GetAttributeValue(object, *d, index) : SValue();
}

SValue Scriptable::GetAttributeValue(const Scriptable* object, const AttributeDescriptor& d, int index)
{
    if (!InRange(d, index))
        return SValue();
    switch (d.type) {
    case TYPE_INT: return SValue(ElementAt<int32_t>(object, d, index));
    // Bools are handled as one byte, and any non-zero byte reads as true.
    case TYPE_BOOL: return SValue(ElementAt<uint8_t>(object, d, index) != 0);
    case TYPE_FLOAT: return SValue(ElementAt<float>(object, d, index));
    case TYPE_ENUM: return SValue::Enum(ElementAt<uint32_t>(object, d, index));
    case TYPE_STRING: return SValue(ElementAt<EngineString>(object, d, index));
    case TYPE_OBJECT: return SValue(ElementAt<Scriptable*>(object, d, index));
    case TYPE_VECTOR2: return SValue(ElementAt<Vector2>(object, d, index));
    case TYPE_VECTOR3: return SValue(ElementAt<Vector3>(object, d, index));
    case TYPE_VECTOR4: return SValue(ElementAt<Vector4>(object, d, index));
    case TYPE_QUATERNION: return SValue(ElementAt<Quaternion>(object, d, index));
    case TYPE_STRUCT: return SValue(ElementAt<StructTable>(object, d, index));
    default: return SValue();
    }
}

void Scriptable::SetAttributeValue(const SValue& value, Scriptable* object, const char* name, int index)
{
    if (const AttributeDescriptor* d = FindAttribute(object, name))
        SetAttributeValue(value, object, *d, index);
}

void Scriptable::SetAttributeValue(const SValue& value, Scriptable* object, const AttributeDescriptor& d, int index)
{
    if (!InRange(d, index))
        return;
    // The callback replaces the plain store, so the field changes only if the callback itself
    // writes it. The index has already been checked.
    if (d.callback) {
        (object->*(d.callback))(value, index);
        return;
    }
    WriteElement(value, d, object, index);
}

namespace {

template <typename T>
void CopyElement(const Scriptable* source, const AttributeDescriptor& from, Scriptable* target,
                 const AttributeDescriptor& to, int index)
{
    ElementAt<T>(target, to, index) = ElementAt<T>(source, from, index);
}

// Stores the element without a tagged value in between; false when the types ask for conversion.
bool CopyPlainElement(const Scriptable* source, const AttributeDescriptor& from, Scriptable* target,
                      const AttributeDescriptor& to, int index)
{
    if (from.type != to.type)
        return false;
    switch (to.type) {
    case TYPE_INT:
    case TYPE_ENUM: CopyElement<int32_t>(source, from, target, to, index); return true;
    case TYPE_BOOL:
        // Normalised to 0 or 1, so the byte ends up the same as on the path through a tagged
        // value.
        ElementAt<uint8_t>(target, to, index) = ElementAt<uint8_t>(source, from, index) != 0 ? 1 : 0;
        return true;
    case TYPE_FLOAT: CopyElement<float>(source, from, target, to, index); return true;
    case TYPE_STRING: CopyElement<EngineString>(source, from, target, to, index); return true;
    case TYPE_OBJECT: CopyElement<Scriptable*>(source, from, target, to, index); return true;
    case TYPE_VECTOR2: CopyElement<Vector2>(source, from, target, to, index); return true;
    case TYPE_VECTOR3: CopyElement<Vector3>(source, from, target, to, index); return true;
    case TYPE_VECTOR4: CopyElement<Vector4>(source, from, target, to, index); return true;
    case TYPE_QUATERNION: CopyElement<Quaternion>(source, from, target, to, index); return true;
    // Structs land here and take the tagged path, where WriteElement shares the table.
    default: return false;
    }
}

} // namespace

void Scriptable::CopyAttributeValue(const Scriptable* source, const AttributeDescriptor& from, Scriptable* target,
                                    const AttributeDescriptor& to, int index)
{
    if (!to.callback && InRange(from, index) && InRange(to, index)
        && CopyPlainElement(source, from, target, to, index))
        return;
    // Also handles mismatched sizes: with 2 source elements, 4 target elements and index 3, the
    // read gives void and the target element receives void converted to its type.
    SetAttributeValue(GetAttributeValue(source, from, index), target, to, index);
}

void Scriptable::StoreAttributeValue(const SValue& value, const AttributeDescriptor& d, Scriptable* object, int index)
{
    if (d.callback) {
        (object->*(d.callback))(value, index);
        return;
    }
    // Unlike SetAttributeValue, nothing is converted: an int value meant for a float attribute is
    // dropped and the field keeps its old content.
    if (value.Type() == d.type && InRange(d, index))
        WriteElement(value, d, object, index);
}

SValue Scriptable::CallMethod(Scriptable* object, const char* name, int argc, SValue* argv)
{
    const MethodDescriptor* method = FindMethod(object, name);
    if (!method || !method->entry)
        return SValue();
    return (object->*(method->entry))(argc, argv);
}

void Scriptable::AddAttribute(const char* key, const AttributeDescriptor& descriptor)
{
    Registry::AddAttribute(key ? key : "", descriptor);
}

void Scriptable::AddMethod(const char* key, const MethodDescriptor& descriptor)
{
    Registry::AddMethod(key ? key : "", descriptor);
}

void Scriptable::RemoveAttribute(const char* key, const char* name)
{
    Registry::RemoveAttribute(key ? key : "", name ? name : "");
}

// Runs once the key's members are declared; DeclareAllClassMembers calls it straight after
// RegisterMembers for each key.
void Scriptable::BuildAttributeMap(const char* key)
{
    Registry::BuildAttributeMap(key ? key : "");
}

EngineString ObjectNameText(const Scriptable* object)
{
    if (!object)
        return EngineString();
    // A class without a "Name" attribute yields the text of a void value.
    return Scriptable::GetAttributeValue(object, "Name", 0).ToString();
}

} // namespace Tessaly
