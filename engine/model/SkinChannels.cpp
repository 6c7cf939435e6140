/*
 * Steps an instance's animations through time and gives the mixer a time and weight for them. Run
 * adds a New channel or re-targets an existing one; Update walks the list, where UpdateChannel
 * moves the clock and starts or ends a channel, and SettleChannel then works out its weight.
 * Callback scripts can change the list in mid-step, so code after them goes by a checked index,
 * not by an old reference. The sum Update returns is the one Renormalise takes.
 */
#include "engine/model/SkinChannels.h"

#include "engine/model/SkinMixer.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {

void SetMixerChannel(SkinMixer& mixer, const AnimationChannel& channel, float time, float weight)
{
    mixer.SetTime(channel.AnimationId, time);
    mixer.SetWeight(channel.AnimationId, weight);
    if (channel.Composition != 2)
        mixer.SetRampValue(channel.AnimationId, weight);
}

void AddMixerChannel(SkinMixer& mixer, const AnimationChannel& channel, float time, float weight)
{
    mixer.AddManualAnimation(channel.AnimationId);
    mixer.SetOn(channel.AnimationId, true);
    mixer.SetScale(channel.AnimationId, 1.0f);
    mixer.SetComposition(channel.AnimationId, channel.Composition);
    SetMixerChannel(mixer, channel, time, weight);
}

// The first channel with the id is reused whatever its state and keeps its own delay; `delay`
// counts only for a new channel.
void SkinChannels::Run(int32_t id, float fadeTime, float weight, int composition, bool loop, float delay)
{
    for (AnimationChannel& channel : channels_) {
        if (channel.AnimationId != id)
            continue;
        channel.Composition = uint8_t(composition);
        channel.Loop = loop ? 1 : 0;
        channel.TargetWeight = weight;
        if (channel.State == AnimationChannel::New) {
            // Not started yet: it starts with the new values (its manual animation is added then).
            channel.Weight = weight;
            channel.FadeInTime = fadeTime;
            channel.FadeOutTime = loop ? 0.0f : fadeTime;
            return;
        }
        // Even a fading or finished channel goes back to Playing, starting from the weight it has
        // now so that the weight does not jump.
        channel.State = AnimationChannel::Playing;
        channel.Weight = channel.CurrentWeight;
        channel.BlendTime = fadeTime;
        // A one-shot starts over while a loop keeps its place. This must come before the fade
        // below, whose end is counted from Time.
        if (!loop)
            channel.Time = 0.0f;
        // A target of 0 is a fade-out: with Time 2 and fadeTime 0.5 it ends when the channel's
        // clock reads 2.5.
        if (weight == 0.0f) {
            channel.BlendTime = channel.Time + fadeTime;
            channel.FadeOutTime = fadeTime;
            channel.State = AnimationChannel::FadingOut;
        }
        return;
    }
    AnimationChannel channel;
    channel.AnimationId = id;
    channel.Delay = std::max(delay, 0.0f);
    channel.Weight = weight;
    channel.TargetWeight = weight;
    channel.FadeInTime = fadeTime;
    channel.FadeOutTime = loop ? 0.0f : fadeTime;
    channel.Composition = uint8_t(composition);
    channel.Loop = loop ? 1 : 0;
    channels_.push_back(channel);
}

void SkinChannels::StopChannel(AnimationChannel& channel, float fadeTime, float delay)
{
    // The fade starts from the weight in use now, since a channel stopped during its fade-in has
    // not reached its full weight.
    channel.Weight = channel.CurrentWeight;
    // UpdateChannel leaves Time alone until the delay is over, so the fade's end time set below
    // stays right.
    channel.Delay = delay;
    channel.FadeOutTime = fadeTime;
    if (fadeTime > 0.0f) {
        channel.BlendTime = channel.Time + fadeTime;
        channel.State = AnimationChannel::FadingOut;
    } else {
        channel.BlendTime = 0.0f;
        channel.State = AnimationChannel::Finished;
    }
}

void SkinChannels::Stop(int32_t id, float fadeTime, float delay)
{
    for (AnimationChannel& channel : channels_) {
        if (channel.AnimationId == id) {
            StopChannel(channel, fadeTime, delay);
            return;
        }
    }
}

void SkinChannels::StopAll(float fadeTime, float delay)
{
    for (AnimationChannel& channel : channels_)
        StopChannel(channel, fadeTime, delay);
}

// The pointer leads into the vector and holds only until a channel is added or removed.
const AnimationChannel* SkinChannels::Find(int32_t id) const
{
    for (const AnimationChannel& channel : channels_)
        if (channel.AnimationId == id)
            return &channel;
    return nullptr;
}

