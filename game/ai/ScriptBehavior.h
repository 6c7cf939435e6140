// "FollowScript": runs an AI script, a small program of numbered rows that drives one character
// for a whole encounter (sleeps, jumps and labels, loops and conditions over the rule table,
// behaviours pushed with end conditions or run in place, target choice, Lua calls and two event
// handlers). The script text is compiled by the game's Lua AI library (AI.ParseScript) into rows of
// {opcode, parameters}; opcodes this class does not know are handed back to Lua (AI.Process).
// Main thread only.
#pragma once
#include "game/ai/AIRule.h"
#include "game/ai/IBehavior.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One compiled row: its opcode and its parameters (possibly none).
struct AIScriptInstruction {
    int32_t opcode = 0;
    std::vector<std::string> params;
};

class BehaviorFollowScript final : public IBehavior {
public:
    // The opcodes the compiler emits.
    enum Opcode : int32_t {
        AIOP_SLEEP = 1, AIOP_JUMP = 2, AIOP_GOTO_LABEL = 3, AIOP_LABEL = 4, AIOP_END = 5, AIOP_SHOW_DIALOG = 6,
        AIOP_RUN_ACTION = 7, AIOP_WAIT = 8, AIOP_BEHAVIOR = 9, AIOP_UNTIL = 10, AIOP_CINEMATIC = 11,
        AIOP_TARGET = 12, AIOP_REPLACE_BEHAVIOR = 13, AIOP_PUSH_BEHAVIOR = 14, AIOP_WHILE = 15, AIOP_BREAK = 16,
        AIOP_BLOCK = 17, AIOP_LOOP = 18, AIOP_AND = 19, AIOP_ALSO = 20, AIOP_IF = 21, AIOP_ON_EVENT = 22,
        AIOP_END_EVENT = 23, AIOP_LUA = 24, AIOP_RUN_ACTION_INT = 25,
    };
    enum EventKind : int32_t { kStageChanged = 0, kTakenDamage = 1 };
    static constexpr uint32_t kMaxEvents = 2;
    // The most rows one tick runs; a handler looping inside itself yields there.
    static constexpr int kMaxStepsPerTick = 1024;

    explicit BehaviorFollowScript(AIController* controller);
    ~BehaviorFollowScript() override;
    // Compiles the text through AI.ParseScript; an empty text ends the behaviour.
    void SetParams(const char* text) override;
    // Script-running flag set; the owner stands; the script starts at its first row.
    void OnEnter(IBehavior* previous) override;
    // Script-running flag cleared; the inline behaviours deleted.
    void OnExit() override;
    // Sleep, events, then rows: one a tick outside a handler, back to back inside one.
    void Update(float dt) override;
    // A whole tick without the virtual call, for the controller whose top this is; `ownerHere`:
    // the owner exists and this machine controls it. The common tick (awake, no handler, no
    // watched event) runs its row in place; any other goes through Update.
    void TickScript(float dt, bool ownerHere)
    {
        m_timeRunning += dt;
        if (ownerHere && m_done == 0 && m_timeRunning > m_sleep && !m_hasHandler && m_eventCount == 0) {
            m_sleep = 0.0f;
            RunOneRow(dt);
        } else {
            Update(dt);
        }
        FinishTick(dt);
    }
    // The row at the pointer; true when the script yields for this tick. Rows that only move the
    // pointer run here, inline; the others in ExecuteRow.
    bool Execute(float dt)
    {
        if (m_pointer < m_stepCount) {
            const Step& step = m_steps[m_pointer];
            switch (step.inPlace) {
            case kNext: ++m_pointer; return false;
            case kLand: m_pointer = step.target; return false;
            case kCondition: Condition(); return false;
            case kNextAndYield: ++m_pointer; return true;
            case kByExecuteRow: break;
            }
        }
        return ExecuteRow(dt);
    }
    // Moves the pointer to the handler when a watched event fired; notes health and stage.
    void CheckEvents();

    // Rows made by the caller in place of a compiled text (tests, tools).
    void SetInstructions(std::vector<AIScriptInstruction> rows);
    const std::vector<AIScriptInstruction>& GetInstructions() const { return m_program->instructions; }
    uint32_t GetPointer() const { return m_pointer; }
    void SetPointer(uint32_t pointer) { m_pointer = pointer; }
    uint32_t GetScriptId() const { return m_scriptId; }
    float GetSleep() const { return m_sleep; }
    void SetSleep(float seconds) { m_sleep = seconds; }
    uint32_t GetEventCount() const { return m_eventCount; }
    std::size_t GetInlineCount() const { return m_inline.size(); }

private:
    // How Execute runs a row in place: to the next row, to the step's target, through Condition,
    // to the next row ending the tick; or not at all (ExecuteRow runs it).
    enum InPlace : uint8_t { kByExecuteRow, kNext, kLand, kCondition, kNextAndYield };
    // What a tick reads of a row, worked out once from its text when the rows are set, so that
    // stepping a row neither parses nor searches: the row a jump lands on and a condition's rule.
    struct Step {
        int32_t opcode = 0;
        InPlace inPlace = kByExecuteRow;
        // AIOP_GOTO_LABEL: the row after the first label of that name (the row count when none);
        // AIOP_BLOCK: the row after the block (the next row when it names none); AIOP_JUMP: its row,
        // or the next one when it names itself.
        uint32_t target = 0;
        // AIOP_WHILE and AIOP_IF: the row after their AIOP_AND rows, and their block marker (the
        // row count when the row there is no marker, which ends the script).
        uint32_t conditionEnd = 0;
        uint32_t marker = 0;
        // AIOP_LUA: whether there is text to run.
        bool hasText = false;
        // Condition rows: whether the rule name is known, and its copy with the arguments read.
        bool hasRule = false;
        AIRule rule;
    };

