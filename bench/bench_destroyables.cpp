// Broken meshes in the program's tree: 100 map actors showing the sample stack of ten boxes, each
// broken whole by a DestroyableMeshHelper, then 300 frames of the helpers' Update (every piece's
// part matrix written from its body's pose, the pieces ageing, the meshes fading) against a plain
// loop reading the same bodies' positions and rotations and writing the same 3 x 4 matrices into
// the same instances. Prints both times, their ratio (goal: at most 1.5, a guess) and the
// allocations of the frames after the first (none expected); exit code 1 above the goal or when a
// frame allocates. Run from the build folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/DestroyableMeshHelper.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/mapobjects/MapActor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kActors = 100;
const int kFrames = BenchShort::Count(300, 10);
const int kRounds = BenchShort::Count(3, 1);

std::vector<MeshResourceInstance*> ShowStacks(Plugins* root)
{
    std::vector<MeshResourceInstance*> meshes;
    auto* manager = dynamic_cast<ResourceManager*>(Plugins::FindRegistered("MeshResourceManager"));
    Resource* stack = manager ? manager->FindResource("props/parts10") : nullptr;
    if (!stack)
        return meshes;
    Scene& scene = *SceneManager::Instance()->GetCurrentScene();
    for (int i = 0; i < kActors; ++i) {
        auto* actor = dynamic_cast<MapActor*>(Plugins::CreateByTypeKey("MapActor"));
        if (!actor)
            return {};
        actor->Pos = {float(i % 10) * 3.0f, 0.0f, float(i / 10) * 3.0f};
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(stack)), actor, "Resource", 0);
        scene.AddObject(actor);
        meshes.push_back(dynamic_cast<MeshResourceInstance*>(actor->Resource[0]));
    }
    const bool loaded = FramesUntil(root, 0.001, [&] {
        return std::all_of(meshes.begin(), meshes.end(), [](MeshResourceInstance* mesh) {
            return mesh && mesh->GetLoadingState() == LS_LOADED && mesh->GetMeshCount() == 10;
        });
    });
    return loaded ? meshes : std::vector<MeshResourceInstance*>{};
}

// Every helper cleared and broken whole again, outside the timing.
void BreakAll(std::vector<std::unique_ptr<DestroyableMeshHelper>>& helpers)
{
    for (auto& helper : helpers) {
        helper->Clear();
        helper->Break(0, helper->Mesh->GetMesh() ? Vector3{0.0f, -1.0f, 0.0f} : Vector3{}, 10.0f);
    }
}

// The same matrices written from the same bodies, with nothing else.
void PlainFrame(const std::vector<std::unique_ptr<DestroyableMeshHelper>>& helpers)
{
    for (const auto& helper : helpers) {
        for (const DestroyablePiece& piece : helper->Pieces) {
            const Quaternion rotation = piece.body->GetRotation();
            const Vector3 position = piece.body->GetPosition();
            Matrix4 full;
            Matrix4::Compose(piece.scale, rotation, position, full);
            MeshResourceInstance::MeshMatrix part;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    part.m[r][c] = full.m[c][r];
                part.m[r][3] = full.m[3][r];
            }
            helper->Mesh->SetMeshMatrix(part, uint32_t(piece.part));
        }
    }
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    int status = 1;
    const std::vector<MeshResourceInstance*> meshes = ProgramTree::StartScriptRan(root) ? ShowStacks(root)
                                                                                        : std::vector<MeshResourceInstance*>{};
    if (meshes.size() == size_t(kActors)) {
        // Frames of 1/120 s: 300 updates age a piece 2.5 s, short of its five-second life.
        Frame(root, 1.0 / 120.0);
        std::vector<std::unique_ptr<DestroyableMeshHelper>> helpers;
        for (MeshResourceInstance* mesh : meshes) {
            helpers.push_back(std::make_unique<DestroyableMeshHelper>());
            helpers.back()->SetMesh(mesh);
        }
        double helperFrame = 1e30, plainFrame = 1e30;
        long allocations = 0;
        size_t pieces = 0;
        for (int round = 0; round < kRounds; ++round) {
            BreakAll(helpers);
            for (auto& helper : helpers)
                helper->Update();  // the first frame gives each mesh its own material to fade
            double seconds = 0.0;
            for (int f = 0; f < kFrames; ++f) {
                const auto start = std::chrono::steady_clock::now();
                allocations += CountAllocations([&] {
                    for (auto& helper : helpers)
                        helper->Update();
                });
                seconds += Seconds(start);
            }
            helperFrame = std::min(helperFrame, seconds / kFrames);
            pieces = 0;
            for (auto& helper : helpers)
                pieces += helper->Pieces.size();
            seconds = 0.0;
            for (int f = 0; f < kFrames; ++f) {
                const auto start = std::chrono::steady_clock::now();
                PlainFrame(helpers);
                seconds += Seconds(start);
            }
            plainFrame = std::min(plainFrame, seconds / kFrames);
        }
        std::printf("%d broken stacks of 10 pieces (%zu pieces in flight): helpers' frame %.3f ms, plain loop "
                    "%.3f ms, allocations after the first frame %ld\n",
                    kActors, pieces, helperFrame * 1e3, plainFrame * 1e3, allocations);
        const int ratioStatus = ReportRatioGoal("destroyable meshes' frame / plain loop", helperFrame / plainFrame, 1.5);
        status = allocations == 0 && pieces == size_t(kActors * 10) ? ratioStatus : 1;
        for (auto& helper : helpers)
            helper->Clear();
    } else {
        std::printf("the stacks could not be shown\n");
    }
    ProgramTree::Stop(root);
    return status;
}
