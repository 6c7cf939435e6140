// A checked downcast for per-frame paths: the answer is always dynamic_cast's, but once an object
// of some class has passed, later objects of exactly that class pass on one type comparison
// instead of a walk through the class tree. Any thread may call it.
#pragma once
#include <atomic>
#include <type_traits>
#include <typeinfo>

namespace Tessaly {

template <typename T, typename From>
T* RememberingCast(From* object)
{
    static_assert(std::is_base_of_v<From, T>, "a downcast only");
    // The last class whose objects were found to be Ts (one per T and From in the process).
    static std::atomic<const std::type_info*> passed{nullptr};
    if (!object)
        return nullptr;
    const std::type_info* type = &typeid(*object);
    // An object of a class that passed holds T as a plain unambiguous base (else dynamic_cast
    // would have refused it), so the static cast lands where dynamic_cast would.
    if (type == passed.load(std::memory_order_relaxed))
        return static_cast<T*>(object);
    T* cast = dynamic_cast<T*>(object);
    if (cast)
        passed.store(type, std::memory_order_relaxed);
    return cast;
}

} // namespace Tessaly
