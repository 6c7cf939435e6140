#include "SampleWalker.h"

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <cmath>
#include <cstdio>

namespace SkinTool {

namespace {

struct Point {
    float x, y, z;
};

// A drawn (engine-axes) point in the axes of cal3d's files: cal3d's loading mode 1 turns file
// (x, y, z) into (x, z, -y) and drawing mirrors x, so file = (-X, -Z, Y).
CalVector ToFile(const Point& drawn)
{
    return CalVector(-drawn.x, -drawn.z, drawn.y);
}

enum BoneId { Root = 0, Body = 1, Head = 2, ArmRight = 3, GripRight = 4 };

// Rest positions as drawn; every bone's rest rotation is the identity in file axes. The walker has
// the first four bones; the hero adds the grip at the end of the right arm.
const Point kBonePositions[] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.75f, 0.0f}, {0.0f, 1.5f, 0.0f},
                                {0.35f, 1.4f, 0.0f}, {0.35f, 0.4f, 0.0f}};
const char* const kBoneNames[] = {"root", "body", "head", "arm_r", "grip_r"};
const int kBoneParents[] = {-1, Root, Body, Body, ArmRight};
constexpr int kWalkerBones = 4;
constexpr int kHeroBones = 5;
// Animations 0 to 39: the player type's shooting poses are 36 to 38 and its death 39.
constexpr int kAnimationCount = 40;

struct Box {
    Point min;
    Point max;
    int bone;
};

const Box kBodyBox = {{-0.25f, 0.0f, -0.15f}, {0.25f, 1.5f, 0.15f}, Body};
const Box kArmBox = {{0.25f, 0.4f, -0.1f}, {0.45f, 1.4f, 0.1f}, ArmRight};
const Box kHeadBox = {{-0.2f, 1.5f, -0.2f}, {0.2f, 2.0f, 0.2f}, Head};

CalVector Difference(const Point& a, const Point& b)
{
    return ToFile({a.x - b.x, a.y - b.y, a.z - b.z});
}

