/*
 * Plays a video with FFmpeg for decoding and an audio device voice for sound. Opening finds the
 * streams, sets up the decoders and starts the clock; the caller then calls Update regularly until
 * it returns true. The elapsed time alone decides which picture is due, and the sound is fed
 * alongside it. Pictures and sound pull packets from one shared reader, which queues video packets
 * and decodes sound packets at once, so neither side loses what the other reads. Close returns all
 * state to its starting values; opening begins with it and a refused video ends with it.
 */
#include "game/screens/VideoPlayer.h"

#include "engine/audio/SoundManagerPA.h"
#include "engine/audio/paudio/DeviceAL.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "platform/Clock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Tessaly {

namespace {

// Frames larger than this on either side are refused.
constexpr int kMaxSide = 16384;

// Replaces the platform clock for all players while it is set; it must count milliseconds.
// Changing it during playback shifts the elapsed time, since the start was taken from the earlier
// clock.
VideoPlayer::Clock g_clock = nullptr;

uint64_t NowMs()
{
    return g_clock ? g_clock() : platform::MicrosecondsNow() / 1000;
}

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The line the player prints for an error it knows; null for the others.
const char* ErrorLine(int code)
{
    if (code == AVERROR(ENOENT) || code == AVERROR(EACCES))
        return "VideoPlayeR: AVIERR_FILEOPEN\n";
    if (code == AVERROR_INVALIDDATA)
        return "VideoPlayeR: BAD AVIERR_BADFORMAT\n";
    if (code == AVERROR(ENOMEM))
        return "VideoPlayeR: AVIERR_MEMORY\n";
    if (code == AVERROR(EIO))
        return "VideoPlayeR: AVIERR_FILEREAD\n";
    if (code == AVERROR_DECODER_NOT_FOUND)
        return "VideoPlayeR: REGDB_E_CLASSNOTREG\n";
    return nullptr;
}

// FFmpeg's own messages go to the log at debug level.
void ForwardFfmpegLog(void* object, int level, const char* format, va_list arguments)
{
    // A custom callback has to filter by level itself, as FFmpeg hands it messages of all levels.
    // Higher numbers are less important.
    if (level > av_log_get_level())
        return;
    char line[1024];
    // Set afresh on each call, so each message gets its context prefix and no state is shared
    // between the threads FFmpeg may log from.
    int prefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &prefix);
    std::size_t length = std::strlen(line);
    // Cuts the line ends FFmpeg puts in its messages; a message that held nothing else is dropped.
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = 0;
    if (length > 0)
        TESSALY_LOG_DEBUG("FFmpeg: %s", line);
}

void RouteFfmpegLog()
{
    // The callback is global to the process, so one registration serves all players.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ForwardFfmpegLog); });
}

AVRational FrameRate(const AVStream* stream)
{
    // Prefers the average rate. The fallback may still be zero, so OpenVideo checks the result
    // before dividing by it.
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        return stream->avg_frame_rate;
    return stream->r_frame_rate;
}

// The stream's frame count: its own count, else its duration times its frame rate.
int64_t CountFrames(const AVFormatContext* input, const AVStream* stream, AVRational rate)
{
    if (stream->nb_frames > 0)
        return stream->nb_frames;
    // The stream's duration counts in its own time base, the container's in AV_TIME_BASE units. 10
    // seconds at 30000/1001 frames a second are 299.7, rounded to 300. An unknown duration, or a
    // count that does not fit 32 bits, gives 0, which OpenVideo refuses.
    double seconds = 0.0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        seconds = double(input->duration) / AV_TIME_BASE;
    const double frames = seconds * av_q2d(rate);
    return frames > 0.0 && frames < double(UINT32_MAX) ? int64_t(frames + 0.5) : 0;
}

// The device of the running sound manager of the audio layer; null without one.
PAudio::DeviceAL* RunningDevice()
{
    // The cast also gives null when the manager runs a device of another kind; the video then
    // plays silently.
    SoundManagerPA* manager = SoundManagerPA::Running();
    return manager ? dynamic_cast<PAudio::DeviceAL*>(manager->GetDevice()) : nullptr;
}

} // namespace

VideoPlayer::VideoPlayer()
{
    RouteFfmpegLog();
}

VideoPlayer::~VideoPlayer()
{
    Close();
}

