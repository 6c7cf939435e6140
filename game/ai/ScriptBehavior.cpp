/*
 * Runs an AI script as a list of rows, with a row pointer saying which comes next. SetParams has
 * Lua parse the text, and Share compiles the rows into steps with their jump targets and rules
 * resolved, one program for all behaviours whose rows are equal. Update then runs rows from the
 * pointer: one a tick without an event handler, or several in a tick inside a handler block.
 * ExecuteRow answers true when the tick's run must stop there and false when it may go on. Events
 * divert the pointer to the handler, and m_resumePointer leads back.
 */
#include "game/ai/ScriptBehavior.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/EngineString.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionIds.h"
#include "game/ai/AIController.h"
#include "game/ai/AIRule.h"
#include "game/ai/BehaviorRegistry.h"
#include "game/ai/BehaviorTerms.h"
#include "game/characters/Character.h"
#include "game/screens/LocalisedTexts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace BehaviorTerms;
using Tessaly::SValue;

namespace {

constexpr float kStandRange = 1.0f;
constexpr float kStandAim = 100.0f;
constexpr float kSleepAim = 10.0f;
constexpr float kDefaultWait = 1.0f;
constexpr uint32_t kMaxRows = 1u << 20;

// The whole text read as an integer; false for an empty text, trailing junk or a value past int32.
bool WholeInteger(const std::string& text, int32_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12a" fails on *end. The range test
    // matters where long is wider than 32 bits.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = int32_t(value);
    return true;
}

int32_t EventKindOf(const std::string& name)
{
    if (name == "OnStageChanged")
        return BehaviorFollowScript::kStageChanged;
    if (name == "OnTakenDamage")
        return BehaviorFollowScript::kTakenDamage;
    return -1;
}

// The rows of the compiled table: the values under "1", "2", ... up to the first missing key; a
// row that is no table is skipped.
std::vector<AIScriptInstruction> ReadRows(SValue compiled)
{
    std::vector<AIScriptInstruction> rows;
    if (compiled.Type() != Tessaly::TYPE_STRUCT)
        return rows;
    const Tessaly::StructTable& table = compiled.GetStruct();
    // Keys count from 1 but the returned rows from 0: key "3" becomes row 2 when no earlier row
    // was skipped.
    for (uint32_t i = 1; i <= kMaxRows; ++i) {
        const SValue* row = table.Get(std::to_string(i));
        if (!row)
            break;
        if (row->Type() != Tessaly::TYPE_STRUCT)
            continue;
        SValue rowValue = *row;
        const Tessaly::StructTable& fields = rowValue.GetStruct();
        AIScriptInstruction instruction;
        if (const SValue* opcode = fields.Get("Instruction"))
            instruction.opcode = opcode->ToInt();
        if (const SValue* params = fields.Get("Params")) {
            // A list gives one parameter for each item up to the first missing key; a lone value
            // becomes the only parameter, and a void one gives none.
            if (params->Type() == Tessaly::TYPE_STRUCT) {
                SValue list = *params;
                const Tessaly::StructTable& items = list.GetStruct();
                for (uint32_t j = 1; const SValue* item = items.Get(std::to_string(j)); ++j)
                    instruction.params.push_back(item->ToStdString());
            } else if (!params->IsVoid()) {
                instruction.params.push_back(params->ToStdString());
            }
        }
        rows.push_back(std::move(instruction));
    }
    return rows;
}

// The rows written out, each parameter with its length, so that no text can pass for another.
std::string KeyOf(const std::vector<AIScriptInstruction>& rows)
{
    // Opcode 5 with "ab" and "c" gives "5(2:ab1:c)", while "a" and "bc" give "5(1:a2:bc)".
    std::string key;
    for (const AIScriptInstruction& row : rows) {
        key += std::to_string(row.opcode) + '(';
        for (const std::string& param : row.params)
            key += std::to_string(param.size()) + ':' + param;
        key += ')';
    }
    return key;
}

// The result points into the row's own string, so it lasts only as long as the rows do. Null means
// that the row or the parameter is absent.
const std::string* ParamOf(const std::vector<AIScriptInstruction>& rows, uint32_t index, std::size_t which)
{
    if (index >= rows.size())
        return nullptr;
    const std::vector<std::string>& params = rows[index].params;
    return which < params.size() ? &params[which] : nullptr;
}

} // namespace

