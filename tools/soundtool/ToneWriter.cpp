/*
 * Turns a Tone into a complete audio file, computing each frame from one sine formula and then
 * either encoding it with libvorbis and libogg or laying out the RIFF bytes by hand. Both writers
 * take their length from ToneFrames, so the two formats are fed the same number of frames. The Ogg
 * path writes pages as the encoder yields them, while the WAVE path builds the whole file in
 * memory first. No state is kept between calls.
 */
#include "ToneWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace SoundTool {
namespace {

constexpr double kAmplitude = 0.5;
constexpr double kTwoPi = 6.283185307179586;

// The phase comes from the absolute frame index, not a running sum, so blocks of any size join
// without a jump.
float Sample(const Tone& tone, uint64_t frame)
{
    return float(kAmplitude * std::sin(kTwoPi * tone.frequency * double(frame) / tone.rate));
}

// Without `flush`, libogg gives a page only once enough data has gathered; with it, waiting
// packets are forced out as a short page. The page points into the stream's memory, so it is
// written before the next libogg call.
bool WritePages(std::FILE* out, ogg_stream_state& stream, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        if (std::fwrite(page.header, 1, std::size_t(page.header_len), out) != std::size_t(page.header_len) ||
            std::fwrite(page.body, 1, std::size_t(page.body_len), out) != std::size_t(page.body_len))
            return false;
    }
    return true;
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    // One byte at a time: GCC 12 misreads a four-byte range insert as an overflow.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

} // namespace

// A part frame is dropped: 0.25 s at 22050 Hz is 5512.5 and gives 5512.
uint64_t ToneFrames(const Tone& tone)
{
    return uint64_t(std::floor(tone.seconds * tone.rate));
}

bool WriteToneOgg(const std::string& path, const Tone& tone, std::string& error)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // The encoder is asked before the file is opened, so a refused format leaves an existing file
    // at `path` untouched.
    if (vorbis_encode_init_vbr(&info, tone.channels, long(tone.rate), 0.4f) != 0) {
        vorbis_info_clear(&info);
        error = "the Vorbis encoder refuses this format";
        return false;
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        vorbis_info_clear(&info);
        error = "cannot write " + path;
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7e55a1);
    ogg_packet header, commentPacket, codePacket;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codePacket);
    // Flushing here ends the header pages, since Vorbis in Ogg needs the first audio packet to
    // start on a fresh page.
    bool ok = WritePages(out, stream, true);

    const uint64_t frames = ToneFrames(tone);
    uint64_t written = 0;
    bool ended = false;
    while (ok && !ended) {
        // 5512 frames go in as five blocks of 1024 and one of 392; the next count is 0 and ends
        // the input.
        const uint64_t count = std::min<uint64_t>(1024, frames - written);
        if (count == 0) {
            // Zero frames tells libvorbis that the input is over, so it releases its last blocks
            // and marks the final packet.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (uint64_t i = 0; i < count; ++i)
                for (int c = 0; c < tone.channels; ++c)
                    buffer[c][i] = Sample(tone, written + i);
            vorbis_analysis_wrote(&dsp, int(count));
            written += count;
        }
        // One submission may yield no block or several, because the encoder holds samples back for
        // overlapping windows.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ok = ok && WritePages(out, stream, false);
                if (packet.e_o_s)
                    ended = true;
            }
        }
        if (count == 0)
            ended = true;
    }
    ok = ok && WritePages(out, stream, true);
    // The block and the DSP state go before the info they were set up from.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // fclose comes first in the expression so that the file is closed even after a failure;
    // buffered data may also fail to reach the disk only here.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

bool WriteToneWav(const std::string& path, const Tone& tone, bool listChunk, std::string& error)
{
    const uint64_t frames = ToneFrames(tone);
    const uint32_t dataBytes = uint32_t(frames * uint64_t(tone.channels) * 2u);
    std::vector<uint8_t> list;
    if (listChunk) {
        const char text[] = "soundtool tone";  // an INFO software entry, 15 bytes padded to 16
        PutTag(list, "LIST");
        // The "INFO" tag, the entry's tag and size, and the padded text: 28 bytes.
        Put32(list, 4 + 8 + 16);
        PutTag(list, "INFO");
        PutTag(list, "ISFT");
        // The size counts the text and its closing zero but not the pad byte pushed after them.
        Put32(list, 15);
        list.insert(list.end(), text, text + 15);
        list.push_back(0);
    }
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // Counts all that follows this field: "WAVE", the 24-byte format chunk, the list, the data
    // header and the samples. For 5512 mono frames without a list that is 4 + 24 + 8 + 11024 =
    // 11060, in a file of 11068 bytes.
    Put32(out, uint32_t(4 + 24 + list.size() + 8 + dataBytes));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, uint16_t(tone.channels));
    Put32(out, tone.rate);
    Put32(out, tone.rate * uint32_t(tone.channels) * 2u);
    Put16(out, uint16_t(tone.channels * 2));
    Put16(out, 16);
    out.insert(out.end(), list.begin(), list.end());
    PutTag(out, "data");
    Put32(out, dataBytes);
    for (uint64_t i = 0; i < frames; ++i)
        for (int c = 0; c < tone.channels; ++c)
            Put16(out, uint16_t(int16_t(std::lround(Sample(tone, i) * 32767.0))));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (file && std::fclose(file) != 0)
        return false;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

} // namespace SoundTool
