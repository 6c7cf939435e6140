// Script resources read from the resource file, loaded by the resource loader from a pack: runs by
// name before and after loading, reloads on a new FileName, Yieldable, DoFile and the library's
// dofile and loadfile, instances, and every node's RunScript.
#include "ScriptTestSupport.h"

#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptInstance.h"
#include "engine/script/ScriptRenderHost.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

// The value goes into the XML as it is, without escaping, so it must not hold quotes, ampersands
// or angle brackets.
std::string Att(const std::string& name, const std::string& value)
{
    return "<Att Name=\"" + name + "\" Val=\"" + value + "\"/>";
}

std::string ScriptElement(const std::string& name, const std::string& file, bool yieldable)
{
    return "<Script>" + Att("TypeName", "Script") + Att("Name", name) + Att("FileName", file) +
           Att("Yieldable", yieldable ? "true" : "false") + "</Script>";
}

// 288 bytes that begin as a precompiled Lua 5.1 chunk for this machine and go on with sizes no
// file can hold: a loader that trusts the chunk allocates what they claim.
std::string DamagedChunk()
{
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The same goes for the three bytes added below.
    std::string chunk("\x1bLua\x51\x00\x01\x04", 8);
    chunk += char(sizeof(size_t));
    chunk += std::string("\x04\x08\x00", 3);
    // The first 12 bytes (8 + 1 + 3) are the header; the other 276 are filled with 0xff.
    chunk.resize(288, '\xff');
    return chunk;
}

class ScriptResourceTest : public ScriptFixture {
protected:
    void AddPlugins() override
    {
        // The pack is written before the FileSystem is made over the folder, and the loader comes
        // last because it reads through that file system. The resources sleepy and patient share
        // one file and differ only in Yieldable, while b.script and counted.script have no
        // resource and are reached by file name.
        tree.WritePack("scripts.pak",
                       {{"resources/script.xml", "<?xml version=\"1.0\"?>" +
                                                     ScriptElement("first", "scripts/a.script", false) +
                                                     ScriptElement("sleepy", "scripts/sleep.script", false) +
                                                     ScriptElement("patient", "scripts/sleep.script", true) +
                                                     ScriptElement("setter", "scripts/setter.script", false) +
                                                     ScriptElement("compiled", "scripts/bc.script", false) +
                                                     ""},
                        {"scripts/bc.script", DamagedChunk()},
                        {"scripts/a.script", "which = 'a'"},
                        {"scripts/b.script", "which = 'b'"},
                        {"scripts/sleep.script", "before = 1; Sleep(1); after = 1"},
                        {"scripts/setter.script", "this.Armor = this.Armor + 5"},
                        {"scripts/counted.script", "before = frame; Sleep(0); after = frame"}});
        RegisterPluginObject(new FileSystem(tree.Base().c_str()), root);
        loader = RegisterPlugin<ResourceLoader>(root);
        // A fixed count keeps the loader's behaviour from depending on the machine that runs the
        // tests.
        loader->OverrideProcessorCount(2);
    }

    // Frames (no frame time) until the condition holds; false when it never does.
    template <typename Condition>
    bool FramesUntil(Condition condition)
    {
        // The loader is updated before the frame, so a script that finishes loading can run in the
        // same round, and the condition is checked after both. The number of rounds varies, so a
        // test must not count frames here; as they carry no frame time, a Sleep of more than 0
        // does not end.
        return TestSupport::WaitUntil([&] {
            loader->Update();
            Frame();
            return condition();
        });
    }

    // The result is null both for an unknown name and for a resource that is not a Script.
    Script* Find(const char* name) { return dynamic_cast<Script*>(manager->FindResource(name)); }

    ResourceTest::TempTree tree;
    ResourceLoader* loader = nullptr;
};

} // namespace

TEST_F(ScriptResourceTest, TheResourceFileListsTheScriptsUnloaded)
{
    Script* first = Find("first");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetTypeName(), "ScriptLUA");
    EXPECT_EQ(first->FileName.c_str(), std::string("scripts/a.script"));
    EXPECT_FALSE(first->Yieldable);
    EXPECT_TRUE(Find("patient")->Yieldable);
    // Reading the resource file only creates the entries. Their text is not fetched until
    // something asks for it, so the cache is still empty.
    EXPECT_EQ(first->GetLoadingState(), LS_NONE);
    EXPECT_EQ(manager->GetCacheSize(), 0);
}

