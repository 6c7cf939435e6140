// A game actor that attaches itself to another (its Owner), optionally to one bone of the owner's
// skinned model, follows it every frame, passes every message it receives on to the owner (always
// answering 0 itself) and leaves its scene once the owner is gone. It gives an actor extra parts
// (a physics body, resources) that move with a bone. The owner is held by name too, so an owner
// made again under the same name is found again. Never saved with its scene. Main thread only.
#pragma once
#include "engine/resource/EntityRef.h"
#include "game/characters/GameActor.h"

#include <cstdint>

class GameActorExtension : public GameActor {
    TESSALY_CLASS(GameActorExtension)

public:
    // Messages pass through at most this many extensions in a row (owners of owners).
    static constexpr int32_t kMaxForwardDepth = 8;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GameActorExtension"; }
    bool IsSaveable() const override { return false; }

    // The owner resolved (by name when the held one is gone), the extension removed without one,
    // else placed at the bone; then the entity's update.
    void Update() override;
    // Passed on to the owner while the extension is in play; the answer is 0 whatever the owner says.
    int32_t OnMessage(int32_t kind, void* record, void* extra) override;

    // The owner as now held (not resolved again); null when none.
    GameActor* GetOwner() const;
    int32_t GetBoneIndex() const { return m_bone; }

    // Accepts a game actor other than the extension itself; anything else empties the owner.
    void SetOwnerCB(const Tessaly::SValue& value, int index);
    void SetBoneCB(const Tessaly::SValue& value, int index);
    void SetPhysicBodyCB(const Tessaly::SValue& value, int index);

    // Attributes, in declaration order.
    PluginNode* Owner = nullptr;
    EngineString Bone;
    PluginNode* PhysicBody = nullptr;

private:
    // The bone's index in the owner's model; -1 without a character owner, its model or the bone.
    int32_t LookUpBone() const;
    void FollowBone(GameActor& owner);

    Tessaly::EntityRef<GameActor> m_owner;
    int32_t m_bone = -1;
};
