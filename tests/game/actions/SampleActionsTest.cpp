// The sample's action data against the sample models in the program's tree over the sample packs
// (the session harness): every animation an action of a registered creature type names is one the
// models have (every sample model plays the walker's animations).
#include "SessionActionsFixture.h"

#include "engine/runtime/text/Format.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionsManager.h"

#include <string>
#include <vector>

using namespace Actions;

namespace {

TEST_F(SessionActions, EveryAnimationTheSampleActionsNameIsOneTheSampleModelHas)
{
    ASSERT_TRUE(StartScriptRan());
    OccupySlots(1);
    Player* player = EnterPlayer(0, 900, {0.0f, 0.0f, 0.0f});
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(FramesUntil([player] { return player->GetSkinModel() && player->GetSkinModel()->GetAnimationCount() > 0; }))
        << "the player's model to load";
    const int32_t animations = player->GetSkinModel()->GetAnimationCount();
    const ActionsManager& manager = *ActionsManager::Instance();
    std::vector<std::string> missing;
    for (int32_t type = 0; type < ActionsManager::kCreatureTypes; ++type)
        for (int32_t id = 0; manager.HasTable(type) && id < kActionTableSize; ++id) {
            const ActionData* data = manager.GetActionData(type, id);
            for (int32_t i = 0; data && i < data->GetAnimationCount(); ++i)
                if (data->GetAnimation(i) < 0 || data->GetAnimation(i) >= animations)
                    missing.push_back(Format("type %d action %d animation %d", type, id, data->GetAnimation(i)));
        }
    EXPECT_TRUE(manager.HasTable(kFirstPlayerType));
    EXPECT_EQ(missing, std::vector<std::string>{}) << "of " << animations << " animations";
}

} // namespace
