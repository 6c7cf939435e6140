// EntityRef::Get on a live target against a raw pointer and its deleted flag, and one input event
// offered to four idle handlers through Input against calling the four handlers directly. Prints
// both ratios.
#include "engine/resource/Entity.h"
#include "engine/resource/EntityRef.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Times two engine paths against hand-written equivalents that do the same work on the same
// objects. MakeWorld must succeed before the benchmarks run, as they take the entity, the input
// object and the handlers from the shared World without checking them. The handlers return false,
// so no event is consumed and the direct loop reaches all four. DeleteWorld runs after the ratios
// are read.
class IdleHandler : public Tessaly::Input::IInputHandler {
public:
    bool OnChar(uint32_t character) override
    {
        benchmark::DoNotOptimize(character);
        return false;
    }
};

// Input is given the addresses of these handlers, so they must stay in place until DeleteWorld has
// unregistered them.
struct World {
    Tessaly::Plugins* root = nullptr;
    Tessaly::Entity* entity = nullptr;
    Tessaly::Input* input = nullptr;
    IdleHandler handlers[4];
};

World& TheWorld()
{
    static World world;
    return world;
}

bool MakeWorld()
{
    World& world = TheWorld();
    world.root = new Tessaly::Plugins();
    if (!Tessaly::RegisterPlugin<Tessaly::Entity>(world.root))
        return false;
    world.input = Tessaly::RegisterPlugin<Tessaly::Input>(world.root);
    if (!world.input)
        return false;
    Tessaly::TypeCompatibilityTable::Build();
    // Creation by key comes after the class is registered and the type table is built. The cast is
    // unchecked and relies on the key naming the class registered above.
    world.entity = static_cast<Tessaly::Entity*>(Tessaly::Plugins::CreateByTypeKey("Entity"));
    for (IdleHandler& handler : world.handlers)
        world.input->AddInputHandler(&handler, 0);
    return true;
}

// Handlers are removed first, while the input object still exists; the root goes last.
void DeleteWorld()
{
    World& world = TheWorld();
    for (IdleHandler& handler : world.handlers)
        world.input->RemoveInputHandler(&handler);
    world.entity->Delete();
    world.root->Delete();
}

void BM_EntityRefGet(benchmark::State& state)
{
    Tessaly::EntityRef<Tessaly::Entity> ref(TheWorld().entity);
    for (auto _ : state)
        benchmark::DoNotOptimize(ref.Get());
}
BENCHMARK(BM_EntityRefGet);

void BM_RawPointerGet(benchmark::State& state)
{
    Tessaly::Entity* entity = TheWorld().entity;
    for (auto _ : state) {
        // Makes the compiler assume that the pointer and memory may have changed, so the deleted
        // flag is read again in each pass instead of once before the loop.
        benchmark::DoNotOptimize(entity);
        benchmark::DoNotOptimize(entity->IsDeleted() ? nullptr : entity);
    }
}
BENCHMARK(BM_RawPointerGet);

void BM_DispatchToFourHandlers(benchmark::State& state)
{
    platform::WindowMessage message;
    message.type = platform::WindowMessageType::Char;
    message.character = 'x';
    Tessaly::Input* input = TheWorld().input;
    for (auto _ : state)
        benchmark::DoNotOptimize(input->HandleMessage(nullptr, message));
}
BENCHMARK(BM_DispatchToFourHandlers);

void BM_DirectCallsToFourHandlers(benchmark::State& state)
{
    Tessaly::Input::IInputHandler* handlers[4];
    for (int i = 0; i < 4; ++i)
        handlers[i] = &TheWorld().handlers[i];
    for (auto _ : state) {
        // Hides which objects the pointers refer to, so that the compiler keeps the four virtual
        // calls.
        benchmark::DoNotOptimize(handlers);
        bool consumed = false;
        for (Tessaly::Input::IInputHandler* handler : handlers)
            if (handler->OnChar('x')) {
                consumed = true;
                break;
            }
        benchmark::DoNotOptimize(consumed);
    }
}
BENCHMARK(BM_DirectCallsToFourHandlers);

} // namespace

int main(int argc, char** argv)
{
    if (!MakeWorld()) {
        std::fprintf(stderr, "cannot register the entity and input classes\n");
        return 1;
    }
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double get = reporter.Ratio("BM_EntityRefGet", "BM_RawPointerGet");
    const double dispatch = reporter.Ratio("BM_DispatchToFourHandlers", "BM_DirectCallsToFourHandlers");
    // Both ratios must be above zero; if one pair gives none, neither line is printed.
    if (get > 0 && dispatch > 0) {
        std::printf("EntityRef::Get / raw pointer and deleted flag: %.2f\n", get);
        std::printf("one event through Input to four idle handlers / four direct calls: %.2f\n", dispatch);
    }
    DeleteWorld();
    return reporter.Status();
}
