// An entity held with one counted reference for the length of a short use (a ray cast's hit while
// a frame's step reads it). Unlike a named reference it keeps no copy of the name, so holding costs
// no allocation: while the entity lives Get answers it; once it is deleted, Get lets it go and
// answers the entity of its name in the current scene, read from the held entity at that moment
// (null when none, or without a current scene). Main thread.
#pragma once

namespace Tessaly {

class Entity;
class PluginNode;

class HeldEntity {
public:
    // Holds `object` when it may be used as an Entity; nothing otherwise.
    explicit HeldEntity(PluginNode* object);
    HeldEntity(const HeldEntity&) = delete;
    HeldEntity& operator=(const HeldEntity&) = delete;
    ~HeldEntity();

    Entity* Get();

private:
    // Holds `entity` (null: nothing) with one new reference, then lets go of the old one.
    void Hold(Entity* entity);

    Entity* held_ = nullptr;
};

} // namespace Tessaly