float SkinChannels::GetTime(int32_t id) const
{
    const AnimationChannel* channel = Find(id);
    return channel ? channel->Time : 0.0f;
}

namespace {
// A time callback runs in the step whose time span (Time - dt, Time] holds it: one that falls
// exactly on a step's time runs in that step. A step that restarts a loop (Time 0) runs none, so a
// callback at 0 never runs.
bool SkinCallbackDue(const AnimationCallback& callback, int kind, float time, float dt)
{
    if (callback.kind != kind)
        return false;
    // End callbacks need no time test, as the call itself marks the event. With time 0.5 and dt
    // 0.1, a time callback at 0.5 is due now, while one at 0.4 belonged to the step before.
    return kind != AnimationCallback::Time || (callback.time > time - dt && time >= callback.time && time > 0.0f);
}
} // namespace

// False means that `index` no longer names a channel, and the caller must then stop using it.
bool SkinChannels::RunCallbacks(std::size_t index, int kind, float dt, SkinChannelHost& host) const
{
    const std::vector<AnimationCallback>* callbacks = host.GetCallbacks(channels_[index].AnimationId);
    if (!callbacks)
        return true;
    // Most steps run none: only then is the list copied.
    const float start = channels_[index].Time;
    const bool due = std::any_of(callbacks->begin(), callbacks->end(), [&](const AnimationCallback& callback) {
        return SkinCallbackDue(callback, kind, start, dt);
    });
    if (!due)
        return true;
    // A copy: a callback's script may change the channels or the model. The channel is looked up
    // again for each callback, as a script may have moved it.
    const std::vector<AnimationCallback> run = *callbacks;
    for (const AnimationCallback& callback : run) {
        if (index >= channels_.size())
            return false;
        // Tested again because an earlier script in this loop may have changed the channel's time.
        if (SkinCallbackDue(callback, kind, channels_[index].Time, dt))
            host.RunCallback(callback.script);
    }
    return index < channels_.size();
}

bool SkinChannels::UpdateChannel(std::size_t index, float dt, SkinChannelHost& host)
{
    AnimationChannel& channel = channels_[index];
    // The delay is counted in the scaled dt that Update passes, so with a factor of 2 a delay of 1
    // second is over in half a second.
    if (channel.Delay > dt) {
        channel.Delay -= dt;
        return false;
    }
    const bool ready = host.IsReady();
    const float duration = ready ? host.GetDuration(channel.AnimationId) : kUnreadyDuration;
    channel.Delay = 0.0f;
    channel.Time += dt;
    // A fading channel's clock must not wrap: BlendTime is a point on that clock, and the
    // remaining weight is measured from it.
    if (channel.State != AnimationChannel::FadingOut && channel.State != AnimationChannel::Finished) {
        if (channel.Loop && channel.Time > duration) {
            channel.Time = 0.0f;
        } else if (!channel.Loop && channel.FadeOutTime + channel.Time > duration) {
            // The fade-out is placed to end with the animation: with duration 2 and FadeOutTime
            // 0.5, a step to Time 1.6 starts it, already at 0.4 / 0.5 = 0.8 of the weight.
            channel.BlendTime = duration;
            channel.State = AnimationChannel::FadingOut;
        }
    }
    if (channel.State == AnimationChannel::New) {
        channel.State = channel.FadeInTime > 0.0f ? AnimationChannel::FadingIn : AnimationChannel::Playing;
        // The dt added above is dropped so that the animation starts on its first frame. Time
        // callbacks do not run in this step.
        channel.Time = 0.0f;
        channel.CurrentWeight = channel.FadeInTime > 0.0f ? 0.0f : channel.Weight;
        if (ready)
            AddMixerChannel(host.GetMixer(), channel, channel.Time, channel.CurrentWeight);
    } else if (ready && !RunCallbacks(index, AnimationCallback::Time, dt, host)) {
        return false;
    }
    // `channel` may dangle from here on: the scripts may have moved it (or unloaded the model).
    return SettleChannel(index, dt, duration, ready && host.IsReady(), host);
}

