// One frame's Update of 10,000 active entities (no script, no instance) whose position, or
// rotation, changes every frame, against the same matrix work on plain arrays: the translation row
// for the position, the full compose and the eight world corners for the rotation. Prints both
// ratios.
#include "engine/resource/Entity.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kEntityCount = 10000;

struct Entities {
    Tessaly::Plugins* root = nullptr;
    std::vector<Tessaly::Entity*> list;
};

Entities& Scene()
{
    static Entities scene;
    return scene;
}

bool MakeEntities()
{
    Entities& scene = Scene();
    scene.root = new Tessaly::Plugins();
    if (!Tessaly::RegisterPlugin<Tessaly::Entity>(scene.root))
        return false;
    Tessaly::TypeCompatibilityTable::Build();
    for (int i = 0; i < kEntityCount; ++i) {
        auto* entity = static_cast<Tessaly::Entity*>(Tessaly::Plugins::CreateByTypeKey("Entity"));
        // Manual activation: no loader runs here, so the activation's load request goes nowhere.
        entity->SetActivationType(Tessaly::Entity::ACTIVATION_MANUAL);
        entity->SetActive(true);
        entity->BoundingBox[0] = {-0.5f, -0.5f, -0.5f};
        entity->BoundingBox[1] = {0.5f, 0.5f, 0.5f};
        entity->Update();
        scene.list.push_back(entity);
    }
    return true;
}

void DeleteEntities()
{
    Entities& scene = Scene();
    for (Tessaly::Entity* entity : scene.list)
        entity->Delete();
    scene.root->Delete();
}

// The plain counterpart of an entity's transform state.
struct PlainTransform {
    Tessaly::Vector3 pos{0, 0, 0};
    Tessaly::Quaternion rot = Tessaly::Quaternion::Identity;
    Tessaly::Vector3 scale{1, 1, 1};
    Tessaly::Vector3 min{-0.5f, -0.5f, -0.5f};
    Tessaly::Vector3 max{0.5f, 0.5f, 0.5f};
    Tessaly::Matrix4 world = Tessaly::Matrix4::Identity;
    Tessaly::Vector3 corners[8];
};

float Step(int frame, int i)
{
    return float((frame + i) % 100) * 0.01f;
}

// Each frame changes every entity through `change` (frame, index, entity), then updates it.
template <typename Change>
void EntityFrames(benchmark::State& state, Change change)
{
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        int i = 0;
        for (Tessaly::Entity* entity : Scene().list) {
            change(Step(frame, i++), *entity);
            entity->Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntityCount);
}

// Each frame runs `work` (step, transform) on every plain transform, then its eight corners.
template <typename Work>
void PlainFrames(benchmark::State& state, Work work)
{
    std::vector<PlainTransform> plain(kEntityCount);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        int i = 0;
        for (PlainTransform& t : plain) {
            work(Step(frame, i++), t);
            Tessaly::BoundingBox::GetCorners(t.min, t.max, t.corners);
            for (Tessaly::Vector3& corner : t.corners)
                Tessaly::Matrix4::TransformPoint(t.world, corner, corner);
        }
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntityCount);
}

Tessaly::Quaternion Turn(float step)
{
    Tessaly::Quaternion q;
    Tessaly::Quaternion::FromEuler(step * 360.0f, 0.0f, 0.0f, q);
    return q;
}

void BM_EntityPositionFrame(benchmark::State& state)
{
    EntityFrames(state, [](float step, Tessaly::Entity& entity) { entity.SetPosition({step, 0.0f, 0.0f}); });
}

void BM_PlainPositionFrame(benchmark::State& state)
{
    PlainFrames(state, [](float step, PlainTransform& t) {
        t.pos = {step, 0.0f, 0.0f};
        t.world.m[3][0] = t.pos.x;
        t.world.m[3][1] = t.pos.y;
        t.world.m[3][2] = t.pos.z;
    });
}

void BM_EntityRotationFrame(benchmark::State& state)
{
    EntityFrames(state, [](float step, Tessaly::Entity& entity) { entity.SetRotation(Turn(step)); });
}

void BM_PlainRotationFrame(benchmark::State& state)
{
    PlainFrames(state, [](float step, PlainTransform& t) {
        t.rot = Turn(step);
        Tessaly::Matrix4::Compose(t.scale, t.rot, t.pos, t.world);
    });
}

BENCHMARK(BM_EntityPositionFrame);
BENCHMARK(BM_PlainPositionFrame);
BENCHMARK(BM_EntityRotationFrame);
BENCHMARK(BM_PlainRotationFrame);

} // namespace

int main(int argc, char** argv)
{
    if (!MakeEntities()) {
        std::fprintf(stderr, "cannot register the entity class\n");
        return 1;
    }
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double position = reporter.Ratio("BM_EntityPositionFrame", "BM_PlainPositionFrame");
    const double rotation = reporter.Ratio("BM_EntityRotationFrame", "BM_PlainRotationFrame");
    if (position > 0 && rotation > 0) {
        std::printf("entity / plain frame time, %d entities, position changes: %.2f\n", kEntityCount, position);
        std::printf("entity / plain frame time, %d entities, rotation changes: %.2f\n", kEntityCount, rotation);
    }
    DeleteEntities();
    return reporter.Status();
}
