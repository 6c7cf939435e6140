/*
 * Ticks the registered controllers and rations path solving among them. Update first solves the
 * previous selection if no renderer does, then calls Tick, which drops that selection, updates
 * each controller in turn, scores its path record and lets Compete keep the best.
 * ProcessPathRequests later reads the selection and writes the results into the records in slots_,
 * which the controllers steer along. clock_ dates those results, so a path's age counts only time
 * that was ticked. Controllers let go during the walk leave a hole in entries_ and wait in
 * retired_ until the walk is over.
 */
#include "game/ai/AIManager.h"

#include "engine/render/Renderer.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/threads/RenderTaskHost.h"
#include "game/ai/AIController.h"
#include "game/ai/AIRule.h"
#include "game/ai/BehaviorRegistry.h"
#include "game/ai/IBehavior.h"
#include "game/ai/PathFinder.h"
#include "game/ai/PathRenderTask.h"
#include "game/characters/Character.h"
#include "game/online/NetworkManager.h"
#include "game/session/Game.h"
#include "platform/Thread.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

using Tessaly::SValue;

namespace {

// This machine decides the game's logic: the host, or not online.
bool HasAuthority()
{
    const NetworkManager* network = NetworkManager::Instance();
    return !network || network->HasAuthority();
}

} // namespace

AIManager::AIManager()
{
    s_instance.Set(this);
}

AIManager::~AIManager()
{
    // The characters may be gone by now: their links are not touched.
    DeleteAll(false);
    // Cleared last, so Instance can still answer while the controllers are being deleted.
    s_instance.Clear(this);
}

void AIManager::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareGroup(key, "AI Defs");
    Declare(key, "Enabled", Enabled);
    DeclareGroup(key, "Pathfinding");
    Declare(key, "UsePathFind", UsePathFind);
    Declare(key, "PathUpdatesPerSecond", PathUpdatesPerSecond);
    Declare(key, "PathRateInmediate", PathRateInmediate);
    Declare(key, "PathRateStuckOnCollision", PathRateStuckOnCollision);
    Declare(key, "PathRateTimeDistance", PathRateTimeDistance);
    // The number before each method pointer is its argument count. The methods pass the same count
    // to ScriptTarget, so the two must change together.
    DeclareMethod(key, "PushBehavior", "(OBJECT,STRING,STRING)", "INT", 3, &AIManager::PushBehavior_f);
    DeclareMethod(key, "SetBehavior", "(OBJECT,STRING,STRING)", "INT", 3, &AIManager::SetBehavior_f);
    DeclareMethod(key, "RunScript", "(OBJECT,STRING)", "INT", 2, &AIManager::RunScript_f);
}

void AIManager::RegisterPlugins()
{
    SetPriority(0);
    Tessaly::RegisterPlugin<AIController>(this);
}

void AIManager::Start()
{
    s_instance.Set(this);
    PluginNode::Start();
    for (PathSlot& slot : slots_) {
        slot.inUse = 0;
        // A freed record holds no path until a solve succeeds. HasUsablePath checks this flag, so
        // the controller steers straight until then.
        slot.request.unusable = 1;
    }
    AIRuleTable::Build();
    BehaviorRegistry::Build();
    // Comes last because the host may run the task from its own thread once it has it; slots and
    // tables have to be ready by then.
    AddPathTask();
}

void AIManager::Uninit()
{
    // The task goes first, so that the host no longer runs its pass over controllers DeleteAll is
    // about to delete.
    RemovePathTask();
    if (IsRunning())
        DeleteAll(true);
    AIRuleTable::Clear();
    PluginNode::Uninit();
}

void AIManager::AddPathTask()
{
    Tessaly::IRenderTaskHost* host = Tessaly::FindRenderTaskHost();
    // A second call adds nothing while a task is listed. Without a host pathTask_ stays null, and
    // Update solves the requests itself.
    if (!host || pathTask_)
        return;
    // The flag tells the task whether its host is a renderer. A host that refuses the task doesn't
    // own it, so it is deleted below.
    auto* task = new PathRenderTask(*this, dynamic_cast<Tessaly::Renderer*>(host) != nullptr);
    // The host owns the task from here on.
    if (host->AddRenderTask(task))
        pathTask_ = task;
    else
        delete task;
}

void AIManager::RemovePathTask()
{
    PathRenderTask* task = pathTask_;
    pathTask_ = nullptr;
    // A host that ended first has deleted its tasks already; it then no longer lists this one.
    if (Tessaly::IRenderTaskHost* host = task ? Tessaly::FindRenderTaskHost() : nullptr)
        host->RemoveRenderTask(task);
}

