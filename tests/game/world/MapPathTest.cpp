// Map paths: the points of the scene file's "Curve" data, the path file beside the scene read over
// them (its versions, a zero-byte file, a count larger than the file), the arc-length keys of the
// curve and the answers of a one-point path.
#include "SceneTestSupport.h"

#include "engine/resource/IXML.h"
#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/IXMLElement.h"
#include "game/world/MapPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// The bytes of a path file: version, count, then the points.
std::string PathFile(uint32_t version, uint32_t count, const std::vector<Vector3>& points)
{
    // The count goes into the header as given and is not taken from the points, so a test can
    // write a header that promises more than follows. Two points make 8 + 2 * 12 = 32 bytes.
    std::string bytes(8 + 12 * points.size(), '\0');
    std::memcpy(bytes.data(), &version, 4);
    std::memcpy(bytes.data() + 4, &count, 4);
    // Each point is copied as 12 raw bytes, which needs Vector3 to be three floats without
    // padding.
    for (std::size_t i = 0; i < points.size(); ++i)
        std::memcpy(bytes.data() + 8 + 12 * i, &points[i], 12);
    return bytes;
}

class MapPathFixture : public SceneTest::SceneFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override { RegisterPlugin<MapPath>(sceneNode); }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        // The scene's name is part of the folder in which a path looks for its file, here
        // scenes/testlevel/, so it must be set before a path enters the scene.
        scene->SetSceneName("testlevel");
        endHeldObjects = true;
    }

    // A "UserXML" element whose "Curve" child holds `data`; no child when `data` is null.
    IXMLElement* UserXml(const char* data)
    {
        IXML* xml = IXML::Instance();
        ITiXMLDoc* document = xml->CreateDocument("user.xml");
        IXMLElement* user = xml->CreateElement("UserXML");
        // Null and an empty string are different inputs: null leaves the "Curve" child out, while
        // an empty string makes the child with an empty "Data".
        if (data) {
            IXMLElement* curve = xml->CreateElement("Curve");
            curve->SetAttribute("Data", data);
            user->LinkEndChild(curve);
        }
        document->LinkEndChild(user);
        return user;
    }

    // A path given the XML data and then taken in by the scene.
    MapPath* AddPath(const char* name, const char* data)
    {
        MapPath* path = Make<MapPath>(name);
        // The XML points must be in place before the scene takes the path in, because the path
        // file is read on entry and may replace them.
        if (data)
            path->LoadUserXML(UserXml(data));
        scene->AddObject(path);
        manager->Update();
        return path;
    }
};

void ExpectPoints(const std::vector<Vector3>& actual, const std::vector<Vector3>& expected, const char* what)
{
    // A failed ASSERT leaves this helper but not the calling test. Its job here is to keep the
    // loop below from indexing past the end of a shorter result.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << what << " point " << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << what << " point " << i;
        EXPECT_FLOAT_EQ(actual[i].z, expected[i].z) << what << " point " << i;
    }
}

} // namespace

// The number before the triples must be present but does not limit them: "2,(1, 2, 3)" gives one
// point, "1," followed by two triples gives both, and a triple with no number before it gives
// none.
TEST_F(MapPathFixture, TheTriplesOfTheCurveDataDecideThePointsNotTheCount)
{
    struct Case {
        const char* data;  // null: no "Curve" child
        std::vector<Vector3> points;
    } cases[] = {
        {"3,(0, 0, 0),(3, 0, 4),(3, 0, 10)", {{0, 0, 0}, {3, 0, 4}, {3, 0, 10}}},
        {"2,(1, 2, 3)", {{1, 2, 3}}},
        {"1, (-1.5, 2, 1e1) , (4, 5, 6)", {{-1.5f, 2, 10}, {4, 5, 6}}},
        {"", {}},
        {"(1, 2, 3)", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        MapPath* path = Make<MapPath>("p");
        // The point set beforehand shows that loading replaces what the path held, even when the
        // data yields nothing or the "Curve" child is absent.
        path->SetPoints({{9, 9, 9}});
        path->LoadUserXML(UserXml(c.data));
        ExpectPoints(path->GetPoints(), c.points, c.data ? c.data : "(no Curve)");
    }
}

TEST_F(MapPathFixture, TheCurveKeysLieAtTheNormalisedArcLength)
{
    MapPath* path = Make<MapPath>("p");
    path->LoadUserXML(UserXml("3,(0, 0, 0),(3, 0, 4),(3, 0, 10)"));
    EXPECT_FLOAT_EQ(path->GetLength(), 11.0f);
    const std::vector<CurveKey>& keys = path->GetCurve().keys;
    ASSERT_EQ(keys.size(), 3u);
    const float times[] = {0.0f, 5.0f / 11.00001f, 11.0f / 11.00001f};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(keys[i].t, times[i]) << i;
        EXPECT_EQ(keys[i].mode, CurveKey::BEZIER) << i;
    }
    EXPECT_EQ(path->GetCurve().defaultMode, CurveKey::BEZIER);
    // Asked at the second key's own t, the curve must give back the second point, whose z is 4.
    const Vector3 middle = path->GetPointAt(5.0f / 11.00001f);
    EXPECT_NEAR(middle.z, 4.0f, 1e-4f);
    const Vector3 direction = path->GetDirectionAt(0.2f);
    EXPECT_GT(direction.z, 0.0f);
}