TEST_F(ScriptResourceTest, RunOfAScriptNotLoadedYetRunsItAfterTheLoaderWithTheObjectAsThis)
{
    Creature* creature = MakeCreature();
    // Run answers whether the name is known, not whether the script has run: it gives 1 for setter
    // although its text is not loaded and Armor is still 0.
    Run("found = gScriptManager.Run('setter', this); missing = gScriptManager.Run('nothing', this)", creature);
    EXPECT_EQ(Number("found"), 1.0f);
    EXPECT_EQ(Number("missing"), 0.0f);
    EXPECT_EQ(creature->Armor, 0);
    ASSERT_TRUE(FramesUntil([&] { return creature->Armor == 5; }));
    // Loaded now: the node's own RunScript requests it at once; from a running script it waits
    // for the pending pass.
    Run("this.RunScript('setter')", creature);
    EXPECT_EQ(creature->Armor, 5);
    Frame();
    EXPECT_EQ(creature->Armor, 10);
    EXPECT_EQ(Find("setter")->GetIdleTime(), 0.0f);
}

TEST_F(ScriptResourceTest, RunScriptOfANameThatIsNoScriptResourceLogsAnErrorNamingIt)
{
    Creature* creature = MakeCreature();
    const struct {
        const char* call;
        int errors;
    } cases[] = {{"this.RunScript('nothing')", 1}, {"this.RunScript('setter')", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The log keeps what earlier cases wrote, so each case is judged by how much the count
        // grows. A script that exists but is not loaded is no error.
        const int before = Logged("ERROR");
        Run(c.call, creature);
        EXPECT_EQ(Logged("ERROR") - before, c.errors);
    }
    EXPECT_EQ(Logged("RunScript: no Script resource is named \"nothing\""), 1);
}

TEST_F(ScriptResourceTest, EveryRunAskedForWhileTheScriptLoadsRunsInOrder)
{
    Creature* first = MakeCreature();
    Creature* second = MakeCreature();
    Script* setter = Find("setter");
    // The same script is asked for three times before its text arrives, twice for first. Each
    // request must be kept: 5 + 5 = 10 for first and 5 for second. Keeping one per script or per
    // object would leave first at 5.
    manager->Execute(setter, first, 0.0f);
    manager->Execute(setter, second, 0.0f);
    manager->Execute(setter, first, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return first->Armor == 10 && second->Armor == 5; }));
    // One more frame shows that no request is left over to run a second time.
    Frame();
    EXPECT_EQ(first->Armor, 10);
    EXPECT_EQ(second->Armor, 5);
}

TEST_F(ScriptResourceTest, ARunWaitingForTheLoaderIsDroppedWhenItsContextIsDeleted)
{
    Creature* creature = MakeCreature();
    Script* setter = Find("setter");
    manager->Execute(setter, creature, 0.0f);
    // The object goes while the request still waits for the loader. Loading finishes all the same,
    // and only the run is dropped, with one warning.
    creature->Delete();
    ASSERT_TRUE(FramesUntil([&] { return Logged("Context deleted") == 1; }));
    EXPECT_EQ(setter->GetLoadingState(), LS_LOADED);
    EXPECT_EQ(creature->Armor, 0);
}

TEST_F(ScriptResourceTest, ANewFileNameReloadsTheScript)
{
    Run("gScriptManager.Run('first')");
    ASSERT_TRUE(FramesUntil([&] { return Eval("which").ToStdString() == "a"; }));
    Script* first = Find("first");
    // The name is set through the attribute interface, as scripts and files set it, and that alone
    // starts the reload; no run is requested.
    Scriptable::SetAttributeValue(SValue("scripts/b.script"), first, "FileName", 0);
    // The state alone would not do, since the script was already loaded with its old text.
    // Checking the text as well makes sure the wait ends on the new file.
    ASSERT_TRUE(FramesUntil([&] { return first->GetLoadingState() == LS_LOADED && first->GetText() == "which = 'b'"; }));
    // The text is loaded by now, so the run happens inside this call and no frame is needed before
    // reading the result.
    manager->RunScriptFor("first", nullptr);
    EXPECT_EQ(Eval("which").ToStdString(), "b");
}

TEST_F(ScriptResourceTest, SleepEndsARunOfAScriptThatIsNotYieldable)
{
    Run("gScriptManager.Run('sleepy'); gScriptManager.Run('patient')");
    // The rounds carry no frame time, so patient cannot wake up while sleepy is waited for, and
    // after stays nil whichever of them loads first.
    ASSERT_TRUE(FramesUntil([&] { return Logged("attempt to yield") == 1; }));
    EXPECT_TRUE(Nil("after"));
    ASSERT_TRUE(FramesUntil([&] { return manager->DelayedCount() == 1; }));
    // Only patient was left suspended, so the one second ends its sleep alone and the error count
    // stays at 1.
    Frame(1.0);
    EXPECT_EQ(Number("after"), 1.0f);
    EXPECT_EQ(Logged("attempt to yield"), 1);
}

