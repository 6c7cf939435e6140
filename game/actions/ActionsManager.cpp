/*
 * Stores action data per creature type and turns the loose numbers of a run call into the two
 * words of a request. Scripts register data into the tables, SortActions derives the priority
 * lists from them, and Initialize raises the flag that Clear lowers. The tables own the data,
 * while the lists borrow the same pointers, so whatever deletes data must also mend the lists. The
 * run adaptors share no state with the tables: each builds two words from the owner's pose or the
 * arguments and hands them to Send.
 */
#include "game/actions/ActionsManager.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/characters/Character.h"

#include <algorithm>

using Tessaly::SValue;

namespace Actions {
namespace {

Tessaly::ProcessInstance<ActionsManager> g_actions;

// Turns of the packed pose's heading field: 127 units a turn.
constexpr float kPoseHeadingUnits = 0.35277778f;

// A missing argument reads as 0, so a run call may pass fewer numbers than its adaptor uses.
double Argument(std::initializer_list<double> arguments, std::size_t index)
{
    return index < arguments.size() ? arguments.begin()[index] : 0.0;
}

void Send(ActionSet& set, int32_t id, uint32_t word0, uint32_t word1)
{
    const uint32_t words[2] = {word0, word1};
    set.Request(id, words);
}

void RunHeading(ActionSet& set, Character* owner, int32_t id, std::initializer_list<double>)
{
    Send(set, id, FloatWord(owner->GetHeading()), 0);
}

void RunHeadingInteger(ActionSet& set, Character* owner, int32_t id, std::initializer_list<double> arguments)
{
    // The heading takes word 0, so the caller's first number lands in word 1.
    Send(set, id, FloatWord(owner->GetHeading()), IntegerWord(Argument(arguments, 0)));
}

void RunInteger(ActionSet& set, Character*, int32_t id, std::initializer_list<double> arguments)
{
    // Truncation drops the fraction and keeps the sign bits: 2.9 is sent as 2, and -1 as
    // 0xFFFFFFFF.
    Send(set, id, IntegerWord(Argument(arguments, 0)), 0);
}

void RunReal(ActionSet& set, Character*, int32_t id, std::initializer_list<double> arguments)
{
    Send(set, id, FloatWord(float(Argument(arguments, 0))), 0);
}

void RunRealInteger(ActionSet& set, Character*, int32_t id, std::initializer_list<double> arguments)
{
    Send(set, id, FloatWord(float(Argument(arguments, 0))), IntegerWord(Argument(arguments, 1)));
}

void RunTwoReals(ActionSet& set, Character*, int32_t id, std::initializer_list<double> arguments)
{
    Send(set, id, FloatWord(float(Argument(arguments, 0))), FloatWord(float(Argument(arguments, 1))));
}

void RunTwoWords(ActionSet& set, Character*, int32_t id, std::initializer_list<double> arguments)
{
    Send(set, id, IntegerWord(Argument(arguments, 0)), IntegerWord(Argument(arguments, 1)));
}

void RunForwardPoint(ActionSet& set, Character* owner, int32_t id, std::initializer_list<double>)
{
    const Tessaly::Vector2 forward = owner->GetPlanarForward();
    // This is an offset from the owner, not a world position, as Pos is never added: a forward of
    // (0, 1) sends (0, 8).
    Send(set, id, FloatWord(forward.x * 8.0f), FloatWord(forward.y * 8.0f));
}

// Heading, integer a, integer b and real c x 10 as four signed 16-bit fields.
void RunPackedPose(ActionSet& set, Character* owner, int32_t id, std::initializer_list<double> arguments)
{
    // A heading of 90 gives 31.75 and is packed as 31, so the pose is coarser than the full float
    // the other heading adaptors send.
    const int32_t heading = int32_t(owner->GetHeading() * kPoseHeadingUnits);
    const int32_t a = int32_t(IntegerWord(Argument(arguments, 0)));
    const int32_t b = int32_t(IntegerWord(Argument(arguments, 1)));
    // One decimal survives: 2.5 is packed as 25. PackHalves keeps just the low 16 bits, so c must
    // stay within about -3276.8 to 3276.7 or it wraps.
    const int32_t c = int32_t(float(Argument(arguments, 2)) * 10.0f);
    Send(set, id, PackHalves(heading, a), PackHalves(b, c));
}

// The run call form of every id 0 to 51. Bleeding (17) takes its damage a tick and the attacker,
// the words its handler reads, as body heat (18) does.
constexpr RunAdaptor kAdaptors[kActionCount] = {
    RunHeading, RunHeading, RunHeadingInteger, RunReal, RunHeading,               // 0-4
    RunHeading, RunHeading, RunHeadingInteger, RunHeadingInteger, RunHeading,     // 5-9
    RunInteger, RunHeading, RunHeading, RunHeading, RunHeading,                   // 10-14
    RunPackedPose, RunHeading, RunRealInteger, RunRealInteger, RunTwoWords,       // 15-19
    RunHeading, RunHeading, RunHeading, RunForwardPoint, RunHeading,              // 20-24
    RunReal, RunTwoReals, RunHeading, RunInteger, RunForwardPoint,                // 25-29
    RunHeading, RunHeading, RunHeading, RunHeading, RunHeading,                   // 30-34
    RunHeadingInteger, RunHeadingInteger, RunHeadingInteger, RunHeadingInteger,   // 35-38
    RunHeadingInteger, RunHeadingInteger, RunHeadingInteger, RunHeadingInteger,   // 39-42
    RunHeadingInteger, RunHeadingInteger, RunHeading, RunHeading, RunHeading,     // 43-47
    RunHeading, RunTwoWords, RunHeading, RunInteger,                              // 48-51
};

// GetSortedList answers by reference, so an invalid type needs an empty list that outlives the
// call.
const std::vector<ActionData*> kNoActions;

bool ValidType(int32_t creatureType)
{
    return creatureType >= 0 && creatureType < ActionsManager::kCreatureTypes;
}

} // namespace

ActionsManager::ActionsManager()
{
    g_actions.Set(this);
}

ActionsManager::~ActionsManager()
{
    // Repeats harmlessly after Uninit, since the first Clear leaves no table to walk.
    Clear();
    g_actions.Clear(this);
}

ActionsManager* ActionsManager::Instance()
{
    return g_actions.Get();
}

void ActionsManager::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareMethod(key, "GetAction", "(INT, STRING)", "OBJECT", 2, &ActionsManager::GetAction_f);
    DeclareMethod(key, "RegisterAction", "(INT, INT)", "OBJECT", 2, &ActionsManager::RegisterAction_f);
    DeclareMethod(key, "RegisterModel", "(INT)", "OBJECT", 1, &ActionsManager::RegisterModel_f);
    DeclareMethod(key, "Initialize", "()", "VOID", 0, &ActionsManager::Initialize_f);
    DeclareMethod(key, "SortActions", "()", "VOID", 0, &ActionsManager::SortActions_f);
}

