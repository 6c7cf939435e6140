// The objective tests' harness: the map-object harness with objectives entered in the main scene,
// the test's own Texts and ShowDialog (each dialog shown is appended to gDialogs), the game
// events a peer received, the objective system's selection made by hand, and a kill
// objective over spawners of given creature types.
#pragma once
#include "MapObjectsFixture.h"

#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"

#include <initializer_list>
#include <string>

class Objectives : public MapObjects {
protected:
    static ObjectiveSystem& System() { return *ObjectiveSystem::Instance(); }
    // The objectives made the selection, in order, as a client applies packet 17; the network
    // role is given back.
    static void Choose(std::initializer_list<const Objective*> objectives)
    {
        const bool host = Network().IsHost();
        const bool connected = Network().IsConnected();
        Peer().Client();
        std::vector<int32_t> ids;
        for (const Objective* objective : objectives)
            ids.push_back(objective->NetworkID);
        System().ApplyObjectiveSelection(ids);
        Peer().SetRole(host, connected);
    }
    Objective* EnterObjective(const char* name, int32_t networkId = 700)
    {
        return Enter<Objective>(name, networkId);
    }
    // A kill objective chosen and enabled, tracking spawners of the given creature types.
    Objective* KillObjective(std::initializer_list<uint32_t> types, int32_t quota = 10)
    {
        Objective* objective = EnterObjective("Kill", 700);
        Set(objective, "ObjectiveType", SValue("Kill"));
        int k = 0;
        for (uint32_t type : types) {
            const std::string name = "Target" + std::to_string(k);
            CreatureSpawner* spawner = EnterSpawner(name.c_str(), {float(k), 0, 0}, false, 900 + k);
            spawner->CreatureType = type;
            spawner->MaxCreaturesToSpawn = quota;
            spawner->MaxCreaturesAtOnce = 1;
            Set(objective, "Spawners", SValue(name.c_str()), k++);
        }
        Choose({objective});
        objective->SetState("Enabled", true);
        return objective;
    }
    // The start script has run; Texts and ShowDialog are the test's.
    void RecordDialogs()
    {
        ASSERT_TRUE(StartScriptRan());
        Run("Texts = {K_START = 'start text', K_DONE = 'done text', K_FAIL = 'fail text'}\n"
            "gDialogs = ''\n"
            "function ShowDialog(text) gDialogs = gDialogs .. tostring(text) .. ';' end");
    }
    static std::string Global(const char* name)
    {
        const SValue value = Evaluate(name);
        return value.Type() == TYPE_STRING ? value.ToStdString() : "";
    }
    // The game events (packet 10) of the kind the peer received since the last look.
    static std::vector<uint64_t> GameEvents(uint32_t kind)
    {
        std::vector<uint64_t> values;
        for (const TestSupport::NetworkPeer::Event& event : Peer().ReceivedEvents())
            if (event.kind == kind)
                values.push_back(event.argument);
        return values;
    }
};
