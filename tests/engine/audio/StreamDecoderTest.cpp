// The stream decoders: WAV files are read by walking their chunks (sizes checked, damaged files
// refused with one ERROR line naming the file), Ogg Vorbis files are decoded whole up to 1 MiB of
// PCM and streamed beyond; the manager picks the decoder by name.
#include "AudioTestSupport.h"
#include "ResourceTestSupport.h"
#include "ToneWriter.h"

#include "engine/audio/EngineFileCallbacks.h"
#include "engine/audio/IAudioStream.h"
#include "engine/audio/paudio/Sound.h"
#include "engine/runtime/plugins/Plugins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace Tessaly;

namespace {

// Feeds the stream decoders with files made on the spot or taken from the samples, and compares
// the format, rate, PCM size and log lines that result. For WAV, a WavSpec describes the file,
// MakeWav lays out its bytes with the little-endian writers Put16 and Put32, and LoadBytes stores
// them in the test tree and loads them by name. Ogg files come from samples or from a tone writer.
// Refusals are seen in a PCM size of 0 and in the log recorder, whose counts add up over a test.
void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void Put32(std::string& out, uint32_t v)
{
    // The low half goes first, so 0x12345678 is written as the bytes 78 56 34 12.
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// The defaults make a valid file of 238 bytes: 12 for the RIFF header, 24 for the fmt chunk, 8 for
// the data header and 194 of samples. A test case changes only what it is about.
struct WavSpec {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    uint32_t dataBytes = 194;
    // Bytes of data actually written (the chunk may claim more).
    int64_t written = -1;
    bool list = false;
    // The LIST chunk's size; an odd size is followed by its pad byte.
    uint32_t listSize = 10;
    bool fmt = true;
    // Below 16 the chunk loses its last fields; above 16 it is filled up with zeros.
    uint32_t fmtSize = 16;
};

std::string MakeWav(const WavSpec& spec)
{
    std::string body = "WAVE";
    if (spec.fmt) {
        body += "fmt ";
        Put32(body, spec.fmtSize);
        std::string fmt;
        Put16(fmt, spec.format);
        Put16(fmt, spec.channels);
        Put32(fmt, spec.rate);
        // Bytes per second, 22050 * 1 * 16 / 8 = 44100 with the defaults; the next field is the
        // bytes of one frame, here 2.
        Put32(fmt, spec.rate * spec.channels * spec.bits / 8);
        Put16(fmt, spec.channels * spec.bits / 8);
        Put16(fmt, spec.bits);
        // Cuts or pads the fields to the claimed size. At 14 the two bytes of the bit depth drop
        // off, which makes the short chunk case.
        fmt.resize(spec.fmtSize, '\0');
        body += fmt;
    }
    if (spec.list) {
        body += "LIST";
        Put32(body, spec.listSize);
        // The text has 14 characters, so a listSize above 14 would claim more bytes than are
        // written. Size 9 gives "INFOabcde".
        body += std::string("INFOabcdefghij").substr(0, spec.listSize);
        // The pad byte is not counted in the chunk's size. A reader that steps by the size alone
        // would land one byte early and miss the data chunk.
        if (spec.listSize % 2)
            body += '\0';
    }
    body += "data";
    Put32(body, spec.dataBytes);
    // The header above keeps claiming dataBytes even when fewer bytes follow, which is how a
    // cut-off file is made.
    const uint32_t written = spec.written < 0 ? spec.dataBytes : uint32_t(spec.written);
    for (uint32_t i = 0; i < written; ++i)
        body += char(i * 7);
    std::string file = "RIFF";
    // Counts what was really written from "WAVE" on, 230 for the default file, and not what the
    // data chunk claims.
    Put32(file, uint32_t(body.size()));
    return file + body;
}

class StreamDecoder : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        StartFileSystem();
    }
    // A new decoder of the class loaded from `bytes` written as `name`.
    template <typename T>
    T* LoadBytes(const std::string& name, const std::string& bytes)
    {
        // The file is written anew on each call, so one name can serve many cases. The caller has
        // to Delete the decoder it gets.
        tree.WriteLoose(name, bytes);
        auto* decoder = new T();
        decoder->Load(name.c_str());
        return decoder;
    }

