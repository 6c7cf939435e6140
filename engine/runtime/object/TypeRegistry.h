// The process-wide type registry: a dense class index per type key, and each class's declared
// attributes and script methods. Declarations are accepted only until registration closes.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tessaly {

class Scriptable;
class SValue;

// A change callback: the owning object receives (incoming value, element index) and stores it.
using AttributeCallback = void (Scriptable::*)(const SValue& value, int index);
// A script method's call entry: (argument count, arguments) -> result.
using MethodEntry = SValue (Scriptable::*)(int argc, SValue* argv);

constexpr int kMaxMethodArguments = 16;

// Bytes one element of a value of this type takes inside an object.
uint16_t ElementSizeOf(uint32_t type);
// Takes the next number of the counter shared by object serials and member ids (first 1).
uint32_t NextMemberId();

struct AttributeDescriptor {
    // The empty descriptor: a fresh id, no name, no storage, type void.
    AttributeDescriptor();
    AttributeDescriptor(uint32_t type, const char* name, uint16_t offset, uint16_t count,
                        AttributeCallback callback = nullptr);

    bool IsEmpty() const { return name.empty(); }
    bool IsGroupHeader() const { return elementSize == 0 && count == 0; }

    int32_t id;
    std::string name;
    uint16_t offset;
    uint16_t elementSize;
    uint16_t count;
    uint32_t type;
    AttributeCallback callback;
};

struct MethodDescriptor {
    // Parses a signature such as "(STRING, OBJECT)" and a return word such as "VOID".
    MethodDescriptor(const char* signature, const char* name, const char* returnWord, uint32_t declaredCount,
                     MethodEntry entry);

    int32_t id;
    std::string name;
    uint32_t returnType;
    uint32_t argumentTypes[kMaxMethodArguments];
    uint32_t argumentCount;
    MethodEntry entry;
};

using AttributeMap = std::map<std::string, const AttributeDescriptor*>;
using MethodMap = std::map<std::string, const MethodDescriptor*>;

// The key's class index; a key seen for the first time gets the next index.
uint32_t GetOrRegisterTypeId(const std::string& key);
// The key's class index when registered.
bool FindTypeId(const std::string& key, uint32_t& index);
// The key of a class index; empty for an unknown index.
const std::string& TypeKeyOf(uint32_t index);
uint32_t ClassCount();
// Every registered key with its index, in byte order of the keys.
const std::map<std::string, uint32_t>& ClassIndexMap();

// True from the start of a run (the process's, or a new plug-in root's) until CloseRegistration.
bool RegistrationOpen();
void CloseRegistration();
// Opens registration again for a new plug-in root; the classes' indices and declarations stay.
void OpenRegistration();
// A number that changes whenever a declaration is added or removed or an attribute map entry is
// bound to another declaration: what is worked out from the declarations holds while it stays.
uint64_t DeclarationGeneration();

// Type code of a signature word: a value-type name in any case (leading blanks skipped), else 6
// (object) for a key the class test knows, else 13.
uint32_t ParseTypeWord(const char* word);
// The plug-in tree tells the registry which keys name registered classes.
using ClassKeyTest = bool (*)(const char* key);
void SetClassKeyTest(ClassKeyTest test);

// The declarations of a class, in declaration order (bases first).
const std::vector<std::unique_ptr<AttributeDescriptor>>& AttributesOf(uint32_t classIndex);
const std::vector<std::unique_ptr<MethodDescriptor>>& MethodsOf(uint32_t classIndex);
const AttributeMap& AttributeMapOf(uint32_t classIndex);
const MethodMap& MethodMapOf(uint32_t classIndex);

namespace Registry {
// Declarations under a key; each does nothing once registration has closed.
void AddAttribute(const std::string& key, const AttributeDescriptor& descriptor);
void AddMethod(const std::string& key, const MethodDescriptor& descriptor);
void RemoveAttribute(const std::string& key, const std::string& name);
void BuildAttributeMap(const std::string& key);
// The attribute declared with this member id, from every built map; null when none.
const AttributeDescriptor* FindAttributeById(int32_t id);
} // namespace Registry

} // namespace Tessaly
