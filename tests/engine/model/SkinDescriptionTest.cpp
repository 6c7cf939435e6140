/*
 * Feeds small model descriptions to SkinDescription::Parse and compares the calls it makes, in
 * order, with expected text lines. The recording target plays both roles the parser needs: it
 * supplies file texts from a map and writes down what each line asks for. Includes come back
 * through the same ReadDescription, so a whole tree of files can be tested without a disk. Refused
 * values make no call and are checked through the captured log instead.
 */
#include "engine/model/SkinDescription.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Records what a description asks for, one text line per call, over an in-memory file set.
class RecordingDescriptionTarget : public SkinDescriptionTarget {
public:
    // Keyed by the exact path string the parser asks for. Nothing here normalises a path, so a key
    // also proves how the parser joined it.
    std::map<std::string, std::string> files;
    std::vector<std::string> calls;

    std::string ReadDescription(const std::string& path) override
    {
        // A missing file and an empty one both answer an empty string, so the parser cannot tell
        // them apart through this target.
        auto found = files.find(path);
        return found == files.end() ? std::string() : found->second;
    }
    void SetScale(float scale) override { calls.push_back("scale " + std::to_string(scale)); }
    void LoadSkeleton(const std::string& path, int lod) override { Add("skeleton", path, lod); }
    void LoadAnimSkeleton(const std::string& path, int lod) override { Add("anim_skeleton", path, lod); }
    void LoadMesh(const std::string& path, const std::string& name, int lod) override
    {
        Add("mesh", path + "|" + name, lod);
    }
    void LoadAnimation(const std::string& path, const std::string& name, bool retarget, int lod) override
    {
        Add(retarget ? "animation_ret" : "animation", path + "|" + name, lod);
    }
    void AddCallback(const std::string& name, const AnimationCallback& callback, int lod) override
    {
        char time[32];
        // Four fixed decimals make the times comparable as text: 0.25 is recorded as 0.2500.
        std::snprintf(time, sizeof time, "%.4f", callback.time);
        Add("callback", name + "|" + std::to_string(callback.kind) + "|" + time + "|" + callback.script, lod);
    }

private:
    void Add(const char* what, const std::string& value, int lod)
    {
        calls.push_back(std::string(what) + " " + value + " @" + std::to_string(lod));
    }
};

// Parses the text as models/zombie/zombie.txt, which is why the expected paths begin with
// models/zombie/. Callers that look at the log must create their LogCapture before this call.
std::vector<std::string> ParseOneDescription(const std::string& text, int lod = 0)
{
    RecordingDescriptionTarget target;
    target.files["models/zombie/zombie.txt"] = text;
    SkinDescription::Parse(target, "models/zombie/zombie.txt", lod);
    return target.calls;
}

using DescriptionCalls = std::vector<std::string>;

} // namespace

