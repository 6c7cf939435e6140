// The account name made when the environment names none: its form, kept in the settings folder and
// answered again, a damaged file replaced, and a name for the run alone without a settings folder.
#include "game/settings/MadeAccountName.h"

#include "ResourceTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Tessaly;

namespace {

class MadeAccountNameTest : public testing::Test {
protected:
    std::string KeptFile() const { return tree.Root() + "xdg/Vyx/account_name.txt"; }

    ResourceTest::TempTree tree;
    // The settings folder and home the code reads, put back as they were afterwards.
    TestSupport::ScopedVariable environment{"XDG_DATA_HOME", tree.Root() + "xdg"};
    TestSupport::ScopedVariable home{"HOME", tree.Root() + "home"};
};

} // namespace

TEST(MadeAccountName, OnlyTheMadeFormIsTaken)
{
    const struct {
        const char* name;
        bool made;
    } cases[] = {{"Player-0123abcd", true}, {"Player-0123abc", false},  {"Player-0123abcde", false},
                 {"Player-0123ABCD", false}, {"player-0123abcd", false}, {"Player-0123abc ", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsMadeAccountName(c.name), c.made) << c.name;
}

TEST_F(MadeAccountNameTest, TheNameIsMadeOnceAndKeptInTheSettingsFolder)
{
    const std::string name = MadeAccountName();
    EXPECT_TRUE(IsMadeAccountName(name)) << name;
    EXPECT_EQ(ResourceTest::ReadFileAt(KeptFile()), name + "\n");
    EXPECT_EQ(MadeAccountName(), name);
}

TEST_F(MadeAccountNameTest, AFileHoldingAnythingElseIsReplacedByANewName)
{
    const std::string damaged[] = {"", "Player-0123abcd extra\n", "root\n", std::string(4096, 'a'),
                                   std::string("Player-\0\0\0\0\0\0\0\0", 15)};
    for (const std::string& text : damaged) {
        ResourceTest::WriteFileAt(KeptFile(), text);
        const std::string name = MadeAccountName();
        EXPECT_TRUE(IsMadeAccountName(name)) << name;
        EXPECT_EQ(ResourceTest::ReadFileAt(KeptFile()), name + "\n");
    }
    ResourceTest::WriteFileAt(KeptFile(), "Player-00c0ffee\n");
    EXPECT_EQ(MadeAccountName(), "Player-00c0ffee");
}

TEST_F(MadeAccountNameTest, WithoutASettingsFolderTheNameLastsForTheRun)
{
    environment.Set("XDG_DATA_HOME", std::nullopt);
    environment.Set("HOME", std::nullopt);
    EXPECT_TRUE(IsMadeAccountName(MadeAccountName()));
}
