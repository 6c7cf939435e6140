// A dynamic_cast kept while the node it was made from stays the one asked about, for casts a
// frame repeats. The node is held by a reference, so that no other object can take its address
// while the cast is kept.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

template <typename T>
class HeldCast {
public:
    HeldCast() = default;
    HeldCast(const HeldCast&) = delete;
    HeldCast& operator=(const HeldCast&) = delete;
    ~HeldCast() { Reset(); }

    // `node` as a T; null when it is none or not a T.
    T* Get(Tessaly::PluginNode* node)
    {
        if (node == node_)
            return cast_;
        Reset();
        if (node) {
            node->AddRef();
            node_ = node;
            cast_ = dynamic_cast<T*>(node);
        }
        return cast_;
    }

    // Whether the cast kept is the one of `node`.
    bool Holds(const Tessaly::PluginNode* node) const { return node && node == node_; }

    // Lets the node go.
    void Reset()
    {
        Tessaly::PluginNode* node = node_;
        node_ = nullptr;
        cast_ = nullptr;
        if (node)
            node->Release();
    }

private:
    Tessaly::PluginNode* node_ = nullptr;
    T* cast_ = nullptr;
};
