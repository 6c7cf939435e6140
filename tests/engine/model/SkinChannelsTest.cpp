#include "SkinTestSupport.h"

#include "engine/model/SkinChannels.h"
#include "engine/model/SkinMixer.h"

#include <cal3d/cal3d.h>
#include <cal3d/coretrack.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace Tessaly;
using SkinTest::SkinFiles;

namespace {

// A host over LOD 0 of the loaded walker: its own cal3d model and mixer, durations as set, and
// the scripts the channels run, in order.
class RecordingChannelHost : public SkinChannelHost {
public:
    explicit RecordingChannelHost(SkinModelCal* model) : master(model)
    {
        calModel = std::make_unique<CalModel>(model->GetLod(0).CoreModel);
        mixer = SkinMixer::Install(*calModel);
    }
    bool IsReady() const override { return ready; }
    float GetDuration(int32_t id) const override
    {
        auto found = durations.find(id);
        return found != durations.end() ? found->second : master->GetAnimationDuration(0, id);
    }
    SkinMixer& GetMixer() override { return *mixer; }
    const std::vector<AnimationCallback>* GetCallbacks(int32_t id) const override
    {
        auto found = callbacks.find(id);
        return found != callbacks.end() ? &found->second : nullptr;
    }
    void RunCallback(const std::string& script) override
    {
        scripts.push_back(script);
        if (onScript)
            onScript();
    }

    SkinModelCal* master;
    std::unique_ptr<CalModel> calModel;
    SkinMixer* mixer = nullptr;
    bool ready = true;
    std::map<int32_t, float> durations;
    std::map<int32_t, std::vector<AnimationCallback>> callbacks;
    std::vector<std::string> scripts;
    // Runs after each script is recorded, as the script's own effect.
    std::function<void()> onScript;
};

class SkinChannelTest : public SkinFiles {
protected:
    void SetUp() override
    {
        SkinFiles::SetUp();
        host = std::make_unique<RecordingChannelHost>(LoadWalker());
    }
    void TearDown() override
    {
        host.reset();
        SkinFiles::TearDown();
    }
    // Steps every channel `frames` times by `dt`; answers the last weight sum.
    float Step(float dt, int frames = 1)
    {
        float sum = 0.0f;
        for (int i = 0; i < frames; ++i)
            sum = channels.Update(dt, factors, *host);
        return sum;
    }

    std::unique_ptr<RecordingChannelHost> host;
    SkinChannels channels;
    std::vector<float> factors;
};

} // namespace

TEST_F(SkinChannelTest, RunStartsOrRetargetsTheFirstChannel)
{
    channels.Run(3, 0.2f, 1.0f, 1, true, -1.0f);
    ASSERT_EQ(channels.Channels().size(), 1u);
    const AnimationChannel& started = channels.Channels()[0];
    EXPECT_EQ(started.Delay, 0.0f);
    EXPECT_EQ(started.FadeInTime, 0.2f);
    EXPECT_EQ(started.FadeOutTime, 0.0f);
    EXPECT_EQ(started.State, AnimationChannel::New);
    channels.Run(4, 0.2f, 0.5f, 2, false, 0.25f);
    EXPECT_EQ(channels.Channels()[1].FadeOutTime, 0.2f);
    EXPECT_EQ(channels.Channels()[1].Delay, 0.25f);
    EXPECT_EQ(channels.Channels()[1].Composition, 2);

    Step(0.1f, 4);
    const AnimationChannel& walk = channels.Channels()[0];
    EXPECT_EQ(walk.State, AnimationChannel::Playing);
    const float time = walk.Time;
    // The same looping animation again: one channel, blending from its weight, time kept.
    channels.Run(3, 0.2f, 1.0f, 1, true, 0.0f);
    ASSERT_EQ(channels.Channels().size(), 2u);
    EXPECT_EQ(walk.Time, time);
    EXPECT_EQ(walk.BlendTime, 0.2f);
    EXPECT_EQ(walk.TargetWeight, 1.0f);
    // A non-looping one restarts; weight 0 fades it out from its time.
    channels.Run(3, 0.2f, 1.0f, 1, false, 0.0f);
    EXPECT_EQ(walk.Time, 0.0f);
    Step(0.1f);
    channels.Run(3, 0.5f, 0.0f, 1, false, 0.0f);
    EXPECT_EQ(walk.State, AnimationChannel::FadingOut);
    EXPECT_FLOAT_EQ(walk.BlendTime, walk.Time + 0.5f);
    EXPECT_EQ(walk.FadeOutTime, 0.5f);
}

