// Shared support of the scripting tests: a reflected test object with attributes of the kinds
// scripts reach, and a fixture with a plug-in tree holding the script manager and the kernel,
// registered and started as the program does, with frame time driven by the test.
#pragma once
#include "ResourceTestSupport.h"

#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptKernel.h"
#include "engine/script/ScriptManagerLUA.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ScriptTest {

class Creature : public Tessaly::PluginNode {
    TESSALY_CLASS(Creature)

public:
    void RegisterMembers(const char* key) override;
    void OnHealth(const SValue& value, int index);
    void OnPos(const SValue& value, int index);
    SValue SetHealth_f(int argc, SValue* argv);
    SValue Add_f(int argc, SValue* argv);
    SValue Echo_f(int argc, SValue* argv);
    SValue List_f(int argc, SValue* argv);

    float Health = 0;
    int32_t Armor = 0;
    Tessaly::Vector3 Pos{};
    Tessaly::Quaternion Rot{0, 0, 0, 1};
    Tessaly::StructTable Data;
    int32_t Slots[4] = {};
    int32_t AfterSlots = 0;

    int healthCalls = 0;
    int posCalls = 0;
    // What the last Echo call received.
    std::vector<SValue> echoed;
};

class ScriptFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers further plug-ins before registration closes; nothing here.
    virtual void AddPlugins() {}

    // One Update of the script manager with `seconds` of frame time.
    void Frame(double seconds = 0.0);
    // A new started Creature; deleted at the end of the test unless the test deleted it.
    Creature* MakeCreature();
    // Runs `text` at once as a plain run, optionally with a context.
    void Run(const std::string& text, Tessaly::PluginNode* context = nullptr);
    // The value of a Lua expression (numbers as floats).
    Tessaly::SValue Eval(const std::string& expression);
    float Number(const std::string& expression) { return Eval(expression).ToFloat(); }
    bool Nil(const std::string& expression) { return Eval(expression).IsVoid(); }
    // How many recorded log lines contain `part`.
    int Logged(const std::string& part) { return log.CountContaining(part); }

    ResourceTest::LogRecorder log;
    Tessaly::Plugins* root = nullptr;
    Tessaly::ScriptManagerLUA* manager = nullptr;
    Tessaly::ScriptKernel* kernel = nullptr;

private:
    std::vector<Creature*> creatures_;
};

} // namespace ScriptTest
