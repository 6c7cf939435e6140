// The plug-in that owns every action data: per creature type a table of 64 entries by action id
// (for starting an action) and one list per creature type 0 to 127 sorted by descending Priority
// (for resolving requests), and the table of run adaptors behind Character::RunAction. The game's
// scripts register the data at start-up ("gActionsManager"), then call SortActions and Initialize;
// until Initialize every action set resets itself in each update. Main thread only.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "game/actions/ActionIds.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

class Character;

namespace Actions {

class ActionData;
class ActionSet;

// Turns RunAction's numbers into the two words of a request (integers truncated from them).
using RunAdaptor = void (*)(ActionSet& set, Character* owner, int32_t id, std::initializer_list<double> arguments);

class ActionsManager : public Tessaly::PluginNode {
    TESSALY_CLASS(ActionsManager)

public:
    static constexpr int32_t kCreatureTypes = 128;
    // Entries RegisterModel leaves in a sorted list.
    static constexpr int32_t kModelEntries = 32;

    ActionsManager();
    ~ActionsManager() override;
    // The actions manager of the process; null when none exists.
    static ActionsManager* Instance();

    void RegisterMembers(const char* key) override;
    // Registers the ActionData prototype below the manager.
    void RegisterPlugins() override;
    // Becomes the singleton and clears everything.
    void Start() override;
    // Deletes every action data.
    void Uninit() override;
    const char* GetTypeName() const override { return "ActionsManager"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

    // A new data for the id in the type's table (made on first use), replacing an earlier one.
    // Null with a Warning for ids outside 0 to 63 or types outside 0 to 127.
    ActionData* RegisterAction(int32_t id, int32_t creatureType);
    // The registered data, or null (types and ids outside the tables included).
    ActionData* GetActionData(int32_t creatureType, int32_t id) const;
    bool HasTable(int32_t creatureType) const { return tables_.count(creatureType) != 0; }
    // The type's data by descending Priority, ties in id order; empty for types outside 0 to 127.
    // Entries may be null (RegisterModel leaves them).
    const std::vector<ActionData*>& GetSortedList(int32_t creatureType) const;
    void SortActions();
    void Initialize() { initialised_ = true; }
    bool IsInitialised() const { return initialised_; }
    // The adaptor of ids 0 to 51, else null.
    RunAdaptor GetRunAdaptor(int32_t id) const;
    // Deletes every data and empties every table and list; not initialised.
    void Clear();

    // Script methods.
    SValue GetAction_f(int argc, SValue* argv);
    SValue RegisterAction_f(int argc, SValue* argv);
    SValue RegisterModel_f(int argc, SValue* argv);
    SValue Initialize_f(int argc, SValue* argv);
    SValue SortActions_f(int argc, SValue* argv);

private:
    using Table = std::array<ActionData*, kActionTableSize>;

    std::map<int32_t, Table> tables_;
    std::vector<ActionData*> sorted_[kCreatureTypes];
    bool initialised_ = false;
};

} // namespace Actions
