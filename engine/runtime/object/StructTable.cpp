#include "engine/runtime/object/SValue.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Tessaly {

namespace {

// Tables whose text is being written on this thread, so that a table nested in itself is
// written once instead of recursing without end.
thread_local std::vector<const void*> tablesBeingWritten;

// Sort key of one entry in array order.
struct ArrayKey {
    // 0: no leading integer and a first byte below '0' (blanks, signs, punctuation, empty key);
    // 1: a leading integer; 2: no leading integer, first byte above '9'.
    int group;
    int32_t number;
    const std::string* name;
    const SValue* value;
};

// The leading integer as "%d" reads it: optional white space and sign, then decimal digits.
bool LeadingInt(const std::string& text, int32_t& out)
{
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return false;
    long value = std::strtol(p, nullptr, 10);
    out = int32_t(value); // keeps the low 32 bits, as the scanf family stores into an int
    return true;
}

ArrayKey MakeArrayKey(const std::string& name, const SValue* value)
{
    ArrayKey key{1, 0, &name, value};
    if (!LeadingInt(name, key.number))
        key.group = (!name.empty() && static_cast<unsigned char>(name[0]) > '9') ? 2 : 0;
    return key;
}

// Keys that both begin with an integer compare as those integers, others byte-wise. The
// groups keep the order strict and weak: a non-numeric key that starts with a blank or a sign
// would otherwise compare inconsistently with numeric keys (" 5" < "!" < "3" < " 5").
bool ArrayLess(const ArrayKey& a, const ArrayKey& b)
{
    if (a.group != b.group)
        return a.group < b.group;
    if (a.group == 1 && a.number != b.number)
        return a.number < b.number;
    return *a.name < *b.name;
}

} // namespace

StructTable::StructTable()
    : count_(new int32_t(1))
    , entries_(new Entries())
{
}

StructTable::StructTable(const StructTable& other)
    : count_(other.count_)
    , entries_(other.entries_)
{
    if (count_)
        ++*count_;
}

StructTable& StructTable::operator=(const StructTable& other)
{
    // Take the source's table before releasing ours: the source may live inside our table.
    int32_t* count = other.count_;
    Entries* entries = other.entries_;
    if (count)
        ++*count;
    Release();
    count_ = count;
    entries_ = entries;
    return *this;
}

StructTable::~StructTable()
{
    Release();
}

StructTable StructTable::AddRef(const SValue& value)
{
    if (value.Type() != TYPE_STRUCT)
        return StructTable();
    // A copy of the value shares its table; GetStruct gives a new one when it has none.
    SValue copy(value);
    return copy.GetStruct();
}

void StructTable::Release()
{
    if (!count_)
        return;
    int32_t* count = count_;
    Entries* entries = entries_;
    count_ = nullptr;
    entries_ = nullptr;
    if (--*count > 0)
        return;
    for (auto& entry : *entries)
        delete entry.second;
    delete entries;
    delete count;
}

void StructTable::Set(const std::string& name, const SValue& value)
{
    if (!entries_)
        return;
    // Copy first: `value` may be the entry being replaced, or live inside it.
    SValue* copy = value.IsVoid() ? nullptr : new SValue(value);
    auto found = entries_->find(name);
    if (found != entries_->end()) {
        SValue* old = found->second;
        entries_->erase(found);
        delete old;
    }
    if (copy)
        (*entries_)[name] = copy;
}

const SValue* StructTable::Get(const std::string& name) const
{
    if (!entries_)
        return nullptr;
    auto found = entries_->find(name);
    return found == entries_->end() ? nullptr : found->second;
}

bool StructTable::Has(const std::string& name) const
{
    return Get(name) != nullptr;
}

std::string StructTable::ToText() const
{
    std::string text;
    if (!entries_)
        return text;
    auto& path = tablesBeingWritten;
    if (std::find(path.begin(), path.end(), entries_) != path.end())
        return text;
    path.push_back(entries_);
    for (const auto& [name, value] : *entries_) {
        if (!value)
            continue;
        text += name;
        text += " = { ";
        text += value->ToStdString();
        text += " }; ";
    }
    path.pop_back();
    return text;
}

std::vector<const SValue*> StructTable::OrderedValues() const
{
    std::vector<ArrayKey> keys;
    for (const auto& [name, value] : *entries_) {
        if (value)
            keys.push_back(MakeArrayKey(name, value));
    }
    std::sort(keys.begin(), keys.end(), ArrayLess);
    std::vector<const SValue*> ordered;
    ordered.reserve(keys.size());
    for (const ArrayKey& key : keys)
        ordered.push_back(key.value);
    return ordered;
}

void StructTable::ToIntArray(std::vector<int32_t>& out) const
{
    if (!entries_)
        return;
    out.clear();
    for (const SValue* value : OrderedValues())
        out.push_back(value->ToInt());
}

void StructTable::ToStringArray(std::vector<EngineString>& out) const
{
    if (!entries_)
        return;
    out.clear();
    for (const SValue* value : OrderedValues())
        out.push_back(value->ToString());
}

void StructTable::ToObjectArray(std::vector<const SValue*>& out) const
{
    if (entries_)
        out = OrderedValues();
}

} // namespace Tessaly
