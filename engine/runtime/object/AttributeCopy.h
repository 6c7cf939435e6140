#pragma once
// The attribute copy plan between two classes: each attribute of the target class, in declaration
// order, paired once with the source class's attribute of that name, so copies look up no names.
#include "engine/runtime/object/TypeRegistry.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class Scriptable;

struct AttributeCopyStep {
    const AttributeDescriptor* declared; // as the target class lists it
    const AttributeDescriptor* target;   // the target's attribute of that name
    const AttributeDescriptor* source;   // the source's attribute of that name
    int count;                           // elements both hold
};

// The plan for copying an object of sourceClass onto one of targetClass, made on first use and
// kept for the process; a change of any declarations (see DeclarationGeneration) makes a new one.
const std::vector<AttributeCopyStep>& AttributeCopySteps(uint32_t targetClass, uint32_t sourceClass);

// Copies one step: each element through the target's change callback when its attribute has one
// (stored directly, of the same plain type, only when it has none), an object attribute only when
// the source's value is not null.
void CopyAttributeStep(const AttributeCopyStep& step, const Scriptable& source, Scriptable& target);

} // namespace Tessaly