BehaviorFollowScript::BehaviorFollowScript(AIController* controller) : IBehavior(controller, "FollowScript")
{
    // Even a behaviour without a script gets an empty program, so Param can dereference m_program
    // without a test.
    SetProgram(Share({}));
}

BehaviorFollowScript::~BehaviorFollowScript() = default;

// ---- Rows and their parameters -----------------------------------------------------------------

const std::string* BehaviorFollowScript::Param(uint32_t index, std::size_t which) const
{
    return ParamOf(m_program->instructions, index, which);
}

const char* BehaviorFollowScript::ParamText(uint32_t index, std::size_t which, const char* fallback) const
{
    const std::string* param = Param(index, which);
    return param ? param->c_str() : fallback;
}

void BehaviorFollowScript::SetInstructions(std::vector<AIScriptInstruction> rows)
{
    SetProgram(Share(std::move(rows)));
    m_pointer = 0;
}

void BehaviorFollowScript::SetProgram(std::shared_ptr<const Program> program)
{
    // m_steps is a raw pointer into the program that m_program keeps alive, so the program and
    // this view of it must change together.
    m_program = std::move(program);
    m_steps = m_program->steps.data();
    m_stepCount = uint32_t(m_program->steps.size());
}

// The references are weak, so a program is freed with the last behaviour that holds it. The map
// has no lock, so its users must not run on two threads at once.
std::map<std::string, std::weak_ptr<const BehaviorFollowScript::Program>>& BehaviorFollowScript::Programs()
{
    static std::map<std::string, std::weak_ptr<const Program>> programs;
    return programs;
}

std::shared_ptr<const BehaviorFollowScript::Program> BehaviorFollowScript::Share(std::vector<AIScriptInstruction> rows)
{
    auto& programs = Programs();
    // Expired entries go first, so that a key found below still leads to a living program.
    for (auto it = programs.begin(); it != programs.end();)
        it = it->second.expired() ? programs.erase(it) : std::next(it);
    std::string key = KeyOf(rows);
    auto found = programs.find(key);
    if (found != programs.end())
        return found->second.lock();
    auto program = std::make_shared<Program>();
    program->instructions = std::move(rows);
    const std::vector<AIScriptInstruction>& instructions = program->instructions;
    const uint32_t count = uint32_t(instructions.size());
    program->steps.assign(count, Step{});
    bool shareable = true;
    for (uint32_t i = 0; i < count; ++i) {
        Step& step = program->steps[i];
        step.opcode = instructions[i].opcode;
        const std::string* p0 = ParamOf(instructions, i, 0);
        switch (step.opcode) {
        case AIOP_GOTO_LABEL:
            // A label that is not found leaves the target one past the last row, where ExecuteRow
            // ends the script. A match lands on the row after the label.
            step.target = count;
            for (uint32_t row = 0; p0 && row < count; ++row) {
                const std::string* label = ParamOf(instructions, row, 0);
                if (instructions[row].opcode == AIOP_LABEL && label && *label == *p0) {
                    step.target = row + 1;
                    break;
                }
            }
            break;
        case AIOP_BLOCK: step.target = p0 ? uint32_t(std::atoi(p0->c_str())) : i + 1; break;
        case AIOP_JUMP:
            step.target = uint32_t(p0 ? std::atoi(p0->c_str()) : 0);
            // A jump to its own row would hold the pointer there, so it goes to the next row
            // instead. A negative number wraps to a huge unsigned row, past the script's end.
            step.target = step.target == i ? i + 1 : step.target;
            break;
        case AIOP_LUA: step.hasText = p0 && !p0->empty(); break;
        case AIOP_WHILE:
        case AIOP_IF:
        case AIOP_AND:
            if (std::unique_ptr<AIRule> rule = AIRuleTable::Find(p0 ? p0->c_str() : nullptr)) {
                // The rule is copied into the step and its arguments are parsed here, once for the
                // whole program.
                step.rule = *rule;
                step.hasRule = true;
                const std::string* args = ParamOf(instructions, i, 1);
                AIRule::ParseArguments(step.rule, args ? args->c_str() : "");
            } else {
                // A program with an unknown rule is left out of the map, so the next request for
                // the same rows looks the name up again.
                shareable = false;
            }
            break;
        default: break;
        }
        // This must follow the switch, because InPlaceOf reads the hasText set there.
        step.inPlace = InPlaceOf(step);
        if (step.opcode == AIOP_WHILE || step.opcode == AIOP_IF) {
            uint32_t row = i + 1;
            while (row < count && instructions[row].opcode == AIOP_AND)
                ++row;
            step.conditionEnd = row;
            // A loop's condition is followed by its one wait row before the marker.
            const uint32_t marker = step.opcode == AIOP_WHILE ? row + 1 : row;
            // A WHILE at row 4 with an AND at 5, its wait at 6 and a block at 7 gets conditionEnd
            // 6 and marker 7. An IF at 4 with an AND at 5 and a block at 6 gets 6 for both. With
            // no block in that place the marker is the row count.
            step.marker = marker < count && instructions[marker].opcode == AIOP_BLOCK ? marker : count;
        }
    }
    if (shareable)
        programs[std::move(key)] = program;
    return program;
}

