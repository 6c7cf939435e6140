// The reflection base of every engine object: class index, serial number, and reading and
// writing of declared attributes by name. IAligned allocates every engine object 16-byte aligned.
#pragma once
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/TypeRegistry.h"

#include <cstdint>
#include <cstddef>
#include <type_traits>

namespace Tessaly {

class IAligned {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* block);
};

class Scriptable : public IAligned {
public:
    using SValue = Tessaly::SValue;

    Scriptable();
    virtual ~Scriptable() = default;
    Scriptable(const Scriptable&) = delete;
    Scriptable& operator=(const Scriptable&) = delete;

    // True when `other` is an object of this object's class or of a class derived from it.
    virtual bool IsKindOf(const Scriptable* other) const;
    // Sets the class index from the key and, while registration is open, declares the members.
    virtual void RegisterMembers(const char* key);
    virtual bool HasDynamicMembers() const { return false; }
    virtual AttributeDescriptor GetDynamicMemberById(int32_t id);
    virtual AttributeDescriptor GetDynamicMemberByName(const char* name);
    virtual SValue GetDynamicMemberValue(int32_t id, int index);
    virtual void SetDynamicMemberValue(int32_t id, const SValue& value, int index);

    uint32_t GetClassIndex() const { return classIndex_; }
    void SetClassIndex(uint32_t index) { classIndex_ = index; }
    uint32_t GetSerial() const { return serial_; }
    bool IsSaveableFlag() const { return saveable_ != 0; }
    // Whether a scene save writes the object.
    void SetSaveableFlag(bool saveable) { saveable_ = saveable ? 1 : 0; }

    // Reflection by name over the declarations of the object's class.
    static const AttributeMap& GetAttributeMap(const Scriptable* object);
    static const AttributeDescriptor* FindAttribute(const Scriptable* object, const char* name);
    static const MethodDescriptor* FindMethod(const Scriptable* object, const char* name);
    static SValue GetAttributeValue(const Scriptable* object, const char* name, int index);
    static void SetAttributeValue(const SValue& value, Scriptable* object, const char* name, int index);
    // The same through a descriptor already resolved in the object's class (no name lookup).
    static SValue GetAttributeValue(const Scriptable* object, const AttributeDescriptor& descriptor, int index);
    static void SetAttributeValue(const SValue& value, Scriptable* object, const AttributeDescriptor& descriptor,
                                  int index);
    // Copies one element of a source attribute onto the target's as GetAttributeValue then
    // SetAttributeValue would, storing it directly when both are of one plain type and the target
    // has no change callback.
    static void CopyAttributeValue(const Scriptable* source, const AttributeDescriptor& from, Scriptable* target,
                                   const AttributeDescriptor& to, int index);
    static void StoreAttributeValue(const SValue& value, const AttributeDescriptor& descriptor, Scriptable* object,
                                    int index);
    static const AttributeDescriptor* FindAttributeById(int32_t id);
    // The attribute of that member id among those the object's class declares; null for any
    // other id (a dynamic member's id may equal another class's attribute id).
    static const AttributeDescriptor* FindAttributeById(const Scriptable* object, int32_t id);
    // Calls a declared script method by name; void when the class declares none of that name.
    static SValue CallMethod(Scriptable* object, const char* name, int argc, SValue* argv);

    // Declarations under a key (each does nothing once registration has closed).
    static void AddAttribute(const char* key, const AttributeDescriptor& descriptor);
    static void AddMethod(const char* key, const MethodDescriptor& descriptor);
    static void RemoveAttribute(const char* key, const char* name);
    static void BuildAttributeMap(const char* key);

protected:
    // Declaration helpers for RegisterMembers overrides: the type code and element count come
    // from the field itself, the offset from its place in this object.
    template <typename Field, typename Owner = Scriptable>
    void Declare(const char* key, const char* name, Field& field,
                 void (Owner::*callback)(const SValue&, int) = nullptr);
    template <typename Owner = Scriptable>
    void DeclareEnum(const char* key, const char* name, uint32_t& field,
                     void (Owner::*callback)(const SValue&, int) = nullptr);
    // A named header for the attributes declared after it; holds no value.
    void DeclareGroup(const char* key, const char* name);
    // A colour attribute: declared for listings and scripts, never read or written by name.
    void DeclareColor(const char* key, const char* name, Vector4& field);
    template <typename Owner>
    void DeclareMethod(const char* key, const char* name, const char* signature, const char* returnWord,
                       uint32_t argumentCount, SValue (Owner::*entry)(int, SValue*));

    uint8_t saveable_ = 1;

private:
    template <typename T>
    static constexpr uint32_t TypeCodeOf();
    uint16_t OffsetOf(const void* field) const;

    uint32_t classIndex_ = 0;
    uint32_t serial_;
};

template <typename T>
constexpr uint32_t Scriptable::TypeCodeOf()
{
    if constexpr (std::is_same_v<T, int32_t>) return TYPE_INT;
    else if constexpr (std::is_same_v<T, bool>) return TYPE_BOOL;
    else if constexpr (std::is_same_v<T, float>) return TYPE_FLOAT;
    else if constexpr (std::is_same_v<T, EngineString>) return TYPE_STRING;
    else if constexpr (std::is_same_v<T, Vector2>) return TYPE_VECTOR2;
    else if constexpr (std::is_same_v<T, Vector3>) return TYPE_VECTOR3;
    else if constexpr (std::is_same_v<T, Vector4>) return TYPE_VECTOR4;
    else if constexpr (std::is_same_v<T, Quaternion>) return TYPE_QUATERNION;
    else if constexpr (std::is_same_v<T, StructTable>) return TYPE_STRUCT;
    else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Scriptable, std::remove_pointer_t<T>>) return TYPE_OBJECT;
    else static_assert(sizeof(T) == 0, "this field type cannot be a reflected attribute");
}

template <typename Field, typename Owner>
void Scriptable::Declare(const char* key, const char* name, Field& field, void (Owner::*callback)(const SValue&, int))
{
    if (!RegistrationOpen())
        return;
    using Element = std::remove_all_extents_t<Field>;
    constexpr uint16_t count = std::is_array_v<Field> ? uint16_t(std::extent_v<Field>) : uint16_t(1);
    static_assert(std::rank_v<Field> <= 1, "only one-dimensional arrays can be attributes");
    constexpr uint32_t type = TypeCodeOf<Element>();
    static_assert(type != TYPE_STRING || sizeof(Element) == sizeof(EngineString));
    AddAttribute(key, AttributeDescriptor(type, name, OffsetOf(&field), count,
                                          static_cast<AttributeCallback>(callback)));
}

template <typename Owner>
void Scriptable::DeclareEnum(const char* key, const char* name, uint32_t& field,
                             void (Owner::*callback)(const SValue&, int))
{
    if (!RegistrationOpen())
        return;
    AddAttribute(key, AttributeDescriptor(TYPE_ENUM, name, OffsetOf(&field), 1,
                                          static_cast<AttributeCallback>(callback)));
}

template <typename Owner>
void Scriptable::DeclareMethod(const char* key, const char* name, const char* signature, const char* returnWord,
                               uint32_t argumentCount, SValue (Owner::*entry)(int, SValue*))
{
    if (!RegistrationOpen())
        return;
    AddMethod(key, MethodDescriptor(signature, name, returnWord, argumentCount, static_cast<MethodEntry>(entry)));
}

} // namespace Tessaly
