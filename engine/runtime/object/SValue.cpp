/*
 * Stores one of several types in a small union, where type_ tells which member is live and steers
 * copying, conversion and release. Strings and struct handles are heap objects owned by the value
 * and deleted in ReleaseOwned, while an object pointer is only borrowed. Constructors start from a
 * zeroed payload, so a null string or table pointer means nothing has been made yet; readers
 * accept that state, and GetString and GetStruct fill it on demand. Conversions don't change the
 * value, and the vector ones share ToComponents.
 */
#include "engine/runtime/object/SValue.h"

#include "engine/runtime/text/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace Tessaly {

static_assert(sizeof(float) == sizeof(uint32_t), "one float component per payload word");
static_assert(sizeof(void*) <= 2 * sizeof(uint32_t), "a pointer fits the first two payload words");

namespace {

// A string value can lack its EngineString, for example after Clear; it then reads as empty text.
const char* TextOr(const EngineString* text)
{
    return text ? text->c_str() : "";
}

// "true" and "false" exactly; any other text counts by its leading integer.
bool TextToBool(const char* text)
{
    if (std::strcmp(text, "true") == 0)
        return true;
    if (std::strcmp(text, "false") == 0)
        return false;
    // atoi gives 0 when no number leads the text, so "True" and "yes" are false while "2" and "-1"
    // are true.
    return std::atoi(text) != 0;
}

// Nearest integer, halves to the even neighbour (the default rounding mode). Values outside the
// int32 range and NaN give INT32_MIN, as the processor's own conversion does.
int32_t RoundToInt(float value)
{
    // 2.5 gives 2 and 3.5 gives 4.
    float rounded = std::nearbyint(value);
    // Negating the whole range test also catches NaN, which fails both comparisons. The upper
    // bound is exclusive because 2147483648 itself doesn't fit an int32_t.
    if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f))
        return INT32_MIN;
    return int32_t(rounded);
}

// Reads up to `count` components with `pattern`; components the text does not supply stay 0.
void ParseComponents(const char* text, const char* pattern, float* out, int count)
{
    // Four targets are passed whatever the pattern, and sscanf ignores those it has no %f for.
    // Reading stops at the first mismatch: "(1,2" read as three components gives 1, 2, 0, and "(1
    // ,2)" gives only the 1, since a comma in the pattern skips no blanks.
    float parsed[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::sscanf(text, pattern, &parsed[0], &parsed[1], &parsed[2], &parsed[3]);
    for (int i = 0; i < count; ++i)
        out[i] = parsed[i];
}

} // namespace

SValue::SValue()
    : payload_{}
    , type_(TYPE_VOID)
{
}

SValue::SValue(int32_t value)
    : SValue()
{
    type_ = TYPE_INT;
    payload_.i = value;
}

SValue::SValue(bool value)
    : SValue()
{
    type_ = TYPE_BOOL;
    payload_.words[0] = value ? 1u : 0u;
}

SValue::SValue(float value)
    : SValue()
{
    type_ = TYPE_FLOAT;
    payload_.f[0] = value;
}

SValue::SValue(const char* text)
    : SValue()
{
    type_ = TYPE_STRING;
    payload_.string = new EngineString(text);
}

SValue::SValue(const EngineString& text)
    : SValue()
{
    type_ = TYPE_STRING;
    payload_.string = new EngineString(text);
}

// Only the pointer is stored; the value takes no share in the object's lifetime.
SValue::SValue(Scriptable* object)
    : SValue()
{
    type_ = TYPE_OBJECT;
    payload_.object = object;
}

SValue::SValue(ValueType type, float x, float y, float z, float w)
    : SValue()
{
    type_ = type;
    payload_.f[0] = x;
    payload_.f[1] = y;
    payload_.f[2] = z;
    payload_.f[3] = w;
}

SValue::SValue(const Vector2& v)
    : SValue(TYPE_VECTOR2, v.x, v.y, 0.0f, 0.0f)
{
}

SValue::SValue(const Vector3& v)
    : SValue(TYPE_VECTOR3, v.x, v.y, v.z, 0.0f)
{
}

SValue::SValue(const Vector4& v)
    : SValue(TYPE_VECTOR4, v.x, v.y, v.z, v.w)
{
}

SValue::SValue(const Quaternion& q)
    : SValue(TYPE_QUATERNION, q.x, q.y, q.z, q.w)
{
}

// A handle without a table gives a struct value without a handle; GetStruct makes one on demand.
SValue::SValue(const StructTable& table)
    : SValue()
{
    type_ = TYPE_STRUCT;
    if (table.HasTable())
        payload_.table = new StructTable(table);
}

SValue SValue::Enum(uint32_t index)
{
    SValue value;
    value.type_ = TYPE_ENUM;
    value.payload_.words[0] = index;
    return value;
}

SValue SValue::ArrayMarker()
{
    SValue value;
    value.type_ = TYPE_GROUP;
    return value;
}

SValue SValue::Color(float r, float g, float b, float a)
{
    return SValue(TYPE_COLOR, r, g, b, a);
}

