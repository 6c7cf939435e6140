// The input plug-in as scripts see it: gInput's queries, key bindings run through the script
// manager, and key names as members.
#include "ScriptTestSupport.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/input/Input.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

// Key messages enter through the application, and scripts read the outcome back from gInput. Key()
// only delivers a message: the queries answer for it once input->Update() has run, while bound
// text has already run when the message returns. The tests therefore choose where to place
// Update(), and compare script results with the state of the same Input object that the fixture
// holds.
class InputScriptTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        // The base set-up must come first, because both instances belong to classes registered in
        // AddPlugins. A null one is a fatal failure here, and googletest then skips the test body,
        // so the tests use the pointers unchecked.
        ScriptFixture::SetUp();
        input = Input::Instance();
        app = Application::Instance();
        ASSERT_NE(input, nullptr);
        ASSERT_NE(app, nullptr);
    }
    void AddPlugins() override
    {
        RegisterPlugin<Application>(root);
        RegisterPlugin<Input>(root);
    }
    void Key(uint32_t key, bool down, bool repeat = false)
    {
        platform::WindowMessage m;
        m.type = down ? platform::WindowMessageType::KeyDown : platform::WindowMessageType::KeyUp;
        m.key = key;
        m.repeat = repeat;
        app->HandleMessage(m);
    }

    Input* input = nullptr;
    Application* app = nullptr;
};

} // namespace

TEST_F(InputScriptTest, QueriesAnswerForTheFrameAfterThePress)
{
    Key('A', true);
    EXPECT_FALSE(Eval("gInput.KeyPress(65)").ToBool());
    input->Update();
    EXPECT_TRUE(Eval("gInput.KeyPress(65)").ToBool());
    EXPECT_TRUE(Eval("gInput.KeyDown(gInput.A)").ToBool());
    // A code of 256 and a call with no code both answer false instead of raising an error.
    EXPECT_FALSE(Eval("gInput.KeyPress(256)").ToBool());
    EXPECT_FALSE(Eval("gInput.KeyPress()").ToBool());
    Key('A', false);
    input->Update();
    EXPECT_FALSE(Eval("gInput.KeyPress(65)").ToBool());
    EXPECT_TRUE(Eval("gInput.KeyReleased(65)").ToBool());
}

TEST_F(InputScriptTest, BoundTextRunsOncePerPress)
{
    Run("pressed = 0; gInput.BindKey(65, 'pressed = pressed + 1')");
    Key('A', true);
    Key('A', true, true);
    input->Update();
    Key('A', true, true);
    Key('A', false);
    input->Update();
    // No Update() follows this press, yet it counts: the first press gave 1, the three repeats and
    // the release added nothing, and this one gives 2.
    Key('A', true);
    EXPECT_EQ(Number("pressed"), 2.0f);
    Run("gInput.BindMouseButton(1, 'clicked = true')");
    EXPECT_EQ(input->GetMouseBinding(Input::MOUSE_RIGHT), "clicked = true");
}

TEST_F(InputScriptTest, KeyNamesAreReadOnlyMembers)
{
    struct Row {
        const char* expression;
        float value;
    };
    // Both cases of a letter read the same code, so A and a give 65. The digit needs the bracket
    // form because gInput.1 is not valid Lua.
    const Row rows[] = {{"gInput.A", 65}, {"gInput.a", 65}, {"gInput.CONTROL", 17}, {"gInput.ALT", 18},
                        {"gInput.SHIFT", 16}, {"gInput.z", 90}, {"gInput['1']", 49}};
    for (const Row& row : rows)
        EXPECT_EQ(Number(row.expression), row.value) << row.expression;
    EXPECT_TRUE(Nil("gInput.Foo"));
    Run("gInput.A = 5");
    EXPECT_EQ(Number("gInput.A"), 65.0f);
    Run("gInput.MouseX = 12");
    EXPECT_EQ(input->MouseX, 12.0f);
}

TEST_F(InputScriptTest, KeyCodesThatAreOtherMembersIdsStillReadTheKey)
{
    // Member ids and key codes come from different counters: some character codes are ids of
    // attributes that other classes declare.
    int collisions = 0;
    for (int code = 33; code < 127; ++code) {
        // Either character would break the quoted Lua string built below.
        if (code == '\'' || code == '\\')
            continue;
        const std::string name(1, char(code));
        // Lower case folds to the capital's code: 'a' is 97, and 97 - 32 = 65.
        const float expected = float(code >= 'a' && code <= 'z' ? code - 32 : code);
        EXPECT_EQ(Number("gInput['" + name + "']"), expected) << name;
        if (Scriptable::FindAttributeById(code))
            ++collisions;
    }
    // Without at least one shared number the loop would prove nothing about collisions.
    EXPECT_GT(collisions, 0);
}