// Empties the list under the lock. The selection goes first, because it holds references to some
// of the same controllers.
void AIManager::DeleteAll(bool unlinkOwners)
{
    Tessaly::ScopedLock lock(lock_);
    DropSelection();
    for (const Entry& entry : entries_) {
        AIController* controller = entry.controller;
        if (!controller)
            continue;
        Character* owner = controller->GetOwner();
        // The link is cleared only if it still points at this controller; an owner that has
        // another one by now keeps it.
        if (unlinkOwners && owner && owner->m_aiController == controller)
            owner->m_aiController = nullptr;
        controller->MarkUnregistered();
        controller->Delete();
    }
    entries_.clear();
}

// ---- Registration ------------------------------------------------------------------------------

AIController* AIManager::NewController()
{
    auto* controller = dynamic_cast<AIController*>(Tessaly::Plugins::CreateByTypeKey(AIController::StaticTypeKey()));
    if (controller)
        return controller;
    // Reached when the type key yields no AIController. The plain one is started by hand here.
    controller = new AIController();
    controller->Start();
    return controller;
}

PathRequest* AIManager::TakeSlot()
{
    for (PathSlot& slot : slots_)
        if (slot.inUse == 0) {
            slot.inUse = 1;
            return &slot.request;
        }
    // Running out of slots is allowed: the controller is registered without a record, Tick never
    // selects it, and it moves without a path.
    return nullptr;
}

void AIManager::FreeSlot(PathRequest* request)
{
    // Matches by address, so a null request, from a controller that got no slot, frees nothing.
    for (PathSlot& slot : slots_)
        if (&slot.request == request) {
            slot.inUse = 0;
            slot.request.unusable = 1;
        }
}

AIController* AIManager::RegisterCharacter(Character* character)
{
    if (!character)
        return nullptr;
    // Checked before a slot is taken, so a refused duplicate doesn't use one up.
    if (FindController(character)) {
        TESSALY_LOG_WARNING_AT("AIManager::RegisterCharacter(245)", "Character already registered (%s)",
                               character->GetName().c_str());
        return nullptr;
    }
    PathRequest* request = TakeSlot();
    AIController* controller = NewController();
    controller->SetOwner(character);
    controller->SetPathRequest(request);
    Tessaly::ScopedLock lock(lock_);
    entries_.push_back({controller, request});
    return controller;
}

void AIManager::UnregisterCharacter(Character* character)
{
    const char* name = character ? character->GetName().c_str() : "";
    AIController* controller = FindController(character);
    if (!controller) {
        TESSALY_LOG_WARNING_AT("AIManager::UnregisterCharacter(278)", "Character not found (%s)", name);
        return;
    }
    {
        // FindController has released the lock again, so the entry is looked up anew. During the
        // tick this thread already holds the lock, so it must allow the same thread to enter
        // again.
        Tessaly::ScopedLock lock(lock_);
        auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [controller](const Entry& e) { return e.controller == controller; });
        if (entry == entries_.end()) {
            TESSALY_LOG_WARNING_AT("AIManager::UnregisterCharacter(289)", "Character not found (%s)", name);
            return;
        }
        // The walk of the tick keeps its places: the entry goes once the walk is over.
        if (walking_)
            entry->controller = nullptr;
        else
            entries_.erase(entry);
    }
    // Marked before the slot is freed: the selection may still name this controller and its
    // record, and ProcessPathRequests skips it by this mark.
    controller->MarkUnregistered();
    // The slot has to be freed before the controller forgets its request, which is the only key to
    // it here.
    FreeSlot(controller->GetPathRequest());
    controller->SetPathRequest(nullptr);
    // The call may come from inside this controller's own Update, and Tick reads it once more
    // afterwards. Deletion therefore waits for the end of the walk.
    if (walking_)
        retired_.push_back(controller);
    else
        controller->Delete();
}

AIController* AIManager::FindController(const Character* character)
{
    if (!character)
        return nullptr;
    Tessaly::ScopedLock lock(lock_);
    // The null test skips the holes UnregisterCharacter leaves during the walk.
    for (const Entry& entry : entries_)
        if (entry.controller && entry.controller->GetOwner() == character)
            return entry.controller;
    return nullptr;
}

// ---- The frame ---------------------------------------------------------------------------------

void AIManager::Update()
{
    TESSALY_PROFILE_SCOPE("AIManager::Update");
    const Game* game = Game::Instance();
    // While paused or not running, clock_ stands still as well, so paths don't age.
    if (!IsRunning() || (game && game->IsPaused()))
        return;
    // Without a renderer the task's pass would run beside this frame: the previous frame's
    // selection is solved here instead, before it is replaced.
    if (!pathTask_ || !pathTask_->IsInRendererFrame())
        PathRenderTask::Pass(*this);
    const Tessaly::Application* application = Tessaly::Application::Instance();
    // The frame's step as the rest of the game takes it (at most the game's longest step).
    Tick(application ? float(double(application->GetStepMicroseconds()) * 0.000001) : 0.0f);
}