void ActionsManager::RegisterPlugins()
{
    Tessaly::RegisterPlugin<ActionData>(this);
}

void ActionsManager::Start()
{
    g_actions.Set(this);
    // Data from an earlier run goes before scripts register again, and they must call Initialize
    // anew because Clear lowers the flag.
    Clear();
    PluginNode::Start();
}

void ActionsManager::Uninit()
{
    Clear();
    PluginNode::Uninit();
}

// Data is deleted through the tables alone. The sorted lists hold the same pointers and are just
// emptied, since deleting through them too would free each data twice.
void ActionsManager::Clear()
{
    initialised_ = false;
    for (auto& [type, table] : tables_)
        for (ActionData*& data : table)
            if (data) {
                data->Delete();
                data = nullptr;
            }
    tables_.clear();
    for (std::vector<ActionData*>& list : sorted_)
        list.clear();
}

ActionData* ActionsManager::RegisterAction(int32_t id, int32_t creatureType)
{
    // Both numbers are checked before anything is created, so a refusal leaves nothing to clean
    // up. The type must fit because it indexes sorted_ below.
    if (id < 0 || id >= kActionTableSize || !ValidType(creatureType)) {
        TESSALY_LOG_WARNING("no action %d registered for creature type %d (ids 0 to %d, types 0 to %d)", id,
                            creatureType, kActionTableSize - 1, kCreatureTypes - 1);
        return nullptr;
    }
    // Creation comes before the table is touched: if it fails, data already registered under this
    // id stays in place.
    auto* data = dynamic_cast<ActionData*>(Tessaly::Plugins::CreateByTypeKey(ActionData::StaticTypeKey()));
    if (!data)
        return nullptr;
    auto [entry, created] = tables_.try_emplace(creatureType);
    if (created)
        entry->second.fill(nullptr);
    ActionData*& slot = entry->second[std::size_t(id)];
    if (slot) {
        // The sorted list holds no reference: the new data takes the old one's place there until
        // the next SortActions, so that no resolution walks deleted data.
        std::replace(sorted_[creatureType].begin(), sorted_[creatureType].end(), slot, data);
        slot->Delete();
    }
    // A first registration is absent from the sorted list until SortActions runs. A replacement
    // sits at its predecessor's position until then, whatever its own Priority.
    data->SetId(id);
    slot = data;
    return data;
}