SValue::SValue(const SValue& other)
    : SValue()
{
    *this = other;
}

SValue::~SValue()
{
    Clear();
}

SValue& SValue::operator=(const SValue& other)
{
    if (this == &other)
        return *this;
    // `other` may be an entry of the table this value holds: keep that table alive until the
    // copy is done.
    std::optional<StructTable> keepAlive;
    if (type_ == TYPE_STRUCT && payload_.table && payload_.table->HasTable())
        keepAlive.emplace(*payload_.table);

    // With equal types the existing string or handle is reused. Otherwise the old content must go
    // while type_ still names it, and the zeroed payload tells the cases below that there is
    // nothing to reuse.
    if (type_ != other.type_) {
        ReleaseOwned();
        type_ = other.type_;
    }
    switch (type_) {
    case TYPE_VOID:
        payload_.words[0] = 0;
        break;
    case TYPE_STRING:
        // Each string value owns its own text, unlike struct values, whose copies share one table.
        if (!payload_.string)
            payload_.string = new EngineString();
        *payload_.string = TextOr(other.payload_.string);
        break;
    case TYPE_STRUCT:
        if (other.payload_.table && other.payload_.table->HasTable()) {
            if (payload_.table)
                *payload_.table = *other.payload_.table;
            else
                payload_.table = new StructTable(*other.payload_.table);
        } else {
            // The source has no table, so this value stays a struct without a handle.
            ReleaseOwned();
        }
        break;
    case TYPE_OBJECT:
        payload_.object = other.payload_.object;
        break;
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_FLOAT:
    case TYPE_ENUM:
        payload_.words[0] = other.payload_.words[0];
        break;
    default:
        // Owned pointers are handled above, so the four words can be copied as they are.
        for (int i = 0; i < 4; ++i)
            payload_.words[i] = other.payload_.words[i];
        break;
    }
    return *this;
}

// Relies on type_ to choose what to delete, so callers change type_ only after this call. Zeroing
// the payload lets it run twice without deleting twice.
void SValue::ReleaseOwned()
{
    if (type_ == TYPE_STRING)
        delete payload_.string;
    else if (type_ == TYPE_STRUCT)
        delete payload_.table; // the handle's destructor releases its share
    payload_ = Payload{};
}

uint32_t SValue::Clear()
{
    // The type survives: a cleared string is still a string value and reads as "".
    ReleaseOwned();
    return type_;
}

void SValue::Reset()
{
    ReleaseOwned();
    type_ = TYPE_VOID;
}

void SValue::SetString(const EngineString& text)
{
    // Copy first: `text` may belong to this value.
    EngineString* copy = new EngineString(text);
    // The old content goes only once the copy exists, so an allocation that throws above leaves
    // the value unchanged.
    ReleaseOwned();
    type_ = TYPE_STRING;
    payload_.string = copy;
}

// Any other type of value becomes an empty string value first.
EngineString& SValue::GetString()
{
    // The old content is dropped, not converted: an int 5 becomes "", not "5". ToString gives the
    // text without changing the value.
    if (type_ != TYPE_STRING) {
        ReleaseOwned();
        type_ = TYPE_STRING;
    }
    if (!payload_.string)
        payload_.string = new EngineString(); // empty, room for 31 characters
    return *payload_.string;
}

// Any other type of value becomes a struct value first.
StructTable& SValue::GetStruct()
{
    if (type_ != TYPE_STRUCT) {
        ReleaseOwned();
        type_ = TYPE_STRUCT;
    }
    // The handle may be absent, or present but without a table after StructTable::Release; both
    // cases get a new table. An existing table may be shared, so entries set through the result
    // also show in other copies of this value.
    if (!payload_.table)
        payload_.table = new StructTable();
    else if (!payload_.table->HasTable())
        *payload_.table = StructTable();
    return *payload_.table;
}

Scriptable* SValue::GetObject() const
{
    return type_ == TYPE_OBJECT ? payload_.object : nullptr;
}

int32_t SValue::ToInt() const
{
    switch (type_) {
    case TYPE_INT:
    case TYPE_ENUM:
        return payload_.i;
    case TYPE_BOOL:
        return payload_.words[0] != 0 ? 1 : 0;
    case TYPE_FLOAT:
        // Floats round but texts are cut at the first character that isn't part of an integer: 2.7
        // gives 3, while "2.7" gives 2.
        return RoundToInt(payload_.f[0]);
    case TYPE_STRING:
        return std::atoi(TextOr(payload_.string));
    default:
        return 0;
    }
}

bool SValue::ToBool() const
{
    switch (type_) {
    case TYPE_INT:
    case TYPE_ENUM:
    case TYPE_BOOL:
        return payload_.words[0] != 0;
    case TYPE_FLOAT:
        // Compares without rounding, so 0.3 is true although ToInt gives 0 for it; NaN is true as
        // well.
        return payload_.f[0] != 0.0f;
    case TYPE_STRING:
        return TextToBool(TextOr(payload_.string));
    default:
        return false;
    }
}