TEST_F(SkinChannelTest, ANonLoopingAnimationFadesInAndOutAndRunsItsEndCallbacksOnce)
{
    host->durations[2] = 2.0f;
    host->callbacks[2] = {{"ended()", AnimationCallback::End, 0.0f}, {"looped()", AnimationCallback::Loop, 0.0f}};
    channels.Run(2, 0.3f, 1.0f, 1, false, 0.0f);
    const float dt = 0.05f;
    struct Row {
        int frames;
        float weight;
        uint8_t state;
    };
    // Frame 1 starts the channel at time 0; each later frame adds dt.
    const Row rows[] = {
        {1, 0.0f, AnimationChannel::FadingIn},    {3, 1.0f / 3.0f, AnimationChannel::FadingIn},
        {8, 1.0f, AnimationChannel::Playing},     {34, 1.0f, AnimationChannel::Playing},
        {36, 2.5f / 3.0f, AnimationChannel::FadingOut},  {39, 1.0f / 3.0f, AnimationChannel::FadingOut},
    };
    int done = 0;
    for (const Row& row : rows) {
        Step(dt, row.frames - done);
        done = row.frames;
        ASSERT_EQ(channels.Channels().size(), 1u) << row.frames;
        EXPECT_NEAR(channels.Channels()[0].CurrentWeight, row.weight, 1e-4f) << row.frames;
        EXPECT_EQ(channels.Channels()[0].State, row.state) << row.frames;
    }
    EXPECT_TRUE(host->scripts.empty());
    Step(dt, 3);
    EXPECT_EQ(channels.Channels()[0].State, AnimationChannel::Finished);
    EXPECT_EQ(host->scripts, std::vector<std::string>{"ended()"});
    // As the only channel it stays, holding its pose, and ends no more.
    Step(dt, 10);
    EXPECT_EQ(channels.Channels().size(), 1u);
    EXPECT_EQ(host->scripts.size(), 1u);
    // Another channel lets it go.
    channels.Run(5, 0.0f, 1.0f, 1, true, 0.0f);
    Step(dt);
    ASSERT_EQ(channels.Channels().size(), 1u);
    EXPECT_EQ(channels.Channels()[0].AnimationId, 5);
    EXPECT_EQ(host->mixer->Find(2), nullptr);
    EXPECT_NE(host->mixer->Find(5), nullptr);
}

TEST_F(SkinChannelTest, StoppingAtOnceRunsNoEndCallbackAndRemovesTheChannelNextUpdate)
{
    host->callbacks[2] = {{"ended()", AnimationCallback::End, 0.0f}};
    channels.Run(2, 0.0f, 1.0f, 1, true, 0.0f);
    channels.Run(3, 0.0f, 1.0f, 1, true, 0.0f);
    Step(0.1f);
    channels.Stop(2, 0.0f, 0.0f);
    EXPECT_EQ(channels.Channels()[0].State, AnimationChannel::Finished);
    Step(0.1f);
    ASSERT_EQ(channels.Channels().size(), 1u);
    EXPECT_EQ(channels.Channels()[0].AnimationId, 3);
    EXPECT_TRUE(host->scripts.empty());
    // A blend to weight 0 fades out over its time and runs its end callbacks.
    host->callbacks[3] = {{"ended3()", AnimationCallback::End, 0.0f}};
    channels.Run(4, 0.0f, 1.0f, 1, true, 0.0f);
    channels.Run(3, 0.5f, 0.0f, 2, true, 0.0f);
    Step(0.1f, 4);
    EXPECT_EQ(channels.Channels().size(), 2u);
    Step(0.1f, 2);
    ASSERT_EQ(channels.Channels().size(), 1u);
    EXPECT_EQ(host->scripts, std::vector<std::string>{"ended3()"});
}

TEST_F(SkinChannelTest, BlendsEndExactlyAtTheirTarget)
{
    channels.Run(2, 0.0f, 1.0f, 1, true, 0.0f);
    Step(0.1f);
    channels.Run(2, 0.25f, 0.5f, 1, true, 0.0f);
    const float weights[] = {0.8f, 0.6f, 0.5f, 0.5f};
    for (float expected : weights) {
        Step(0.1f);
        EXPECT_NEAR(channels.Channels()[0].CurrentWeight, expected, 1e-5f);
    }
    EXPECT_EQ(channels.Channels()[0].CurrentWeight, 0.5f);
}

