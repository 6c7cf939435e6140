/*
 * Gives creature types their display names through one table that is built on the first call and
 * lives until the program ends. Both public functions read that same table: one by a checked
 * index, the other by handing out the whole array for a walk up to its null end. The names are
 * string constants, so callers may keep the pointers and never free them.
 */
#include "game/characters/CreatureTypes.h"

#include <array>

namespace {

constexpr const char* kUndefined = "< undefined >";

struct NamedType {
    int32_t type;
    const char* name;
};

// The numbers index the table unchecked, so they must stay within 0 to 128. Numbers left out, such
// as 29, keep the undefined text.
constexpr NamedType kNamedTypes[] = {
    {4, "Hostage_Minita"}, {5, "Zombie_Base"}, {6, "Zombie_Bayonet"}, {7, "Zombie_Evasive"},
    {8, "Zombie_Radioactive"}, {9, "Zombie_Sergeant"}, {10, "Zombie_Dictator"}, {11, "Zombie_General"},
    {12, "Zombie_Chicken"}, {13, "Zombie_Kamikaze"}, {14, "Zombie_Farmer_Rifle"}, {15, "Zombie_Farmer_Trident"},
    {16, "Martian_Shield"}, {17, "Martian_Tank"}, {18, "Martian_UFO"}, {19, "Zombie_Cart"},
    {20, "Martian_Teleporter"}, {21, "Trap"}, {22, "Turret"}, {23, "Martian_Pod"}, {24, "Zombie_Astronaut"},
    {25, "Zombie_Coffin"}, {26, "Martian_Crater"}, {27, "Martian_Rover"}, {28, "Boss_Mars"},
    {30, "Boss_Cemetery"}, {31, "Zombieficator"}, {32, "CommDevice"}, {33, "Boss_Pumpkin"}, {34, "Boss_Jazzy"},
    {35, "Boss_Fred"}, {96, "Player_Cuban"}, {97, "Player_American"}, {98, "Player_English"},
    {99, "Player_Chinese"}, {100, "Player_Cuban_Halloween"}, {101, "Player_American_Halloween"},
    {102, "Player_English_Halloween"}, {103, "Player_Chinese_Halloween"}, {104, "Player_Santa_Clause"},
};

const std::array<const char*, kCreatureTypeNameCount + 1>& Table()
{
    static const auto table = [] {
        std::array<const char*, kCreatureTypeNameCount + 1> names{};
        names.fill(kUndefined);
        for (const NamedType& named : kNamedTypes)
            names[std::size_t(named.type)] = named.name;
        // Comes after the fill, which also wrote the undefined text into this extra last slot,
        // index 129.
        names[kCreatureTypeNameCount] = nullptr;
        return names;
    }();
    return table;
}

} // namespace

const char* CreatureTypeName(int32_t creatureType)
{
    // Index 129 exists in the table but holds the null end, so it is refused here as well.
    if (creatureType < 0 || creatureType >= kCreatureTypeNameCount)
        return kUndefined;
    return Table()[std::size_t(creatureType)];
}

const char* const* CreatureTypeNames()
{
    return Table().data();
}
