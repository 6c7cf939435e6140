// The start-up registration tables: each subsystem adds the classes it provides, each at its slot
// in the documented registration order, and the entry point runs the three groups in order.
#pragma once
#include <cstdint>
#include <vector>

namespace Tessaly {

class PluginNode;
class Plugins;

// Slots of the documented registration sequence. A subsystem registers each of its classes at the
// slot named after the class's key; slots whose classes are not part of the build stay empty.
namespace EngineSlot {
enum : int {
    IXML = 10, FileSystem = 20, Profiler = 30, ImageManager = 40, ImageLoaderJPEG = 50, ImageLoaderTGA = 60,
    ImageLoaderPNG = 70, ImageLoaderDDS = 80, TextureImage = 90, ImageBlitter = 100, ResourceLoader = 110,
    ScriptManager = 120, ScriptKernel = 130, ScriptManagerLUA = 140, Application = 150, ResourceManager = 160,
    Resource = 170, ResourceInstance = 180, EntityResource = 190, EntityResourceInstance = 200, Input = 210,
    Renderer = 220, RenderScene = 230, PostProcess = 240, ShaderConstantBuffer = 250, TextureManager = 260,
    RenderTexture = 270, ColorTexture = 280, DynamicTexture = 290, MaterialManager = 300, Material = 310,
    BasicMaterial = 320, BlinnMaterial = 330, ShaderMaterial = 340, LightManager = 350, PathManager = 360,
    FontManager = 370, GUI = 380, SceneManager = 390, Scene = 400, Entity = 410, Actor = 420, Camera = 430,
    SceneTree = 440, EntityTemplateManager = 450, ActorTemplate = 460, ActorTemplateInstance = 470,
    EntityResourceManager = 480, SkinModelManager = 490,
    // Not in the documented sequence: the terminal console, registered only with "-console".
    Console = 500,
};
}

// Slots of the optional engine groups, in the order they are tested, with their exclusion bits.
namespace OptionalSlot {
enum : int {
    JobManager = 10, MeshGenerator = 20, UserDataManager = 30, MeshResourceManager = 40, ModelManager = 50,
    SkinModelCal = 60, HeightmapManager = 70, ParticleManager = 80, SoundManager = 90, SoundManagerAL = 100,
    PhysicManager = 110, ComputeManager = 120,
};
}
namespace OptionalBit {
enum : uint32_t {
    Jobs = 0x1, MeshGenerator = 0x2, Models = 0x4, SkinModels = 0x8, SkinModelsCal = 0x10, Heightmaps = 0x20,
    Particles = 0x40, Sound = 0x80, Physics = 0x100, Compute = 0x200, UserData = 0x400,
};
}

// Slots of the game's registrations, in the documented order.
namespace GameSlot {
enum : int {
    RendererDX = 10, PhysicManagerBullet = 20, SoundManagerPA = 30, RendererTalvex = 40, TalvexApp = 50,
    Config = 60, Game = 70, CharacterManager = 80, AchievementsManager = 90, GUI = 100, ShootManager = 110,
    WeaponManager = 120, Inventory = 130, ParticleClasses = 140, SceneManagerClasses = 150, GameActor = 160,
    MapClasses = 170, QuorlSceneGrid = 180, MaterialClasses = 190, UserDataClasses = 200, AIManager = 210,
    PostProcess = 220, NetworkManager = 230, ActionsManager = 240, SceneTalvex = 250, ObjectiveSystem = 260,
};
}

enum class RegistrationGroup { Engine, Optional, Game };

// Registers a class under the parent (the root or the node of `parentKey`) and returns its node.
using RegisterFunction = PluginNode* (*)(PluginNode* parent);

struct RegistrationEntry {
    RegistrationGroup group;
    int slot;
    // Key of the parent node, looked up when the entry runs; null for the root.
    const char* parentKey;
    RegisterFunction registerClass;
    // Optional group only: the entry is left out when any of these bits is set in the exclusion mask.
    uint32_t exclusionBits = 0;
};

class StartupRegistration {
public:
    void Add(const RegistrationEntry& entry);

    // The engine's classes, in slot order.
    void RegisterEnginePlugins(Plugins* root) const;
    // The optional engine groups whose bits are clear in the mask.
    void RegisterOptionalPlugins(Plugins* root, uint32_t exclusionMask) const;
    // Seeds the engine's random generator, runs the optional groups ("-nosound" leaves the sound back
    // ends out), then the game's classes.
    void RegisterGamePlugins(Plugins* root, const char* commandLine) const;

    std::size_t Count() const { return entries_.size(); }

private:
    void Run(Plugins* root, RegistrationGroup group, uint32_t exclusionMask) const;

    std::vector<RegistrationEntry> entries_;
};

} // namespace Tessaly