TEST_F(SkinChannelTest, TimeCallbacksRunOncePerLoopAndNeverAtZero)
{
    // Steps of 0.1 s land on 0.5 s exactly (in float too): the callback there runs in that step.
    host->callbacks[1] = {{"half()", AnimationCallback::Time, 0.5f}, {"zero()", AnimationCallback::Time, 0.0f}};
    channels.Run(1, 0.0f, 1.0f, 1, true, 0.0f);
    Step(0.1f, 1 + 30);
    EXPECT_EQ(host->scripts, (std::vector<std::string>{"half()", "half()", "half()"}));
    // Not ready: nothing runs and nothing loops.
    host->ready = false;
    host->scripts.clear();
    Step(0.1f, 20);
    EXPECT_TRUE(host->scripts.empty());
    EXPECT_GT(channels.Channels()[0].Time, 1.5f);
}

TEST_F(SkinChannelTest, CallbacksStartingAnotherAnimationLeaveTheUpdateSound)
{
    struct Case {
        int kind;
        int frames;
        std::vector<int32_t> left;
    };
    // Animation 2 (0.5 s, no fade) with a time callback at 0.25 s (run in frame 3) or an end
    // callback (run once it ends); its script starts animation 5, moving the full list.
    const Case cases[] = {{AnimationCallback::Time, 4, {2, 5}}, {AnimationCallback::End, 7, {5}}};
    for (const Case& c : cases) {
        SkinChannels list;
        host->scripts.clear();
        host->durations[2] = 0.5f;
        host->callbacks[2] = {{"effect()", c.kind, 0.25f}};
        host->onScript = [&list] { list.Run(5, 0.0f, 1.0f, 1, true, 0.0f); };
        list.Run(2, 0.0f, 1.0f, 1, false, 0.0f);
        for (int frame = 0; frame < c.frames; ++frame)
            list.Update(0.1f, factors, *host);
        std::vector<int32_t> left;
        for (const AnimationChannel& channel : list.Channels())
            left.push_back(channel.AnimationId);
        EXPECT_EQ(host->scripts.size(), 1u) << c.kind;
        EXPECT_EQ(left, c.left) << c.kind;
        if (c.kind == AnimationCallback::Time) {
            EXPECT_NEAR(list.GetTime(2), 0.3f, 1e-6f);
        }
    }
    host->onScript = nullptr;
}

TEST_F(SkinChannelTest, DelaysAndFactorsScaleTheStep)
{
    channels.Run(1, 0.0f, 1.0f, 1, true, 0.25f);
    channels.Run(2, 0.0f, 1.0f, 1, true, 0.0f);
    factors = {1.0f, 1.0f, 0.5f};
    Step(0.1f, 2);
    EXPECT_EQ(channels.Channels()[0].State, AnimationChannel::New);
    EXPECT_NEAR(channels.Channels()[0].Delay, 0.05f, 1e-6f);
    EXPECT_NEAR(channels.GetTime(2), 0.05f, 1e-6f);
    Step(0.1f);
    EXPECT_EQ(channels.Channels()[0].State, AnimationChannel::Playing);
    EXPECT_EQ(channels.GetTime(1), 0.0f);
    EXPECT_NEAR(channels.GetTime(2), 0.1f, 1e-6f);
    EXPECT_EQ(channels.GetTime(7), 0.0f);
}

TEST_F(SkinChannelTest, WeightsBelowOneAreRenormalised)
{
    struct Case {
        float first, second;
        float expectedFirst, expectedSecond;
    };
    const Case cases[] = {
        {0.25f, 0.25f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.6f, 0.6f}, {0.2f, 0.6f, 0.25f, 0.75f}};
    for (const Case& c : cases) {
        SkinChannels pair;
        pair.Run(1, 0.0f, c.first, 1, true, 0.0f);
        pair.Run(2, 0.0f, c.second, 2, true, 0.0f);
        const float sum = pair.Update(0.1f, {}, *host);
        pair.Renormalise(sum, *host->mixer);
        EXPECT_NEAR(host->mixer->Find(1)->weight, c.expectedFirst, 1e-6f) << c.first << " " << c.second;
        EXPECT_NEAR(host->mixer->Find(1)->rampValue, c.expectedFirst, 1e-6f);
        EXPECT_NEAR(host->mixer->Find(2)->weight, c.expectedSecond, 1e-6f);
        // Blends keep their ramp value.
        EXPECT_EQ(host->mixer->Find(2)->rampValue, 1.0f);
    }
}