void AIManager::Tick(float dt)
{
    // A negative step counts as zero here, because the clocks are unsigned and must not run
    // backwards.
    const uint64_t elapsed = uint64_t(Tessaly::SecondsToMicroseconds(double(std::max(dt, 0.0f))));
    clock_ += elapsed;
    creatureBatchTimer_ += elapsed;
    if (UsePathFind && PathUpdatesPerSecond > 0.0f) {
        pathBudget_ += dt;
        // Only whole requests are granted and the remaining time is carried over. At 10 per second
        // and 0.25 s in the budget, 2.5 becomes 2, which costs 0.2 s and leaves 0.05 s for the
        // next frame.
        const double wanted = std::trunc(double(PathUpdatesPerSecond) * double(pathBudget_));
        // Clamped before the cast, because converting a double beyond the int32_t range is
        // undefined.
        const int32_t count = int32_t(std::clamp(wanted, 0.0, double(INT32_MAX)));
        pathBudget_ = std::max(pathBudget_ - float(count) / PathUpdatesPerSecond, 0.0f);
        requestsThisFrame_ = count;
    } else {
        // Time isn't saved up while path finding is off, so switching it on doesn't release a
        // burst of requests.
        pathBudget_ = 0.0f;
        requestsThisFrame_ = 0;
    }
    lastSelectedIndex_ = -1;
    // Without a request to spend, or without authority, the controllers are still updated but no
    // path is chosen.
    const bool choosing = requestsThisFrame_ >= 1 && HasAuthority();

    Tessaly::ScopedLock lock(lock_);
    DropSelection();
    walking_ = true;
    // Taken before the walk: a character registered by a controller's Update is appended behind
    // this count and gets its first tick in the next frame.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A copy, because a registration during Update can make the vector move its storage.
        const Entry entry = entries_[i];
        if (!entry.controller)
            continue;
        entry.controller->Update(dt);
        // Tested after Update, which may have unregistered this very controller; its slot is then
        // free and must not be selected.
        if (!choosing || !entry.request || entry.controller->IsUnregistered())
            continue;
        const float priority = GetPathPriority(*entry.controller, *entry.request);
        entry.request->priority = priority;
        if (priority > 0.0f)
            Compete(entry.controller, entry.request, priority);
    }
    walking_ = false;
    // Becomes -1 when nothing was selected.
    lastSelectedIndex_ = selectedCount_ - 1;
    // Closes the holes left during the walk; the remaining entries keep their registration order.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.controller; }),
                   entries_.end());
    for (AIController* controller : retired_)
        controller->Delete();
    retired_.clear();
}

// Keeps the selection sorted by falling priority. With 9, 7, 5, 3 in it, an 8 takes the place of
// the 3 and moves up past 5 and 7, giving 9, 8, 7, 5.
void AIManager::Compete(AIController* controller, PathRequest* request, float priority)
{
    int32_t at = selectedCount_;
    if (selectedCount_ < kSelectionSize) {
        ++selectedCount_;
    } else {
        at = kSelectionSize - 1;
        // Only a strictly higher last entry turns the newcomer away; one of equal priority is
        // replaced.
        if (selection_[at].priority > priority)
            return;
        selection_[at].controller->Release();
    }
    // Each place holds its own reference, released when the entry is displaced or by
    // DropSelection. It lets the path pass look at a controller that was unregistered meanwhile.
    controller->AddRef();
    selection_[at] = {controller, request, priority};
    for (; at > 0 && selection_[at].priority > selection_[at - 1].priority; --at)
        std::swap(selection_[at], selection_[at - 1]);
}

void AIManager::DropSelection()
{
    for (Selection& entry : selection_) {
        if (entry.controller)
            entry.controller->Release();
        entry = Selection();
    }
    selectedCount_ = 0;
}

