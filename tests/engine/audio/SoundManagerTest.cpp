// The back-end-neutral sound manager: its clamped attributes, categories, the registration rows
// with and without "-nosound", the decoder walk of LoadStream, and the plain classes playing
// nothing.
#include "AudioTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/audio/AudioRegistrations.h"
#include "engine/audio/IAudioResource.h"
#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/audio/VoiceStream.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Checks the audio classes from outside: through script attributes, the plugin tree, the log and,
// where a case needs it, a field set directly. The PlainSoundManager tests share the manager,
// root, log and application that their fixture starts, so steps within one test build on each
// other. The registration test makes its own plugin root for each row instead. ChildNames turns a
// node's children into "key=type" strings in the order of GetChildren, which lets a whole branch
// be compared in one expectation.
std::vector<std::string> ChildNames(PluginNode* node)
{
    std::vector<std::string> names;
    for (const auto& [key, child] : node->GetChildren())
        names.push_back(key + "=" + child->GetTypeName());
    return names;
}

class PlainSoundManager : public AudioTest::SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        // With true the tree gets SoundManagerBase and its plain children and no stream decoders,
        // which the LoadStream and child name tests below rely on.
        StartTree(true);
    }
    float Get(Scriptable* object, const char* name, int index = 0)
    {
        return Scriptable::GetAttributeValue(object, name, index).ToFloat();
    }
};

TEST_F(PlainSoundManager, AttributesAreClamped)
{
    // Each row is written and read back at once, so the same attribute can appear several times.
    // The upper limits differ: MainVolume stops at 100000, a Volume slot at 1 and RolloffFactor at
    // 1000, so 200000 is stored as 100000 and 1.5 as 1.
    const struct {
        const char* name;
        int index;
        float value;
        float stored;
    } cases[] = {
        {"MainVolume", 0, 200000.0f, 100000.0f}, {"MainVolume", 0, -1.0f, 0.0f}, {"MainVolume", 0, 0.5f, 0.5f},
        {"Volume", 1, 1.5f, 1.0f},              {"Volume", 2, -3.0f, 0.0f},  {"RolloffFactor", 0, 5000.0f, 1000.0f},
        {"RolloffFactor", 0, 0.2f, 0.2f},
    };
    for (const auto& c : cases) {
        Scriptable::SetAttributeValue(SValue(c.value), manager, c.name, c.index);
        EXPECT_FLOAT_EQ(Get(manager, c.name, c.index), c.stored) << c.name << " " << c.value;
    }
    // Index 8 is one past the last of the eight slots. The cases above changed slots 1 and 2, so
    // the loop looks at slots 3 to 7, which must still hold 1.
    manager->SetVolume(8, SValue(0.25f));
    for (int i = 3; i < 8; ++i)
        EXPECT_FLOAT_EQ(manager->Volume[i], 1.0f);
}

TEST_F(PlainSoundManager, CategoriesByNameAndVolumeByIndexModuloEight)
{
    auto* sound = static_cast<Sound*>(manager->GetOrCreate("Sound", "s.ogg"));
    ASSERT_NE(sound, nullptr);
    // A category can be given by name or as a number, and a number is kept as it is, even 9. That
    // row must stay last, because the gain check below works on category 9.
    const struct {
        SValue value;
        int32_t category;
    } cases[] = {{SValue("Music"), 1}, {SValue("Voice"), 2}, {SValue("Sound"), 0}, {SValue(int32_t(9)), 9}};
    for (const auto& c : cases) {
        Scriptable::SetAttributeValue(c.value, sound, "Category", 0);
        EXPECT_EQ(sound->Category, c.category);
    }
    // Category 9 falls on slot 9 % 8 = 1, so the gain is slot 0.5 times main 0.5 times sound 0.5,
    // which is 0.125.
    manager->Volume[1] = 0.5f;
    manager->MainVolume = 0.5f;
    sound->Volume = 0.5f;
    EXPECT_FLOAT_EQ(sound->SoundGain(), 0.125f) << "category 9 uses Volume[1]";
    // Set on the field directly, the volume gives 1000 * 0.5 * 0.5 = 250 before the cap, and
    // SoundGain returns 1.
    sound->Volume = 1000.0f;
    EXPECT_FLOAT_EQ(sound->SoundGain(), 1.0f);
    // Through the attribute the volume itself is limited to 1000. That is a separate limit from
    // the cap of 1 on the resulting gain.
    Scriptable::SetAttributeValue(SValue(2000.0f), sound, "Volume", 0);
    EXPECT_FLOAT_EQ(sound->Volume, 1000.0f);
    auto* instance = static_cast<SoundInstance*>(sound->CreateInstance());
    Scriptable::SetAttributeValue(SValue(1000.0f), instance, "Volume", 0);
    EXPECT_FLOAT_EQ(instance->InstanceGain(), 1.0f) << "an instance's gain is capped too";
    instance->Delete();
}