VideoPlayer& VideoPlayer::Global()
{
    static VideoPlayer player;
    return player;
}

void VideoPlayer::SetClock(Clock clock)
{
    g_clock = clock;
}

bool VideoPlayer::Open()
{
    const bool opened = Open(FileSystem::ActiveBaseFolder() + kIntroFile, RunningDevice());
    // Set after the inner Open, because the Close at its start clears the flag.
    followsManager_ = opened;
    return opened;
}

bool VideoPlayer::Open(const std::string& path, PAudio::DeviceAL* sound)
{
    // Ends a video still playing, so its decoders, packets and voice are released before the
    // members are used again.
    Close();
    const int result = avformat_open_input(&input_, path.c_str(), nullptr, nullptr);
    // On failure FFmpeg has already freed the context and nulled `input_`, so the Close inside
    // Refuse finds nothing to free there.
    if (result < 0)
        return Refuse(path, result, "cannot open");
    return OpenInput(path, sound);
}

bool VideoPlayer::Open(AVIOContext* input, const std::string& name, PAudio::DeviceAL* sound)
{
    Close();
    // The context is made beforehand so that it can carry the caller's input. That input must
    // outlive playback, and the caller frees it after Close.
    input_ = avformat_alloc_context();
    if (!input_)
        return Refuse(name, AVERROR(ENOMEM), "cannot open");
    input_->pb = input;
    input_->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int result = avformat_open_input(&input_, name.c_str(), nullptr, nullptr);
    if (result < 0)
        return Refuse(name, result, "cannot open");
    return OpenInput(name, sound);
}

bool VideoPlayer::OpenInput(const std::string& name, PAudio::DeviceAL* sound)
{
    const int result = avformat_find_stream_info(input_, nullptr);
    if (result < 0)
        return Refuse(name, result, "cannot read the streams");
    // Has to come before OpenSound, since it also finds the audio stream. On failure it has
    // already refused and closed.
    if (!OpenVideo(name))
        return false;
    OpenSound(name, sound);
    frame_ = av_frame_alloc();
    if (!frame_)
        return Refuse(name, AVERROR(ENOMEM), "cannot make a frame");
    // The clock starts last, so the time spent on probing and opening decoders is not counted as
    // play time.
    startMs_ = NowMs();
    return true;
}

bool VideoPlayer::OpenVideo(const std::string& name)
{
    // Takes the first stream of each kind. Attached pictures, such as cover art, are listed as
    // video streams and are passed over.
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        const AVStream* stream = input_->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && videoStream_ < 0 && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            videoStream_ = int(i);
        else if (type == AVMEDIA_TYPE_AUDIO && audioStream_ < 0)
            audioStream_ = int(i);
    }
    if (videoStream_ < 0)
        return Refuse(name, AVERROR_INVALIDDATA, "no video stream");
    const AVStream* stream = input_->streams[videoStream_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return Refuse(name, AVERROR_DECODER_NOT_FOUND, "no decoder for the video");
    video_ = avcodec_alloc_context3(codec);
    if (!video_)
        return Refuse(name, AVERROR(ENOMEM), "cannot make the decoder");
    int result = avcodec_parameters_to_context(video_, stream->codecpar);
    if (result >= 0)
        result = avcodec_open2(video_, codec, nullptr);
    if (result < 0)
        return Refuse(name, result, "cannot open the decoder");
    // The limit keeps the buffer arithmetic small: 16384 pixels of 4 bytes make a row of 65536
    // bytes and a full picture of 1 GiB.
    const int width = stream->codecpar->width;
    const int height = stream->codecpar->height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return Refuse(name, AVERROR_INVALIDDATA, "bad frame size");
    const AVRational rate = FrameRate(stream);
    const int64_t frames = rate.num > 0 && rate.den > 0 ? CountFrames(input_, stream, rate) : 0;
    // The play time of all frames; the frame due is taken from it in 64 bits (no rounded
    // milliseconds per frame, no division by a zero count).
    const uint64_t playTime = frames > 0 ? uint64_t(frames) * 1000u * uint64_t(rate.den) / uint64_t(rate.num) : 0;
    // 300 frames at 30000/1001 last 300 * 1000 * 1001 / 30000 = 10010 ms. The count must fit the
    // 32-bit `frameCount_`, and Update divides by the play time.
    if (frames <= 0 || frames > int64_t(UINT32_MAX) || playTime == 0)
        return Refuse(name, AVERROR_INVALIDDATA, "no frames or no play time");
    width_ = uint32_t(width);
    height_ = uint32_t(height);
    frameCount_ = uint32_t(frames);
    playTimeMs_ = playTime;
    return true;
}