TEST_F(ScriptResourceTest, AnInstanceRunsItsMastersText)
{
    Script* first = Find("first");
    Run("gScriptManager.Run('first')");
    ASSERT_TRUE(FramesUntil([&] { return first->GetLoadingState() == LS_LOADED; }));
    // The run that loaded the master has set which to 'a'. Clearing it means the value checked
    // below can only come from the instance.
    Run("which = nil");
    ResourceInstance* instance = first->CreateInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->GetTypeName(), "ScriptInstanceLUA");
    dynamic_cast<ScriptInstance*>(instance)->Run();
    EXPECT_EQ(Eval("which").ToStdString(), "a");
    instance->Delete();
}

TEST_F(ScriptResourceTest, FilesAreReadThroughTheFileSystem)
{
    // DoFile looks in the scripts folder and, called inside a run, waits for the next frame. The
    // library's dofile takes the whole path and runs the file on the spot. Here loadfile returns
    // the file's text, not a function, and a missing file gives nil without ending the script.
    Run("DoFile('b.script'); text = loadfile('scripts/a.script'); r = dofile('scripts/missing.script')");
    Frame();
    EXPECT_EQ(Eval("which").ToStdString(), "b");
    EXPECT_EQ(Eval("text").ToStdString(), "which = 'a'");
    EXPECT_TRUE(Nil("r"));
    Run("dofile('scripts/a.script')");
    EXPECT_EQ(Eval("which").ToStdString(), "a");
    manager->DoFile("missing.script");
    EXPECT_EQ(Logged("Tessaly::ScriptManager::DoFile(137)->ERROR: File not found: scripts\\missing.script"), 1);
}

TEST_F(ScriptResourceTest, SleepZeroInTheStartupScriptResumesInTheNextFrame)
{
    // The startup script runs in the first Frame, while frame is 1. Sleep(0) must hold it back
    // until the second one; if it went on in the same pass, after would be 1 too.
    ScriptManager::SetStartupScript("counted.script");
    Run("frame = 1");
    Frame();
    Run("frame = 2");
    Frame();
    EXPECT_EQ(Number("before"), 1.0f);
    EXPECT_EQ(Number("after"), 2.0f);
}

TEST_F(ScriptResourceTest, TheRenderScriptHostKeepsTheScriptWantedLoadsAndRunsIt)
{
    ScriptRenderHost host;
    // An unknown name and an empty one both give null, so a caller has to check the result before
    // using it.
    EXPECT_EQ(host.AcquireScript("nothing"), nullptr);
    EXPECT_EQ(host.AcquireScript(""), nullptr);

    Script* setter = Find("setter");
    PluginNode* acquired = host.AcquireScript("setter");
    ASSERT_EQ(acquired, setter);
    // Acquiring raises the wanted count, and that is enough to get the script loaded: no run is
    // requested before the wait below.
    EXPECT_EQ(setter->GetWantedCount(), 1);
    ASSERT_TRUE(FramesUntil([&] { return host.IsScriptLoaded(acquired); }));

    Creature* creature = MakeCreature();
    // A loaded script runs within the call, so Armor changes without a frame.
    host.RunScript(acquired, creature);
    EXPECT_EQ(creature->Armor, 5);

    // Each acquire needs its release; the count is back at 0, and the host no longer holds on to
    // the script.
    host.ReleaseScript(acquired);
    EXPECT_EQ(setter->GetWantedCount(), 0);
}

TEST_F(ScriptResourceTest, PrecompiledChunksInFilesAreRefusedNamingTheFile)
{
    // The refused file makes dofile return nil and logs one error, and the calling script goes on
    // to its next statement.
    Run("r = dofile('scripts/bc.script'); after = 1");
    EXPECT_TRUE(Nil("r"));
    EXPECT_EQ(Number("after"), 1.0f);
    EXPECT_EQ(Logged("bc.script: a precompiled Lua chunk is refused"), 1);
    // loadfile gives the text; turning it into code is refused as well.
    Run("f, e = loadstring(loadfile('scripts/bc.script'), '=scripts/bc.script')");
    EXPECT_TRUE(Nil("f"));
    EXPECT_EQ(Eval("e").ToStdString(),
              "scripts/bc.script: a precompiled Lua chunk is refused; scripts are run from text only");

    Script* compiled = Find("compiled");
    ASSERT_NE(compiled, nullptr);
    manager->Execute(compiled, nullptr, 0.0f);
    // The refused resource still ends up as loaded, with an empty text, so whoever waits for it is
    // not left waiting and the requested run has nothing to execute.
    ASSERT_TRUE(FramesUntil([&] { return compiled->GetLoadingState() == LS_LOADED; }));
    EXPECT_EQ(compiled->GetText(), "");
    EXPECT_EQ(Logged("'scripts/bc.script' is a precompiled Lua chunk; it is refused"), 1);
}
