/*
 * Runs the optional part of a behaviour's tick, its end conditions and children, and attaches
 * both. Each adder sets m_hasExtras, the flag FinishTick tests before calling in here, so an entry
 * added without it would not run in the tick.
 */
#include "game/ai/IBehavior.h"

#include "game/ai/AIRule.h"
#include "game/ai/BehaviorRegistry.h"

IBehavior::IBehavior(AIController* controller, const char* name) : m_name(name), m_controller(controller)
{
}

// Defined here because the header only declares AIRule, and unique_ptr needs the complete type to
// delete it.
IBehavior::~IBehavior() = default;

void IBehavior::RunExtras(float dt)
{
    if (!m_endConditions.empty())
        CheckEndConditions();
    // A condition that has just held sets m_done, which keeps the children from running in the
    // same tick.
    if (m_done == 0 && !m_subBehaviors.empty())
        UpdateSubBehaviors(dt);
}

bool IBehavior::CheckEndConditions()
{
    if (m_endConditions.empty())
        return false;
    bool ended = false;
    // Every condition runs, with no short cut: a check may drop a deleted target on its way.
    for (const std::unique_ptr<AIRule>& condition : m_endConditions)
        ended = condition->Evaluate(*m_controller) || ended;
    if (ended)
        m_done = -1;
    return ended;
}

void IBehavior::AddEndCondition(const char* ruleName, IBehavior* behavior, const char* argText)
{
    if (!behavior)
        return;
    std::unique_ptr<AIRule> rule = AIRuleTable::Find(ruleName);
    if (!rule)
        return;
    AIRule::ParseArguments(*rule, argText);
    behavior->m_endConditions.push_back(std::move(rule));
    behavior->m_hasExtras = true;
}

IBehavior* IBehavior::AddSubBehavior(const char* paramText, IBehavior* parent, const char* name)
{
    if (!parent)
        return nullptr;
    std::unique_ptr<IBehavior> child(BehaviorRegistry::Create(name, parent->m_controller));
    if (!child)
        return nullptr;
    if (paramText)
        child->SetParams(paramText);
    parent->m_subBehaviors.push_back(std::move(child));
    parent->m_hasExtras = true;
    // The parent owns the child; the caller only borrows this pointer.
    return parent->m_subBehaviors.back().get();
}

void IBehavior::UpdateSubBehaviors(float dt)
{
    for (const std::unique_ptr<IBehavior>& child : m_subBehaviors) {
        // A finished child is skipped, not removed from the list.
        if (child->m_done != 0)
            continue;
        child->Update(dt);
        child->CheckEndConditions();
    }
}