// Sound is optional: each failure here is logged and leaves the video playing silently. A non-null
// `audio_` afterwards tells ReadPacket to decode sound packets instead of dropping them.
void VideoPlayer::OpenSound(const std::string& name, PAudio::DeviceAL* sound)
{
    if (audioStream_ < 0)
        return;
    const AVCodecParameters* parameters = input_->streams[audioStream_]->codecpar;
    soundRate_ = parameters->sample_rate > 0 ? uint32_t(parameters->sample_rate) : 0;
    const int channels = parameters->ch_layout.nb_channels;
    if (!sound || !sound->IsOpen()) {
        TESSALY_LOG_INFO("Video %s plays without sound: no sound device", name.c_str());
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec || soundRate_ == 0 || channels <= 0) {
        TESSALY_LOG_INFO("Video %s plays without sound: its sound cannot be decoded", name.c_str());
        return;
    }
    audio_ = avcodec_alloc_context3(codec);
    int result = audio_ ? avcodec_parameters_to_context(audio_, parameters) : AVERROR(ENOMEM);
    if (result >= 0)
        result = avcodec_open2(audio_, codec, nullptr);
    // At most two channels go to the voice; a stream with six is mixed down to two by the
    // resampler.
    soundChannels_ = uint32_t(std::min(channels, 2));
    sound_ = result >= 0 ? av_frame_alloc() : nullptr;
    voice_ = sound_ ? sound->OpenPcmVoice(soundRate_, soundChannels_) : -1;
    if (voice_ < 0) {
        TESSALY_LOG_INFO("Video %s plays without sound: %s", name.c_str(),
                         result < 0 ? ErrorText(result).c_str() : "no sound voice");
        // Undoes the partial setup, so that sound packets are skipped while the video plays.
        avcodec_free_context(&audio_);
        av_frame_free(&sound_);
        return;
    }
    // Set only once a voice is open, so a valid `voice_` implies a device.
    device_ = sound;
}

// Prints and logs the failure, then releases whatever was opened so far. It returns false so that
// a caller can return its result directly.
bool VideoPlayer::Refuse(const std::string& name, int error, const char* what)
{
    if (const char* line = ErrorLine(error)) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    TESSALY_LOG_WARNING("Video %s: %s: %s", name.c_str(), what, ErrorText(error).c_str());
    Close();
    return false;
}

bool VideoPlayer::SoundDeviceAlive() const
{
    // For the manager's device only the addresses are compared, because `device_` may already be
    // destroyed. A device passed in by the caller is taken as alive, so it must outlive playback.
    return device_ && (!followsManager_ || RunningDevice() == device_);
}

void VideoPlayer::Close()
{
    // A device the sound manager has shut down took its voices with it.
    if (voice_ >= 0 && SoundDeviceAlive())
        device_->ClosePcmVoice(voice_);
    // Cleared only after the voice is closed, since the check above needs both the device and
    // `followsManager_`.
    device_ = nullptr;
    voice_ = -1;
    followsManager_ = false;
    for (AVPacket*& packet : videoPackets_)
        av_packet_free(&packet);
    videoPackets_.clear();
    // FFmpeg's free functions accept null and null the pointer they are given, so this works on a
    // half-opened player and when called twice. sws_freeContext takes the pointer by value, which
    // is why `scaler_` is reset by hand.
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&frame_);
    av_frame_free(&sound_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    swr_free(&resampler_);
    // With the caller's input the context is closed, the input itself stays the caller's.
    avformat_close_input(&input_);
    // -1 stands for "none" in the stream, frame and resampler members, as 0 is a valid stream or
    // frame index.
    videoStream_ = audioStream_ = -1;
    inputEnded_ = videoEnded_ = videoFlushed_ = false;
    width_ = height_ = frameCount_ = 0;
    playTimeMs_ = startMs_ = 0;
    decodedFrame_ = drawnFrame_ = -1;
    soundRate_ = soundChannels_ = queuedBuffers_ = 0;
    resamplerFormat_ = resamplerRate_ = resamplerChannels_ = -1;
    waitingSound_.clear();
}