// Decides from the opcode, once for each row when the program is built. AND, ALSO and WAIT rows
// are taken up by the row they follow, so on their own they only pass the pointer on.
BehaviorFollowScript::InPlace BehaviorFollowScript::InPlaceOf(const Step& step)
{
    switch (step.opcode) {
    case AIOP_LABEL:
    case AIOP_WAIT:
    case AIOP_BLOCK:
    case AIOP_AND:
    case AIOP_ALSO: return kNext;
    case AIOP_JUMP:
    case AIOP_GOTO_LABEL: return kLand;
    case AIOP_WHILE:
    case AIOP_IF: return kCondition;
    // A Lua row with text runs it through ExecuteRow.
    case AIOP_LUA: return step.hasText ? kByExecuteRow : kNextAndYield;
    default: return kByExecuteRow;
    }
}

bool BehaviorFollowScript::CheckRowByName(uint32_t index)
{
    return m_controller->CheckRule(ParamText(index, 0, ""), ParamText(index, 1, ""));
}

// ---- Life cycle --------------------------------------------------------------------------------

void BehaviorFollowScript::SetParams(const char* text)
{
    if (!text || !*text) {
        SetDone();
        return;
    }
    Character* owner = m_controller->GetOwner();
    m_scriptId = uint32_t(GameClock()) + EngineString::HashOf(text);
    // The old rows go before the parsing: without a script manager the program stays empty, and
    // the first row looked for lies past its end, which ends the script.
    SetProgram(Share({}));
    m_pointer = 0;
    m_eventCount = 0;
    m_lastStage = owner ? owner->Stage : 0;
    m_lastHealth = owner ? owner->Health : 0.0f;
    // The text travels as an escaped string literal: nothing in it can end the string and run.
    if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance()) {
        const std::string call =
            "StructFromTable(AI.ParseScript(" + std::to_string(m_scriptId) + ", " + LuaStringLiteral(text) + ", true))";
        SetProgram(Share(ReadRows(scripts->Evaluate(call.c_str(), owner))));
    }
    m_controller->SetScriptRunning(true);
}

void BehaviorFollowScript::OnEnter(IBehavior*)
{
    m_controller->SetScriptRunning(true);
    if (Character* owner = m_controller->GetOwner()) {
        // The owner's own position as the goal makes it stand, and the aim along its forward
        // direction keeps its facing.
        m_controller->MoveTo(PlanarPosition(*owner), kStandRange);
        SetAim(*owner, owner->m_forward * kStandAim);
    }
    m_pointer = 0;
    m_scriptId = 0;
    m_sleep = 0.0f;
}

void BehaviorFollowScript::OnExit()
{
    m_controller->SetScriptRunning(false);
    // Destroys the behaviours that rows ran in place, so a later entry creates them anew.
    m_inline.clear();
}

void BehaviorFollowScript::Update(float dt)
{
    Character* owner = m_controller->GetOwner();
    if (!owner || IsDone())
        return;
    // The sleep is measured from the last reset of m_timeRunning. Events are not looked for
    // meanwhile, but health and stage are compared with their noted values afterwards, so a change
    // that lasts is still found.
    if (m_timeRunning <= m_sleep) {
        m_controller->MoveTo(PlanarPosition(*owner), kPointArrival);
        SetAim(*owner, owner->m_forward * kSleepAim);
        return;
    }
    m_sleep = 0.0f;
    if (!owner->GetActionSet().IsLocallyControlled())
        return;
    if (!m_hasHandler) {
        // Without a handler one row runs a tick; the events have nowhere to send the pointer, but
        // their health and stage are still noted.
        if (m_eventCount != 0)
            CheckEvents();
        RunOneRow(dt);
        return;
    }
    // Skipping the check inside the block keeps an event from restarting the handler that is
    // running. The noted values stay as they were too, so health lost during the handler can fire
    // it again afterwards.
    if (!InHandlerBlock(m_pointer))
        CheckEvents();
    for (int steps = 1;; ++steps) {
        // Only rows that leave the pointer inside the handler block are followed by another in the
        // same tick; on the main line the loop ends after one.
        if (Execute(dt) || IsDone() || !InHandlerBlock(m_pointer))
            break;
        if (steps == kMaxStepsPerTick) {
            if (!m_warnedRunaway)
                TESSALY_LOG_PLAIN_WARNING("AI script of '%s': %d rows in one tick; the rest waits for the next",
                                          owner->GetName().c_str(), kMaxStepsPerTick);
            m_warnedRunaway = true;
            break;
        }
    }
    // Saved only outside the block, so that EndEvent finds the main row at which the event broke
    // in.
    if (!InHandlerBlock(m_pointer))
        m_resumePointer = m_pointer;
}