    // Records over the whole test, so loops compare with a count taken before each load.
    ResourceTest::LogRecorder log;
};

TEST_F(StreamDecoder, WaveFilesAreReadByTheirChunks)
{
    struct Case {
        const char* what;
        WavSpec spec;
        uint64_t size;
        uint16_t format;
        const char* error;  // part of the ERROR line, or null
    };
    // The format number combines channels and sample size: 0 is mono 8-bit, 1 mono 16-bit, 2
    // stereo 8-bit and 3 stereo 16-bit. In the cut-off case 103 bytes are present and a frame
    // takes 4, so 25 whole frames or 100 bytes remain.
    const Case cases[] = {
        {"plain 238-byte mono 16-bit", {}, 194, 1, nullptr},
        {"LIST before data", {.list = true}, 194, 1, nullptr},
        {"odd-sized LIST and its pad byte before data", {.list = true, .listSize = 9}, 194, 1, nullptr},
        {"stereo 8-bit", {.channels = 2, .bits = 8, .dataBytes = 100}, 100, 2, nullptr},
        {"mono 8-bit", {.bits = 8, .dataBytes = 51}, 51, 0, nullptr},
        {"stereo 16-bit", {.channels = 2, .dataBytes = 400}, 400, 3, nullptr},
        {"data longer than the file: whole frames kept", {.channels = 2, .dataBytes = 4000, .written = 103}, 100, 3,
         nullptr},
        {"float samples", {.format = 3, .bits = 32}, 0, 0, "Invalid wav format: t.wav"},
        {"three channels", {.channels = 3}, 0, 0, "Invalid wav format: t.wav"},
        {"24 bits", {.bits = 24}, 0, 0, "Invalid wav format: t.wav"},
        {"rate 0", {.rate = 0}, 0, 0, "Invalid wav format: t.wav"},
        {"no fmt chunk", {.fmt = false}, 0, 0, "Invalid wav file: t.wav"},
        {"short fmt chunk", {.fmtSize = 14}, 0, 0, "Invalid wav file: t.wav"},
    };
    for (const Case& c : cases) {
        const int errorsBefore = log.CountContaining("ERROR");
        const int matchingBefore = c.error ? log.CountContaining(c.error) : 0;
        IAudioStreamWAV* wav = LoadBytes<IAudioStreamWAV>("t.wav", MakeWav(c.spec));
        EXPECT_EQ(wav->GetPCMSize(), c.size) << c.what;
        EXPECT_EQ(wav->GetFormat(), c.format) << c.what;
        EXPECT_FALSE(wav->IsStreamed()) << c.what;
        if (c.error) {
            // Exactly one error per refused file, and the next check makes sure that it is the
            // expected one.
            EXPECT_EQ(log.CountContaining("ERROR"), errorsBefore + 1) << c.what;
            EXPECT_EQ(log.CountContaining(c.error), matchingBefore + 1) << c.what;
            EXPECT_EQ(wav->GetPCM(), nullptr) << c.what;
        } else {
            EXPECT_EQ(log.CountContaining("ERROR"), errorsBefore) << c.what;
            // The rate is compared only for accepted files.
            EXPECT_EQ(wav->GetRate(), c.spec.rate) << c.what;
        }
        wav->Delete();
    }
    // One warning in total, over all the rows.
    EXPECT_EQ(log.CountContaining("Warning"), 1);
}

