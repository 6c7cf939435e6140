// A script manager that keeps every text it is asked to run (queued or at once) instead of running it, and answers
// an expression with the text set for it in `values` (void otherwise); made outside the plug-in tree, it is the
// script manager singleton while it lives.
#pragma once
#include "engine/script/ScriptManager.h"

#include <map>
#include <string>
#include <vector>

namespace ActionTests {

class RecordingScripts : public Tessaly::ScriptManager {
public:
    void DoString(const char* text, PluginNode*, bool, float) override { texts.emplace_back(text); }
    void RunNow(const char* text, PluginNode*) override { texts.emplace_back(text); }
    Tessaly::SValue Evaluate(const char* expression, PluginNode*) override
    {
        const auto found = values.find(expression);
        return found == values.end() ? Tessaly::SValue() : Tessaly::SValue(found->second.c_str());
    }
    // A table's field answers what `values` holds for the expression Table["key"].
    Tessaly::SValue GetGlobalField(const char* table, const char* key) override
    {
        return Evaluate((std::string(table) + "[\"" + key + "\"]").c_str(), nullptr);
    }
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& each : texts)
            count += each == text ? 1 : 0;
        return count;
    }
    std::vector<std::string> texts;
    std::map<std::string, std::string> values;
};

} // namespace ActionTests
