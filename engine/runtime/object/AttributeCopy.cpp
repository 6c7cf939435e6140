#include "engine/runtime/object/AttributeCopy.h"

#include "engine/runtime/object/Scriptable.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace Tessaly {

namespace {

const AttributeDescriptor* FindIn(const AttributeMap& map, const std::string& name)
{
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

std::vector<AttributeCopyStep> MakeSteps(uint32_t targetClass, uint32_t sourceClass)
{
    std::vector<AttributeCopyStep> steps;
    const AttributeMap& targetMap = AttributeMapOf(targetClass);
    const AttributeMap& sourceMap = AttributeMapOf(sourceClass);
    for (const auto& declared : AttributesOf(targetClass)) {
        const AttributeDescriptor* source = FindIn(sourceMap, declared->name);
        const AttributeDescriptor* target = FindIn(targetMap, declared->name);
        if (!source || !target)
            continue;
        const int count = std::min(int(declared->count), int(source->count));
        steps.push_back({declared.get(), target, source, count});
    }
    return steps;
}

// Whether the source's element reads as an object that is not null.
bool ReadsObject(const Scriptable& source, const AttributeDescriptor& attribute, int index)
{
    return Scriptable::GetAttributeValue(&source, attribute, index).GetObject() != nullptr;
}

} // namespace

const std::vector<AttributeCopyStep>& AttributeCopySteps(uint32_t targetClass, uint32_t sourceClass)
{
    // A plan holds descriptors of one generation of the declarations; a change of them (a new
    // plug-in root declaring more, a test class registered under a key already used) calls for a
    // new plan. Plans of earlier generations stay, so a copy still walking one is not disturbed.
    using Key = std::tuple<uint32_t, uint32_t, uint64_t>;
    static std::mutex lock;
    static std::map<Key, std::vector<AttributeCopyStep>> plans;
    std::lock_guard<std::mutex> guard(lock);
    const Key key{targetClass, sourceClass, DeclarationGeneration()};
    auto found = plans.find(key);
    if (found == plans.end())
        found = plans.emplace(key, MakeSteps(targetClass, sourceClass)).first;
    return found->second;
}

void CopyAttributeStep(const AttributeCopyStep& step, const Scriptable& source, Scriptable& target)
{
    for (int j = 0; j < step.count; ++j) {
        if (step.declared->type == TYPE_OBJECT && !ReadsObject(source, *step.source, j))
            continue;
        Scriptable::CopyAttributeValue(&source, *step.source, &target, *step.target, j);
    }
}

} // namespace Tessaly
