// 200 controllers whose top behaviour is "FollowScript" running the loop LABEL,top /
// IF,HealthIsHigherThan,0 / LUA, (empty: no Lua runs) / ENDIF / GOTOLABEL,top, for 600 frames of
// AIController::Update, against a plain loop stepping the same rows held as integers and strings
// (the same label search by string comparison, the same health test, the same clearing of the
// move and aim directions each frame). CPU time of the benchmark thread, the fastest of seven runs
// of each taken in turns with the other's (a busy spell of the machine falls on both sides). Prints
// the allocations of the frames after the first (none expected) and the ratio last (goal: at most
// 2, a guess); exit code 1 above the goal or when a frame after the first allocates.
//
// What the plain loop does because the controller must: it reads health from the character and
// clears the directions in the character's action set (where they live), reads there whether this
// machine drives the character (a script steps no other), counts each tick's clock, running time
// and sleep (other rows read them: SLEEP, the time rules, the target choice's period), stops at the
// rows' end and calls a condition row's rule through a pointer (a row names any rule of the table).
// It also keeps the bookkeeping any runner of these scripts needs every tick, whatever the rows:
// the AI's switch and the creature's (the game turns AI off, a level a creature's), whether a
// script is what the creature runs now (a behaviour may be pushed over it), the half-second target
// choice falling due (it leaves the choice itself out: the controller's finds no target here),
// whether the script is done (END, a Lua call), whether a handler or watched events take the tick
// (ON_EVENT), the row a handler returns to, and whether end conditions follow the row. Profile of
// the script frames (perf record, 600 frames, s123d): AIController::Update 70 % (its top line 15 %:
// the row's kind, read from the shared steps once the behaviour's pointer and row are read: the
// first touch of the behaviour's line), the rule HealthCheck 14 %, the target choice every half
// second (SelectTarget and the current actor) 3.5 %. What the plain loop still does not do is reach
// the creature's state through its controller and its behaviour, three objects where the plain loop
// keeps packed arrays.
#include "game/ai/AIController.h"
#include "game/ai/ScriptBehavior.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"

#include "AIBenchTree.h"
#include "AllocationCounter.h"
#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kControllers = 200;
const int kFrames = BenchShort::Count(600, 10);
const int kRepetitions = BenchShort::Count(7, 1);
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr double kGoal = 2.0;
using Op = BehaviorFollowScript::Opcode;

// The compiled rows of the loop: 0 LABEL top, 1 IF, 2 the IF's block marker (after it: 4),
// 3 LUA without text, 4 GOTOLABEL top.
std::vector<AIScriptInstruction> LoopRows()
{
    return {
        {Op::AIOP_LABEL, {"top"}},
        {Op::AIOP_IF, {"HealthIsHigherThan", "0"}},
        {Op::AIOP_BLOCK, {"4"}},
        {Op::AIOP_LUA, {}},
        {Op::AIOP_GOTO_LABEL, {"top"}},
    };
}

// The tree and the controllers of its creatures, in order.
AIBenchTree g_tree;
std::vector<AIController*> g_controllers;

// The plain counterpart: the rows as integers and strings, and per character its own pointer and
// the character it drives. Health and the move and aim directions are the character's own (its
// health and its action set), read and cleared there as the controller must: packed copies of
// them would hide the cache misses of two hundred characters.
struct Plain {
    std::vector<int32_t> opcodes;
    std::vector<std::string> firstParams;
    // A condition row's rule, called through a pointer: the row names any rule of the table.
    std::vector<bool (*)(const Character&, float)> rules;
    std::vector<float> arguments;
    uint32_t pointer[kControllers] = {};
    Character* owner[kControllers] = {};
    // What every tick counts whatever its row, since another row may read it: the controller's
    // clock in microseconds (its target choice runs by it), the script's running time (its time
    // rules) and the sleep a SLEEP row sets (the row waits until the running time passes it).
    uint64_t clock[kControllers] = {};
    float timeRunning[kControllers] = {};
    float sleep[kControllers] = {};
    // The bookkeeping of any script runner whose scripts can be switched off, end, wait on events
    // and return from a handler, and whose creatures choose targets every half second: the AI's
    // switch and each creature's, whether a script is what the creature runs now, the clock of the
    // last target choice, whether the script is done, whether it has a handler or watched events,
    // the row a handler returns to, and whether the script has end conditions to test.
    bool aiOn = true;
    bool on[kControllers] = {};
    bool scripted[kControllers] = {};
    uint64_t lastChoice[kControllers] = {};
    int32_t done[kControllers] = {};
    bool hasHandler[kControllers] = {};
    uint32_t eventCount[kControllers] = {};
    uint32_t resumePointer[kControllers] = {};
    bool hasExtras[kControllers] = {};
};

Plain& ThePlain()
{
    static Plain plain;
    return plain;
}

// The health test of the rule: percent of the maximum (1 while alive without one) above 0.
bool HealthAbove(const Character& owner, float percent)
{
    const float health = owner.Health;
    const float fraction = owner.m_maxHealth > 0.0f ? health / owner.m_maxHealth : (health > 0.0f ? 1.0f : 0.0f);
    return fraction * 100.0f > percent;
}

