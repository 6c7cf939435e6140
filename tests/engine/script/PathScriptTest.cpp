// A script asks the sample path "demo", read from the build's base folder, for its half-way point.
#include "ScriptTestSupport.h"

#include "engine/resource/Path.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Tessaly;

namespace {

class PathScriptTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override
    {
        // Without a file system the base folder is the current folder.
        ASSERT_EQ(chdir(TESSALY_SAMPLE_BASE), 0);
        ScriptFixture::SetUp();
    }
    void AddPlugins() override { RegisterPlugin<PathManager>(root); }
};

} // namespace

TEST_F(PathScriptTest, AScriptGetsTheHalfWayPointOfTheDemoPath)
{
    ASSERT_NE(PathManager::Instance(), nullptr);
    ASSERT_NE(PathManager::Instance()->GetOrCreate("Path", "demo"), nullptr);
    const SValue point = Eval("gPathManager.Find('demo').GetPointAt(0.5)");
    ASSERT_EQ(point.Type(), uint32_t(TYPE_VECTOR3));
    EXPECT_NEAR(point.ToVector3().x, 5.0f, 0.00001f);
    EXPECT_NEAR(point.ToVector3().y, 0.0f, 0.00001f);
    EXPECT_NEAR(point.ToVector3().z, 0.0f, 0.00001f);
}
