// The pointer through which the process reaches the one object of a class (the root, the
// application, the loader ...): set by the object's constructor, cleared by its destructor unless a
// newer object has taken its place.
#pragma once
#include <atomic>

namespace Tessaly {

template <typename T>
class ProcessInstance {
public:
    void Set(T* object) { pointer_.store(object); }
    // Clears the pointer when it still names `object`; true when it did.
    bool Clear(T* object)
    {
        T* expected = object;
        return pointer_.compare_exchange_strong(expected, nullptr);
    }
    T* Get() const { return pointer_.load(); }

private:
    std::atomic<T*> pointer_{nullptr};
};

} // namespace Tessaly