// With a single point there is no segment to take a direction from, so the direction call answers
// with the point as well. A t of 7 lies outside 0..1 and changes nothing; an empty path answers
// zero.
TEST_F(MapPathFixture, APathOfOnePointAnswersThatPointForEveryT)
{
    MapPath* path = Make<MapPath>("p");
    path->SetPoints({{1, 2, 3}});
    for (float t : {0.0f, 0.5f, 1.0f, 7.0f}) {
        ExpectPoints({path->GetPointAt(t)}, {{1, 2, 3}}, "point");
        ExpectPoints({path->GetDirectionAt(t)}, {{1, 2, 3}}, "direction");
    }
    path->SetPoints({});
    ExpectPoints({path->GetPointAt(0.5f)}, {{0, 0, 0}}, "no points");
}

// A file of version 1 replaces the XML points, one of version 2 leaves them without a warning, and
// a zero-byte file empties the path. A count beyond the file's end is cut to the points really
// there and logged: the header claiming 1000000000 points over 24 bytes gives two.
TEST_F(MapPathFixture, ThePathFileBesideTheSceneIsReadOverTheXmlPoints)
{
    const std::vector<Vector3> xml = {{5, 0, 5}, {6, 0, 6}, {7, 0, 7}};
    const char* xmlData = "3,(5, 0, 5),(6, 0, 6),(7, 0, 7)";
    struct Case {
        const char* name;
        std::string bytes;  // written as scenes/testlevel/<name>.path
        std::vector<Vector3> points;
        bool warned;
    } cases[] = {
        {"two", PathFile(1, 2, {{1, 0, 2}, {3, 0, 4}}), {{1, 0, 2}, {3, 0, 4}}, false},
        {"version2", PathFile(2, 2, {{1, 0, 2}, {3, 0, 4}}), xml, false},
        {"empty", "", {}, false},
        {"short", PathFile(1, 1000000000, {{1, 0, 2}, {3, 0, 4}}), {{1, 0, 2}, {3, 0, 4}}, true},
        {"header", PathFile(1, 3, {}), {}, true},
    };
    // The files must exist before the paths are added below, since each path looks for its file
    // while the scene takes it in.
    for (const Case& c : cases)
        tree.WriteLoose(std::string("scenes/testlevel/") + c.name + ".path", c.bytes);
    for (const Case& c : cases) {
        log.Clear();
        MapPath* path = AddPath(c.name, xmlData);
        ExpectPoints(path->GetPoints(), c.points, c.name);
        EXPECT_EQ(Logged(std::string("Path file scenes/testlevel/") + c.name + ".path holds"), c.warned) << c.name;
    }
}

TEST_F(MapPathFixture, PathsOfOneSceneReadTheirOwnFilesAndTheSceneFolderIsTheFallback)
{
    tree.WriteLoose("scenes/testlevel/A.path", PathFile(1, 1, {{1, 1, 1}}));
    tree.WriteLoose("scenes/testlevel/B.path", PathFile(1, 1, {{2, 2, 2}}));
    // C exists only without the leading "scenes/", so finding it proves the second place that is
    // searched.
    tree.WriteLoose("testlevel/C.path", PathFile(1, 1, {{3, 3, 3}}));
    ExpectPoints(AddPath("A", nullptr)->GetPoints(), {{1, 1, 1}}, "A");
    ExpectPoints(AddPath("B", nullptr)->GetPoints(), {{2, 2, 2}}, "B");
    ExpectPoints(AddPath("C", nullptr)->GetPoints(), {{3, 3, 3}}, "C");
    // With neither XML data nor a file the path holds one point at the origin, not an empty list.
    ExpectPoints(AddPath("D", nullptr)->GetPoints(), {{0, 0, 0}}, "no file");
}

// A position and a scale given before the path enters the scene do not reach its world matrix, so
// its points are not moved or stretched by them.
TEST_F(MapPathFixture, APathInItsSceneHasTheIdentityTransform)
{
    MapPath* path = Make<MapPath>("p");
    path->SetPosition({4, 5, 6});
    path->SetScale({2, 2, 2});
    scene->AddObject(path);
    manager->Update();
    path->UpdateTransform();
    Matrix4 world;
    path->GetWorldMatrix(world);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(world.m[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
}

TEST_F(MapPathFixture, EditIsAnAttributeThatScenesAndScriptsWrite)
{
    MapPath* path = Make<MapPath>("p");
    EXPECT_FALSE(path->Edit);
    Scriptable::SetAttributeValue(SValue(true), path, "Edit", 0);
    EXPECT_TRUE(path->Edit);
}
