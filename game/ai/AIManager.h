// The plug-in that runs every computer-driven character ("AIManager", priority 0, script global
// "gAIManager"). A character that enters play registers here and gets its AIController and one of
// 200 path records. Each frame the manager ticks every controller and, within a budget of path
// updates per second, keeps the four most urgent path requests, which the path task solves in the
// next frame. Scripts push or set a character's behaviour through it.
//
// Main thread, except ProcessPathRequests (the path task's thread, inside the renderer's frame; or
// the main thread at the start of Update when no renderer hosts the task). The lock guards the
// controller list and the selection; Update holds it while it ticks.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/ai/PathRequest.h"

#include <cstdint>
#include <vector>

class AIController;
class Character;
class PathRenderTask;

class AIManager : public Tessaly::PluginNode {
    TESSALY_CLASS(AIManager)

public:
    static constexpr int32_t kPathSlots = 200;
    static constexpr int32_t kSelectionSize = 4;

    struct PathSlot {
        // 0 free, 1 used.
        int32_t inUse = 0;
        PathRequest request;
    };
    // A registered controller (owned here) and its path record (null when every slot was taken).
    struct Entry {
        AIController* controller;
        PathRequest* request;
    };
    // One chosen path request; the controller is held by a reference until the next frame.
    struct Selection {
        AIController* controller = nullptr;
        PathRequest* request = nullptr;
        float priority = 0.0f;
    };

    AIManager();
    ~AIManager() override;
    // The AI manager of the process; null when none exists. Inline: every controller's tick asks.
    static AIManager* Instance() { return s_instance.Get(); }

    void RegisterMembers(const char* key) override;
    // Priority 0; the AIController prototype below the manager.
    void RegisterPlugins() override;
    // The singleton: every path slot freed, the rule table and the behaviour registry built, the
    // path task handed to the render-task host.
    void Start() override;
    // While running and the game is not paused: the path pass first when no renderer runs it,
    // then Tick with the application's unscaled frame time.
    void Update() override;
    // The path task taken back from its host, every controller deleted, the rule table cleared.
    void Uninit() override;
    const char* GetTypeName() const override { return "AIManager"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

    // The character's new controller with the lowest free path slot; null (and a warning) when the
    // character is registered already.
    AIController* RegisterCharacter(Character* character);
    // The controller deleted and its slot freed; a warning when the character is not registered.
    // Safe during the tick: the walk skips it and deletes it afterwards.
    void UnregisterCharacter(Character* character);
    // The character's registered controller, or null.
    AIController* FindController(const Character* character);
    // The frame's work for `dt` seconds: clocks, the path budget, every controller ticked and the
    // four most urgent path requests selected.
    void Tick(float dt);
    // 0 for a controller that must not get a path, else how urgently it wants one.
    float GetPathPriority(AIController& controller, const PathRequest& request);
    // Solves the first min(count, 4) selected requests (the path task); controllers let go since
    // their selection are skipped. A found path clears both flags; none keeps the old steps and
    // sets the unusable flag; either way the solve time is stamped. One Debug line per solve.
    void ProcessPathRequests(int32_t count);
    // The path task while a host has it; null otherwise.
    PathRenderTask* GetPathTask() const { return pathTask_; }

    const PathSlot& GetSlot(int32_t index) const { return slots_[index]; }
    const std::vector<Entry>& GetEntries() const { return entries_; }
    const Selection& GetSelection(int32_t index) const { return selection_[index]; }
    int32_t GetSelectedCount() const { return selectedCount_; }
    int32_t GetLastSelectedIndex() const { return lastSelectedIndex_; }
    int32_t GetRequestsThisFrame() const { return requestsThisFrame_; }
    void SetRequestsThisFrame(int32_t count) { requestsThisFrame_ = count; }
    float GetPathBudget() const { return pathBudget_; }
    uint64_t GetClock() const { return clock_; }
    uint64_t GetCreatureBatchTimer() const { return creatureBatchTimer_; }
    void SetCreatureBatchTimer(uint64_t microseconds) { creatureBatchTimer_ = microseconds; }

    // Script methods: 1 on success, 0 otherwise.
    SValue PushBehavior_f(int argc, SValue* argv);
    SValue SetBehavior_f(int argc, SValue* argv);
    SValue RunScript_f(int argc, SValue* argv);

    // Attributes.
    bool Enabled = false;
    bool UsePathFind = true;
    float PathUpdatesPerSecond = 10.0f;
    float PathRateInmediate = 10000000.0f;
    float PathRateStuckOnCollision = 0.0f;
    float PathRateTimeDistance = 0.0f;

private:
    // The lowest free slot's record, marked used; null when all are used.
    PathRequest* TakeSlot();
    void FreeSlot(PathRequest* request);
    // A started controller from the registered prototype (a plain one without the tree).
    static AIController* NewController();
    // The request competes for the four places; ties keep the earlier controller first.
    void Compete(AIController* controller, PathRequest* request, float priority);
    void DropSelection();
    // The registered controller of the script method's first argument; null when it is no Character.
    AIController* ScriptTarget(int argc, SValue* argv, int declared);
    // Every controller deleted and the list emptied; with `unlinkOwners` the characters forget them.
    void DeleteAll(bool unlinkOwners);
    // The path task made and handed to the render-task host, when there is one.
    void AddPathTask();
    void RemovePathTask();
    // One selected request solved toward the controller's current target.
    void SolveRequest(AIController& controller, PathRequest& request);

    Tessaly::ICriticalSection lock_;
    // In registration order; during the tick an entry let go has a null controller until the walk ends.
    std::vector<Entry> entries_;
    PathSlot slots_[kPathSlots];
    // Seconds of path time not yet spent.
    float pathBudget_ = 0.0f;
    uint64_t clock_ = 0;
    uint64_t creatureBatchTimer_ = 0;
    int32_t requestsThisFrame_ = 0;
    int32_t lastSelectedIndex_ = -1;
    Selection selection_[kSelectionSize];
    int32_t selectedCount_ = 0;
    // Set while the tick walks the list; controllers let go meanwhile wait in retired_.
    bool walking_ = false;
    std::vector<AIController*> retired_;
    // Owned by its host while listed there.
    PathRenderTask* pathTask_ = nullptr;
    static inline Tessaly::ProcessInstance<AIManager> s_instance;
};
