// The game's CPU particles on the sample level, in the program's own tree on the recording device
// (driven clock): one frame of Update and Render of 64 QuorlParticleInstances of 2048 particles
// kept full (EmitRate 1024, LifeTime (2, 2), noise and the three-point gradient on), against a
// plain loop doing the same per-particle steps (emission, ageing, motion, noise, gradient, size)
// on records of the same shape and writing the same camera-facing quads into memory. The records
// keep velocity, acceleration, noise, size and angles in half floats, as the game's particle record
// does to stay small; the plain loop once kept floats and so skipped the conversions every step of
// the game's takes. The profile of the systems' frame then (the run's share): the quads' writing
// 18 %, the noise 18 % (both sides), the particles' advance 11 %, the half conversions' reads and
// writes 11 %, the colour gradient 4 %; the plain loop 13 %. Prints both times, the
// allocations of the frames after the first (none expected) and the ratio last (goal: at most 2,
// a guess; exit code 1 above it or when a frame after the first allocates). It reads base/ of the
// build folder.
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RecordingRenderer.h"

#include "engine/render/HalfFloat.h"
#include "engine/render/Material.h"
#include "engine/render/Noise.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/ParticlePacking.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Resource.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/script/ScriptManager.h"
#include "game/render/ParticleMaterial.h"
#include "game/render/QuorlParticle.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kSystems = 64;
constexpr int kParticles = QuorlParticle::kMaxParticles;
constexpr float kEmitRate = 1024.0f;
constexpr float kLife = 2.0f;
constexpr double kStep = 1.0 / 60.0;
// Frames enough for every system to fill its slots (a life and a half).
constexpr int kFillFrames = 180;
const int kFrames = BenchShort::Count(10, 3);
const int kRounds = BenchShort::Count(10, 1);
constexpr double kGoal = 2.0;
constexpr uint32_t kVertexStride = 32;

const Vector4 kStart{1.0f, 0.8f, 0.3f, 1.0f};
const Vector4 kMid{0.8f, 0.4f, 0.2f, 0.8f};
const Vector4 kEnd{0.3f, 0.3f, 0.3f, 0.0f};
const Vector4 kNoise{0.2f, 0.2f, 0.2f, 0.1f};

double FixedStep()
{
    return kStep;
}

// The recording device without the log of the draw path's calls (the log copies long call names
// to the heap, and counts each name afresh after it is cleared): the frames measured are the
// particles', not the log's.
class QuietDevice : public platform::gpu::RecordingDevice {
public:
    void* LockBuffer(platform::gpu::BufferHandle handle, uint32_t offset, uint32_t bytes, uint32_t) override
    {
        auto it = buffers.find(handle);
        if (it == buffers.end() || it->second.locked || uint64_t(offset) + bytes > it->second.bytes.size())
            return nullptr;
        it->second.locked = true;
        return it->second.bytes.data() + offset;
    }
    bool UnlockBuffer(platform::gpu::BufferHandle handle) override
    {
        auto it = buffers.find(handle);
        if (it == buffers.end() || !it->second.locked)
            return false;
        it->second.locked = false;
        return true;
    }
    void SetVertexDeclaration(platform::gpu::DeclarationHandle handle) override { declaration = handle; }
    void SetStreamSourceFreq(uint32_t stream, uint32_t setting) override
    {
        if (stream < 2)
            frequencies[stream] = setting;
    }
    void DrawIndexedPrimitive(platform::gpu::PrimitiveType, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void SetTextureStageState(uint32_t, uint32_t, uint32_t) override {}
    void SetShaderConstantF(platform::gpu::ShaderStage, uint32_t, const float*, uint32_t) override {}
    void SetShaderConstantI(platform::gpu::ShaderStage, uint32_t, const int32_t*, uint32_t) override {}
    void SetShaderConstantB(platform::gpu::ShaderStage, uint32_t, const int32_t*, uint32_t) override {}
};

std::unique_ptr<platform::gpu::RenderDevice> MakeQuietDevice()
{
    auto device = std::make_unique<QuietDevice>();
    RecordingRenderer::g_device = device.get();
    return device;
}

// The benchmark's particle material (unlit, unfogged, blended) and emitter, loaded; null when
// either cannot be made or loaded.
QuorlParticle* MakeMaster(Plugins* root)
{
    auto* material = dynamic_cast<ParticleMaterial*>(
        MaterialManager::Instance()->GetOrCreate("ParticleMaterial", "bench/particles/material"));
    auto* particle = dynamic_cast<QuorlParticle*>(ParticleManager::Instance()->GetOrCreate("QuorlParticle", "bench/particles"));
    if (!material || !particle)
        return nullptr;
    material->Lighting = false;
    material->Fog = false;
    material->BlendMode = 1;
    Scriptable::SetAttributeValue(SValue(kParticles), particle, "MaxParticles", 0);
    particle->EmitRate = kEmitRate;
    particle->LifeTime = {kLife, kLife};
    particle->InitialSpeed = {0.0f, 1.0f, 0.0f};
    particle->SpeedRandom = {0.5f, 0.5f, 0.5f};
    particle->EmitterSize = {0.5f, 0.0f, 0.5f};
    particle->Size = {0.2f, 0.6f};
    particle->StartColor = kStart;
    particle->MidColor = kMid;
    particle->EndColor = kEnd;
    particle->NoiseScale = kNoise;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(material)), particle, "Material", 0);
    particle->Load();
    const bool loaded = FramesUntil(root, 0.02, [particle] {
        auto* instance = dynamic_cast<MaterialInstance*>(particle->Material);
        return particle->GetLoadingState() == LS_LOADED && instance && instance->GetLoadingState() == LS_LOADED;
    });
    return loaded ? particle : nullptr;
}