TEST_F(StreamDecoder, WaveFilesWithoutHeaderOrFileAreRefused)
{
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"RIFF", "Tessaly::IAudioStreamWAV::Load(52)->ERROR: Invalid wav file: t.wav"},
        {"RIFX0000WAVEfmt ", "Tessaly::IAudioStreamWAV::Load(52)->ERROR: Invalid wav file: t.wav"},
        {"", "Tessaly::IAudioStreamWAV::Load(45)->ERROR: File not found: t.wav"},
    };
    for (const auto& c : cases) {
        // The first two rows expect the same line, so the second must raise its count from 1 to 2.
        const int before = log.Count(c.error);
        auto* wav = LoadBytes<IAudioStreamWAV>("t.wav", c.bytes);
        EXPECT_EQ(wav->GetPCMSize(), 0u);
        EXPECT_EQ(log.Count(c.error), before + 1) << c.bytes;
        wav->Delete();
    }
}

TEST_F(StreamDecoder, OggFilesDecodeWholeUpToOneMebibyte)
{
    auto* click = LoadBytes<IAudioStreamOGG>("click.ogg", AudioTest::ReadSample("audio/menus/button_click.ogg"));
    EXPECT_EQ(click->GetFormat(), 1);
    EXPECT_EQ(click->GetRate(), 22050u);
    // 11024 bytes of mono 16-bit samples are 5512 frames, about a quarter of a second at 22050.
    EXPECT_EQ(click->GetPCMSize(), 11024u);
    EXPECT_NE(click->GetPCM(), nullptr);
    EXPECT_FALSE(click->IsStreamed());
    click->Delete();

    auto* music = LoadBytes<IAudioStreamOGG>("m.ogg", AudioTest::ReadSample("audio/music/00_menus_run_low.ogg"));
    EXPECT_EQ(music->GetFormat(), 3);
    // About half of the 1048576 bytes up to which a file is decoded whole.
    EXPECT_EQ(music->GetPCMSize(), 529200u);
    EXPECT_FALSE(music->IsStreamed());
    music->Delete();

    auto* garbage = LoadBytes<IAudioStreamOGG>("bad.ogg", std::string(300, 'x'));
    EXPECT_EQ(garbage->GetPCMSize(), 0u);
    EXPECT_EQ(log.Count("Tessaly::IAudioStreamOGG::Load(121)->ERROR: Invalid ogg file: bad.ogg"), 1);
    garbage->Delete();
    // The garbage file is the only one of the three that may log an error.
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
}

TEST_F(StreamDecoder, LongOggFilesStreamInPieces)
{
    const std::string path = tree.Base() + "long.ogg";
    // Six seconds of stereo 16-bit sound take 6 * 44100 * 4 = 1058400 bytes, just over the 1048576
    // limit. A tone of 5.9 seconds would fall below it and no longer be streamed.
    SoundTool::Tone tone{.seconds = 6.0, .rate = 44100, .channels = 2, .frequency = 330.0};
    std::string error;
    ASSERT_TRUE(SoundTool::WriteToneOgg(path, tone, error)) << error;
    auto* stream = new IAudioStreamOGG();
    stream->Load("long.ogg");
    EXPECT_TRUE(stream->IsStreamed());
    // A streamed file has no whole PCM block to hand out, yet its full size is known before
    // anything is read.
    EXPECT_EQ(stream->GetPCM(), nullptr);
    EXPECT_EQ(stream->GetPCMSize(), 6u * 44100u * 4u);
    std::string block(65536, '\0');
    uint64_t total = 0;
    while (!stream->AtEnd()) {
        const uint32_t got = stream->Read(65536, block.data());
        // Ends the loop if a read yields nothing before the end is reached; the total below then
        // fails instead of the test hanging.
        if (got == 0)
            break;
        total += got;
    }
    EXPECT_EQ(total, stream->GetPCMSize());
    // Going back to the start must also clear the end state, or a looping sound could not go on.
    stream->Seek(0);
    EXPECT_FALSE(stream->AtEnd());
    stream->Delete();
}