ActionData* ActionsManager::GetActionData(int32_t creatureType, int32_t id) const
{
    // Looking up with find adds no table, so HasTable keeps meaning that something was registered
    // for the type.
    auto table = tables_.find(creatureType);
    if (table == tables_.end() || id < 0 || id >= kActionTableSize)
        return nullptr;
    return table->second[std::size_t(id)];
}

const std::vector<ActionData*>& ActionsManager::GetSortedList(int32_t creatureType) const
{
    // The reference is to the live list: SortActions, RegisterModel and Clear change it, so none
    // of them may run while a caller walks it.
    return ValidType(creatureType) ? sorted_[creatureType] : kNoActions;
}

// Rebuilds each list from its table by insertion in id order. Priorities 5, 9, 5 for ids 0, 1, 2
// give the order 1, 0, 2: id 1 moves past id 0, and id 2 stops behind its equal. A Priority
// changed later needs another call.
void ActionsManager::SortActions()
{
    for (int32_t type = 0; type < kCreatureTypes; ++type) {
        std::vector<ActionData*>& list = sorted_[type];
        // Also drops the null entries RegisterModel leaves, which the comparison below would
        // otherwise dereference.
        list.clear();
        auto table = tables_.find(type);
        if (table == tables_.end())
            continue;
        for (ActionData* data : table->second) {
            if (!data)
                continue;
            list.push_back(data);
            // Toward the front past every entry of smaller Priority: ties keep id order.
            for (std::size_t i = list.size() - 1; i > 0 && list[i - 1]->Priority < list[i]->Priority; --i)
                std::swap(list[i - 1], list[i]);
        }
    }
}

RunAdaptor ActionsManager::GetRunAdaptor(int32_t id) const
{
    // Ids from kActionCount up to the table size can hold data but have no adaptor, so callers
    // must expect null for them.
    return id >= 0 && id < kActionCount ? kAdaptors[id] : nullptr;
}

SValue ActionsManager::GetAction_f(int argc, SValue* argv)
{
    if (argc < 2)
        return SValue();
    // Scripts pass the id first and the type second, the reverse of GetActionData.
    const int32_t id = argv[0].ToInt();
    const int32_t type = argv[1].ToInt();
    // A type without a table is warned about, while an empty slot in an existing table quietly
    // answers an empty value.
    if (!HasTable(type)) {
        TESSALY_LOG_WARNING("creature type %d has no actions registered (action %d asked)", type, id);
        return SValue();
    }
    ActionData* data = GetActionData(type, id);
    return data ? SValue(static_cast<Tessaly::Scriptable*>(data)) : SValue();
}

SValue ActionsManager::RegisterAction_f(int argc, SValue* argv)
{
    if (argc < 2)
        return SValue();
    ActionData* data = RegisterAction(argv[0].ToInt(), argv[1].ToInt());
    return data ? SValue(static_cast<Tessaly::Scriptable*>(data)) : SValue();
}

SValue ActionsManager::RegisterModel_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    const int32_t type = argv[0].ToInt();
    if (!ValidType(type)) {
        TESSALY_LOG_WARNING("no model registered for creature type %d (types 0 to %d)", type, kCreatureTypes - 1);
        return SValue();
    }
    // Replaces the whole list, so data sorted earlier leaves it until the next SortActions; the
    // type's table is untouched.
    sorted_[type].assign(kModelEntries, nullptr);
    return SValue(true);
}

SValue ActionsManager::Initialize_f(int, SValue*)
{
    Initialize();
    return SValue();
}

SValue ActionsManager::SortActions_f(int, SValue*)
{
    SortActions();
    return SValue();
}

} // namespace Actions