TEST(SkinDescription, LinesGiveTheirLoadsInOrder)
{
    struct Case {
        const char* text;
        DescriptionCalls expected;
    };
    // Only the mesh and animation values are split at the colon; a skeleton value such as a:b.csf
    // stays one path. A mesh without a name gives an empty name after the bar, and scale=x makes
    // no call while the lines around it still count. The last scale line has no line end and is
    // read all the same.
    const Case cases[] = {
        {"skeleton=skel.csf\n", {"skeleton models/zombie/skel.csf @0"}},
        {"anim_skeleton=a:b.csf\n", {"anim_skeleton models/zombie/a:b.csf @0"}},
        {"mesh=body.cmf:body\nmesh=head.cmf\n",
         {"mesh models/zombie/body.cmf|body @0", "mesh models/zombie/head.cmf| @0"}},
        {"animation=walk.caf:walk\nanimation_ret=run.caf:run\n",
         {"animation models/zombie/walk.caf|walk @0", "animation_ret models/zombie/run.caf|run @0"}},
        // Windows line ends: a path keeps its '\r', a path:name's name ends before it.
        {"skeleton=skel.csf\r\nanimation=walk.caf:walk\r\n",
         {"skeleton models/zombie/skel.csf\r @0", "animation models/zombie/walk.caf|walk @0"}},
        // Comments, empty lines, blanks before a key and unknown keys.
        {"# skeleton=no.csf\n\n\n skeleton=no.csf\nSkeleton=no.csf\nbones=3\nskeleton =no.csf\n", {}},
        {"scale=2\nscale=x\nscale=0.5", {"scale 2.000000", "scale 0.500000"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseOneDescription(c.text), c.expected) << c.text;
}

TEST(SkinDescription, ZeroByteEndsTheText)
{
    static const char text[] = "mesh=a.cmf\nmesh=b\0.cmf\nmesh=c.cmf\n";
    // sizeof text - 1 drops the literal's own terminator but keeps the zero inside it. Parsing
    // stops there, so mesh=b is still used while its .cmf and the third line are lost.
    EXPECT_EQ(ParseOneDescription(std::string(text, sizeof text - 1)),
              (DescriptionCalls{"mesh models/zombie/a.cmf| @0", "mesh models/zombie/b| @0"}));
}

TEST(SkinDescription, CallbackValues)
{
    struct Case {
        const char* line;
        // Empty: refused with the parser error.
        const char* expected;
    };
    // Kinds 1, 2 and 3 are time, end and loop callbacks. Frame 12 becomes 0.5000 s, which is 24
    // frames a second. Extra colons before the name or the time are skipped, but once the script
    // has begun its colons belong to it, as in a:b::c. A time that is not a number counts as 0,
    // whereas a missing or empty script refuses the line.
    const Case cases[] = {
        {"onTime=raise:0.25:gCount = (gCount or 0) + 1", "callback raise|1|0.2500|gCount = (gCount or 0) + 1 @2"},
        {"onFrame=raise:12:hit()", "callback raise|1|0.5000|hit()"},
        {"onTime=raise:0.5:a:b::c", "callback raise|1|0.5000|a:b::c"},
        {"onTime=raise:x:go()", "callback raise|1|0.0000|go()"},
        {"onTime=::raise::0.5:go()", "callback raise|1|0.5000|go()"},
        {"onEnd=die:done()", "callback die|2|0.0000|done()"},
        {"onLoop=walk:step()", "callback walk|3|0.0000|step()"},
        {"onEnd=:raise", ""},
        {"onTime=raise:0.5", ""},
        {"onTime=raise:0.5:", ""},
        {"onTime=raise", ""},
        {"onTime=", ""},
        {"onEnd=die", ""},
        {"onEnd=die:", ""},
    };
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        DescriptionCalls calls = ParseOneDescription(c.line, 2);
        // The first '=' ends the key. The first case has another one in its script, which must
        // stay part of the value.
        std::string value = std::string(c.line).substr(std::string(c.line).find('=') + 1);
        if (*c.expected == '\0') {
            EXPECT_TRUE(calls.empty()) << c.line;
            EXPECT_TRUE(log.Has("Callback parser error: " + value)) << c.line;
        } else {
            std::string expected = c.expected;
            // Rows without a LOD suffix get the one for LOD 2, the LOD passed to the parser above.
            if (expected.find(" @") == std::string::npos)
                expected += " @2";
            EXPECT_EQ(calls, DescriptionCalls{expected}) << c.line;
            EXPECT_FALSE(log.Has("Callback parser error")) << c.line;
        }
    }
}

TEST(SkinDescription, IncludesResolveAgainstTheirOwnFolder)
{
    RecordingDescriptionTarget target;
    // The line after the include shows that the parser returns to the outer file's folder:
    // last.cmf is again under models/zombie/.
    target.files["models/zombie/zombie.txt"] = "mesh=body.cmf\ninclude=parts/more.txt\nmesh=last.cmf\n";
    target.files["models/zombie/parts/more.txt"] = "skeleton=skel.csf\ninclude=..\\anims.txt\n";
    target.files["models/zombie/parts/..\\anims.txt"] = "animation=walk.caf:walk\n";
    SkinDescription::Parse(target, "models/zombie/zombie.txt", 1);
    EXPECT_EQ(target.calls, (DescriptionCalls{"mesh models/zombie/body.cmf| @1", "skeleton models/zombie/parts/skel.csf @1",
                                   "animation models/zombie/parts/..\\walk.caf|walk @1",
                                   "mesh models/zombie/last.cmf| @1"}));
}

TEST(SkinDescription, FolderOfAPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"models/zombie/zombie.txt", "models/zombie/"}, {"models\\a/b\\c.txt", "models\\a/b\\"},
        {"zombie.txt", ""}, {"/x.txt", "/"}, {"", ""},
    };
    // The folder runs up to and including the last separator of either kind, so it can be put
    // straight before a file name. Without a separator it is empty.
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(SkinDescription::FolderOf(path), folder) << path;
}

