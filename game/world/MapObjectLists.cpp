// The level's class-wide lists of volatile map objects and mesh bullets.
#include "game/render/MeshBullet.h"
#include "game/world/Map.h"

#include <algorithm>
#include <mutex>

namespace Tessaly {
namespace {

// Both lists hold bare pointers and take no reference, so an object must be unregistered before it
// is destroyed.
struct ObjectLists {
    ICriticalSection volatileLock;
    std::vector<VolatileMapObject*> volatileObjects;
    // The map's load, which clears the list, runs on a loader thread: a plain mutex keeps the
    // list whole whichever thread changes it.
    std::mutex bulletLock;
    std::vector<MeshBullet*> bullets;
};

// Built by the first call, which C++ makes safe between threads. It is never destroyed, so calls
// made from static destructors at exit still find the locks and the lists.
ObjectLists& Lists()
{
    static ObjectLists* lists = new ObjectLists();  // kept until the process ends
    return *lists;
}

} // namespace

// Guards the volatile objects only; the bullets have their own mutex.
ICriticalSection& Map::VolatileLock()
{
    return Lists().volatileLock;
}

// Null and an object already listed are ignored, so one unregistration is enough however often an
// object was registered.
void Map::RegisterVolatileMapObject(VolatileMapObject* object)
{
    ObjectLists& lists = Lists();
    ScopedLock lock(lists.volatileLock);
    if (object && std::find(lists.volatileObjects.begin(), lists.volatileObjects.end(), object) ==
                      lists.volatileObjects.end())
        lists.volatileObjects.push_back(object);
}

void Map::UnregisterVolatileMapObject(VolatileMapObject* object)
{
    ObjectLists& lists = Lists();
    ScopedLock lock(lists.volatileLock);
    auto listed = std::find(lists.volatileObjects.begin(), lists.volatileObjects.end(), object);
    if (listed != lists.volatileObjects.end())
        lists.volatileObjects.erase(listed);
}

std::vector<VolatileMapObject*> Map::GetVolatileMapObjects()
{
    std::vector<VolatileMapObject*> copy;
    CopyVolatileMapObjects(copy);
    return copy;
}

// Reuses the capacity of `into`, where GetVolatileMapObjects builds a new vector on each call. The
// copy keeps no object alive once the lock is let go.
void Map::CopyVolatileMapObjects(std::vector<VolatileMapObject*>& into)
{
    ObjectLists& lists = Lists();
    ScopedLock lock(lists.volatileLock);
    into.assign(lists.volatileObjects.begin(), lists.volatileObjects.end());
}

void Map::RegisterMeshBullet(MeshBullet* bullet)
{
    if (!bullet)
        return;
    ObjectLists& lists = Lists();
    std::lock_guard<std::mutex> lock(lists.bulletLock);
    if (std::find(lists.bullets.begin(), lists.bullets.end(), bullet) == lists.bullets.end())
        lists.bullets.push_back(bullet);
}

void Map::UnregisterMeshBullet(MeshBullet* bullet)
{
    ObjectLists& lists = Lists();
    std::lock_guard<std::mutex> lock(lists.bulletLock);
    auto listed = std::find(lists.bullets.begin(), lists.bullets.end(), bullet);
    if (listed != lists.bullets.end())
        lists.bullets.erase(listed);
}

// The first match in registration order, compared unsigned: -1 looks for id 4294967295. The lock
// ends with the call, so the caller must know that the bullet still lives.
MeshBullet* Map::GetMeshBullet(int32_t bulletId)
{
    ObjectLists& lists = Lists();
    std::lock_guard<std::mutex> lock(lists.bulletLock);
    for (MeshBullet* bullet : lists.bullets)
        if (bullet && bullet->GetBulletId() == uint32_t(bulletId))
            return bullet;
    return nullptr;
}

// Forgets the bullets without deleting them; a later UnregisterMeshBullet for one of them finds
// nothing and does nothing.
void Map::ClearMeshBullets()
{
    ObjectLists& lists = Lists();
    std::lock_guard<std::mutex> lock(lists.bulletLock);
    lists.bullets.clear();
}

std::size_t Map::GetMeshBulletCount()
{
    ObjectLists& lists = Lists();
    std::lock_guard<std::mutex> lock(lists.bulletLock);
    return lists.bullets.size();
}

} // namespace Tessaly