float SValue::ToFloat() const
{
    switch (type_) {
    case TYPE_INT:
        return float(payload_.i);
    case TYPE_ENUM:
        // Read as unsigned, as ToStdString does; ToInt returns the same bits as signed.
        return float(payload_.words[0]);
    case TYPE_BOOL:
        return payload_.words[0] != 0 ? 1.0f : 0.0f;
    case TYPE_FLOAT:
        return payload_.f[0];
    case TYPE_STRING:
        // Parses a leading number and ignores the rest, so "1.5x" gives 1.5. Words give 0, even
        // "true", which ToBool accepts.
        return std::strtof(TextOr(payload_.string), nullptr);
    default:
        return 0.0f;
    }
}

int32_t SValue::ToEnum(const char* const* names) const
{
    // Names must match exactly, including case. A text not in the list falls through to ToInt, so
    // "2" gives 2 and an unknown word gives 0, the same as the first name.
    if (type_ == TYPE_STRING && names) {
        const char* text = TextOr(payload_.string);
        for (int32_t i = 0; names[i]; ++i) {
            if (std::strcmp(text, names[i]) == 0)
                return i;
        }
    }
    return ToInt();
}

void SValue::ToComponents(const char* pattern, float* out, int count) const
{
    // Zeroed first, so types without a case below leave zeros, colours included; their components
    // are read through Floats.
    for (int i = 0; i < count; ++i)
        out[i] = 0.0f;
    switch (type_) {
    case TYPE_INT:
    case TYPE_ENUM:
    case TYPE_BOOL:
    case TYPE_FLOAT: {
        // One number fills every component: an int 3 read as a Vector3 gives (3, 3, 3).
        const float number = ToFloat();
        for (int i = 0; i < count; ++i)
            out[i] = number;
        break;
    }
    case TYPE_STRING:
        ParseComponents(TextOr(payload_.string), pattern, out, count);
        break;
    case TYPE_VECTOR2:
    case TYPE_VECTOR3:
    case TYPE_VECTOR4:
    case TYPE_QUATERNION:
        // A shorter vector is padded by its unused zero words: a Vector2 (1, 2) read as a Vector4
        // gives (1, 2, 0, 0).
        for (int i = 0; i < count; ++i)
            out[i] = payload_.f[i];
        break;
    default:
        break;
    }
}

Vector2 SValue::ToVector2() const
{
    float c[2];
    // The blank in the pattern matches any amount of white space, even none, so the "(x,y)"
    // written by ToStdString reads back too.
    ToComponents("(%f, %f)", c, 2);
    return {c[0], c[1]};
}

Vector3 SValue::ToVector3() const
{
    float c[3];
    ToComponents("(%f,%f,%f)", c, 3);
    return {c[0], c[1], c[2]};
}

Vector4 SValue::ToVector4() const
{
    float c[4];
    ToComponents("(%f,%f,%f,%f)", c, 4);
    return {c[0], c[1], c[2], c[3]};
}

Quaternion SValue::ToQuaternion() const
{
    // Components are taken over without normalising; a void value gives (0, 0, 0, 0), not
    // Identity.
    Vector4 v = ToVector4();
    return {v.x, v.y, v.z, v.w};
}

EngineString SValue::ToString() const
{
    if (type_ == TYPE_STRING)
        return EngineString(TextOr(payload_.string));
    if (type_ == TYPE_OBJECT)
        return payload_.object ? ObjectNameText(payload_.object) : EngineString();
    return EngineString(ToStdString());
}

// Floats: "%.4g" (4 significant digits, exponent form below 1e-4 and from 1e4 on).
std::string SValue::ToStdString() const
{
    const float* f = payload_.f;
    switch (type_) {
    case TYPE_INT:
        return Format("%d", payload_.i);
    case TYPE_ENUM:
        return Format("%u", payload_.words[0]);
    case TYPE_BOOL:
        return payload_.words[0] != 0 ? "true" : "false";
    case TYPE_FLOAT:
        // 1234.56 becomes "1235" and 16384 becomes "1.638e+04", so reading the text back can give
        // another number; ExactValueText keeps the exact float.
        return Format("%.4g", double(f[0]));
    case TYPE_STRING:
        return TextOr(payload_.string);
    case TYPE_OBJECT:
        return payload_.object ? std::string(ObjectNameText(payload_.object)) : std::string();
    case TYPE_VECTOR2:
        // Plain %g keeps six significant digits, so 1234.56 stays "1234.56" inside a vector though
        // a lone float is cut to four.
        return Format("(%g,%g)", double(f[0]), double(f[1]));
    case TYPE_VECTOR3:
        return Format("(%g,%g,%g)", double(f[0]), double(f[1]), double(f[2]));
    case TYPE_VECTOR4:
    case TYPE_QUATERNION:
        return Format("(%g,%g,%g,%g)", double(f[0]), double(f[1]), double(f[2]), double(f[3]));
    case TYPE_STRUCT:
        return payload_.table ? payload_.table->ToText() : std::string();
    // Void values, colours and the array marker give an empty text.
    default:
        return std::string();
    }
}

} // namespace Tessaly