void BehaviorFollowScript::CheckEvents()
{
    // Without a watched event nothing is compared: the handler's definition notes health and stage
    // afresh before any comparison.
    const Character* owner = m_controller->GetOwner();
    if (!owner || m_eventCount == 0)
        return;
    for (uint32_t i = 0; i < m_eventCount; ++i) {
        const bool fired = m_events[i] == kStageChanged ? owner->Stage != m_lastStage : owner->Health != m_lastHealth;
        if (fired && m_hasHandler) {
            m_pointer = m_handlerStart;
            break;
        }
    }
    // Noted whether or not an event fired: a drop from 100 to 80 is reported once, and the next
    // comparison is against 80.
    m_lastHealth = owner->Health;
    m_lastStage = owner->Stage;
}

// ---- One row -----------------------------------------------------------------------------------

bool BehaviorFollowScript::ExecuteRow(float dt)
{
    if (m_pointer >= m_stepCount) {
        SetDone();
        return true;
    }
    const Step& step = m_steps[m_pointer];
    switch (step.opcode) {
    case AIOP_SLEEP: {
        const std::string* p0 = Param(m_pointer, 0);
        m_sleep = p0 ? float(std::atof(p0->c_str())) : 0.0f;
        ++m_pointer;
        // Restarting the clock makes the sleep count from this row; the pointer has already moved
        // on, so the following row runs when it ends.
        m_timeRunning = 0.0f;
        return true;
    }
    case AIOP_END:
        SetDone();
        return true;
    case AIOP_SHOW_DIALOG: {
        const std::string* p0 = Param(m_pointer, 0);
        // The parameter is pasted in as Lua source, so a text must bring its own quotes; a missing
        // one becomes nil.
        RunLua("ShowDialog(" + (p0 ? *p0 : std::string("nil")) + ",true)", false);
        ++m_pointer;
        return false;
    }
    case AIOP_RUN_ACTION: return RunAction("RunAction");
    case AIOP_RUN_ACTION_INT: return RunAction("RunActionInt");
    case AIOP_BEHAVIOR: return RunBehavior(dt);
    case AIOP_CINEMATIC: {
        const std::string* p0 = Param(m_pointer, 0);
        const std::string* p1 = Param(m_pointer, 1);
        // The first character of the second parameter is skipped: "+3.5" gives 3.5, while a single
        // character gives 0.
        const double value = p1 && p1->size() > 1 ? std::atof(p1->c_str() + 1) : 0.0;
        if (Character* owner = m_controller->GetOwner())
            owner->RunAction(Actions::ACTION_CINEMATIC, {double(p0 ? std::atoi(p0->c_str()) : 0), value});
        ++m_pointer;
        return true;
    }
    case AIOP_TARGET:
        Target();
        ++m_pointer;
        return true;
    case AIOP_REPLACE_BEHAVIOR:
        m_controller->EndAllBehaviors();
        return PushBehavior();
    case AIOP_PUSH_BEHAVIOR: return PushBehavior();
    case AIOP_BREAK: Break(); return false;
    case AIOP_LOOP: Loop(); return false;
    case AIOP_ON_EVENT: OnEvent(); return false;
    case AIOP_END_EVENT: return EndEvent(dt);
    case AIOP_LUA:
        // Execute runs a row without text in place.
        RunLua(*Param(m_pointer, 0), true);
        ++m_pointer;
        return true;
    default: ProcessInLua(step.opcode); return false;
    }
}

void BehaviorFollowScript::RunLua(const std::string& text, bool withOwner)
{
    if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance())
        scripts->DoString(text.c_str(), withOwner ? m_controller->GetOwner() : nullptr, false, 0.0f);
}