// Returns true once playback is over or when nothing is open. Reaching the play time closes the
// player, so the last picture must be used from `pixels`, not from the player.
bool VideoPlayer::Update(uint8_t* pixels)
{
    if (!IsOpen())
        return true;
    const uint64_t now = NowMs();
    // A clock that steps back behind the start counts as no time passed instead of wrapping
    // around.
    const uint64_t elapsed = now > startMs_ ? now - startMs_ : 0;
    if (elapsed >= playTimeMs_) {
        Close();
        return true;
    }
    // Below the play time, so below the frame count.
    const int64_t due = int64_t(static_cast<unsigned __int128>(elapsed) * frameCount_ / playTimeMs_);
    // At 5005 of 10010 ms with 300 frames, frame 150 is due. After a slow caller all frames in
    // between are decoded, since later ones may depend on them, but only the last is converted.
    // The loop also stops when the stream has fewer frames than counted.
    while (decodedFrame_ < due && DecodeFrame()) {
    }
    if (decodedFrame_ >= 0) {
        // A frame still held is converted again even when no new one was due, so the caller may
        // pass a different buffer each time.
        Convert(pixels);
        drawnFrame_ = decodedFrame_;
    }
    FeedSound();
    return false;
}

// Takes one packet from the input and returns false once there are no more. Video packets pass to
// the queue, to be freed by DecodeFrame or Close; the others are freed here.
bool VideoPlayer::ReadPacket()
{
    if (inputEnded_)
        return false;
    AVPacket* packet = av_packet_alloc();
    const int result = packet ? av_read_frame(input_, packet) : AVERROR(ENOMEM);
    if (result < 0) {
        av_packet_free(&packet);
        // A read error ends the input just like its real end, so what was read before it still
        // plays.
        inputEnded_ = true;
        if (result != AVERROR_EOF)
            TESSALY_LOG_DEBUG("Video input ends: %s", ErrorText(result).c_str());
        // The sound decoder gives back what it still holds.
        if (audio_)
            DecodeSound(nullptr);
        return false;
    }
    if (packet->stream_index == videoStream_) {
        videoPackets_.push_back(packet);
        return true;
    }
    if (packet->stream_index == audioStream_ && audio_)
        DecodeSound(packet);
    av_packet_free(&packet);
    return true;
}

// Asks the decoder for a frame first and sends a packet only when it wants more input. One packet
// need not give one frame, as decoders hold frames back to reorder them.
bool VideoPlayer::DecodeFrame()
{
    while (!videoEnded_) {
        const int received = avcodec_receive_frame(video_, frame_);
        if (received >= 0) {
            ++decodedFrame_;
            return true;
        }
        // Anything but a request for input ends the video. After the flush even that request does,
        // or the loop would never finish.
        if (received != AVERROR(EAGAIN) || videoFlushed_) {
            videoEnded_ = true;
            break;
        }
        while (videoPackets_.empty() && ReadPacket()) {
        }
        if (videoPackets_.empty()) {
            // The null packet makes the decoder give out the frames it still holds, which the
            // following rounds then receive.
            avcodec_send_packet(video_, nullptr);
            videoFlushed_ = true;
            continue;
        }
        AVPacket* packet = videoPackets_.front();
        videoPackets_.pop_front();
        // A packet the decoder refuses is skipped.
        avcodec_send_packet(video_, packet);
        av_packet_free(&packet);
    }
    return false;
}

// `pixels` must hold width * height * 4 bytes, written as BGRA without gaps between rows. A
// receive that fails leaves `frame_` empty; the checks then return and the buffer keeps its last
// picture.
void VideoPlayer::Convert(uint8_t* pixels)
{
    if (!pixels || frame_->width <= 0 || frame_->height <= 0 || frame_->format < 0)
        return;
    // Every frame is scaled to the size Open reported, whatever size the stream gives it.
    const auto format = AVPixelFormat(frame_->format);
    // Reuses the scaler while the frame's size and format stay the same; otherwise FFmpeg frees
    // the old one and makes a new one.
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, format, int(width_), int(height_),
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scaler_)
        return;
    uint8_t* planes[1] = {pixels};
    const int strides[1] = {int(width_ * 4)};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    // Formats with their own alpha would carry it into the picture, so the fourth byte of each
    // pixel is forced to 255.
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    if (description && (description->flags & AV_PIX_FMT_FLAG_ALPHA))
        for (std::size_t i = 3; i < std::size_t(width_) * height_ * 4; i += 4)
            pixels[i] = 255;
}

