// The tagged value that crosses every reflection and script boundary, and the shared
// name-to-value table behind values of type struct.
#pragma once
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/object/ValueType.h"
#include "engine/runtime/text/EngineString.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tessaly {

class Scriptable;
class SValue;

// A handle of a reference-counted table from name to value. Copies share the table.
class StructTable {
public:
    StructTable();
    StructTable(const StructTable& other);
    StructTable& operator=(const StructTable& other);
    ~StructTable();

    // The value's table shared when it is a struct value with a table, else a new empty table.
    static StructTable AddRef(const SValue& value);
    // Drops this handle's share; the last share frees the entries. The handle is left empty.
    void Release();

    // Replaces the entry; a void value removes it.
    void Set(const std::string& name, const SValue& value);
    const SValue* Get(const std::string& name) const;
    bool Has(const std::string& name) const;
    // "name = { text }; " for every entry in name order.
    std::string ToText() const;

    // The entries in array order (leading integers numerically, then texts); lists are cleared
    // first, except that a handle without a table leaves them as they were.
    void ToIntArray(std::vector<int32_t>& out) const;
    void ToStringArray(std::vector<EngineString>& out) const;
    void ToObjectArray(std::vector<const SValue*>& out) const;

    bool HasTable() const { return entries_ != nullptr; }
    // Handles sharing this table, 0 for an empty handle.
    int32_t ShareCount() const { return count_ ? *count_ : 0; }
    bool SameTable(const StructTable& other) const { return entries_ == other.entries_; }

private:
    using Entries = std::map<std::string, SValue*>;
    // The stored values in array order.
    std::vector<const SValue*> OrderedValues() const;

    int32_t* count_;
    Entries* entries_;
};

class SValue {
public:
    SValue();
    SValue(int32_t value);
    SValue(bool value);
    SValue(float value);
    SValue(const char* text);
    SValue(const EngineString& text);
    SValue(Scriptable* object);
    SValue(const Vector2& v);
    SValue(const Vector3& v);
    SValue(const Vector4& v);
    SValue(const Quaternion& q);
    SValue(const StructTable& table);
    static SValue Enum(uint32_t index);
    static SValue Color(float r, float g, float b, float a);
    // Not a value: the result of a script method whose list result is already on the script's
    // stack (type code 13).
    static SValue ArrayMarker();

    SValue(const SValue& other);
    SValue& operator=(const SValue& other);
    ~SValue();

    uint32_t Type() const { return type_; }
    bool IsVoid() const { return type_ == TYPE_VOID; }

    // Makes this a string value holding a copy of `text`.
    void SetString(const EngineString& text);
    // The engine string of a string value (created empty when absent).
    EngineString& GetString();
    // The table handle of a struct value (created with a new empty table when absent).
    StructTable& GetStruct();
    // The object of an object value; null for any other type.
    Scriptable* GetObject() const;
    // Releases what the value owns and returns its type; Reset also makes it void.
    uint32_t Clear();
    void Reset();

    int32_t ToInt() const;
    bool ToBool() const;
    float ToFloat() const;
    // Position of the string's text in the null-terminated name list; otherwise ToInt.
    int32_t ToEnum(const char* const* names) const;
    // Malformed texts and types without components give zero components.
    Vector2 ToVector2() const;
    Vector3 ToVector3() const;
    Vector4 ToVector4() const;
    Quaternion ToQuaternion() const;
    EngineString ToString() const;
    std::string ToStdString() const;

    // The raw payload words (vectors, quaternions, colours: the float components).
    const float* Floats() const { return payload_.f; }

private:
    // A value of a float-component type (vectors, quaternion, colour); unused words stay 0.
    SValue(ValueType type, float x, float y, float z, float w);
    void ReleaseOwned();
    // The shared rule of the vector conversions: numbers fill every component, texts are parsed
    // with `pattern`, vector types give their leading words, everything else gives zeros.
    void ToComponents(const char* pattern, float* out, int count) const;

    union Payload {
        uint32_t words[4];
        int32_t i;
        float f[4];
        EngineString* string;
        StructTable* table;
        Scriptable* object;
    } payload_;
    uint32_t type_;
};

// The text of an object's "Name" attribute; empty for null. Provided by the reflection registry.
EngineString ObjectNameText(const Scriptable* object);

} // namespace Tessaly
