/*
 * Plays sounds through OpenAL on a pool of sources that grows up to a limit, a voice being an
 * index into that pool. A small sound is uploaded whole into one buffer that its voices share; a
 * large one, or one the memory limit has no room for, is decoded in turns into two buffers that
 * the update thread refills. PCM streams borrow a source from the same pool, while PCM voices have
 * their own sources and their own numbering. One recursive lock guards the state, because the
 * update thread shares it with the callers and locked methods call each other.
 */
#include "engine/audio/paudio/DeviceAL.h"

#include "engine/audio/AudioOutput.h"
#include "engine/audio/paudio/AlsaMessages.h"
#include "engine/audio/paudio/Sound.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>

namespace PAudio {
namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// A stream is charged for both of its buffers in full, however little they hold.
constexpr uint64_t kStreamRecordBytes = 2u * DeviceAL::kStreamBufferBytes;

// OpenAL errors are read and dropped after each call that can fail; the layer reports through its
// answers (no voice, no buffer), not through error codes.
void ClearError()
{
    alGetError();
}

ALenum FormatOf(const Sound* sound)
{
    return sound->IsStereo() ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

} // namespace

DeviceAL::DeviceAL() : startBlock_(kStreamBufferBytes), refillBlock_(kStreamBufferBytes) {}

DeviceAL::~DeviceAL()
{
    // Does nothing when Shutdown has already run, since the null context ends it at once.
    Shutdown();
}

bool DeviceAL::Init(uint32_t memoryLimit, uint32_t sourceLimit)
{
    Hold hold(lock_);
    memoryLimit_ = memoryLimit;
    sourceLimit_ = sourceLimit;
    memoryInUse_ = 0;
    // Installed before the output is opened, because opening it is what makes ALSA probe and
    // complain.
    RouteAlsaMessages();
    const ALCint* attributes = nullptr;
    device_ = Tessaly::OpenAudioOutput(&attributes);
    if (!device_) {
        TESSALY_LOG_ERROR("No audio output device could be opened; sound is off");
        return false;
    }
    context_ = alcCreateContext(device_, attributes);
    if (!context_ || !alcMakeContextCurrent(context_)) {
        TESSALY_LOG_ERROR("The audio output device refused a context; sound is off");
        if (context_)
            alcDestroyContext(context_);
        // Both handles go back to null on failure, because the other methods take a null context
        // to mean closed.
        context_ = nullptr;
        alcCloseDevice(device_);
        device_ = nullptr;
        return false;
    }
    // With this model and the default reference distance of 1, a source 5 units away at rolloff 1
    // has gain 1 / (1 + 4) = 0.2. At rolloff 0 the gain stays 1 at any distance, which is why Play
    // passes 0.
    alDistanceModel(AL_INVERSE_DISTANCE);
    ClearError();
    return true;
}

void DeviceAL::Shutdown()
{
    Hold hold(lock_);
    if (!context_)
        return;
    ClearError();
    // Sources and buffers have to go while the context is still current, since OpenAL calls act on
    // the current context.
    DeleteAll();
    // DeleteAll leaves the PCM voices alone, so they are closed here, also before the context
    // goes.
    for (std::size_t i = 0; i < pcmVoices_.size(); ++i)
        ClosePcmVoice(int32_t(i));
    pcmVoices_.clear();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    context_ = nullptr;
    alcCloseDevice(device_);
    device_ = nullptr;
}

bool DeviceAL::Valid(int32_t voice) const
{
    // Tests that the slot exists, not that it still plays the caller's sound: an old voice whose
    // slot was reused passes too.
    return context_ && voice >= 0 && std::size_t(voice) < slots_.size();
}

ALint DeviceAL::SourceState(ALuint source)
{
    // Preset so that a failed query reads as stopped.
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    ClearError();
    return state;
}

int32_t DeviceAL::Play(Sound* sound)
{
    return PlayCore(sound, nullptr, 0.0f);
}

int32_t DeviceAL::Play3D(Sound* sound, const float* position, float rolloff)
{
    return PlayCore(sound, position, rolloff);
}

// Picks a source, places it, then plays the sound from its whole buffer or else as a stream. A
// failure after the source was picked needs no undoing: the slot is neither playing nor marked, so
// the next AllocateSource can take it.
int32_t DeviceAL::PlayCore(Sound* sound, const float* position, float rolloff)
{
    Hold hold(lock_);
    if (!context_ || !sound)
        return -1;
    const int32_t voice = AllocateSource();
    if (voice < 0)
        return -1;
    slots_[std::size_t(voice)].streaming = 0;
    const ALuint source = SourceOf(voice);
    if (position) {
        alSourcefv(source, AL_POSITION, position);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    } else {
        const float ahead[3] = {0.0f, 0.0f, -1.0f};
        alSourcefv(source, AL_POSITION, ahead);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
    ClearError();
    if (!sound->IsOpen() && !sound->Open())
        return -1;
    if (!sound->IsStreamed()) {
        // An answer of -1 is not yet a failure: the sound was too large or no buffer could be
        // made, and StartStream below gets its turn.
        const int32_t buffer = CreateBuffer(sound);
        if (buffer >= 0) {
            alSourcei(source, AL_BUFFER, ALint(buffers_[std::size_t(buffer)].buffer));
            alSourcei(source, AL_LOOPING, AL_FALSE);
            alSourcePlay(source);
            ClearError();
            return voice;
        }
    }
    return StartStream(sound, voice) ? voice : -1;
}

// The caller holds the lock. A source that is not playing does not by itself make a slot free: a
// stream can run dry between two update passes, and an open PCM stream is silent while it waits
// for samples, so the two marks keep those slots taken. Slots are removed only by DeleteAll, which
// keeps voice indexes stable.
int32_t DeviceAL::AllocateSource()
{
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const ALint state = SourceState(slots_[i].source);
        if (state != AL_PLAYING && state != AL_PAUSED && !slots_[i].streaming && !slots_[i].pcm)
            return int32_t(i);
    }
    if (slots_.size() >= sourceLimit_)
        return -1;
    ClearError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return -1;
    slots_.push_back({source, 0, 0, 0});
    return int32_t(slots_.size() - 1);
}

int32_t DeviceAL::CreateBuffer(Sound* sound)
{
    // Further plays of a sound share its buffer, so it is decoded and charged once.
    if (sound->bufferIndex >= 0) {
        sound->Rewind();
        return sound->bufferIndex;
    }
    const uint64_t size = sound->GetSize();
    // The limit may be reached exactly but not passed: with 15 MiB of 16 in use, a sound of 1 MiB
    // passes the memory test and one byte more does not. A sound that fails either test is marked
    // streamed.
    if (memoryInUse_ + size > memoryLimit_ || size >= Sound::kStreamThreshold) {
        sound->SetStreamed();
        return -1;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return -1;
    std::vector<uint8_t> block(size);
    sound->Rewind();
    const uint32_t got = sound->Read(block.data(), uint32_t(size));
    // Only the bytes decoded are uploaded, but the full size is charged; the record keeps that
    // figure so that deletion gives back the same amount.
    Upload(sound, buffer, block.data(), got);
    buffers_.push_back({buffer, uint32_t(size), sound});
    memoryInUse_ += size;
    sound->bufferIndex = int32_t(buffers_.size() - 1);
    // ForgetSound acts only on sounds whose device is this one, so without this link the buffer
    // would outlive its sound.
    sound->device = this;
    return sound->bufferIndex;
}

void DeviceAL::Upload(Sound* sound, ALuint buffer, const uint8_t* data, uint32_t bytes)
{
    alBufferData(buffer, FormatOf(sound), data, ALsizei(bytes), sound->GetRate());
    ClearError();
}

uint32_t DeviceAL::Fill(Sound* sound, ALuint buffer, uint8_t* block, uint32_t count)
{
    // On 0 nothing is uploaded, and the buffer keeps what it held.
    const uint32_t got = sound->Read(block, count);
    if (got > 0)
        Upload(sound, buffer, block, got);
    return got;
}

// Takes an idle stream record or builds a new one, fills its buffers from the start of the sound,
// queues them and starts the source.
bool DeviceAL::StartStream(Sound* sound, int32_t voice)
{
    Hold hold(lock_);
    // The sound has a single read position, so it can feed one stream at a time; a second play is
    // refused while the first runs.
    if (sound->streamVoice >= 0)
        return false;
    StreamRecord* record = nullptr;
    for (StreamRecord& candidate : streams_)
        if (!candidate.sound) {
            record = &candidate;
            break;
        }
    // A new record stays on the stack until everything has worked, so the early returns leave the
    // list and the memory count as they were.
    StreamRecord fresh{};
    if (!record) {
        if (memoryInUse_ + kStreamRecordBytes > memoryLimit_)
            return false;
        ALuint names[2] = {0, 0};
        alGenBuffers(2, names);
        if (alGetError() != AL_NO_ERROR)
            return false;
        fresh.bufferA = names[0];
        fresh.bufferB = names[1];
        record = &fresh;
    } else {
        UnqueueMarked(*record);
    }
    const ALuint source = SourceOf(voice);
    sound->Rewind();
    Fill(sound, record->bufferA, startBlock_.data(), kStreamBufferBytes);
    const uint32_t second = Fill(sound, record->bufferB, startBlock_.data(), kStreamBufferBytes);
    sound->streamVoice = voice;
    sound->device = this;
    // A reused source may still hold the whole buffer of an earlier sound, and OpenAL refuses to
    // queue onto such a source.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alSourceQueueBuffers(source, 1, &record->bufferA);
    record->queuedA = 1;
    record->queuedB = 0;
    record->finished = 0;
    if (second > 0) {
        alSourceQueueBuffers(source, 1, &record->bufferB);
        record->queuedB = 1;
    } else {
        // The first buffer took the whole sound, so once it has played, RefillFront ends the
        // stream.
        record->finished = 1;
    }
    // OpenAL does not report the buffers of a looping source as processed, which would stall the
    // refills. A stream loops by rewinding its sound instead.
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcePlay(source);
    ClearError();
    slots_[std::size_t(voice)].streaming = 1;
    record->source = source;
    record->sound = sound;
    if (record == &fresh) {
        streams_.push_back(fresh);
        memoryInUse_ += kStreamRecordBytes;
    }
    return true;
}

void DeviceAL::UnqueueMarked(StreamRecord& record)
{
    // Buffers can only leave a stopped source, or once processed.
    if (!record.queuedA && !record.queuedB)
        return;
    alSourceStop(record.source);
    alSourcei(record.source, AL_BUFFER, 0);
    ClearError();
    record.queuedA = 0;
    record.queuedB = 0;
}

void DeviceAL::ClearStreamingFlag(ALuint source)
{
    for (SourceSlot& slot : slots_)
        if (slot.source == source)
            slot.streaming = 0;
}

// Ends the stream but keeps the record and its two buffers for a later StartStream; the null sound
// is what marks the record idle.
void DeviceAL::StopStream(StreamRecord& record)
{
    Hold hold(lock_);
    alSourceStop(record.source);
    ClearError();
    UnqueueMarked(record);
    if (record.sound) {
        record.sound->streamVoice = -1;
        // If the sound also has a whole buffer here, the link must stay so that ForgetSound still
        // removes that buffer.
        if (record.sound->bufferIndex < 0)
            record.sound->device = nullptr;
        record.sound = nullptr;
    }
    ClearStreamingFlag(record.source);
}

bool DeviceAL::StopVoice(int32_t voice)
{
    Hold hold(lock_);
    if (!Valid(voice))
        return false;
    const ALuint source = SourceOf(voice);
    // A stream has to end through its record. Were only its source stopped, the next update pass
    // would take it for one that ran dry and start it again.
    for (StreamRecord& record : streams_)
        if (record.sound && record.source == source) {
            StopStream(record);
            return true;
        }
    alSourceStop(source);
    ClearError();
    return true;
}

bool DeviceAL::SetLooping(int32_t voice, bool loop)
{
    Hold hold(lock_);
    if (!Valid(voice))
        return false;
    SourceSlot& slot = slots_[std::size_t(voice)];
    slot.loop = loop ? 1 : 0;
    // For a stream the stored flag is enough: RefillFront looks it up through Loops when the sound
    // runs out.
    if (!slot.streaming) {
        alSourcei(slot.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        ClearError();
    }
    return true;
}

bool DeviceAL::IsActive(int32_t voice)
{
    Hold hold(lock_);
    if (!Valid(voice))
        return false;
    const ALint state = SourceState(SourceOf(voice));
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool DeviceAL::IsPaused(int32_t voice)
{
    Hold hold(lock_);
    return Valid(voice) && SourceState(SourceOf(voice)) == AL_PAUSED;
}

bool DeviceAL::SetGain(int32_t voice, float gain)
{
    Hold hold(lock_);
    if (!Valid(voice))
        return false;
    alSourcef(SourceOf(voice), AL_GAIN, gain);
    ClearError();
    return true;
}

bool DeviceAL::SetPitch(int32_t voice, float pitch)
{
    Hold hold(lock_);
    if (!Valid(voice))
        return false;
    // OpenAL refuses a pitch of 0; the caller pauses such a voice instead.
    if (pitch > 0.0f)
        alSourcef(SourceOf(voice), AL_PITCH, pitch);
    ClearError();
    return true;
}

bool DeviceAL::SetRolloff(int32_t voice, float factor)
{
    Hold hold(lock_);
    if (!Valid(voice))
        return false;
    alSourcef(SourceOf(voice), AL_ROLLOFF_FACTOR, factor);
    ClearError();
    return true;
}

bool DeviceAL::Pause(int32_t voice, bool paused)
{
    Hold hold(lock_);
    if (!Valid(voice))
        return false;
    // Only a paused source is resumed, because alSourcePlay would restart a playing one from its
    // beginning and revive a stopped one.
    const ALuint source = SourceOf(voice);
    if (paused)
        alSourcePause(source);
    else if (SourceState(source) == AL_PAUSED)
        alSourcePlay(source);
    ClearError();
    return true;
}

bool DeviceAL::SetPosition(int32_t voice, const float* position)
{
    Hold hold(lock_);
    if (!Valid(voice))
        return false;
    alSourcefv(SourceOf(voice), AL_POSITION, position);
    ClearError();
    return true;
}

void DeviceAL::SetListenerPosition(const float* position)
{
    Hold hold(lock_);
    if (!context_)
        return;
    alListenerfv(AL_POSITION, position);
    ClearError();
}

void DeviceAL::SetListenerOrientation(const float* at, const float* up)
{
    Hold hold(lock_);
    if (!context_)
        return;
    const float values[6] = {at[0], at[1], at[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, values);
    ClearError();
}

void DeviceAL::UpdateStreams()
{
    Hold hold(lock_);
    if (!context_)
        return;
    // PCM streams only have their played buffers taken off here; new samples arrive through
    // QueuePcm.
    for (std::size_t i = 0; i < pcmStreams_.size(); ++i)
        if (pcmStreams_[i].open)
            FreePlayed(int32_t(i), pcmStreams_[i]);
    // Refill may end a stream, but the record stays in the list, so the loop remains valid.
    for (StreamRecord& record : streams_)
        if (record.sound)
            Refill(record);
}

void DeviceAL::Refill(StreamRecord& record)
{
    const uint32_t queued = uint32_t(record.queuedA) + record.queuedB;
    ALint count = 0;
    alGetSourcei(record.source, AL_BUFFERS_PROCESSED, &count);
    ClearError();
    // Kept within what the record has queued, so RefillFront never runs for a buffer that was not
    // there.
    const uint32_t processed = std::min(uint32_t(std::max<ALint>(count, 0)), queued);
    for (uint32_t n = 0; n < processed && record.sound; ++n)
        RefillFront(record);
    // A source that played out every buffer has stopped, maybe after the count above: then each
    // buffer queued before this pass has played. Every one is refilled before the source starts
    // again, since a start plays the queue from its front.
    if (!record.sound || SourceState(record.source) != AL_STOPPED)
        return;
    // With two buffers queued and one counted as processed, a source found stopped has played
    // both: n runs from 1 to 2 and the second is refilled as well.
    for (uint32_t n = processed; n < queued && record.sound; ++n)
        RefillFront(record);
    if (record.sound && (record.queuedA || record.queuedB)) {
        alSourcei(record.source, AL_LOOPING, AL_FALSE);
        alSourcePlay(record.source);
        ClearError();
    }
}

// The swap keeps bufferA as the one that plays next and bufferB as the one just played. With
// buffers 1 and 2 queued in that order and 1 played out, A becomes 2 and B becomes 1, which is
// refilled and queued behind 2.
void DeviceAL::RefillFront(StreamRecord& record)
{
    std::swap(record.bufferA, record.bufferB);
    std::swap(record.queuedA, record.queuedB);
    // Set once the sound had no more data, so the buffer that has just played was the last one.
    if (record.finished) {
        StopStream(record);
        return;
    }
    if (record.queuedB) {
        ALuint done = 0;
        alSourceUnqueueBuffers(record.source, 1, &done);
        ClearError();
        record.queuedB = 0;
    }
    Sound* sound = record.sound;
    uint32_t got = sound->Read(refillBlock_.data(), kStreamBufferBytes);
    // A looping sound fills the rest of the block from its start, so the seam falls inside a
    // buffer and leaves no gap. If a block of 1,000 bytes got 300, the other 700 come from the
    // beginning.
    if (got < kStreamBufferBytes && Loops(record.source)) {
        sound->Rewind();
        got += sound->Read(refillBlock_.data() + got, kStreamBufferBytes - got);
    }
    if (got == 0) {
        // The other buffer may still be playing, so the stream is ended by the next call and not
        // here.
        record.finished = 1;
        return;
    }
    Upload(sound, record.bufferB, refillBlock_.data(), got);
    alSourceQueueBuffers(record.source, 1, &record.bufferB);
    ClearError();
    record.queuedB = 1;
}

bool DeviceAL::Loops(ALuint source) const
{
    for (const SourceSlot& slot : slots_)
        if (slot.source == source)
            return slot.loop != 0;
    return false;
}

// Deletes the buffer and closes the gap in the list, so each later buffer moves down by one and
// its sound must be told. Of buffers 0, 1 and 2, removing 1 turns 2 into 1.
void DeviceAL::RemoveBuffer(std::size_t index)
{
    const BufferRecord record = buffers_[index];
    // A buffer still attached to a source cannot be deleted: stop and detach those sources.
    for (SourceSlot& slot : slots_) {
        ALint attached = 0;
        alGetSourcei(slot.source, AL_BUFFER, &attached);
        // A streaming source holds only its own record's buffers, so it is left running.
        if (!slot.streaming && ALuint(attached) == record.buffer) {
            alSourceStop(slot.source);
            alSourcei(slot.source, AL_BUFFER, 0);
        }
    }
    alDeleteBuffers(1, &record.buffer);
    ClearError();
    memoryInUse_ -= record.bytes;
    if (record.sound)
        record.sound->bufferIndex = -1;
    buffers_.erase(buffers_.begin() + std::ptrdiff_t(index));
    for (std::size_t i = index; i < buffers_.size(); ++i)
        if (buffers_[i].sound)
            buffers_[i].sound->bufferIndex = int32_t(i);
}

// Cuts the ties between the device and a sound by ending its stream and removing its buffer. The
// records hold plain pointers, so this has to run before the sound is deleted.
void DeviceAL::ForgetSound(Sound* sound)
{
    Hold hold(lock_);
    if (sound->device.load() != this)
        return;
    for (StreamRecord& record : streams_)
        if (record.sound == sound)
            StopStream(record);
    if (sound->bufferIndex >= 0 && std::size_t(sound->bufferIndex) < buffers_.size())
        RemoveBuffer(std::size_t(sound->bufferIndex));
    sound->device = nullptr;
}

// The order matters, because OpenAL does not delete a buffer that is attached to a source: streams
// stop first, then the sources go, then the buffers. The context stays open, so new sounds can
// play afterwards, but voices handed out earlier no longer mean anything.
void DeviceAL::DeleteAll()
{
    Hold hold(lock_);
    // Closing a PCM stream looks up its slot, so this comes before the slots go.
    for (std::size_t i = 0; i < pcmStreams_.size(); ++i)
        ClosePcmStream(int32_t(i));
    pcmStreams_.clear();
    for (StreamRecord& record : streams_)
        if (record.sound)
            StopStream(record);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        StopVoice(int32_t(i));
        alSourcei(slots_[i].source, AL_BUFFER, 0);
        alDeleteSources(1, &slots_[i].source);
    }
    for (StreamRecord& record : streams_) {
        const ALuint names[2] = {record.bufferA, record.bufferB};
        alDeleteBuffers(2, names);
        memoryInUse_ -= kStreamRecordBytes;
    }
    for (BufferRecord& record : buffers_) {
        if (record.sound) {
            // Without this the sound would keep an index into an emptied list; now its next play
            // makes a new buffer.
            record.sound->bufferIndex = -1;
            record.sound->device = nullptr;
        }
        alDeleteBuffers(1, &record.buffer);
        memoryInUse_ -= record.bytes;
    }
    ClearError();
    buffers_.clear();
    slots_.clear();
    streams_.clear();
}

// Idle slots and idle stream records count too, since both are kept for reuse. PCM voices are not
// included, nor is the memory of any PCM samples.
void DeviceAL::GetStats(uint32_t* sources, uint32_t* streams, uint32_t* buffers, uint64_t* memory)
{
    Hold hold(lock_);
    if (sources)
        *sources = uint32_t(slots_.size());
    if (streams)
        *streams = uint32_t(streams_.size());
    if (buffers)
        *buffers = uint32_t(buffers_.size());
    if (memory)
        *memory = memoryInUse_;
}

// ---- PCM voices ---------------------------------------------------------------------------------

DeviceAL::PcmVoice* DeviceAL::FindPcmVoice(int32_t voice)
{
    if (!context_ || voice < 0 || std::size_t(voice) >= pcmVoices_.size() || !pcmVoices_[std::size_t(voice)].open)
        return nullptr;
    // Points into the vector, so the pointer must not be kept across OpenPcmVoice, which may move
    // the entries.
    return &pcmVoices_[std::size_t(voice)];
}

// Makes a voice with its own source and a fixed set of buffers, outside the slot pool and its
// source limit. The index it answers belongs to pcmVoices_ and means something else to the methods
// that take a slot's voice.
int32_t DeviceAL::OpenPcmVoice(uint32_t rate, uint32_t channels)
{
    Hold hold(lock_);
    if (!context_ || rate == 0 || channels < 1 || channels > 2)
        return -1;
    // Drops any earlier error, so that the checks below speak for these calls alone.
    ClearError();
    PcmVoice voice;
    alGenSources(1, &voice.source);
    if (alGetError() != AL_NO_ERROR)
        return -1;
    alGenBuffers(ALsizei(kPcmBuffers), voice.buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &voice.source);
        ClearError();
        return -1;
    }
    alSourcei(voice.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(voice.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    ClearError();
    voice.format = channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    voice.rate = rate;
    voice.open = true;
    // A closed entry is reused in place, so the open voices keep their indexes.
    for (std::size_t i = 0; i < pcmVoices_.size(); ++i)
        if (!pcmVoices_[i].open) {
            pcmVoices_[i] = voice;
            return int32_t(i);
        }
    pcmVoices_.push_back(voice);
    return int32_t(pcmVoices_.size() - 1);
}

// Takes the played buffers off the source, finds their flags by buffer name and answers how many
// buffers can be filled now. The QueuePcm that takes bytes does not reclaim buffers itself: once
// all are marked queued it refuses until this has run.
uint32_t DeviceAL::FreePcmBuffers(int32_t index)
{
    Hold hold(lock_);
    PcmVoice* voice = FindPcmVoice(index);
    if (!voice)
        return 0;
    ALint processed = 0;
    alGetSourcei(voice->source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint n = 0; n < processed; ++n) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(voice->source, 1, &buffer);
        for (uint32_t i = 0; i < kPcmBuffers; ++i)
            if (voice->buffers[i] == buffer)
                voice->queued[i] = false;
    }
    ClearError();
    return uint32_t(std::count(voice->queued, voice->queued + kPcmBuffers, false));
}

bool DeviceAL::QueuePcm(int32_t index, const uint8_t* bytes, uint32_t size)
{
    Hold hold(lock_);
    PcmVoice* voice = FindPcmVoice(index);
    if (!voice || !bytes || size == 0 || size > kMaxPcmBytes)
        return false;
    bool* free = std::find(voice->queued, voice->queued + kPcmBuffers, false);
    if (free == voice->queued + kPcmBuffers)
        return false;
    // The flags and the buffers are parallel arrays, so the position of the free flag is also that
    // of its buffer.
    const ALuint buffer = voice->buffers[free - voice->queued];
    ClearError();
    alBufferData(buffer, voice->format, bytes, ALsizei(size), ALsizei(voice->rate));
    alSourceQueueBuffers(voice->source, 1, &buffer);
    // The flag is still clear here, so a refused block leaves its buffer available for the next
    // call.
    if (alGetError() != AL_NO_ERROR)
        return false;
    *free = true;
    // A source that ran dry stops; it starts again with the new buffer.
    if (SourceState(voice->source) != AL_PLAYING)
        alSourcePlay(voice->source);
    ClearError();
    return true;
}

void DeviceAL::ClosePcmVoice(int32_t index)
{
    Hold hold(lock_);
    PcmVoice* voice = FindPcmVoice(index);
    if (!voice)
        return;
    // The source is stopped, detached and deleted before its buffers, which could not be deleted
    // while attached.
    alSourceStop(voice->source);
    alSourcei(voice->source, AL_BUFFER, 0);
    alDeleteSources(1, &voice->source);
    alDeleteBuffers(ALsizei(kPcmBuffers), voice->buffers);
    ClearError();
    *voice = PcmVoice{};
}

// ---- PCM streams ---------------------------------------------------------------------------------

DeviceAL::PcmStream* DeviceAL::FindPcmStream(int32_t voice)
{
    // The stream list shares the slots' indexes but grows only in OpenPcmStream, so it can be
    // shorter than the pool.
    if (!Valid(voice) || std::size_t(voice) >= pcmStreams_.size() || !pcmStreams_[std::size_t(voice)].open)
        return nullptr;
    return &pcmStreams_[std::size_t(voice)];
}

int32_t DeviceAL::OpenPcmStream(uint32_t sampleRate)
{
    Hold hold(lock_);
    if (!context_ || sampleRate == 0)
        return -1;
    const int32_t voice = AllocateSource();
    if (voice < 0)
        return -1;
    SourceSlot& slot = slots_[std::size_t(voice)];
    slot.streaming = 0;
    slot.loop = 0;
    slot.pcm = 1;
    const float ahead[3] = {0.0f, 0.0f, -1.0f};
    // The slot may have served a sound before, so its queue, looping, position, rolloff, pitch and
    // gain are all set anew. The rewind takes it out of the stopped state, in which new buffers
    // would count as played before they were heard.
    alSourceStop(slot.source);
    alSourcei(slot.source, AL_BUFFER, 0);
    alSourceRewind(slot.source);
    alSourcei(slot.source, AL_LOOPING, AL_FALSE);
    alSourcei(slot.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcefv(slot.source, AL_POSITION, ahead);
    alSourcef(slot.source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(slot.source, AL_PITCH, 1.0f);
    alSourcef(slot.source, AL_GAIN, 1.0f);
    ClearError();
    // Grown to the size of the pool, so that a stream on slot 4 of 5 has an entry even if slots 0
    // to 3 never carried one.
    if (pcmStreams_.size() < slots_.size())
        pcmStreams_.resize(slots_.size());
    PcmStream& stream = pcmStreams_[std::size_t(voice)];
    stream = PcmStream{};
    stream.rate = sampleRate;
    stream.open = true;
    return voice;
}

// Deletes the buffers the source has played and takes their samples off the waiting count. The
// update thread and QueuePcm both come here, each with the lock held.
void DeviceAL::FreePlayed(int32_t voice, PcmStream& stream)
{
    const ALuint source = SourceOf(voice);
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !stream.queued.empty(); --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        // The list entry is left in place when the unqueue fails, so that the list still matches
        // the source's queue.
        if (alGetError() != AL_NO_ERROR)
            break;
        // Buffers leave the queue in the order they entered it.
        stream.queuedSamples -= stream.queued.front().second;
        stream.queued.pop_front();
        alDeleteBuffers(1, &buffer);
    }
    // A source that ran dry counts every buffer queued on it as played, even one queued after it
    // stopped: rewound, it waits for its next start with nothing counted.
    if (stream.queued.empty() && SourceState(source) == AL_STOPPED)
        alSourceRewind(source);
    ClearError();
}

bool DeviceAL::QueuePcm(int32_t voice, const int16_t* samples, uint32_t count)
{
    Hold hold(lock_);
    PcmStream* stream = FindPcmStream(voice);
    if (!stream || !samples || count == 0)
        return false;
    // Played buffers come off first, so that the limit counts only what still waits. At 11,025 Hz
    // it is 22,050 samples, and a call that reaches it exactly is accepted.
    FreePlayed(voice, *stream);
    // Compared in sample-milliseconds, so that the limits hold to the sample.
    if ((stream->queuedSamples + count) * 1000 > uint64_t(stream->rate) * kPcmMaxQueuedMs)
        return false;
    const ALuint source = SourceOf(voice);
    ClearError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return false;
    alBufferData(buffer, AL_FORMAT_MONO16, samples, ALsizei(count * 2), ALsizei(stream->rate));
    alSourceQueueBuffers(source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        // The buffer never reached the queue, so FreePlayed would not find it and it has to be
        // deleted here.
        alDeleteBuffers(1, &buffer);
        ClearError();
        return false;
    }
    stream->queued.emplace_back(buffer, count);
    stream->queuedSamples += count;
    // Starting late leaves a small reserve against gaps between calls. At 11,025 Hz, 661 samples
    // give 661,000 against 661,500 and wait, while 662 start the source.
    if (SourceState(source) != AL_PLAYING && stream->queuedSamples * 1000 >= uint64_t(stream->rate) * kPcmStartMs)
        alSourcePlay(source);
    ClearError();
    return true;
}

bool DeviceAL::ClosePcmStream(int32_t voice)
{
    Hold hold(lock_);
    PcmStream* stream = FindPcmStream(voice);
    if (!stream)
        return false;
    const ALuint source = SourceOf(voice);
    alSourceStop(source);
    // Detaching the queue lets every buffer be deleted, played or not.
    alSourcei(source, AL_BUFFER, 0);
    for (const auto& [buffer, count] : stream->queued)
        alDeleteBuffers(1, &buffer);
    ClearError();
    *stream = PcmStream{};
    // Hands the slot back to AllocateSource.
    slots_[std::size_t(voice)].pcm = 0;
    return true;
}

// Counts whole buffers as of the last FreePlayed, so a buffer that is partly played, or played
// since then, still counts in full.
uint64_t DeviceAL::QueuedPcmSamples(int32_t voice)
{
    Hold hold(lock_);
    const PcmStream* stream = FindPcmStream(voice);
    return stream ? stream->queuedSamples : 0;
}

} // namespace PAudio
