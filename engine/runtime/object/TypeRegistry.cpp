/*
 * Keeps one process-wide table that maps each type key to a dense index and each index to the
 * attributes and methods declared for that class. AddAttribute and AddMethod register the key if
 * needed and store a copy of the descriptor once; BuildAttributeMap then makes attributes findable
 * by name and id, and methods by name. Descriptors parse their type words when constructed, so the
 * class key test has to be set before a signature that names a class is parsed. Writers hold one
 * recursive lock, and declarations are refused from CloseRegistration until OpenRegistration.
 */
#include "engine/runtime/object/TypeRegistry.h"

#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/ValueType.h"
#include "engine/runtime/text/EngineString.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>

namespace Tessaly {
namespace {

// The lists own the descriptors through unique_ptr, so a descriptor keeps its address when its
// list grows; the two maps and attributeById hold plain pointers to them.
struct ClassDeclarations {
    std::string key;
    std::vector<std::unique_ptr<AttributeDescriptor>> attributes;
    std::vector<std::unique_ptr<MethodDescriptor>> methods;
    AttributeMap attributeMap;
    MethodMap methodMap;
};

// Written during start-up (under writeLock), read without locks once registration closed.
struct RegistryTables {
    std::map<std::string, uint32_t> indexByKey;
    // By class index; a deque keeps references to a class's declarations valid as classes are added.
    std::deque<ClassDeclarations> classes;
    std::map<int32_t, const AttributeDescriptor*> attributeById;
    std::atomic<bool> open{true};
    std::atomic<ClassKeyTest> classKeyTest{nullptr};
    // Counts the changes to any class's declarations or attribute map (see DeclarationGeneration).
    std::atomic<uint64_t> generation{0};
    // Taken by every write and, while registration is open, by key lookups: objects started on
    // several threads at once (image loads on loader threads) each declare their class again.
    std::recursive_mutex writeLock;
};

RegistryTables& TheRegistry()
{
    static RegistryTables* registry = new RegistryTables();  // lives until the process ends
    return *registry;
}

// Recursive because the calls nest: AddAttribute holds the lock, then DeclarationsFor reaches
// GetOrRegisterTypeId and FindTypeId, which take it again on the same thread.
std::unique_lock<std::recursive_mutex> HoldTables()
{
    return std::unique_lock<std::recursive_mutex>(TheRegistry().writeLock);
}

std::atomic<uint32_t> g_memberIdCounter{1};

// The declarations of a class index; an unknown index reads as a class with none.
const ClassDeclarations& ClassAt(uint32_t classIndex)
{
    static const ClassDeclarations none;
    const RegistryTables& r = TheRegistry();
    return classIndex < r.classes.size() ? r.classes[classIndex] : none;
}

// Null once registration has closed, and callers then do nothing. While it is open an unknown key
// is registered on the spot, even when the caller only wants to remove something.
ClassDeclarations* DeclarationsFor(const std::string& key)
{
    if (!RegistrationOpen())
        return nullptr;
    return &TheRegistry().classes[GetOrRegisterTypeId(key)];
}

bool SameDeclaration(const AttributeDescriptor& a, const AttributeDescriptor& b)
{
    // The id is left out because each constructed descriptor draws a new one, so comparing it
    // would make a repeat look new; elementSize follows from type.
    return a.name == b.name && a.offset == b.offset && a.count == b.count && a.type == b.type &&
           a.callback == b.callback;
}

bool SameDeclaration(const MethodDescriptor& a, const MethodDescriptor& b)
{
    return a.name == b.name && a.entry == b.entry && a.argumentCount == b.argumentCount &&
           a.returnType == b.returnType;
}

// Every object's start declares its class again while registration is open; an identical
// declaration is kept once.
template <typename Descriptor>
void AppendOnce(std::vector<std::unique_ptr<Descriptor>>& list, const Descriptor& descriptor)
{
    for (const auto& existing : list)
        if (SameDeclaration(*existing, descriptor))
            return;
    // The copy keeps the id drawn by the descriptor passed in. Ids of dropped repeats stay unused,
    // so the ids in a list can have gaps.
    list.push_back(std::make_unique<Descriptor>(descriptor));
    ++TheRegistry().generation;
}

// Splits a signature into its type words at '(', ',' and ')', skipping empty words.
std::vector<std::string> SignatureWords(const char* signature)
{
    // "(STRING, OBJECT)" gives "STRING" and " OBJECT": the blank stays, and ParseTypeWord skips
    // it. "()" gives no words.
    std::vector<std::string> words;
    std::string word;
    for (const char* p = signature ? signature : ""; *p; ++p) {
        if (*p == '(' || *p == ',' || *p == ')') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word.push_back(*p);
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

} // namespace

uint16_t ElementSizeOf(uint32_t type)
{
    switch (type) {
    case TYPE_INT: return 4;
    case TYPE_BOOL: return 1;
    case TYPE_FLOAT: return 4;
    case TYPE_STRING: return sizeof(EngineString);
    case TYPE_ENUM: return 4;
    case TYPE_OBJECT: return sizeof(Scriptable*);
    case TYPE_VECTOR2: return 8;
    case TYPE_VECTOR3: return 12;
    case TYPE_VECTOR4: return 16;
    case TYPE_QUATERNION: return 16;
    case TYPE_STRUCT: return sizeof(StructTable);
    // Void, colour and group have no case and give 0; a size of 0 together with a count of 0 is
    // what IsGroupHeader looks for.
    default: return 0;
    }
}

uint32_t NextMemberId()
{
    return g_memberIdCounter.fetch_add(1);
}

AttributeDescriptor::AttributeDescriptor()
    : id(int32_t(NextMemberId())), offset(0), elementSize(0), count(0), type(TYPE_VOID), callback(nullptr)
{
}

AttributeDescriptor::AttributeDescriptor(uint32_t type, const char* name, uint16_t offset, uint16_t count,
                                         AttributeCallback callback)
    : id(int32_t(NextMemberId())), name(name ? name : ""), offset(offset), elementSize(ElementSizeOf(type)),
      count(count), type(type), callback(callback)
{
}

MethodDescriptor::MethodDescriptor(const char* signature, const char* name, const char* returnWord,
                                   uint32_t declaredCount, MethodEntry entry)
    : id(int32_t(NextMemberId())), name(name ? name : ""), returnType(ParseTypeWord(returnWord)),
      argumentTypes{}, argumentCount(0), entry(entry)
{
    const char* text = signature ? signature : "";
    uint32_t commas = uint32_t(std::count(text, text + std::strlen(text), ','));
    argumentCount = commas + 1;
    // A declared count of 0, 1 or the number implied by the commas is taken as it is; other counts
    // give way to the commas. "(STRING, OBJECT)" has one comma, so 2 stays 2, 0 stays 0 and 5
    // becomes 2.
    if (declaredCount == 0 || declaredCount == 1 || declaredCount == commas + 1)
        argumentCount = declaredCount;
    // argumentTypes has room for kMaxMethodArguments entries, and the loop below writes
    // argumentCount of them.
    if (argumentCount > uint32_t(kMaxMethodArguments))
        argumentCount = kMaxMethodArguments;
    std::vector<std::string> words = SignatureWords(text);
    for (uint32_t i = 0; i < argumentCount; ++i)
        argumentTypes[i] = i < words.size() ? ParseTypeWord(words[i].c_str()) : uint32_t(TYPE_VOID);
}

uint32_t GetOrRegisterTypeId(const std::string& key)
{
    // Held across both the search and the insertion, so two threads that bring the same new key
    // cannot each give it an index.
    const auto hold = HoldTables();
    uint32_t index = 0;
    if (FindTypeId(key, index))
        return index;
    RegistryTables& r = TheRegistry();
    // The next index is the class count before the insertion, 0 for the first key, which keeps
    // indexByKey in step with the positions in classes.
    index = uint32_t(r.classes.size());
    r.indexByKey.emplace(key, index);
    r.classes.emplace_back().key = key;
    return index;
}

// On a miss, index is left as the caller set it.
bool FindTypeId(const std::string& key, uint32_t& index)
{
    RegistryTables& r = TheRegistry();
    // Once registration has closed only the start-up thread adds keys.
    std::unique_lock<std::recursive_mutex> hold;
    if (r.open.load())
        hold = HoldTables();
    auto it = r.indexByKey.find(key);
    if (it == r.indexByKey.end())
        return false;
    index = it->second;
    return true;
}

const std::string& TypeKeyOf(uint32_t index)
{
    return ClassAt(index).key;
}

uint32_t ClassCount()
{
    return uint32_t(TheRegistry().classes.size());
}

const std::map<std::string, uint32_t>& ClassIndexMap()
{
    return TheRegistry().indexByKey;
}

bool RegistrationOpen()
{
    return TheRegistry().open.load();
}

void CloseRegistration()
{
    TheRegistry().open.store(false);
}

void OpenRegistration()
{
    TheRegistry().open.store(true);
}

uint64_t DeclarationGeneration()
{
    return TheRegistry().generation.load();
}

uint32_t ParseTypeWord(const char* word)
{
    char buffer[64];
    std::strncpy(buffer, word ? word : "", sizeof(buffer) - 1);
    // strncpy writes no terminator when the word fills the 63 bytes it may copy; longer words are
    // cut there.
    buffer[sizeof(buffer) - 1] = '\0';
    const char* p = buffer;
    while (*p == ' ')
        ++p;
    for (uint32_t code = 0; code < uint32_t(kValueTypeCount); ++code) {
        // Value types come before class keys, so "OBJECT" is 6 without asking the class test.
        // Trailing blanks are not skipped: "INT " matches no name here.
        if (strcasecmp(p, ValueTypeName(code)) == 0)
            return code;
    }
    ClassKeyTest test = TheRegistry().classKeyTest.load();
    if (test && test(p))
        return TYPE_OBJECT;
    return TYPE_GROUP;
}

void SetClassKeyTest(ClassKeyTest test)
{
    TheRegistry().classKeyTest.store(test);
}

const std::vector<std::unique_ptr<AttributeDescriptor>>& AttributesOf(uint32_t classIndex)
{
    return ClassAt(classIndex).attributes;
}

const std::vector<std::unique_ptr<MethodDescriptor>>& MethodsOf(uint32_t classIndex)
{
    return ClassAt(classIndex).methods;
}

const AttributeMap& AttributeMapOf(uint32_t classIndex)
{
    return ClassAt(classIndex).attributeMap;
}

const MethodMap& MethodMapOf(uint32_t classIndex)
{
    return ClassAt(classIndex).methodMap;
}

namespace Registry {

void AddAttribute(const std::string& key, const AttributeDescriptor& descriptor)
{
    const auto hold = HoldTables();
    if (ClassDeclarations* c = DeclarationsFor(key))
        AppendOnce(c->attributes, descriptor);
}

void AddMethod(const std::string& key, const MethodDescriptor& descriptor)
{
    const auto hold = HoldTables();
    if (ClassDeclarations* c = DeclarationsFor(key))
        AppendOnce(c->methods, descriptor);
}

void RemoveAttribute(const std::string& key, const std::string& name)
{
    const auto hold = HoldTables();
    ClassDeclarations* c = DeclarationsFor(key);
    if (!c)
        return;
    for (auto it = c->attributes.begin(); it != c->attributes.end(); ++it) {
        if ((*it)->name != name)
            continue;
        // Both lookups must lose this pointer before the erase below frees the descriptor.
        const AttributeDescriptor* removed = it->get();
        auto mapped = c->attributeMap.find(name);
        // A later declaration of the same name may hold the map entry, and that one must stay.
        if (mapped != c->attributeMap.end() && mapped->second == removed)
            c->attributeMap.erase(mapped);
        TheRegistry().attributeById.erase(removed->id);
        c->attributes.erase(it);
        ++TheRegistry().generation;
        return;
    }
}

void BuildAttributeMap(const std::string& key)
{
    const auto hold = HoldTables();
    ClassDeclarations* c = DeclarationsFor(key);
    if (!c)
        return;
    for (const auto& attribute : c->attributes) {
        // operator[] adds a null entry for a new name, so its first binding counts as a change.
        // When a name is declared twice the later declaration takes the map entry, while
        // attributeById keeps both under their own ids.
        const AttributeDescriptor*& mapped = c->attributeMap[attribute->name];
        if (mapped != attribute.get())
            ++TheRegistry().generation;
        mapped = attribute.get();
        TheRegistry().attributeById[attribute->id] = attribute.get();
    }
    for (const auto& method : c->methods)
        c->methodMap[method->name] = method.get();
}

// No lock is taken, so call it when no thread is writing declarations.
const AttributeDescriptor* FindAttributeById(int32_t id)
{
    const auto& byId = TheRegistry().attributeById;
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

} // namespace Registry
} // namespace Tessaly