// One packet may hold several frames, so frames are received until none is left. A null packet
// flushes the decoder at the end of the input.
void VideoPlayer::DecodeSound(AVPacket* packet)
{
    if (avcodec_send_packet(audio_, packet) < 0)
        return;
    while (avcodec_receive_frame(audio_, sound_) >= 0) {
        if (!MatchResampler() || sound_->nb_samples <= 0)
            continue;
        // An upper bound, not the exact count. With room for 1100 stereo samples the list grows by
        // 2200 values; if 1024 come out, it is trimmed to 2048 new ones, and a failed conversion
        // is trimmed to none.
        const int room = swr_get_out_samples(resampler_, sound_->nb_samples);
        if (room <= 0)
            continue;
        const std::size_t at = waitingSound_.size();
        waitingSound_.resize(at + std::size_t(room) * soundChannels_);
        // Taken after the resize, which may move the list's memory.
        auto* out = reinterpret_cast<uint8_t*>(waitingSound_.data() + at);
        const int got = swr_convert(resampler_, &out, room, const_cast<const uint8_t**>(sound_->extended_data),
                                    sound_->nb_samples);
        waitingSound_.resize(at + std::size_t(std::max(got, 0)) * soundChannels_);
    }
}

bool VideoPlayer::MatchResampler()
{
    // The converter follows the decoded frames' own format, rate and channels, which a stream may change.
    const int channels = sound_->ch_layout.nb_channels;
    if (resampler_ && sound_->format == resamplerFormat_ && sound_->sample_rate == resamplerRate_ &&
        channels == resamplerChannels_)
        return true;
    swr_free(&resampler_);
    // Reset before the checks, so after a failure the next frame tries again instead of matching
    // stale values.
    resamplerFormat_ = resamplerRate_ = resamplerChannels_ = -1;
    if (channels <= 0 || sound_->sample_rate <= 0 || sound_->format < 0)
        return false;
    // The output side is fixed to 16-bit samples at the rate and channel count the voice was
    // opened with; only the input side follows the stream.
    AVChannelLayout out;
    av_channel_layout_default(&out, int(soundChannels_));
    const int result = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, int(soundRate_), &sound_->ch_layout,
                                           AVSampleFormat(sound_->format), sound_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (result < 0 || swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        return false;
    }
    resamplerFormat_ = sound_->format;
    resamplerRate_ = sound_->sample_rate;
    resamplerChannels_ = channels;
    return true;
}

// Queues at most one buffer per call, and only when the voice has one free.
void VideoPlayer::FeedSound()
{
    // The voice went away with its device, so it is forgotten rather than closed, and the video
    // goes on silently.
    if (voice_ >= 0 && !SoundDeviceAlive()) {
        voice_ = -1;
        device_ = nullptr;
    }
    if (voice_ < 0 || device_->FreePcmBuffers(voice_) == 0)
        return;
    const std::size_t buffer = std::size_t(kMaxBufferSamples) * soundChannels_;
    // Reads ahead until a whole buffer is waiting; video packets met on the way are queued for
    // DecodeFrame. At the input's end a shorter buffer is sent.
    while (waitingSound_.size() < buffer && ReadPacket()) {
    }
    const std::size_t count = std::min(waitingSound_.size(), buffer);
    if (count == 0)
        return;
    // The count is in 16-bit values, so 2000 of them are 4000 bytes. If the device refuses them
    // they stay in the list for a later call.
    if (device_->QueuePcm(voice_, reinterpret_cast<const uint8_t*>(waitingSound_.data()), uint32_t(count * 2))) {
        ++queuedBuffers_;
        waitingSound_.erase(waitingSound_.begin(), waitingSound_.begin() + std::ptrdiff_t(count));
    }
}

} // namespace Tessaly
