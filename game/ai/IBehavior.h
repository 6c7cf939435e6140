// A behaviour: one small state machine that drives a controller's owner while it is the top of the
// controller's stack. It writes the owner's move and aim directions and requests actions; it ends
// by setting its done flag or when one of its end conditions (rules) holds. Sub-behaviours run
// beside it while it runs. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AIController;
struct AIRule;

class IBehavior {
public:
    IBehavior(AIController* controller, const char* name);
    // Frees the end conditions and deletes the sub-behaviours.
    virtual ~IBehavior();
    IBehavior(const IBehavior&) = delete;
    IBehavior& operator=(const IBehavior&) = delete;

    // The per-tick work.
    virtual void Update(float dt) { (void)dt; }
    // Pushed over `previous` (none on an empty stack).
    virtual void OnEnter(IBehavior* previous) { (void)previous; }
    // Popped.
    virtual void OnExit() {}
    // The top again after `popped` was removed.
    virtual void OnResume(IBehavior* popped) { (void)popped; }
    // `pushed` was pushed over it.
    virtual void OnCovered(IBehavior* pushed) { (void)pushed; }
    virtual void SetParams(const char* text) { (void)text; }
    // Appends the replicated state as 32-bit words (floats as their bits); reads it back.
    virtual void WriteState(std::vector<uint32_t>& words) const { (void)words; }
    virtual void ReadState(const std::vector<uint32_t>& words) { (void)words; }

    // Time running advanced, Update, the end conditions, then the sub-behaviours while not done.
    // Inline: it runs for every controller in every frame.
    void Tick(float dt)
    {
        m_timeRunning += dt;
        Update(dt);
        FinishTick(dt);
    }
    // What follows Update in a tick: the end conditions, then the sub-behaviours while not done;
    // one test for a behaviour that has neither.
    void FinishTick(float dt)
    {
        if (m_hasExtras)
            RunExtras(dt);
    }
    void RunExtras(float dt);
    // Every end condition evaluated in order; any true one sets done. False without conditions.
    bool CheckEndConditions();
    // The rule named `ruleName` with `argText` as its arguments becomes an end condition of
    // `behavior`; an unknown rule adds nothing and reports nothing.
    static void AddEndCondition(const char* ruleName, IBehavior* behavior, const char* argText);
    // A behaviour of the registry name made for the parent's controller, its parameters applied
    // when given, appended to the parent's sub-behaviours (no OnEnter). None for unknown names.
    static IBehavior* AddSubBehavior(const char* paramText, IBehavior* parent, const char* name);
    // Update and end conditions of every sub-behaviour not yet done (their time is not advanced).
    void UpdateSubBehaviors(float dt);
    // What a class whose resumption restarts it calls from OnResume: its own OnEnter again.
    void ResumeAsEnter(IBehavior* popped) { OnEnter(popped); }

    AIController* GetController() const { return m_controller; }
    const std::string& GetName() const { return m_name; }
    bool IsDone() const { return m_done != 0; }
    void SetDone() { m_done = -1; }
    int32_t GetRegistryIndex() const { return m_registryIndex; }
    void SetRegistryIndex(int32_t index) { m_registryIndex = index; }
    float GetTimeRunning() const { return m_timeRunning; }
    void SetTimeRunning(float seconds) { m_timeRunning = seconds; }
    std::size_t GetEndConditionCount() const { return m_endConditions.size(); }
    const std::vector<std::unique_ptr<IBehavior>>& GetSubBehaviors() const { return m_subBehaviors; }

protected:
    std::vector<std::unique_ptr<AIRule>> m_endConditions;
    std::vector<std::unique_ptr<IBehavior>> m_subBehaviors;
    // The name's index in the registry (0 to 21); -1 until the registry stores it.
    int32_t m_registryIndex = -1;
    // The behaviour's own name, which may differ from its registry name.
    std::string m_name;
    // What every tick reads comes last, next to what a derived class's tick reads first, so that
    // a tick touches as few cache lines of the behaviour as it can.
    AIController* m_controller;
    // 0 while running; -1 once done (any other value counts as done too).
    int32_t m_done = 0;
    float m_timeRunning = 0.0f;
    // Whether there is an end condition or a sub-behaviour.
    bool m_hasExtras = false;
};