TEST_F(SkinChannelTest, OneFullChannelPosesLikeRawCal3d)
{
    CalModel raw(host->master->GetLod(0).CoreModel);
    for (float time : {0.0f, 0.2f, 0.5f, 0.83f}) {
        for (int id : {1, 20}) {
            SkinChannels one;
            one.Run(id, 0.0f, 1.0f, 1, true, 0.0f);
            host->mixer->Clear();
            one.Update(0.0f, {}, *host);
            host->mixer->SetTime(id, time);
            host->calModel->update(0.0f);

            CalSkeleton* skeleton = raw.getSkeleton();
            skeleton->clearState();
            for (CalCoreTrack* track : raw.getCoreModel()->getCoreAnimation(id)->getListCoreTrack()) {
                CalVector translation;
                CalQuaternion rotation;
                track->getState(time, translation, rotation);
                skeleton->getBone(track->getCoreBoneId())->blendState(1.0f, translation, rotation);
            }
            skeleton->lockState();
            skeleton->calculateState();
            for (int bone = 0; bone < 4; ++bone) {
                CalBone* ours = host->calModel->getSkeleton()->getBone(bone);
                CalBone* theirs = skeleton->getBone(bone);
                const CalQuaternion& a = ours->getRotationAbsolute();
                const CalQuaternion& b = theirs->getRotationAbsolute();
                const CalVector& p = ours->getTranslationAbsolute();
                const CalVector& q = theirs->getTranslationAbsolute();
                EXPECT_NEAR(a.x, b.x, 1e-5f);
                EXPECT_NEAR(a.y, b.y, 1e-5f);
                EXPECT_NEAR(a.z, b.z, 1e-5f);
                EXPECT_NEAR(a.w, b.w, 1e-5f);
                EXPECT_NEAR(p.x, q.x, 1e-5f);
                EXPECT_NEAR(p.y, q.y, 1e-5f);
                EXPECT_NEAR(p.z, q.z, 1e-5f);
            }
        }
    }
}

TEST_F(SkinChannelTest, APlayedAnimationAtFullWeightKeepsItsPoseUnderABlendOfTheSameBone)
{
    // Each walker animation turns the arm about the vertical by its own angle at 0.5 s: 90 degrees
    // for animation 1, 20 for animation 20. Played animations (composition 1) share the bone by
    // weight, and so do blended ones (composition 2); the blends get only what the played ones
    // leave. Blended in at weight 0.5 beside animation 1 at full weight, animation 20 would pull
    // the arm a third of the way (to 66.7) were both weighed together.
    struct Channel {
        int32_t id;
        int composition;
        float weight;
    };
    struct Case {
        std::vector<Channel> channels;
        float degrees;
    };
    const Case cases[] = {
        {{{1, 1, 1.0f}, {20, 2, 0.5f}}, 90.0f}, {{{20, 1, 1.0f}, {1, 2, 0.5f}}, 20.0f},
        {{{20, 2, 0.5f}, {1, 1, 1.0f}}, 90.0f}, {{{1, 1, 1.0f}, {20, 2, 1.0f}}, 90.0f},
        {{{20, 2, 0.5f}}, 20.0f},               {{{1, 1, 0.5f}, {20, 2, 0.5f}}, 55.0f},
        {{{1, 1, 1.0f}, {20, 1, 1.0f}}, 55.0f}, {{{1, 2, 0.5f}, {20, 2, 0.5f}}, 55.0f},
    };
    for (const Case& c : cases) {
        SkinChannels list;
        host->mixer->Clear();
        std::string what;
        for (const Channel& channel : c.channels) {
            list.Run(channel.id, 0.0f, channel.weight, channel.composition, true, 0.0f);
            what += std::to_string(channel.id) + (channel.composition == 1 ? " played" : " blended") + " at " +
                    std::to_string(channel.weight) + "; ";
        }
        // The first step starts the channels at 0 s, the second takes them to 0.5 s.
        list.Update(0.5f, factors, *host);
        list.Update(0.5f, factors, *host);
        host->calModel->update(0.0f);
        const CalQuaternion& arm = host->calModel->getSkeleton()->getBone(3)->getRotation();
        const float turned = 2.0f * std::acos(std::min(std::fabs(arm.w), 1.0f)) * 57.29578f;
        EXPECT_NEAR(turned, c.degrees, 0.05f) << what;
        EXPECT_NEAR(arm.x, 0.0f, 1e-5f) << what;
        EXPECT_NEAR(arm.z, 0.0f, 1e-5f) << what;
    }
}
