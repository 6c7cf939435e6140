// What a running action owns beyond its two words: an object a handler made or took a counted
// reference on (a weapon group, an effect it started). Each running record has one slot; the action
// set empties it when the record leaves the running list, on Reset and when the set is destroyed,
// so no handler keeps an address in a word and nothing it holds outlives its action. Main thread.
#pragma once
#include <memory>
#include <utility>

namespace Actions {

// Base of every object an action owns; its destructor lets go of what the object holds.
class ActionOwned {
public:
    ActionOwned() = default;
    ActionOwned(const ActionOwned&) = delete;
    ActionOwned& operator=(const ActionOwned&) = delete;
    virtual ~ActionOwned() = default;
};

// One counted reference on a plug-in node (an effect an action started), owned by the action; T
// has the nodes' AddRef and Release.
template <typename T>
class OwnedNode : public ActionOwned {
public:
    explicit OwnedNode(T* node) : node_(node)
    {
        if (node_)
            node_->AddRef();
    }
    ~OwnedNode() override
    {
        if (node_)
            node_->Release();
    }
    T* Get() const { return node_; }

private:
    T* node_;
};

// The slot of one running record: holds one counted owned object, typed on the way out.
class OwnedSlot {
public:
    // Makes a T from the arguments and holds it in place of the previous object; answers it.
    template <typename T, typename... Args>
    T& Emplace(Args&&... args)
    {
        auto object = std::make_shared<T>(std::forward<Args>(args)...);
        T& made = *object;
        Replace(std::move(object));
        return made;
    }
    // The held object as a T; null when the slot is empty or holds another type.
    template <typename T>
    T* Get() const
    {
        return dynamic_cast<T*>(object_.get());
    }
    bool IsEmpty() const { return object_ == nullptr; }
    // Lets the held object go. The slot is empty before the object's destructor runs, so that
    // destructor may look at the action again.
    void Release() { Replace(nullptr); }

private:
    void Replace(std::shared_ptr<ActionOwned> object)
    {
        std::shared_ptr<ActionOwned> previous = std::move(object_);
        object_ = std::move(object);
        previous.reset();
    }

    std::shared_ptr<ActionOwned> object_;
};

} // namespace Actions