TEST_F(StreamDecoder, MoreThanTwoChannelsAreRefusedNamingTheFile)
{
    // The file is valid Ogg Vorbis; only its third channel makes it unacceptable.
    SoundTool::Tone tone{.seconds = 0.1, .rate = 22050, .channels = 3, .frequency = 440.0};
    std::string error;
    ASSERT_TRUE(SoundTool::WriteToneOgg(tree.Base() + "three.ogg", tone, error)) << error;
    auto* stream = new IAudioStreamOGG();
    stream->Load("three.ogg");
    EXPECT_EQ(stream->GetPCMSize(), 0u);
    EXPECT_EQ(log.Count("Tessaly::IAudioStreamOGG::Load(121)->ERROR: Invalid ogg file: three.ogg"), 1);
    stream->Delete();

    // The lower layer is given the full path and refuses the file on its own, adding the second
    // error, which tells the rate and the channel count.
    PAudio::Sound sound((tree.Base() + "three.ogg").c_str());
    EXPECT_FALSE(sound.Open());
    EXPECT_EQ(log.CountContaining("ERROR"), 2);
    EXPECT_EQ(log.CountContaining("three.ogg: rate 22050, 3 channels"), 1);
}

TEST_F(StreamDecoder, EngineFileSeeksAnswerZeroOrMinusOne)
{
    tree.WriteLoose("ten.bin", "0123456789");
    const PAudio::FileCallbacks engine = EngineFileCallbacks();
    void* file = engine.open("ten.bin");
    ASSERT_NE(file, nullptr);
    // The rows share one handle, so the position moves from 4 to 6 and then to 9. Offset 11 lies
    // beyond the 10 bytes. The two huge offsets have zero in their low 32 bits, so cutting them to
    // 32 bits would make them look like valid seeks.
    const struct {
        int64_t offset;
        int origin;
        int answer;
    } cases[] = {{4, SEEK_SET, 0}, {2, SEEK_CUR, 0}, {-1, SEEK_END, 0}, {11, SEEK_SET, -1},
                 {int64_t(1) << 32, SEEK_SET, -1}, {-(int64_t(1) << 40), SEEK_CUR, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(engine.seek(file, c.offset, c.origin), c.answer) << c.offset;
    char bytes[8] = {};
    // From position 7 only three bytes are left, so a request for 8 returns 3 and leaves the
    // position at 10.
    engine.seek(file, 7, SEEK_SET);
    EXPECT_EQ(engine.read(bytes, 1, 8, file), 3u);
    EXPECT_EQ(engine.tell(file), 10);
    engine.close(file);
    EXPECT_EQ(engine.open("missing.bin"), nullptr);
}

TEST(StreamDecoderNames, HandlesIsASubstringTestInOneCase)
{
    // The extension may stand anywhere in the name, so "a.ogg.bak" is accepted. It must be all
    // lower or all upper case, so "a.Ogg" is not.
    const struct {
        const char* name;
        bool ogg;
        bool wav;
    } cases[] = {
        {"a.ogg", true, false}, {"A.OGG", true, false}, {"a.ogg.bak", true, false}, {"a.Ogg", false, false},
        {"b.wav", false, true}, {"B.WAV", false, true}, {"b.Wav", false, false}, {"c.mp3", false, false},
    };
    // Nothing is loaded here, since Handles looks at the name alone.
    auto* ogg = new IAudioStreamOGG();
    auto* wav = new IAudioStreamWAV();
    for (const auto& c : cases) {
        EXPECT_EQ(ogg->Handles(c.name), c.ogg) << c.name;
        EXPECT_EQ(wav->Handles(c.name), c.wav) << c.name;
    }
    EXPECT_STREQ(ogg->GetFilter(), "OGG files(*.ogg)|*.ogg");
    EXPECT_STREQ(wav->GetFilter(), "WAV files(*.wav)|*.wav");
    ogg->Delete();
    wav->Delete();
}

} // namespace
