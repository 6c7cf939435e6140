// New objects of the image classes: made through the registered prototype, as every engine object
// is, or directly when no plug-in tree is running (the image tool, benchmarks).
#pragma once
#include "engine/runtime/plugins/Plugins.h"

namespace Tessaly {

// A new, started object of T; free it with Delete.
template <typename T>
T* NewFromPrototype()
{
    PluginNode* node = Plugins::CreateByTypeKey(T::StaticTypeKey());
    if (auto* object = dynamic_cast<T*>(node))
        return object;
    if (node)
        node->Delete();
    auto* object = new T();
    object->Start();
    return object;
}

} // namespace Tessaly
