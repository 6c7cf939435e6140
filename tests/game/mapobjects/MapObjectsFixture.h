// The map-object tests' harness: the program's tree over the sample packs (the session harness
// with its player helpers), with map actors made in the main scene and taken in by one frame.
#pragma once
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/MapActorTemplate.h"
#include "game/screens/GUIGameActorHealth.h"
#include "tests/game/session/GameSessionFixture.h"

#include <string>
#include <type_traits>

class MapObjects : public GamePlayers {
protected:
    // A new object of the key in the main scene, entered by one frame of 0.25 s.
    template <typename T = MapActor>
    T* Enter(const char* name, int32_t networkId = 0, const char* key = T::StaticTypeKey())
    {
        T* actor = Make<T>(name, key);
        if constexpr (std::is_base_of_v<GameActor, T>)
            actor->NetworkID = networkId;
        MainScene().AddObject(actor);
        Frame(0.25);
        return actor;
    }
    // A new started object of the key (not in a scene).
    template <typename T = MapActor>
    static T* Make(const char* name, const char* key = T::StaticTypeKey())
    {
        T* object = dynamic_cast<T*>(Plugins::CreateByTypeKey(key));
        EXPECT_NE(object, nullptr) << key;
        if (object)
            object->SetName(EngineString(name));
        return object;
    }
    // The attribute names of the object's class from `firstOwn` on, group headers written as "[name]".
    static std::vector<std::string> DeclaredFrom(const Scriptable& object, const char* firstOwn)
    {
        std::vector<std::string> names;
        bool own = false;
        for (const auto& attribute : AttributesOf(object.GetClassIndex())) {
            own = own || attribute->name == firstOwn;
            if (own)
                names.push_back(attribute->IsGroupHeader() ? "[" + attribute->name + "]" : attribute->name);
        }
        return names;
    }
    static void Set(Scriptable* object, const char* attribute, const SValue& value, int index = 0)
    {
        Scriptable::SetAttributeValue(value, object, attribute, index);
    }
    static SValue Get(const Scriptable* object, const char* attribute, int index = 0)
    {
        return Scriptable::GetAttributeValue(object, attribute, index);
    }
    // Component by component, within `tolerance`.
    static void ExpectVector(const Vector3& actual, const Vector3& expected, const std::string& what,
                             float tolerance = 1e-5f)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
        EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
        EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
    }
    static void ExpectColour(const Vector4& actual, const Vector4& expected, const std::string& what)
    {
        EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
        EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
        EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
        EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
    }
    // A spawner at `position` in the main scene, entered by one frame (which takes its first step
    // when it enters enabled).
    CreatureSpawner* EnterSpawner(const char* name, const Vector3& position, bool enabled = false, int32_t id = 900)
    {
        auto* spawner = Make<CreatureSpawner>(name);
        spawner->NetworkID = id;
        spawner->Pos = position;
        spawner->InitialState = enabled;
        game->StorePaused(false);  // outside play the game is paused, and spawners wait
        MainScene().AddObject(spawner);
        Frame(0.25);
        return spawner;
    }
    // Slots 0 to count-1 occupied (without player actors), the others empty.
    void OccupySlots(int32_t count)
    {
        for (int slot = 0; slot < 4; ++slot)
            game->GetSlot(slot).creatureType = slot < count ? kFirstPlayerType : kEmptySlotType;
    }
    // The slot's player actor at `position`, in the scene after one frame.
    Player* EnterPlayer(int slot, int32_t networkId, const Vector3& position)
    {
        SpawnData data;
        data.networkId = networkId;
        data.position[0] = position.x;
        data.position[1] = position.y;
        data.position[2] = position.z;
        EXPECT_EQ(game->SpawnPlayer(slot, data), networkId);
        Frame(0.25);
        Player* player = game->GetSlot(slot).GetPlayer();
        if (player)
            player->SetPosition(position);
        return player;
    }
    // A template of the user data, made for the test.
    static MapActorTemplate* NewTemplate(const char* name, const char* objectType, const std::string& data)
    {
        auto* made = Make<MapActorTemplate>(name);
        made->ObjectType = EngineString(objectType);
        made->Data = EngineString(data.c_str());
        return made;
    }
};
