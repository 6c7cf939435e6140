// The animation channels of a skinned-model instance: the playing animations in start order, each
// with its delay, play time, fades, weight blend, loop flag and the composition it hands the
// mixer (1 played, 2 blended). Updating a channel advances it, moves its weight, loops or fades it
// out, hands its state to the mixer and runs the model's time and end callbacks; a finished
// channel is removed unless it is the only one, which holds the last pose. Main thread.
#pragma once
#include "engine/model/SkinDescription.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class SkinMixer;

struct AnimationChannel {
    enum State : uint8_t { New = 0, FadingIn = 1, Playing = 2, FadingOut = 3, Finished = 4 };
    int32_t AnimationId = 0;
    // Seconds to wait before the channel advances again.
    float Delay = 0.0f;
    float Time = 0.0f;
    // Full weight (the start weight of a running blend).
    float Weight = 1.0f;
    // While Playing: seconds left of a weight blend; while FadingOut: the time the fade ends.
    float BlendTime = 0.0f;
    float TargetWeight = 1.0f;
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    // The weight handed to the mixer now.
    float CurrentWeight = 0.0f;
    uint8_t State = New;
    uint8_t Composition = 1;
    uint8_t Loop = 0;
};

// What a channel reaches while its instance is ready (loaded, with a model for its active LOD).
class SkinChannelHost {
public:
    virtual ~SkinChannelHost() = default;
    virtual bool IsReady() const = 0;
    // The animation's length in the active LOD.
    virtual float GetDuration(int32_t id) const = 0;
    // The active model's mixer; only asked while ready.
    virtual SkinMixer& GetMixer() = 0;
    // The animation's callbacks in the active LOD; null when none.
    virtual const std::vector<AnimationCallback>* GetCallbacks(int32_t id) const = 0;
    // Runs a callback's script with the instance as "this".
    virtual void RunCallback(const std::string& script) = 0;
};

class SkinChannels {
public:
    // Length used while not ready: nothing loops or ends.
    static constexpr float kUnreadyDuration = 100000.0f;

    // Starts the animation, or re-targets its first channel (see the instance's PlayAnimation).
    void Run(int32_t id, float fadeTime, float weight, int composition, bool loop, float delay);
    // Stops the first channel of the animation: a fade-out over `fadeTime`, or finished at once.
    void Stop(int32_t id, float fadeTime, float delay);
    void StopAll(float fadeTime, float delay);
    // The play time of the animation's first channel; 0 when none.
    float GetTime(int32_t id) const;
    const AnimationChannel* Find(int32_t id) const;

    // Advances every channel by dt times its factor (`factors[id]` when id is inside, else 1),
    // removes those that are done and answers the sum of their current weights.
    float Update(float dt, const std::vector<float>& factors, SkinChannelHost& host);
    // Advances the channel at `index`; true when it is done. Callback scripts may start, stop or
    // clear channels: the channel is looked up again after them, and its update ends if it is gone.
    bool UpdateChannel(std::size_t index, float dt, SkinChannelHost& host);
    // Below a weight sum of 1 every channel's mixer weight becomes its share of the sum (equal
    // shares when the sum is 0).
    void Renormalise(float sum, SkinMixer& mixer) const;
    // Gives the mixer every channel's manual animation at its time: with its current weight on a
    // LOD switch; on a new model with 0 when it fades in, else its full weight.
    void HandTo(SkinMixer& mixer, bool newModel) const;

    std::vector<AnimationChannel>& Channels() { return channels_; }
    const std::vector<AnimationChannel>& Channels() const { return channels_; }

private:
    static void StopChannel(AnimationChannel& channel, float fadeTime, float delay);
    // Runs the kind's callbacks of the channel at `index`; false when a script removed it.
    bool RunCallbacks(std::size_t index, int kind, float dt, SkinChannelHost& host) const;
    // A channel's update after its time callbacks: its weight, the mixer, the end of a fade-out.
    bool SettleChannel(std::size_t index, float dt, float duration, bool ready, SkinChannelHost& host);

    std::vector<AnimationChannel> channels_;
};

// Hands one channel's state to the mixer: time, weight and (unless composition 2) ramp value.
void SetMixerChannel(SkinMixer& mixer, const AnimationChannel& channel, float time, float weight);
// Adds the channel's manual animation to the mixer, switched on at `time` and `weight`.
void AddMixerChannel(SkinMixer& mixer, const AnimationChannel& channel, float time, float weight);

} // namespace Tessaly