    // The rows with their steps, never changed once made: scripts of the same rows share one (a
    // creature type's script runs on many creatures), so that their steps stay in the cache.
    struct Program {
        std::vector<AIScriptInstruction> instructions;
        std::vector<Step> steps;
    };
    // The program of the rows: the live one of the same rows, or a new one with its steps worked
    // out (kept for sharing unless a condition row names no known rule).
    static std::shared_ptr<const Program> Share(std::vector<AIScriptInstruction> rows);
    // How Execute runs the row of that step (its opcode and Lua text set).
    static InPlace InPlaceOf(const Step& step);
    // Every live program by its rows written out; main thread only.
    static std::map<std::string, std::weak_ptr<const Program>>& Programs();
    void SetProgram(std::shared_ptr<const Program> program);

    const std::string* Param(uint32_t index, std::size_t which) const;
    // Parameter text of a row, or the fallback when the row has none.
    const char* ParamText(uint32_t index, std::size_t which, const char* fallback) const;
    bool IsOpcode(uint32_t index, int32_t opcode) const { return index < m_stepCount && m_steps[index].opcode == opcode; }
    // The rule of a condition row evaluated: the prepared copy, or the controller's look-up (which
    // reports an unknown name).
    bool CheckRow(uint32_t index)
    {
        if (index < m_stepCount && m_steps[index].hasRule)
            return m_steps[index].rule.Evaluate(*m_controller);
        return CheckRowByName(index);
    }
    bool CheckRowByName(uint32_t index);
    // The row at the pointer when Execute does not run it in place (the pointer may be past the end).
    bool ExecuteRow(float dt);
    // One row outside a handler, the resume pointer following it.
    void RunOneRow(float dt)
    {
        Execute(dt);
        m_resumePointer = m_pointer;
    }
    // Whether the pointer lies in the handler's block (marker included) or its body (after the marker).
    bool InHandlerBlock(uint32_t pointer) const
    {
        return m_hasHandler && pointer >= m_handlerStart && pointer <= m_handlerEnd;
    }
    bool InHandlerBody(uint32_t pointer) const
    {
        return m_hasHandler && pointer > m_handlerStart && pointer <= m_handlerEnd;
    }

    void RunLua(const std::string& text, bool withOwner);
    bool RunAction(const char* function);
    void ApplyWait();
    bool RunBehavior(float dt);
    bool PushBehavior();
    void AddEndConditions(IBehavior* pushed);
    void Target();
    // A WHILE or IF row with its AND rows: into the block when every rule holds, else past it.
    void Condition()
    {
        const Step& step = m_steps[m_pointer];
        bool result = CheckRow(m_pointer);
        for (uint32_t row = m_pointer + 1; row < step.conditionEnd; ++row) {
            // Every row is evaluated: a rule may have its own effects.
            const bool also = CheckRow(row);
            result = result && also;
        }
        if (step.marker >= m_stepCount)
            m_pointer = m_stepCount;
        else
            m_pointer = result ? step.marker + 1 : m_steps[step.marker].target;
    }
    void Loop();
    void Break();
    void OnEvent();
    bool EndEvent(float dt);
    void ProcessInLua(int32_t opcode);

    // What every tick reads comes first: the program's steps by row index, and their count.
    const Step* m_steps = nullptr;
    uint32_t m_stepCount = 0;
    uint32_t m_pointer = 0;
    float m_sleep = 0.0f;
    uint32_t m_handlerStart = 0;
    uint32_t m_handlerEnd = 0;
    uint32_t m_resumePointer = 0;
    uint32_t m_eventCount = 0;
    // No handler until an AIOP_ON_EVENT defines one.
    bool m_hasHandler = false;
    bool m_warnedRunaway = false;
    int32_t m_events[kMaxEvents] = {};
    int32_t m_lastStage = 0;
    float m_lastHealth = 0.0f;
    uint32_t m_scriptId = 0;
    std::shared_ptr<const Program> m_program;
    // Behaviours run in place by AIOP_BEHAVIOR, by row index.
    std::map<uint32_t, std::unique_ptr<IBehavior>> m_inline;
};