// Where system i stands: eight rows of eight on the flat ground south of the level's start.
Vector3 SystemPlace(int i)
{
    return {float(i % 8) * 2.0f - 7.0f, 0.5f, float(i / 8) * 2.0f - 16.0f};
}

// The systems on their actors, each loaded.
std::vector<QuorlParticleInstance*> PlaceSystems(Plugins* root, QuorlParticle* particle)
{
    Scene* scene = SceneManager::Instance()->GetCurrentScene();
    std::vector<QuorlParticleInstance*> systems;
    for (int i = 0; i < kSystems && scene; ++i) {
        auto* actor = dynamic_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        if (!actor)
            return {};
        actor->SetName(EngineString(("bench/particles" + std::to_string(i)).c_str()));
        actor->SetPosition(SystemPlace(i));
        scene->AddObject(actor);
        actor->SetResource(particle);
        if (auto* system = dynamic_cast<QuorlParticleInstance*>(actor->Resource[0]))
            systems.push_back(system);
    }
    if (systems.size() != std::size_t(kSystems) ||
        !FramesUntil(root, 0.02, [&] {
            return std::all_of(systems.begin(), systems.end(),
                               [](QuorlParticleInstance* s) { return s->GetLoadingState() == LS_LOADED; });
        }))
        return {};
    return systems;
}

// Each system's Update, then the profiler's frame closed as the program's frame closes it: an
// open frame's records would grow over the benchmark's frames (their vector reallocating now and
// then) where the program's never do.
void SystemsUpdate(const std::vector<QuorlParticleInstance*>& systems)
{
    for (QuorlParticleInstance* system : systems)
        system->Update();
    if (Profiler* profiler = Profiler::Instance())
        profiler->Update();
}

void SystemsRender(const std::vector<QuorlParticleInstance*>& systems)
{
    for (QuorlParticleInstance* system : systems)
        system->Render();
    RecordingRenderer::ClearDeviceLog();
}

void SystemsFrame(const std::vector<QuorlParticleInstance*>& systems)
{
    SystemsUpdate(systems);
    SystemsRender(systems);
}

int LiveParticles(const std::vector<QuorlParticleInstance*>& systems)
{
    int live = 0;
    for (QuorlParticleInstance* system : systems)
        for (uint8_t flag : system->AliveFlags())
            live += flag;
    return live;
}

// One particle of the plain loop: the position and ages floats, the rest half floats.
struct PlainParticle {
    Vector3 position;
    uint16_t velocity[3] = {}, acceleration[3] = {}, noise[3] = {}, noiseTarget[3] = {};
    float life = 0.0f, remaining = 0.0f;
    uint16_t size = 0, sizeOffset = 0, angle = 0, spin = 0;
    uint32_t color = 0;
    bool alive = false;
};

Vector3 PlainRead(const uint16_t (&h)[3])
{
    return {HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2])};
}

void PlainWrite(uint16_t (&h)[3], const Vector3& v)
{
    h[0] = FloatToHalf(v.x);
    h[1] = FloatToHalf(v.y);
    h[2] = FloatToHalf(v.z);
}

struct PlainSystem {
    Vector3 emitter;
    float owed = 0.0f;
    std::vector<PlainParticle> particles;
};

// A draw of a small generator in 0 .. 0.99, as the engine's hundredths.
float PlainHundredths(uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 16) % 100) * 0.01f;
}