bool BehaviorFollowScript::RunAction(const char* function)
{
    const std::string* p0 = Param(m_pointer, 0);
    const std::string* p1 = Param(m_pointer, 1);
    // Both forms run on the owner, so that the request reaches its character.
    std::string call = std::string(function) + "(" + (p0 ? *p0 : std::string());
    if (p1)
        call += "," + *p1;
    RunLua(call + ")", true);
    ++m_pointer;
    ApplyWait();
    return true;
}

void BehaviorFollowScript::ApplyWait()
{
    if (!IsOpcode(m_pointer, AIOP_WAIT))
        return;
    const std::string* seconds = Param(m_pointer, 0);
    // A wait row without a number lasts one second. Stepping over it here makes the action and its
    // wait one unit.
    m_sleep = seconds ? float(std::atof(seconds->c_str())) : kDefaultWait;
    ++m_pointer;
    m_timeRunning = 0.0f;
}

bool BehaviorFollowScript::RunBehavior(float dt)
{
    const std::string* name = Param(m_pointer, 0);
    const std::string* params = Param(m_pointer, 1);
    // With an UNTIL row next, the behaviour goes onto the controller's stack and the script moves
    // past both rows. Otherwise it runs in place and the pointer stays here, so the following
    // ticks come back to this row.
    if (IsOpcode(m_pointer + 1, AIOP_UNTIL)) {
        IBehavior* pushed = name && m_controller->PushBehavior(params ? params->c_str() : nullptr, name->c_str())
                                ? m_controller->GetTopBehavior()
                                : nullptr;
        ++m_pointer;
        AddEndConditions(pushed);
        return true;
    }
    // The key is the row: the first tick creates the behaviour and later ones tick it. It is kept
    // until OnExit, so a script that comes back after an event finds it with its state.
    auto found = m_inline.find(m_pointer);
    if (found != m_inline.end()) {
        found->second->Tick(dt);
        return true;
    }
    std::unique_ptr<IBehavior> made(name ? BehaviorRegistry::Create(name->c_str(), m_controller) : nullptr);
    if (made) {
        if (params)
            made->SetParams(params->c_str());
        m_inline[m_pointer] = std::move(made);
    }
    return true;
}

void BehaviorFollowScript::AddEndConditions(IBehavior* pushed)
{
    // The pointer is on the AIOP_UNTIL row; every AIOP_ALSO after it adds a condition too.
    do {
        const std::string* rule = Param(m_pointer, 0);
        // Without a pushed behaviour the conditions are dropped, but their rows are still stepped
        // over.
        if (pushed && rule)
            IBehavior::AddEndCondition(rule->c_str(), pushed, ParamText(m_pointer, 1, ""));
        ++m_pointer;
    } while (IsOpcode(m_pointer, AIOP_ALSO));
}

bool BehaviorFollowScript::PushBehavior()
{
    const std::string* name = Param(m_pointer, 0);
    const std::string* params = Param(m_pointer, 1);
    IBehavior* pushed = name && m_controller->PushBehavior(nullptr, name->c_str()) ? m_controller->GetTopBehavior() : nullptr;
    if (pushed && params)
        pushed->SetParams(params->c_str());
    ++m_pointer;
    // With the push at row 3, an AND at 4, an UNTIL at 5 and an ALSO at 6, the sub-behaviour comes
    // from row 4, the end conditions from 5 and 6, and the pointer ends on 7.
    for (; IsOpcode(m_pointer, AIOP_AND); ++m_pointer) {
        const std::string* sub = Param(m_pointer, 0);
        if (pushed && sub)
            IBehavior::AddSubBehavior(ParamText(m_pointer, 1, nullptr), pushed, sub->c_str());
    }
    if (IsOpcode(m_pointer, AIOP_UNTIL))
        AddEndConditions(pushed);
    return true;
}

void BehaviorFollowScript::Target()
{
    const std::string* name = Param(m_pointer, 0);
    // The three phrases below are tried only when SetTargetByName answers false, so a name it
    // accepts comes first.
    if (!name || m_controller->SetTargetByName(name->c_str()))
        return;
    if (*name == "Closest enemy")
        m_controller->SetTargetActor(nullptr, AIController::kModeClosestEnemy);
    else if (*name == "Closest friend")
        m_controller->SetTargetActor(nullptr, AIController::kModeClosestFriend);
    else if (*name == "Closest player")
        m_controller->SetTargetActor(nullptr, AIController::kModeClosestPlayer);
}