CalCoreSkeletonPtr BuildSkeleton(int boneCount)
{
    CalCoreSkeletonPtr skeleton = new CalCoreSkeleton();
    for (int id = 0; id < boneCount; ++id) {
        CalCoreBone* bone = new CalCoreBone(kBoneNames[id]);
        int parent = kBoneParents[id];
        bone->setParentId(parent);
        bone->setTranslation(parent < 0 ? ToFile(kBonePositions[id])
                                        : Difference(kBonePositions[id], kBonePositions[parent]));
        bone->setRotation(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
        CalVector toBone = ToFile(kBonePositions[id]);
        bone->setTranslationBoneSpace(CalVector(-toBone.x, -toBone.y, -toBone.z));
        bone->setRotationBoneSpace(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
        bone->setCoreSkeleton(skeleton.get());
        skeleton->addCoreBone(bone);
        if (parent >= 0)
            skeleton->getCoreBone(parent)->addChildId(id);
    }
    skeleton->calculateState();
    return skeleton;
}

// Appends the box's 24 vertices (four a side, outward normals) and 12 faces to the submesh's
// arrays starting at `vertex` and `face`.
void AddBox(CalCoreSubmesh& submesh, const Box& box, int vertex, int face)
{
    struct Side {
        Point normal;
        // The side's corners, counter-clockwise seen from outside, as 0/1 picks of min/max.
        int corners[4][3];
    };
    static const Side kSides[] = {
        {{1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
        {{-1, 0, 0}, {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}}},
        {{0, 1, 0}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
        {{0, -1, 0}, {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}},
        {{0, 0, 1}, {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}}},
        {{0, 0, -1}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
    };
    static const float kUv[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (const Side& side : kSides) {
        for (int corner = 0; corner < 4; ++corner) {
            const int* pick = side.corners[corner];
            Point drawn = {pick[0] ? box.max.x : box.min.x, pick[1] ? box.max.y : box.min.y,
                           pick[2] ? box.max.z : box.min.z};
            CalCoreSubmesh::Vertex v;
            v.position = ToFile(drawn);
            v.normal = ToFile(side.normal);
            v.collapseId = -1;
            v.faceCollapseCount = 0;
            v.vectorInfluence.push_back({box.bone, 1.0f});
            submesh.setVertex(vertex + corner, v);
            submesh.setTextureCoordinate(vertex + corner, 0, {kUv[corner][0], kUv[corner][1]});
        }
        CalCoreSubmesh::Face first = {{CalIndex(vertex), CalIndex(vertex + 1), CalIndex(vertex + 2)}};
        CalCoreSubmesh::Face second = {{CalIndex(vertex), CalIndex(vertex + 2), CalIndex(vertex + 3)}};
        submesh.setFace(face++, first);
        submesh.setFace(face++, second);
        vertex += 4;
    }
}

CalCoreMeshPtr BuildMesh(const Box* const* boxes, int count)
{
    CalCoreSubmesh* submesh = new CalCoreSubmesh();
    submesh->reserve(24 * count, 1, 12 * count, 0);
    submesh->setCoreMaterialThreadId(0);
    submesh->setLodCount(0);
    for (int i = 0; i < count; ++i)
        AddBox(*submesh, *boxes[i], 24 * i, 12 * i);
    CalCoreMeshPtr mesh = new CalCoreMesh();
    mesh->addCoreSubmesh(submesh);
    return mesh;
}

// The arm's rotation at 0.5 s: `degrees` about the drawn z axis through its pivot, that is about
// file +y (the file-to-drawn map mirrors, which turns the sense). cal3d's quaternions rotate as
// the conjugate of the usual convention.
CalQuaternion ArmTurn(float degrees)
{
    float half = degrees * 3.14159265358979f / 360.0f;
    return CalQuaternion(0.0f, -std::sin(half), 0.0f, std::cos(half));
}

CalCoreAnimationPtr BuildAnimation(float degrees)
{
    CalCoreAnimationPtr animation = new CalCoreAnimation();
    animation->setDuration(1.0f);
    CalCoreTrack* track = new CalCoreTrack();
    track->create();
    track->setCoreBoneId(ArmRight);
    const float times[] = {0.0f, 0.5f, 1.0f};
    for (float time : times) {
        CalCoreKeyframe* keyframe = new CalCoreKeyframe();
        keyframe->create();
        keyframe->setTime(time);
        keyframe->setTranslation(Difference(kBonePositions[ArmRight], kBonePositions[Body]));
        keyframe->setRotation(time == 0.5f ? ArmTurn(degrees) : CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
        track->addCoreKeyframe(keyframe);
    }
    animation->addCoreTrack(track);
    return animation;
}

// cal3d's animation does not free its tracks: they go with it here.
void FreeTracks(CalCoreAnimation& animation)
{
    for (CalCoreTrack* track : animation.getListCoreTrack()) {
        track->destroy();
        delete track;
    }
    animation.getListCoreTrack().clear();
}

bool Saved(bool ok, const std::string& path)
{
    if (!ok)
        std::fprintf(stderr, "skintool: cannot write %s\n", path.c_str());
    return ok;
}

} // namespace

bool WriteSampleWalker(const std::string& folder)
{
    std::string base = folder + "/";
    CalCoreSkeletonPtr skeleton = BuildSkeleton(kWalkerBones);
    if (!Saved(CalSaver::saveCoreSkeleton(base + "walker.csf", skeleton.get()), base + "walker.csf"))
        return false;
    const Box* bodyBoxes[] = {&kBodyBox, &kArmBox};
    const Box* headBoxes[] = {&kHeadBox};
    CalCoreMeshPtr body = BuildMesh(bodyBoxes, 2);
    CalCoreMeshPtr head = BuildMesh(headBoxes, 1);
    if (!Saved(CalSaver::saveCoreMesh(base + "walker_body.cmf", body.get()), base + "walker_body.cmf") ||
        !Saved(CalSaver::saveCoreMesh(base + "walker_head.cmf", head.get()), base + "walker_head.cmf"))
        return false;
    for (int i = 0; i < kAnimationCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "anim_%02d.caf", i);
        CalCoreAnimationPtr animation = BuildAnimation(i == 1 ? 90.0f : float(i));
        const bool saved = Saved(CalSaver::saveCoreAnimation(base + name, animation.get()), base + name);
        FreeTracks(*animation);
        if (!saved)
            return false;
    }
    return true;
}

bool WriteSkinGrid(const std::string& folder)
{
    // 64 x 40 cells of 0.05 on the drawn plane z = 0, from (-1.6, 0) to (1.6, 2), bound to the root.
    constexpr int kColumns = 64;
    constexpr int kRows = 40;
    constexpr float kCell = 0.05f;
    constexpr float kLeft = -1.6f;
    CalCoreSubmesh* submesh = new CalCoreSubmesh();
    submesh->reserve((kColumns + 1) * (kRows + 1), 1, kColumns * kRows * 2, 0);
    submesh->setCoreMaterialThreadId(0);
    submesh->setLodCount(0);
    for (int row = 0; row <= kRows; ++row)
        for (int column = 0; column <= kColumns; ++column) {
            const int index = row * (kColumns + 1) + column;
            CalCoreSubmesh::Vertex v;
            v.position = ToFile({kLeft + column * kCell, row * kCell, 0.0f});
            v.normal = ToFile({0.0f, 0.0f, -1.0f});
            v.collapseId = -1;
            v.faceCollapseCount = 0;
            v.vectorInfluence.push_back({Root, 1.0f});
            submesh->setVertex(index, v);
            submesh->setTextureCoordinate(index, 0, {float(column) / kColumns, float(row) / kRows});
        }
    int face = 0;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const CalIndex a = CalIndex(row * (kColumns + 1) + column);
            const CalIndex b = CalIndex(a + kColumns + 1);
            submesh->setFace(face++, {{a, CalIndex(b + 1), b}});
            submesh->setFace(face++, {{a, CalIndex(a + 1), CalIndex(b + 1)}});
        }
    CalCoreMeshPtr mesh = new CalCoreMesh();
    mesh->addCoreSubmesh(submesh);
    const std::string path = folder + "/skin_grid.cmf";
    return Saved(CalSaver::saveCoreMesh(path, mesh.get()), path);
}

bool WriteSampleHero(const std::string& folder)
{
    const std::string path = folder + "/hero.csf";
    CalCoreSkeletonPtr skeleton = BuildSkeleton(kHeroBones);
    return Saved(CalSaver::saveCoreSkeleton(path, skeleton.get()), path);
}

} // namespace SkinTool
