// The benchmarks' walking characters: each asked to walk and face along +x for the next frame,
// as a player's input would.
#pragma once
#include "game/characters/Character.h"

#include <vector>

namespace WalkingCharacters {

inline void Drive(const std::vector<Character*>& characters)
{
    for (Character* character : characters) {
        Actions::ActionSet& set = character->m_actionSet;
        set.m_moveDirection = {1.0f, 0.0f};
        set.m_facingDirection = {1.0f, 0.0f};
        set.RequestSpecialActions(character->CreatureType, character->Stage);
    }
}

} // namespace WalkingCharacters