float AIManager::GetPathPriority(AIController& controller, const PathRequest& request)
{
    Character* owner = controller.GetOwner();
    const IBehavior* top = controller.GetTopBehavior();
    // Zero keeps the controller out of the selection: it has no target mode, no valid target, or
    // nothing to do but idle.
    if (controller.GetTargets().mode == 0 || !controller.GetCurrentTarget() || !top || top->GetName() == "Idle")
        return 0.0f;
    if (!owner || owner->Speed <= 0.0f || owner->m_dead)
        return 0.0f;
    // A requested repath skips the formula, so age, distance and being stuck don't count.
    if (request.repathNow)
        return PathRateInmediate;
    // The comparison guards the unsigned subtraction, which would otherwise wrap to a huge age.
    const float age = request.solveTime < clock_ ? float(double(clock_ - request.solveTime) * 0.000001) : 0.0f;
    const Tessaly::Vector2 target = controller.GetTargets().GetCurrentPosition();
    const float dx = target.x - owner->Pos.x;
    const float dz = target.y - owner->Pos.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    // Nearer targets weigh more. At distance zero the division is replaced by infinity, which
    // sorts ahead of every finite priority.
    const float nearness = distance > 0.0f ? 10000.0f / distance : std::numeric_limits<float>::infinity();
    const float blocked = owner->m_stuckTime;
    // Being stuck counts only beyond one second. An age of 2 s at distance 10 gives 2000 + 1000 =
    // 3000; 1.5 s of being stuck adds 5000, so 8000 in all, before the rate attribute.
    if (blocked > 1.0f)
        return age * 1000.0f + nearness + (blocked - 1.0f) * 10000.0f + PathRateStuckOnCollision;
    return age * 1000.0f + nearness + PathRateTimeDistance;
}

void AIManager::ProcessPathRequests(int32_t count)
{
    // Bounded by what was selected as well as by the caller's count; a count of zero or less
    // solves nothing.
    const int32_t solved = std::min({count, selectedCount_, kSelectionSize});
    for (int32_t i = 0; i < solved; ++i) {
        const Selection& entry = selection_[i];
        AIController* controller = entry.controller;
        // A controller let go since the selection has given its slot back, so the record may
        // already belong to another character and must not be written.
        if (!controller || !entry.request || controller->IsUnregistered() || !controller->GetOwner())
            continue;
        SolveRequest(*controller, *entry.request);
    }
}

void AIManager::SolveRequest(AIController& controller, PathRequest& request)
{
    // Read only: a deleted actor counts as no target here and is dropped by the next main-thread
    // read.
    TargetRef* target = controller.GetTargets().Current();
    const GameActor* actor = target ? target->PeekActor() : nullptr;
    // With an actor, only its deleted flag decides; without one, a nonzero valid word means the
    // stored position is a usable goal.
    bool found = target && (actor ? !actor->IsDeleted() : target->GetValidWord() != 0);
    const Character& owner = *controller.GetOwner();
    if (found) {
        const Tessaly::Vector2 point =
            actor ? Tessaly::Vector2{actor->Pos.x, actor->Pos.z} : target->GetStoredPosition();
        found = PathFinder::Instance().FindPath({owner.Pos.x, owner.Pos.z}, point, request);
    }
    if (found)
        TESSALY_LOG_DEBUG("Path %s: %d steps, length %.2f", owner.GetName().c_str(), int(request.stepCount),
                          double(request.length));
    else
        TESSALY_LOG_DEBUG("Path %s: none", owner.GetName().c_str());
    request.unusable = found ? 0 : 1;
    // Cleared after a failure too, and the solve time is stamped as well. An unreachable target
    // therefore falls back to the normal priority instead of claiming the immediate rate every
    // frame.
    request.repathNow = 0;
    request.solveTime = clock_;
}

// ---- Script methods ----------------------------------------------------------------------------

AIController* AIManager::ScriptTarget(int argc, SValue* argv, int declared)
{
    // The count is checked before argv is read, so the callers may read all their declared
    // arguments once they have a controller.
    if (argc < declared)
        return nullptr;
    auto* character = dynamic_cast<Character*>(argv[0].GetObject());
    return character ? FindController(character) : nullptr;
}

SValue AIManager::PushBehavior_f(int argc, SValue* argv)
{
    AIController* controller = ScriptTarget(argc, argv, 3);
    if (!controller)
        return SValue(0);
    const std::string name = argv[1].ToStdString();
    const std::string params = argv[2].ToStdString();
    // PushBehavior takes the parameters first and the name second, the reverse of SetBehavior
    // below; both are strings, so a swap would compile unnoticed.
    return SValue(controller->PushBehavior(params.c_str(), name.c_str()) ? 1 : 0);
}

SValue AIManager::SetBehavior_f(int argc, SValue* argv)
{
    AIController* controller = ScriptTarget(argc, argv, 3);
    if (!controller)
        return SValue(0);
    const std::string name = argv[1].ToStdString();
    const std::string params = argv[2].ToStdString();
    return SValue(controller->SetBehavior(name.c_str(), params.c_str()) ? 1 : 0);
}

SValue AIManager::RunScript_f(int argc, SValue* argv)
{
    AIController* controller = ScriptTarget(argc, argv, 2);
    if (!controller)
        return SValue(0);
    const std::string text = argv[1].ToStdString();
    // The script text travels as the parameters of a FollowScript behaviour, pushed like any
    // other.
    return SValue(controller->PushBehavior(text.c_str(), "FollowScript") ? 1 : 0);
}
