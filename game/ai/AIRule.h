// Rule conditions: named yes/no tests on a controller (its target, its owner's stage and health,
// how long its top behaviour has run). Behaviours keep copies as end conditions, AI scripts ask
// them through the controller. The table of the 30 rules is built by the AI manager's start and
// cleared by its shutdown; main thread only.
#pragma once
#include <cstdint>
#include <memory>

class AIController;

struct AIRule {
    static constexpr int32_t kMaxArguments = 5;
    using Check = bool (*)(AIController& controller, const float* arguments);

    // The item i of `argText` (split as parameter text) read as a float into argument i, for i
    // below the argument count; 0 where the text has fewer items. Extra items are ignored.
    static void ParseArguments(AIRule& rule, const char* argText);
    bool Evaluate(AIController& controller) const { return check(controller, arguments); }

    Check check = nullptr;
    // 0, 1 or 2.
    int32_t argumentCount = 0;
    float arguments[kMaxArguments] = {};
};

namespace AIRuleTable {

// The 30 rules by name.
void Build();
void Clear();
// A fresh copy of the rule (its check and argument count, arguments 0), or none.
std::unique_ptr<AIRule> Find(const char* name);

} // namespace AIRuleTable