TEST_F(PlainSoundManager, InstancesHaveAPositionOnly)
{
    auto* sound = static_cast<Sound*>(manager->GetOrCreate("Sound", "s.ogg"));
    ResourceInstance* instance = sound->CreateInstance();
    ASSERT_NE(instance, nullptr);
    // Scripts find attributes by name, so a rotation or scale must be absent from the instance's
    // table, not merely ignored.
    EXPECT_NE(Scriptable::FindAttribute(instance, "Pos"), nullptr);
    EXPECT_EQ(Scriptable::FindAttribute(instance, "Rot"), nullptr);
    EXPECT_EQ(Scriptable::FindAttribute(instance, "Scale"), nullptr);
    EXPECT_NE(Scriptable::FindAttribute(instance, "Volume"), nullptr);
    instance->Delete();
}

TEST_F(PlainSoundManager, AnInstancesCornersAreItsWorldPosition)
{
    // The order matters: Entity is registered, then the type table is built with it present, and
    // only then is an entity created by its key.
    RegisterPlugin<Entity>(root);
    TypeCompatibilityTable::Build();
    auto* entity = static_cast<Entity*>(Plugins::CreateByTypeKey("Entity"));
    ASSERT_NE(entity, nullptr);
    auto* sound = static_cast<Sound*>(manager->GetOrCreate("Sound", "s.ogg"));
    auto* instance = static_cast<SoundInstance*>(sound->CreateInstance());
    ASSERT_NE(instance, nullptr);
    // With the entity as owner, the instance's position is read in the entity's frame.
    instance->SetOwnerFields(entity, nullptr, 0);
    // The entity stands at (10, 0, 0) turned a quarter about the vertical axis; the sound sits at
    // (1, 2, 3) in its frame, so at (13, 2, -1) in the world. Moved, the corners follow.
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, entity->Rot);
    entity->SetPosition({10.0f, 0.0f, 0.0f});
    // The entity's transform has to be current before the instance's Update below derives world
    // corners from it.
    entity->UpdateTransform();
    const struct {
        Vector3 local, world;
    } cases[] = {{{1.0f, 2.0f, 3.0f}, {13.0f, 2.0f, -1.0f}}, {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}}};
    for (const auto& c : cases) {
        instance->SetPosition(c.local);
        instance->Update();
        // A sound has no extent, so all eight corners fall on the same point.
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3& at = instance->GetWorldCorners()[corner];
            EXPECT_NEAR(at.x, c.world.x, 1e-4f) << "corner " << corner;
            EXPECT_NEAR(at.y, c.world.y, 1e-4f) << "corner " << corner;
            EXPECT_NEAR(at.z, c.world.z, 1e-4f) << "corner " << corner;
        }
    }
    // The owner is cleared first, so that neither object is deleted while the instance still
    // refers to the entity.
    instance->SetOwnerFields(nullptr, nullptr, 0);
    instance->Delete();
    entity->Delete();
}

TEST_F(PlainSoundManager, LoadStreamWithoutDecodersOrInLowMemory)
{
    EXPECT_EQ(manager->LoadStream("a.ogg"), nullptr);
    // With no decoder to accept the name, the result is null and one error names the file.
    EXPECT_EQ(log->Count("Tessaly::SoundManager::LoadStream(379)->ERROR: Unsupported file format: a.ogg"), 1);
    // In the low memory profile LoadStream also returns null but logs nothing: the error count
    // stays at the 1 left by a.ogg.
    application->LowMemoryProfile = true;
    EXPECT_EQ(manager->LoadStream("b.ogg"), nullptr);
    EXPECT_EQ(log->CountContaining("ERROR"), 1);
}

