// The plug-in tree of the AI benchmarks: the game session, the network stand-in, the inventory and
// the AI manager (started and switched on), with the character and player classes registered.
#pragma once
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/ai/AIManager.h"
#include "game/characters/Character.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

struct AIBenchTree {
    Tessaly::Plugins* root = nullptr;
    Game* game = nullptr;
    AIManager* ai = nullptr;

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
    // The AI manager shut down and the tree deleted (the caller lets its characters go first).
    void Delete()
    {
        ai->Uninit();
        root->Delete();
    }
};
