// The plug-in tree of the AI benchmarks: the game session, the network manager, the inventory and
// the AI manager (started and switched on), with the character and player classes registered, and
// the creatures a benchmark makes in it.
#pragma once
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/ai/AIManager.h"
#include "game/characters/Character.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

#include <vector>

struct AIBenchTree {
    Tessaly::Plugins* root = nullptr;
    Game* game = nullptr;
    AIManager* ai = nullptr;
    std::vector<Character*> creatures;

    // False when a class could not be registered.
    bool Make()
    {
        root = new Tessaly::Plugins();
        game = Tessaly::RegisterPlugin<Game>(root);
        Tessaly::RegisterPlugin<NetworkManager>(root);
        Tessaly::RegisterPlugin<Inventory>(root);
        ai = Tessaly::RegisterPlugin<AIManager>(root);
        if (!game || !ai || !Tessaly::RegisterPlugin<Character>(root) || !Tessaly::RegisterPlugin<Player>(root))
            return false;
        Tessaly::TypeCompatibilityTable::Build();
        ai->Start();
        ai->Enabled = true;
        return true;
    }
    // A new character at the position, registered with the AI manager, kept among the creatures.
    AIController* AddCreature(const Tessaly::Vector3& position)
    {
        auto* creature = static_cast<Character*>(Tessaly::Plugins::CreateByTypeKey("Character"));
        creature->Pos = position;
        creature->m_aiController = ai->RegisterCharacter(creature);
        creatures.push_back(creature);
        return creature->m_aiController;
    }
    // The creatures let go, the AI manager shut down and the tree deleted (the caller lets any
    // other character go first).
    void Delete()
    {
        for (Character* creature : creatures) {
            creature->LeaveAI();
            creature->Delete();
        }
        ai->Uninit();
        root->Delete();
    }
};
