// A script manager that keeps every text it is asked to run (queued or at once) instead of running it; made outside
// the plug-in tree, it is the script manager singleton while it lives.
#pragma once
#include "engine/script/ScriptManager.h"

#include <string>
#include <vector>

namespace ActionTests {

class RecordingScripts : public Tessaly::ScriptManager {
public:
    void DoString(const char* text, PluginNode*, bool, float) override { texts.emplace_back(text); }
    void RunNow(const char* text, PluginNode*) override { texts.emplace_back(text); }
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& each : texts)
            count += each == text ? 1 : 0;
        return count;
    }
    std::vector<std::string> texts;
};

} // namespace ActionTests