// Takes the channel by index because the time callbacks may have moved it. True tells Update to
// remove it; a finished channel that is alone stays, and Renormalise then gives it the whole
// weight.
bool SkinChannels::SettleChannel(std::size_t index, float dt, float duration, bool ready, SkinChannelHost& host)
{
    AnimationChannel& channel = channels_[index];
    switch (channel.State) {
    case AnimationChannel::FadingIn:
        // FadeInTime is above 0 here, as UpdateChannel enters FadingIn only then. At Time 0.25 of
        // a 0.5 second fade to 0.8 the weight is 0.4.
        channel.CurrentWeight = channel.Time / channel.FadeInTime * channel.Weight;
        if (channel.CurrentWeight >= channel.Weight) {
            // The last step of a fade-in lands on the full weight rather than past it.
            channel.CurrentWeight = channel.Weight;
            channel.State = AnimationChannel::Playing;
        }
        if (ready)
            SetMixerChannel(host.GetMixer(), channel, channel.Time, channel.CurrentWeight);
        break;
    case AnimationChannel::Playing:
        if (channel.BlendTime > 0.0f) {
            // Weight moves along and BlendTime shrinks, so dividing by the time left gives a
            // straight line: from 0 to 1 over 1 second with dt 0.25, f is 1/4, 1/3, 1/2 and 1, and
            // the weight 0.25, 0.5, 0.75 and 1. The limit of 1 keeps a long last step from passing
            // the target.
            const float f = std::min(1.0f, dt / channel.BlendTime);
            channel.Weight = (1.0f - f) * channel.Weight + f * channel.TargetWeight;
            channel.CurrentWeight = channel.Weight;
            channel.BlendTime -= dt;
        }
        if (ready)
            SetMixerChannel(host.GetMixer(), channel, channel.Time, channel.CurrentWeight);
        break;
    case AnimationChannel::FadingOut: {
        channel.CurrentWeight = channel.FadeOutTime > 0.0f
                                    ? (channel.BlendTime - channel.Time) / channel.FadeOutTime * channel.Weight
                                    : 0.0f;
        // Time runs on past the end during a fade, so the mixer gets a time inside the animation:
        // at Time 2.3 with duration 2, a loop shows 0.3 and a one-shot holds 2.
        const float time = channel.Loop ? std::fmod(channel.Time, duration) : std::min(channel.Time, duration);
        if (ready)
            SetMixerChannel(host.GetMixer(), channel, time, channel.FadeOutTime > 0.0f ? channel.CurrentWeight : 0.0f);
        if (channel.CurrentWeight <= 0.0f || channel.FadeOutTime == 0.0f) {
            channel.CurrentWeight = 0.0f;
            // Set before the end callbacks, so their scripts find the channel finished and later
            // steps do not run them again.
            channel.State = AnimationChannel::Finished;
            if (ready && !RunCallbacks(index, AnimationCallback::End, dt, host))
                return false;
        }
        break;
    }
    // A finished channel sends nothing more, so the mixer keeps the last time it was given.
    default:
        break;
    }
    // Looked up again: an end callback's script may have moved the channel.
    return channels_[index].State == AnimationChannel::Finished && channels_.size() != 1;
}

float SkinChannels::Update(float dt, const std::vector<float>& factors, SkinChannelHost& host)
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < channels_.size();) {
        const int32_t id = channels_[i].AnimationId;
        const float factor = id >= 0 && std::size_t(id) < factors.size() ? factors[std::size_t(id)] : 1.0f;
        const bool done = UpdateChannel(i, dt * factor, host);
        // A callback's script may have moved the channels (starting another) or cleared them.
        if (i >= channels_.size())
            break;
        // Taken only now, since a reference from before the update could point into storage the
        // vector has given up.
        AnimationChannel& updated = channels_[i];
        sum += updated.CurrentWeight;
        if (done) {
            if (host.IsReady())
                host.GetMixer().RemoveManualAnimation(updated.AnimationId);
            // The next channel slides into this index, so `i` stays as it is.
            channels_.erase(channels_.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    return sum;
}

void SkinChannels::Renormalise(float sum, SkinMixer& mixer) const
{
    if (sum >= 1.0f || channels_.empty())
        return;
    for (const AnimationChannel& channel : channels_) {
        // Weights 0.2 and 0.3 sum to 0.5 and reach the mixer as 0.4 and 0.6. CurrentWeight is not
        // changed, so running fades go on from their own values.
        const float weight = sum > 0.0f ? channel.CurrentWeight / sum : 1.0f / float(channels_.size());
        mixer.SetWeight(channel.AnimationId, weight);
        if (channel.Composition != 2)
            mixer.SetRampValue(channel.AnimationId, weight);
    }
}

void SkinChannels::HandTo(SkinMixer& mixer, bool newModel) const
{
    for (const AnimationChannel& channel : channels_) {
        // A LOD switch keeps the weight reached so far, so that a fade does not start again.
        const float weight = !newModel ? channel.CurrentWeight : channel.FadeInTime > 0.0f ? 0.0f : channel.Weight;
        AddMixerChannel(mixer, channel, channel.Time, weight);
    }
}

} // namespace Tessaly
