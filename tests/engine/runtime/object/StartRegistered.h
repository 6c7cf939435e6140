// Starts a test object of a class of the test's own, with its attribute map built.
#pragma once
#include "engine/runtime/object/Scriptable.h"
#include "engine/runtime/object/TypeRegistry.h"

template <typename T>
T* StartRegistered()
{
    Tessaly::OpenRegistration();  // as a new tree does: an earlier test may have closed it
    Tessaly::GetOrRegisterTypeId(T::StaticTypeKey());
    T* object = new T();
    object->Start();
    Tessaly::Scriptable::BuildAttributeMap(T::StaticTypeKey());
    return object;
}
