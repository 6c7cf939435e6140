// Stand-ins for sub-weapon launches and area effects until they exist: the calls are recorded.
#include "engine/runtime/memory/BoundedRecord.h"
#include "game/combat/Weapon.h"

using namespace Tessaly;

namespace {
// Every shot of a running game may launch: the record stays bounded.
constexpr std::size_t kMaxLaunches = 4096;

std::vector<Weapon::LaunchRecord>& LaunchList()
{
    static std::vector<Weapon::LaunchRecord> list;
    return list;
}

void RecordLaunch(const Weapon::LaunchRecord& record)
{
    AppendBounded(LaunchList(), record, kMaxLaunches);
}
} // namespace

int32_t Weapon::LaunchShot(const Vector3& position, const Quaternion& rotation, int32_t shooter,
                           uint32_t shotId) const
{
    RecordLaunch({LaunchRecord::Shot, this, position, rotation, shooter, shotId});
    return 0;
}

void Weapon::LaunchSubWeaponShots(const Vector3& position, const Quaternion& rotation, int32_t shooter,
                                  uint32_t shotId) const
{
    RecordLaunch({LaunchRecord::SubWeaponShots, this, position, rotation, shooter, shotId});
}

void Weapon::SpawnVolatileMapObject(const Vector3& position, int32_t, int32_t shooter, int32_t) const
{
    RecordLaunch({LaunchRecord::VolatileMapObject, this, position, Quaternion::Identity, shooter, 0});
}

const std::vector<Weapon::LaunchRecord>& Weapon::GetLaunches()
{
    return LaunchList();
}

void Weapon::ClearLaunches()
{
    LaunchList().clear();
}
