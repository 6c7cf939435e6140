/*
 * Puts a scriptable test object and a live script manager at the disposal of the scripting tests.
 * SetUp builds a plug-in tree, registers the types, then starts the tree; TearDown stops it before
 * the test's creatures are released and the tree is deleted. Frame time comes from one variable
 * shared by the whole file, which Frame sets just before it updates the manager.
 */
#include "ScriptTestSupport.h"

#include "engine/resource/IXML.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptRegistrations.h"

using namespace Tessaly;

namespace ScriptTest {
namespace {

double g_frameSeconds = 0.0;

double TestFrameSeconds()
{
    return g_frameSeconds;
}

} // namespace

void Creature::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "Health", Health, &Creature::OnHealth);
    Declare(key, "Armor", Armor);
    Declare(key, "Pos", Pos, &Creature::OnPos);
    Declare(key, "Rot", Rot);
    Declare(key, "Data", Data);
    Declare(key, "Slots", Slots);
    Declare(key, "AfterSlots", AfterSlots);
    DeclareMethod(key, "SetHealth", "(FLOAT)", "VOID", 1, &Creature::SetHealth_f);
    DeclareMethod(key, "Add", "(INT,INT)", "INT", 2, &Creature::Add_f);
    DeclareMethod(key, "Echo", "(INT, FLOAT)", "VOID", 2, &Creature::Echo_f);
    DeclareMethod(key, "List", "()", "VOID", 0, &Creature::List_f);
}

void Creature::OnHealth(const SValue& value, int)
{
    // Counts writes that come through the handler; SetHealth_f assigns Health directly and leaves
    // this count alone.
    ++healthCalls;
    Health = value.ToFloat();
}

void Creature::OnPos(const SValue& value, int)
{
    ++posCalls;
    Pos = value.ToVector3();
}

SValue Creature::SetHealth_f(int argc, SValue* argv)
{
    echoed.assign(argv, argv + argc);
    // The last argument wins: SetHealth(5, 80) leaves Health at 80 and returns 2, the number of
    // arguments received.
    if (argc >= 1)
        Health = argv[argc - 1].ToFloat();
    return SValue(argc);
}

SValue Creature::Add_f(int argc, SValue* argv)
{
    // Reads argv only when exactly two arguments came; any other count gives -2.
    return argc == 2 ? SValue(argv[0].ToInt() + argv[1].ToInt()) : SValue(int32_t(-2));
}

SValue Creature::Echo_f(int argc, SValue* argv)
{
    echoed.assign(argv, argv + argc);
    return SValue();
}

SValue Creature::List_f(int, SValue*)
{
    const SValue values[] = {SValue(int32_t(7)), SValue("eight"), SValue(9.5f)};
    return ScriptManager::Instance()->ReturnArray(3, values);
}

void ScriptFixture::SetUp()
{
    root = new Plugins();
    StartupRegistration registration;
    AddScriptRegistrations(registration);
    registration.RegisterEnginePlugins(root);
    RegisterPlugin<IXML>(root);
    RegisterPlugin<Creature>(root);
    AddPlugins();
    TypeCompatibilityTable::Build();
    manager = dynamic_cast<ScriptManagerLUA*>(ScriptManager::Instance());
    kernel = ScriptKernel::Instance();
    // The cast gives null for a manager of another type. A fatal failure here ends SetUp, and
    // googletest then skips the test body but still calls TearDown.
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(kernel, nullptr);
    ScriptManagerLUA::SetFrameTimeSource(&TestFrameSeconds);
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
}

void ScriptFixture::TearDown()
{
    root->Stop();
    root->Uninit();
    root->onAllPluginsUninit();
    for (Creature* creature : creatures_) {
        // A test may have deleted the creature already, so Delete is conditional; the reference
        // taken in MakeCreature is given back either way.
        if (!creature->IsDeleted())
            creature->Delete();
        creature->Release();
    }
    ScriptManagerLUA::SetFrameTimeSource(nullptr);
    root->Delete();
}

void ScriptFixture::Frame(double seconds)
{
    g_frameSeconds = seconds;
    manager->Update();
}

Creature* ScriptFixture::MakeCreature()
{
    auto* creature = dynamic_cast<Creature*>(Plugins::CreateByTypeKey("Creature"));
    // This reference keeps the object readable after a deletion, so that TearDown can still ask
    // IsDeleted.
    creature->AddRef();
    creatures_.push_back(creature);
    return creature;
}

void ScriptFixture::Run(const std::string& text, PluginNode* context)
{
    manager->DoString(text.c_str(), context, false, 0.0f);
}

SValue ScriptFixture::Eval(const std::string& expression)
{
    return manager->Evaluate(expression.c_str(), nullptr);
}

} // namespace ScriptTest