TEST_F(PlainSoundManager, GivesNoVoiceStream)
{
    // Null is a regular answer here, so callers have to test the result.
    EXPECT_EQ(manager->OpenVoiceStream(11025), nullptr);
}

TEST_F(PlainSoundManager, ScriptMethodsOfThePlainClassesPlayNothing)
{
    auto* sound = static_cast<Sound*>(manager->FindResource(AudioTest::kClick));
    ASSERT_NE(sound, nullptr);
    // The calls go through the script method table, so the methods must exist on the plain classes
    // even though no sound results.
    Scriptable::CallMethod(sound, "Play", 0, nullptr);
    Scriptable::CallMethod(sound, "Play3D", 0, nullptr);
    Scriptable::CallMethod(manager, "StopAll", 0, nullptr);
    EXPECT_EQ(sound->GetLength(), 0.0f);
    EXPECT_STREQ(manager->GetTypeName(), "SoundManagerBase");
    EXPECT_EQ(ChildNames(manager), (std::vector<std::string>{"Sound=SoundBase", "SoundInstance=SoundInstance"}));
}

// Counts its volume applications; registered while the main thread applies volumes.
class CountingResource : public IAudioResource {
public:
    void ApplyVolume() override { ++applied; }
    int applied = 0;
};

TEST_F(PlainSoundManager, AudioResourcesRegisterOnceAndApplyInOrder)
{
    CountingResource a, b;
    manager->RegisterAudioResource(&a);
    manager->RegisterAudioResource(&b);
    // The second registration of the same pointer is ignored. Otherwise the count would be 3 and
    // one volume change would reach this resource twice.
    manager->RegisterAudioResource(&a);
    EXPECT_EQ(manager->AudioResourceCount(), 2u);
    Scriptable::SetAttributeValue(SValue(0.5f), manager, "MainVolume", 0);
    EXPECT_EQ(a.applied, 1);
    EXPECT_EQ(b.applied, 1);
    // The manager holds pointers to these locals, so both must be taken out before they go out of
    // scope.
    manager->UnregisterAudioResource(&a);
    manager->UnregisterAudioResource(&b);
    EXPECT_EQ(manager->AudioResourceCount(), 0u);
}

TEST(SoundRegistration, RowsWithAndWithoutNoSound)
{
    // The key stays "SoundManager" in each row while the type behind it changes. With "-nosound"
    // the two decoder children are gone as well, not just the back end.
    const struct {
        const char* commandLine;
        bool gameGroup;  // false: the optional groups only, as a program without the game runs them
        const char* manager;
        std::vector<std::string> children;
    } cases[] = {
        {"", true, "SoundManagerPA",
         {"IAudioStreamOGG=IAudioStreamOGG", "IAudioStreamWAV=IAudioStreamWAV", "Sound=SoundPA",
          "SoundInstance=SoundInstancePA"}},
        {"-nosound", true, "SoundManagerBase", {"Sound=SoundBase", "SoundInstance=SoundInstance"}},
        {"", false, "SoundManagerAL",
         {"IAudioStreamOGG=IAudioStreamOGG", "IAudioStreamWAV=IAudioStreamWAV", "Sound=SoundAL",
          "SoundInstance=SoundInstanceAL"}},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh root, deleted at the end of the pass, so that Instance() can be
        // compared with this row's node.
        auto* root = new Plugins();
        StartupRegistration registration;
        AddAudioRegistrations(registration);
        if (c.gameGroup)
            registration.RegisterGamePlugins(root, c.commandLine);
        else
            registration.RegisterOptionalPlugins(root, 0);
        PluginNode* node = PluginNode::FindChild(root, "SoundManager");
        ASSERT_NE(node, nullptr) << c.commandLine;
        EXPECT_STREQ(node->GetTypeName(), c.manager) << c.commandLine;
        EXPECT_EQ(ChildNames(node), c.children) << c.commandLine;
        EXPECT_EQ(SoundManager::Instance(), node);
        root->Delete();
    }
}

} // namespace