bool MakeWorld()
{
    if (!g_tree.Make())
        return false;
    Plain& plain = ThePlain();
    for (const AIScriptInstruction& row : LoopRows()) {
        plain.opcodes.push_back(row.opcode);
        plain.firstParams.push_back(row.params.empty() ? std::string() : row.params[0]);
        const bool health = row.opcode == Op::AIOP_IF && row.params.size() == 2;
        plain.rules.push_back(health ? &HealthAbove : nullptr);
        plain.arguments.push_back(health ? std::stof(row.params[1]) : 0.0f);
    }
    for (int i = 0; i < kControllers; ++i) {
        AIController* controller = g_tree.AddCreature({float(i % 20), 0.0f, float(i / 20)});
        controller->GetTargets().mode = AIController::kModeActor;
        if (!controller->PushBehavior(nullptr, "FollowScript"))
            return false;
        auto* script = dynamic_cast<BehaviorFollowScript*>(controller->GetTopBehavior());
        if (!script)
            return false;
        script->SetInstructions(LoopRows());
        g_controllers.push_back(controller);
        plain.owner[i] = controller->GetOwner();
        plain.on[i] = true;
        plain.scripted[i] = true;
    }
    return true;
}

void RunFrames(int frames)
{
    for (int frame = 0; frame < frames; ++frame)
        for (AIController* controller : g_controllers)
            controller->Update(kFrameSeconds);
}

void BM_ScriptFrames(benchmark::State& state)
{
    for (auto _ : state) {
        RunFrames(kFrames);
        benchmark::DoNotOptimize(g_controllers.front());
    }
}

// One row of the creature's script at its pointer; nothing past the rows' end.
void StepRow(Plain& plain, int i, uint32_t& pointer)
{
    if (pointer >= plain.opcodes.size())
        return;
    switch (plain.opcodes[pointer]) {
    case Op::AIOP_LABEL: ++pointer; break;
    case Op::AIOP_IF: {
        const bool result = plain.rules[pointer](*plain.owner[i], plain.arguments[pointer]);
        pointer = result ? pointer + 2 : uint32_t(std::stoi(plain.firstParams[pointer + 1]));
        break;
    }
    case Op::AIOP_LUA: ++pointer; break;
    case Op::AIOP_GOTO_LABEL: {
        uint32_t next = uint32_t(plain.opcodes.size());
        for (uint32_t row = 0; row < plain.opcodes.size(); ++row)
            if (plain.opcodes[row] == Op::AIOP_LABEL && plain.firstParams[row] == plain.firstParams[pointer]) {
                next = row + 1;
                break;
            }
        pointer = next;
        break;
    }
    default: ++pointer; break;
    }
}

// Every half second a creature's target choice is due (none here: no creature has a target).
constexpr uint64_t kChoicePeriod = 500000;

void PlainStep(Plain& plain, int i)
{
    if (!plain.aiOn || !plain.on[i])
        return;
    if (!plain.scripted[i]) {
        plain.clock[i] = 0;
        return;
    }
    plain.clock[i] += uint64_t(int64_t(double(kFrameSeconds) * 1000000.0));
    if (plain.clock[i] - plain.lastChoice[i] > kChoicePeriod)
        plain.lastChoice[i] = plain.clock[i];
    Actions::ActionSet& set = plain.owner[i]->GetActionSet();
    set.m_moveDirection = {0.0f, 0.0f};
    set.m_facingDirection = {0.0f, 0.0f};
    plain.timeRunning[i] += kFrameSeconds;
    // A script steps only the characters this machine drives, only while it is not done, awake and
    // outside a handler, and only until its rows end.
    if (!set.IsLocallyControlled() || plain.done[i] != 0 || !(plain.timeRunning[i] > plain.sleep[i]) ||
        plain.hasHandler[i] || plain.eventCount[i] != 0)
        return;
    plain.sleep[i] = 0.0f;
    uint32_t& pointer = plain.pointer[i];
    StepRow(plain, i, pointer);
    plain.resumePointer[i] = pointer;
    if (plain.hasExtras[i] || plain.done[i] != 0)
        plain.scripted[i] = false;
}

void BM_PlainFrames(benchmark::State& state)
{
    Plain& plain = ThePlain();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame)
            for (int i = 0; i < kControllers; ++i)
                PlainStep(plain, i);
        benchmark::DoNotOptimize(plain.pointer);
        benchmark::DoNotOptimize(plain.clock);
    }
}

BENCHMARK(BM_ScriptFrames)->Repetitions(kRepetitions);
BENCHMARK(BM_PlainFrames)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    if (!MakeWorld()) {
        std::fprintf(stderr, "the game, character and AI classes could not be registered\n");
        return 1;
    }
    RunFrames(1);  // the first frame may allocate
    const long allocations = CountAllocations([] { RunFrames(kFrames - 1); });
    std::printf("allocations in %d frames of %d scripts after the first: %ld\n", kFrames - 1, kControllers, allocations);
    // The scripts still loop: every one is on its rows.
    for (AIController* controller : g_controllers)
        if (controller->GetStackSize() != 1) {
            std::fprintf(stderr, "a script ended\n");
            return 1;
        }
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ratio = reporter.Ratio("BM_ScriptFrames", "BM_PlainFrames");
    g_tree.Delete();
    const int goal = ReportRatioGoal("script frames / plain loop, 200 controllers", ratio, kGoal);
    return allocations == 0 && goal == 0 ? reporter.Status() : 1;
}
