#include "engine/render/LightOrder.h"

#include <algorithm>

namespace Tessaly {
namespace {

// The sort rank of light kinds 0 (directional), 1 (point), 2 (spot), 3 (point fill).
constexpr int kLightKindRank[4] = {0, 2, 1, 3};
// Up to this many lights are sorted by insertion.
constexpr std::size_t kInsertionSortLights = 16;

// A light record with its sort key, worked out once per record.
struct LightSortKey {
    int rank;
    float distance2;
    const LightRecord* record;
};

float LightDistance2(const Vector3& a, const Vector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

} // namespace

int LightKindRank(int32_t type)
{
    return type >= 0 && type < 4 ? kLightKindRank[type] : 4;
}

void SortLightsByKindAndDistance(std::vector<const LightRecord*>& lights, const Vector3& reference)
{
    // Kept between calls, one per thread, so that a draw allocates nothing.
    thread_local std::vector<LightSortKey> keys;
    keys.clear();
    for (const LightRecord* record : lights)
        keys.push_back({LightKindRank(record->type), LightDistance2(record->position, reference), record});
    auto before = [](const LightSortKey& a, const LightSortKey& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.distance2 < b.distance2;
    };
    // A draw sees a handful of lights: a stable insertion sort needs no buffer, where
    // std::stable_sort would allocate one on every call.
    if (keys.size() <= kInsertionSortLights) {
        for (std::size_t i = 1; i < keys.size(); ++i) {
            const LightSortKey key = keys[i];
            std::size_t j = i;
            for (; j > 0 && before(key, keys[j - 1]); --j)
                keys[j] = keys[j - 1];
            keys[j] = key;
        }
    } else {
        std::stable_sort(keys.begin(), keys.end(), before);
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        lights[i] = keys[i].record;
}

} // namespace Tessaly
