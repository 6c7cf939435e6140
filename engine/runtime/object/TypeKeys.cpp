/*
 * Holds the fixed table of class keys and answers whether a text is one of them. The table is
 * constant data, so lookups need no lock and no set-up call. IsTypeKey walks it from front to back
 * and compares contents, so a caller may pass its own copy of a key rather than a pointer taken
 * from the table.
 */
#include "engine/runtime/object/TypeKeys.h"

#include <cstring>

namespace Tessaly {

// The size comes from kTypeKeyCount in the header, so a new key means raising that number too: one
// entry too many does not compile, while one too few leaves a null at the end that strcmp in
// IsTypeKey would read. The order ignores case, which is why "GUI" stands after "GroundMesh"; a
// byte-wise binary search would expect it before "Game".
const char* const kTypeKeys[kTypeKeyCount] = {
    "AchievementResource", "AchievementResourceInstance", "AchievementsManager", "ActionableActor", "ActionableDoor",
    "ActionData", "ActionsManager", "Actor", "ActorTemplate", "ActorTemplateInstance", "AIController", "AIManager",
    "Application", "Area", "AreaTrigger", "BaseTexture", "BasicMaterial", "BlinnMaterial", "BloodParticle", "Camera",
    "CameraNode", "Character", "CharacterManager", "CharacterResource", "CharacterResourceInstance", "Checkpoint",
    "ColorCorrection", "ColorCorrectionInstance", "ColorTexture", "ComputeManager", "ComputePlatform",
    "ConditionTrigger", "Config", "Console", "CreatureSpawner", "DynamicTexture", "EditorCamera", "EffectEntity",
    "EffectEntityTemplate", "EffectEntityTemplateInstance", "Entity", "EntityResourceManager", "EntityTemplate",
    "EntityTemplateInstance", "EntityTemplateManager", "File", "FilePak", "FileSystem", "Font", "FontInstance",
    "FontManager", "Game", "GameActor", "GameActorExtension", "GameCamera", "GameCameraNode", "GrassMaterial",
    "GroundMesh", "GUI", "Heightmap", "HeightmapInstance", "HeightmapManager", "HeightmapMaterial",
    "HeightmapMaterialInstance", "IAudioStreamOGG", "IAudioStreamWAV", "IFontFT", "Image", "ImageBlitter",
    "ImageLoaderDDS", "ImageLoaderJPEG", "ImageLoaderPNG", "ImageLoaderTGA", "ImageManager", "ImmediateRenderer",
    "Input", "Inventory", "IXML", "JobManager", "LeaderboardResource", "LeaderboardResourceInstance", "Light",
    "LightInstance", "LightManager", "Map", "MapActor", "MapActorTemplate", "MapActorTemplateInstance", "MapPath",
    "MapRoad", "Material", "MaterialInstance", "MaterialManager", "MeshBullet", "MeshGenerator", "MeshPrimitive",
    "MeshPrimitiveInstance", "MeshResource", "MeshResourceInstance", "MeshResourceManager", "Model", "ModelInstance",
    "ModelManager", "NetworkManager", "Objective", "ObjectiveSystem", "Particle", "ParticleInstance",
    "ParticleManager", "ParticleMaterial", "ParticleMaterialInstance", "Path", "PathInstance", "PathManager",
    "PhysicBody", "PhysicBodyInstance", "PhysicCharacter", "PhysicCharacterInstance", "PhysicGhostObject",
    "PhysicGhostObjectInstance", "PhysicManager", "PhysicRigidBody", "PickupeableActor", "PickupsBox", "Player",
    "PostProcess", "Profiler", "QuorlDecal", "QuorlMaterial", "QuorlMaterialInstance", "QuorlParticle",
    "QuorlParticleInstance", "QuorlTrails", "QuorlTrailsInstance", "Renderer", "RenderScene", "RenderTexture",
    "Resource", "ResourceInstance", "ResourceLoader", "ResourceManager", "Scene", "SceneManager", "SceneTree",
    "Script", "ScriptInstance", "ScriptKernel", "ScriptManager", "Shader", "ShaderConstantBuffer", "ShaderInstance",
    "ShaderManager", "ShaderMaterial", "ShaderParticle", "ShaderParticleInstance", "ShootManager", "SkinModel",
    "SkinModelCal", "SkinModelInstance", "SkinModelInstanceCal", "SkinModelManager", "Sound", "SoundInstance",
    "SoundManager", "SpotLight", "StringResource", "StringResourceInstance", "SurvivalSystem", "Teleporter",
    "Texture", "TextureImage", "TextureInstance", "TextureManager", "TimerTrigger", "Turret", "UltraCameraNode",
    "UserData", "UserDataInstance", "UserDataManager", "UserMesh", "UserMeshInstance", "VolatileMapObject", "Weapon",
    "WeaponInstance", "WeaponManager", "ZFile",
};

bool IsTypeKey(const char* text)
{
    // strcmp must not be given a null pointer, so null is answered here.
    if (!text)
        return false;
    // Whole keys are compared, with case: "Actor" matches its own entry and not "ActorTemplate",
    // and "actor" matches nothing. A miss costs a pass over the whole table.
    for (const char* key : kTypeKeys)
        if (std::strcmp(key, text) == 0)
            return true;
    return false;
}

} // namespace Tessaly