void PlainNoise(PlainParticle& p, const Vector3& emitter)
{
    const Vector3 target = PlainRead(p.noiseTarget);
    Vector3 noise = PlainRead(p.noise);
    noise = noise + (target - noise) * kNoise.w;
    PlainWrite(p.noise, noise);
    const Vector3 gap = noise - target;
    if (DotProduct(gap, gap) >= 0.1f)
        return;
    const Vector3 d = p.position - emitter;
    PlainWrite(p.noiseTarget, {Noise::Perlin1Octaves(d.x, 1.0f) * kNoise.x, Noise::Perlin1Octaves(d.y, 1.0f) * kNoise.y,
                               Noise::Perlin1Octaves(d.z, 1.0f) * kNoise.z});
}

void PlainEmit(PlainSystem& system, PlainParticle& p, uint32_t& seed)
{
    const auto spread = [&seed](float amplitude) { return (PlainHundredths(seed) * 2.0f - 1.0f) * amplitude; };
    p.alive = true;
    p.life = p.remaining = kLife;
    p.position = system.emitter + Vector3{spread(0.5f), 0.0f, spread(0.5f)};
    Vector3 direction = UnitVector({spread(1.0f), spread(1.0f), spread(1.0f)});
    PlainWrite(p.velocity, Vector3{0.0f, 1.0f, 0.0f} + direction * 0.5f);
    PlainWrite(p.acceleration, {0.0f, 0.0f, 0.0f});
    PlainWrite(p.noise, {0.0f, 0.0f, 0.0f});
    PlainWrite(p.noiseTarget, {0.0f, 0.0f, 0.0f});
    PlainNoise(p, system.emitter);
    p.size = FloatToHalf(0.2f);
    p.sizeOffset = FloatToHalf(0.0f);
    p.angle = FloatToHalf(0.0f);
    p.spin = FloatToHalf(0.0f);
    p.color = PackColorBytes(kStart);
}

void PlainAdvance(const PlainSystem& system, PlainParticle& p, float dt)
{
    if (p.remaining <= 0.0f) {
        p.alive = false;
        return;
    }
    p.angle = FloatToHalf(HalfToFloat(p.angle) + HalfToFloat(p.spin) * dt);
    const Vector3 velocity = PlainRead(p.velocity) + PlainRead(p.acceleration) * dt;
    p.position = p.position + velocity * dt;
    p.remaining -= dt;
    p.position = p.position + PlainRead(p.noise) * dt;
    PlainNoise(p, system.emitter);
    PlainWrite(p.velocity, velocity);
    const float m = 1.0f - p.remaining / p.life;
    p.size = FloatToHalf((HalfToFloat(p.sizeOffset) + 0.2f) * (1.0f - m) + 0.6f * m);
    const Vector4 c = m < 0.5f ? kStart + (kMid - kStart) * (2.0f * m) : kMid + (kEnd - kMid) * ((m - 0.5f) * 2.0f);
    p.color = PackColorBytes(c);
}

void PlainVertex(uint8_t* out, const Vector3& p, uint32_t color, float u, float v, float anim)
{
    const float tail[4] = {u, v, anim, 1.0f};
    std::memcpy(out, &p, 12);
    std::memcpy(out + 12, &color, 4);
    std::memcpy(out + 16, tail, 16);
}

void PlainQuad(const PlainParticle& p, const Vector3& camera, uint8_t* out)
{
    const Vector3 forward = UnitVector(p.position - camera);
    Vector3 up{0.0f, 1.0f, 0.0f};
    if (std::fabs(DotProduct(up, forward)) > 0.99f)
        up = {0.0f, 0.0f, 1.0f};
    Vector3 right = UnitVector(CrossProduct(up, forward));
    up = UnitVector(CrossProduct(right, forward));
    const float angle = HalfToFloat(p.angle);
    const Vector3 turnedRight = right * std::cos(angle) + up * std::sin(angle);
    up = up * std::cos(angle) - right * std::sin(angle);
    right = turnedRight;
    const float h = (HalfToFloat(p.size) + HalfToFloat(p.sizeOffset)) * 0.5f;
    const Vector3 r = right * h, u = up * h;
    const float anim = 1.0f - p.remaining / p.life;
    PlainVertex(out, p.position - r - u, p.color, 0.0f, 0.0f, anim);
    PlainVertex(out + kVertexStride, p.position + r - u, p.color, 1.0f, 0.0f, anim);
    PlainVertex(out + 2 * kVertexStride, p.position - r + u, p.color, 0.0f, 1.0f, anim);
    PlainVertex(out + 3 * kVertexStride, p.position + r + u, p.color, 1.0f, 1.0f, anim);
}

