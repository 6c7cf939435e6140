/*
 * Loads camera paths from files and plays them through instances kept in one process-wide list. An
 * instance is listed with its state at time 0; updates then advance its time, pass the actions
 * reached to its listener and evaluate the path again. Deleting one instance just marks it, and
 * its memory and list entry last until all are deleted together. The list has no lock, so calls
 * must not overlap.
 */
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "game/session/Game.h"
#include "game/world/CameraPath.h"

#include <memory>

using namespace Tessaly;

namespace {

struct CameraPathInstanceList {
    std::vector<CameraPathInstance*> instances;
    uint32_t lastId = 0;
};

CameraPathInstanceList& TheInstanceList()
{
    static CameraPathInstanceList list;
    return list;
}

uint64_t GameClockNow()
{
    Game* game = Game::Instance();
    return game ? uint64_t(game->GetGameClock()) : 0;
}

} // namespace

float CameraPathInstance::GetDuration() const
{
    return path ? path->duration : 0.0f;
}

bool CameraPath::LoadCameraPath(CameraPath* path, const char* name)
{
    FileSystem* files = FileSystem::Instance();
    if (!path || !name || !files)
        return false;
    File* file = files->OpenFile(name, 0);
    if (!file)
        return false;
    std::string text;
    if (file->GetData())
        text.assign(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
    file->Delete();
    std::string error;
    if (text.empty())
        return false;
    // A refused text leaves the path as it was, since ReadCameraPath writes to it after the last
    // check.
    if (!ReadCameraPath(*path, text, &error)) {
        TESSALY_LOG_ERROR("Camera path \"%s\" refused: %s", name, error.c_str());
        return false;
    }
    return true;
}

CameraPathInstance* CameraPath::CreateCameraPathInstance(CameraPath* path, CameraPathEventListener* listener)
{
    if (!path) {
        // Without a path the listener is freed here, so the caller must not touch it after a null
        // return.
        delete listener;
        return nullptr;
    }
    CameraPathInstanceList& list = TheInstanceList();
    auto* instance = new CameraPathInstance();
    instance->path = path;
    instance->listener = listener;
    instance->state = Evaluate(*path, 0.0f);
    // FindInstance takes id 0 as no instance, so the counter skips it on wrapping: after
    // 4294967295 comes 1.
    instance->id = ++list.lastId == 0 ? ++list.lastId : list.lastId;
    list.instances.push_back(instance);
    return instance;
}

void CameraPath::UpdateCameraPathInstance(CameraPathInstance* instance)
{
    if (!instance || !instance->path)
        return;
    const uint64_t now = GameClockNow();
    // At time 0 there is no earlier update to measure from, hence the fixed step; later 16000
    // microseconds give 0.016 s.
    const float step = instance->time <= 0.0f ? 0.01f : float(double(now - instance->lastClock) * 1e-6);
    instance->lastClock = now;
    const float end = instance->time + step;
    // The window starts at the old time inclusive, so an action at 0 fires on the first update.
    // OnEvent must not alter the action list being walked.
    if (instance->listener)
        for (const Action& action : instance->path->actions)
            if (action.hasTime && action.hasText && action.time >= instance->time && action.time <= end)
                instance->listener->OnEvent(action.text.c_str());
    instance->time = end;
    instance->state = Evaluate(*instance->path, instance->time);
}

void CameraPath::DeleteCameraPathInstance(CameraPathInstance* instance)
{
    for (CameraPathInstance* listed : TheInstanceList().instances)
        if (listed == instance) {
            instance->deleted = true;
            return;
        }
    TESSALY_LOG_ERROR_AT("CameraPath::DeleteCameraPathInstance(25)", "CAMERA DOESN'T EXISTS <------------------");
}

void CameraPath::DeleteAllCameraPathInstances()
{
    // The list is emptied before anything is freed, so a listener's destructor calling back into
    // these functions finds no freed instance.
    std::vector<CameraPathInstance*> instances = std::move(TheInstanceList().instances);
    TheInstanceList().instances.clear();
    for (CameraPathInstance* instance : instances) {
        if (instance->ownsListener)
            delete instance->listener;
        delete instance;
    }
}

CameraPathInstance* CameraPath::FindInstance(uint32_t id)
{
    if (id == 0)
        return nullptr;
    for (CameraPathInstance* instance : TheInstanceList().instances)
        if (instance->id == id && !instance->deleted)
            return instance;
    return nullptr;
}

std::size_t CameraPath::CountInstances()
{
    return TheInstanceList().instances.size();
}