// ---- Flow --------------------------------------------------------------------------------------

void BehaviorFollowScript::Loop()
{
    if (InHandlerBody(m_pointer)) {
        ++m_pointer;
        return;
    }
    // The search starts two rows before the block marker named by p0 (the condition's last row),
    // or here when p0 is no number or points outside the script before this row.
    int64_t start = m_pointer;
    int32_t marker = 0;
    if (const std::string* p0 = Param(m_pointer, 0); p0 && WholeInteger(*p0, marker)) {
        // With a WHILE at row 4, its wait at 5 and its block at 6, a parameter of "6" starts the
        // search at 4. Starting above the body keeps a loop or an IF nested in it from being met
        // first.
        const int64_t from = int64_t(marker) - 2;
        if (from >= 0 && from <= int64_t(m_pointer))
            start = from;
    }
    // The index is signed so that it can drop to -1 and end the loop; an unsigned one would wrap
    // at row 0. Meeting an IF first gives up, and the script goes on below.
    for (int64_t i = start; i >= 0; --i) {
        const int32_t opcode = m_steps[std::size_t(i)].opcode;
        if (opcode == AIOP_WHILE) {
            m_pointer = uint32_t(i);
            return;
        }
        if (opcode == AIOP_IF)
            break;
    }
    ++m_pointer;
}

void BehaviorFollowScript::Break()
{
    int64_t passedBlock = -1;
    int64_t loop = -1;
    for (int64_t i = int64_t(m_pointer) - 1; i >= 0; --i) {
        // Walking up to the nearest WHILE, the last block noted is the one closest to it, whose
        // parameter names the row to go on from. With a WHILE at 4, blocks at 6 ("12") and 9
        // ("11") and the break at 10, row 9 is noted, then replaced by 6, and the pointer goes to
        // 12.
        const int32_t opcode = m_steps[std::size_t(i)].opcode;
        if (opcode == AIOP_WHILE) {
            loop = i;
            break;
        }
        if (opcode == AIOP_BLOCK)
            passedBlock = i;
    }
    if (passedBlock >= 0)
        m_pointer = uint32_t(std::atoi(ParamText(uint32_t(passedBlock), 0, "0")));
    else
        m_pointer = uint32_t(loop + 1);
}

void BehaviorFollowScript::OnEvent()
{
    if (const Character* owner = m_controller->GetOwner()) {
        m_lastHealth = owner->Health;
        m_lastStage = owner->Stage;
    }
    m_eventCount = 0;
    m_resumePointer = m_pointer;
    do {
        const int32_t kind = EventKindOf(ParamText(m_pointer, 0, ""));
        // Unknown event names and those beyond kMaxEvents are not watched, yet their rows are
        // still passed.
        if (kind >= 0 && m_eventCount < kMaxEvents)
            m_events[m_eventCount++] = kind;
        ++m_pointer;
    } while (IsOpcode(m_pointer, AIOP_ALSO));
    int32_t after = 0;
    const std::string* p0 = Param(m_pointer, 0);
    // A block marker that does not point past itself defines no handler.
    if (!IsOpcode(m_pointer, AIOP_BLOCK) || !p0 || !WholeInteger(*p0, after) || int64_t(after) <= int64_t(m_pointer))
        return;
    m_hasHandler = true;
    m_handlerStart = m_pointer;
    // With the event at row 2, an ALSO at 3 and a block at 4 holding "9", the handler spans rows 4
    // to 8 and the script goes on at 9, so defining a handler does not run it.
    m_handlerEnd = uint32_t(after) - 1;
    m_pointer = uint32_t(after);
}

bool BehaviorFollowScript::EndEvent(float dt)
{
    // A resume row inside the block would lead back into the handler, so the script just steps on
    // in that case, as it does for an end row outside a handler's body. Otherwise the interrupted
    // row runs again at once, within this call.
    if (!InHandlerBody(m_pointer) || InHandlerBlock(m_resumePointer)) {
        ++m_pointer;
        return false;
    }
    m_pointer = m_resumePointer;
    return Execute(dt);
}

void BehaviorFollowScript::ProcessInLua(int32_t opcode)
{
    Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
    if (!scripts)
        return;
    // The pointer moves only when Lua answers true; until then it stays, and the same row is asked
    // again.
    if (scripts->Evaluate(Tessaly::Format("AI.Process(%d)", opcode), m_controller->GetOwner()).ToBool())
        ++m_pointer;
}