// The same steps over the float records, each system's quads written into `vertices` (dead slots
// at the origin), as the systems write theirs into the renderer's ring.
void PlainFrame(std::vector<PlainSystem>& systems, std::vector<uint8_t>& vertices, const Vector3& camera,
                uint32_t& seed)
{
    const float dt = float(kStep);
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    for (PlainSystem& system : systems) {
        system.owed += kEmitRate * dt;
        int owed = int(std::floor(system.owed));
        system.owed -= float(owed);
        for (PlainParticle& p : system.particles) {
            if (p.alive)
                PlainAdvance(system, p, dt);
            else if (owed > 0) {
                PlainEmit(system, p, seed);
                --owed;
            }
        }
    }
    for (const PlainSystem& system : systems) {
        uint8_t* out = vertices.data();
        for (const PlainParticle& p : system.particles) {
            if (p.alive)
                PlainQuad(p, camera, out);
            else
                for (uint32_t k = 0; k < 4; ++k)
                    std::memcpy(out + k * kVertexStride, &origin, 12);
            out += 4 * kVertexStride;
        }
    }
}

// The fastest round's CPU time per frame, over the rounds given to it.
struct FastestRounds {
    double best = 1e30;

    template <typename Work>
    void Round(Work work)
    {
        const double start = ThreadSeconds();
        for (int f = 0; f < kFrames; ++f)
            work();
        best = std::min(best, (ThreadSeconds() - start) / kFrames);
    }
};

template <typename Work>
double FastestFrame(Work work)
{
    FastestRounds fastest;
    for (int round = 0; round < kRounds; ++round)
        fastest.Round(work);
    return fastest.best;
}

// The systems filled and timed against the plain loop; the exit status.
int Measure(const std::vector<QuorlParticleInstance*>& systems)
{
    Resource::SetFrameTimeSource(&FixedStep);
    for (int f = 0; f < kFillFrames; ++f)
        SystemsFrame(systems);
    long allocations = CountAllocations([&] { SystemsFrame(systems); });
    const int live = LiveParticles(systems);

    std::vector<PlainSystem> plain(kSystems);
    for (int i = 0; i < kSystems; ++i) {
        plain[std::size_t(i)].emitter = SystemPlace(i);
        plain[std::size_t(i)].particles.resize(kParticles);
    }
    std::vector<uint8_t> vertices(std::size_t(kParticles) * 4 * kVertexStride);
    const Vector3 camera = CameraPosition();
    uint32_t seed = 11;
    for (int f = 0; f < kFillFrames; ++f)
        PlainFrame(plain, vertices, camera, seed);

    // The two sides' rounds taken in turn: a spell of load on the machine meets both alike, where
    // measured one after the other it could slow only one of them and move the ratio.
    FastestRounds systemsRounds, plainRounds;
    for (int round = 0; round < kRounds; ++round) {
        systemsRounds.Round([&] { allocations += CountAllocations([&] { SystemsFrame(systems); }); });
        plainRounds.Round([&] { PlainFrame(plain, vertices, camera, seed); });
    }
    const double systemsFrame = systemsRounds.best;
    const double plainFrame = plainRounds.best;
    const double updates = FastestFrame([&] { SystemsUpdate(systems); });
    const double renders = FastestFrame([&] { SystemsRender(systems); });
    Resource::SetFrameTimeSource(nullptr);

    std::printf("%d systems of %d slots, %d particles live: systems' frame %.2f ms (Update %.2f ms, Render %.2f ms), "
                "plain loop %.2f ms; allocations in the frames after the first: %ld\n",
                kSystems, kParticles, live, systemsFrame * 1e3, updates * 1e3, renders * 1e3, plainFrame * 1e3,
                allocations);
    int status = ReportRatioGoal("Particle systems' Update and Render / plain loop", systemsFrame / plainFrame, kGoal);
    if (allocations != 0 || live < kSystems * kParticles * 9 / 10)
        status = 1;
    return status;
}

} // namespace

int main()
{
    if (chdir(TESSALY_BUILD_ROOT) != 0)
        ProgramTree::Fail("cannot enter the build folder");
    platform::gpu::SetRenderDeviceFactory(&MakeQuietDevice);
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    int status = 1;
    std::vector<QuorlParticleInstance*> systems;
    if (game && ProgramTree::StartScriptRan(root)) {
        ScriptManager::Instance()->RunNow("gGame.GameMode = 0; gGame.Load('testlevel')", nullptr);
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; }))
            if (QuorlParticle* particle = MakeMaster(root))
                systems = PlaceSystems(root, particle);
    }
    if (!systems.empty())
        status = Measure(systems);
    else
        std::printf("the sample level did not reach play with the benchmark's particle systems loaded\n");
    ProgramTree::Stop(root);
    return status;
}