TEST(SkinDescription, IncludeCycleIsCutAndLogged)
{
    TestSupport::LogCapture log;
    RecordingDescriptionTarget target;
    target.files["m/a.txt"] = "include=b.txt\nmesh=a.cmf\ninclude=a.txt\n";
    target.files["m/b.txt"] = "mesh=b.cmf\ninclude=a.txt\n";
    SkinDescription::Parse(target, "m/a.txt", 0);
    // Reading a opens b, whose include of a is refused first; a then adds its mesh and its include
    // of itself is refused second. Each refusal skips one line and the rest of the file is still
    // read.
    EXPECT_EQ(target.calls, (DescriptionCalls{"mesh m/b.cmf| @0", "mesh m/a.cmf| @0"}));
    EXPECT_EQ(log.CountContaining("Include already being read: m/a.txt"), 2);
}

TEST(SkinDescription, AFileIncludedTwiceInTurnIsReadTwice)
{
    RecordingDescriptionTarget target;
    target.files["a.txt"] = "include=b.txt\ninclude=b.txt\n";
    target.files["b.txt"] = "mesh=b.cmf\n";
    SkinDescription::Parse(target, "a.txt", 0);
    // The cycle check covers files still being read, not files read before: b is finished when the
    // second include reaches it.
    EXPECT_EQ(target.calls, (DescriptionCalls{"mesh b.cmf| @0", "mesh b.cmf| @0"}));
}

TEST(SkinDescription, PathValuesUpTo255CharactersWithThePrefix)
{
    // "models/zombie/" is 14 characters: a value of 241 reaches 255 with it.
    for (std::size_t length : {240u, 241u, 242u}) {
        TestSupport::LogCapture log;
        // The suffix .cmf:body is 9 characters long, so the value has exactly the wanted length.
        // The name after the colon counts towards the limit too: 14 + 242 = 256 is refused.
        std::string value = std::string(length - 9, 'p') + ".cmf:body";
        DescriptionCalls calls = ParseOneDescription("mesh=" + value + "\nanimation=" + value + "\n");
        bool accepted = 14 + length <= 255;
        EXPECT_EQ(calls.size(), accepted ? 2u : 0u) << length;
        // One message for the mesh line and one for the animation line.
        EXPECT_EQ(log.CountContaining("Path too long (" + std::to_string(14 + length) + " characters)"),
                  accepted ? 0 : 2)
            << length;
    }
}

TEST(SkinDescription, MissingOrEmptyFilesDescribeNothing)
{
    RecordingDescriptionTarget target;
    target.files["a.txt"] = "include=missing.txt\ninclude=empty.txt\nmesh=a.cmf\n";
    target.files["empty.txt"] = "";
    SkinDescription::Parse(target, "a.txt", 3);
    SkinDescription::Parse(target, "nothing.txt", 3);
    // Neither include stops the outer file, and a missing top file adds no call.
    EXPECT_EQ(target.calls, (DescriptionCalls{"mesh a.cmf| @3"}));
}
