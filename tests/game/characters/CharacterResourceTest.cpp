// Character resources in the program's tree over the sample packs (the session harness): the
// resource file, the manager's import over the creature types, and the resource's own import.
#include "game/characters/CharacterManager.h"
#include "game/characters/CreatureTypes.h"
#include "tests/game/session/GameSessionFixture.h"

#include <set>

namespace {

class CharacterResources : public GameSession {
protected:
    void SetUp() override
    {
        GameSession::SetUp();
        ASSERT_TRUE(StartScriptRan());
        manager = CharacterManager::Instance();
        ASSERT_NE(manager, nullptr);
        // The Lua side records what the imports ask of it.
        Run("Imported = {} ImportedNames = {} Valued = {}\n"
            "function ImportFromLua(t) Imported[#Imported + 1] = t ImportedNames[#ImportedNames + 1] = this.Name end\n"
            "function SetCreatureValues(t) Valued[#Valued + 1] = t end");
    }
    static int32_t Count(const char* table) { return int32_t(Evaluate((std::string("#") + table).c_str()).ToFloat()); }
    std::set<std::string> CharacterResourceNames()
    {
        std::set<std::string> names;
        for (std::size_t i = 0; i < manager->GetResourceCount(); ++i)
            if (auto* resource = dynamic_cast<CharacterResource*>(manager->GetResourceAt(i)))
                names.insert(resource->GetName().c_str());
        return names;
    }

    CharacterManager* manager = nullptr;
};

} // namespace

TEST_F(CharacterResources, TheResourceFileLoads)
{
    const struct {
        const char* name;
        int32_t creatureType;
        float health, speed, meleeDamage;
        bool postAttach;
    } cases[] = {{"Zombie_Base", 5, 30, 3, 10, true}, {"Zombie_Bayonet", 6, 45, 4.5f, 15, false}};
    for (const auto& c : cases) {
        auto* resource = dynamic_cast<CharacterResource*>(manager->FindResource(c.name));
        ASSERT_NE(resource, nullptr) << c.name;
        EXPECT_EQ(resource->CreatureType, c.creatureType) << c.name;
        EXPECT_EQ(resource->Health, c.health) << c.name;
        EXPECT_EQ(resource->Speed, c.speed) << c.name;
        EXPECT_EQ(resource->MeleeDamage, c.meleeDamage) << c.name;
        EXPECT_EQ(resource->PostAttachScript.c_str()[0] != '\0', c.postAttach) << c.name;
        EXPECT_NE(resource->Model, nullptr) << c.name;
        EXPECT_EQ(resource->WeaponBone, EngineString("grip_r")) << c.name;
    }
    Scriptable* own = Evaluate("gCharacterManager").GetObject();
    EXPECT_EQ(own, static_cast<Scriptable*>(manager));
}

TEST_F(CharacterResources, TheManagersImportMakesOneResourcePerNameAndRunsEveryType)
{
    // A resource of a creature type's name but of another class gives way to a character resource.
    auto* stranger = dynamic_cast<Resource*>(Plugins::CreateByTypeKey("Weapon"));
    ASSERT_NE(stranger, nullptr);
    manager->AddResource(stranger, "Zombie_Chicken");
    Run("gCharacterManager.ImportFromLua()");
    ASSERT_EQ(Count("Imported"), CharacterResource::kTypeCount);
    for (int32_t type = 0; type < CharacterResource::kTypeCount; ++type) {
        const std::string index = std::to_string(type + 1);
        EXPECT_EQ(Evaluate(("Imported[" + index + "]").c_str()).ToFloat(), float(type));
        EXPECT_EQ(Evaluate(("ImportedNames[" + index + "]").c_str()).ToStdString(), CreatureTypeName(type));
    }
    std::set<std::string> expected;
    for (int32_t type = 0; type < CharacterResource::kTypeCount; ++type)
        expected.insert(CreatureTypeName(type));
    EXPECT_EQ(CharacterResourceNames(), expected);  // the unnamed types share "< undefined >"
    EXPECT_NE(dynamic_cast<CharacterResource*>(manager->FindResource("Zombie_Chicken")), nullptr);
    // A second import finds every resource and makes none.
    const std::size_t count = manager->GetResourceCount();
    Run("gCharacterManager.ImportFromLua()");
    EXPECT_EQ(manager->GetResourceCount(), count);
}

// The resource's own import takes its type and the type's name; the manager's lookup by name then
// finds it under the new name and no longer under the old one.
TEST_F(CharacterResources, TheResourcesImportTakesItsTypeAndName)
{
    auto* resource = dynamic_cast<CharacterResource*>(manager->FindResource("Zombie_Base"));
    ASSERT_NE(resource, nullptr);
    const struct {
        const char* call;
        int32_t typeBefore;
        int32_t typeAfter;
        const char* nameAfter;
        int32_t valued;  // the type SetCreatureValues ran with, -1 for none
    } cases[] = {
        {"r.ImportFromLua()", 5, 5, "Zombie_Base", 5},
        {"r.ImportFromLua(97)", 5, 97, "Player_American", 97},
        {"r.ImportFromLua(127)", 5, 127, "< undefined >", 127},
        {"r.ImportFromLua(128)", 5, 5, "Zombie_Base", -1},
        {"r.ImportFromLua(-1)", 5, 5, "Zombie_Base", -1},
        {"r.ImportFromLua(6)", 128, 128, "Zombie_Base", -1},
    };
    for (const auto& c : cases) {
        resource->CreatureType = c.typeBefore;
        resource->Rename("Zombie_Base");
        Run("Valued = {} r = gCharacterManager.Find('Zombie_Base')");
        Run(c.call);
        EXPECT_EQ(resource->CreatureType, c.typeAfter) << c.call;
        EXPECT_STREQ(resource->GetName().c_str(), c.nameAfter) << c.call;
        EXPECT_EQ(manager->FindResource(c.nameAfter), resource) << c.call;
        if (std::string(c.nameAfter) != "Zombie_Base") {
            EXPECT_EQ(manager->FindResource("Zombie_Base"), nullptr) << c.call;
        }
        EXPECT_EQ(Count("Valued"), c.valued < 0 ? 0 : 1) << c.call;
        if (c.valued >= 0) {
            EXPECT_EQ(Evaluate("Valued[1]").ToFloat(), float(c.valued)) << c.call;
        }
    }
}
