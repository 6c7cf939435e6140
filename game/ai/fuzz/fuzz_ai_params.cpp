// Feeds arbitrary bytes to the parameter readers and to the rule arguments reader: they read only
// the bytes given (a heap copy of exactly that size, so that an over-read is caught), the text they
// answer is the tail of what they were given, and every number is clamped to its type.
#include "game/ai/AIRule.h"
#include "game/ai/BehaviorParams.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

bool InRange(float value)
{
    return std::isnan(value) || std::fabs(value) <= FLT_MAX;
}

void CheckTail(std::string_view whole, std::string_view rest)
{
    if (!rest.empty() && (rest.data() < whole.data() || rest.data() + rest.size() != whole.data() + whole.size()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(data[i]);
    const std::string_view text(bytes.get(), size);

    // Reading a list to its end, as behaviours chain the readers.
    std::string_view rest = text;
    while (!rest.empty()) {
        float value = 0.0f;
        const std::string_view next = ParseFloatParam(rest, value);
        CheckTail(rest, next);
        if (!InRange(value) || next.size() >= rest.size())
            std::abort();
        rest = next;
    }
    int32_t integer = 0;
    CheckTail(text, ParseIntParam(text, integer));
    for (const std::string& item : SplitParams(text))
        if (item.size() > text.size())
            std::abort();

    AIRuleTable::Build();
    std::unique_ptr<AIRule> rule = AIRuleTable::Find("TimeRunningIs");
    const std::string terminated(text);
    AIRule::ParseArguments(*rule, terminated.c_str());
    for (float argument : rule->arguments)
        if (!InRange(argument))
            std::abort();
    return 0;
}
