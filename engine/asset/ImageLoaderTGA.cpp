/*
 * Reads plain and run-length TGA files (colour-mapped, true-colour and grey) into a malloc buffer
 * with the top row first, and writes uncompressed true-colour files. Load parses the header,
 * settles the output channels, and checks size and data length before it allocates; DecodePixels
 * then pulls one file value at a time from a PixelStream and StorePixel converts it. The later
 * steps subtract offsets without testing them again, so they rely on DataCanHold having passed.
 * Save hands WriteTga to WriteReplacing.
 */
#include "engine/asset/ImageLoaderTGA.h"

#include "engine/asset/Image.h"
#include "engine/runtime/app/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tessaly {
namespace {

constexpr std::size_t kTgaHeaderBytes = 18;
// Descriptor bit set when the first stored row is the top one.
constexpr uint8_t kTopOrigin = 0x20;

struct TgaHeader {
    uint8_t idLength, mapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapEntryBits;
    uint16_t width, height;
    uint8_t pixelBits, descriptor;
};

uint16_t Read16(const uint8_t* data)
{
    return uint16_t(data[0] | data[1] << 8);
}

// Picks the fields out one by one because the 16-bit ones start at odd offsets such as 3 and 5,
// which the struct's layout does not match. Bytes 8 to 11 are not used. The data must hold 18
// bytes.
TgaHeader ReadHeader(const uint8_t* data)
{
    return {data[0], data[1], data[2], Read16(data + 3), Read16(data + 5), data[7], Read16(data + 12),
            Read16(data + 14), data[16], data[17]};
}

// Reads the file's pixel values one after another, plain or run-length, never past the data.
class PixelStream {
public:
    // offset must not exceed size, because Take subtracts one from the other.
    PixelStream(const uint8_t* data, std::size_t size, std::size_t offset, std::size_t valueBytes, bool runLength)
        : data_(data), size_(size), offset_(offset), valueBytes_(valueBytes), runLength_(runLength)
    {
    }

    // The next value, or null when the data end first.
    const uint8_t* Next()
    {
        if (!runLength_)
            return Take();
        // A packet byte gives the count less one in its low 7 bits and the kind in the top bit:
        // 0x83 is one value repeated 4 times, 0x02 is 3 separate values. What is left carries over
        // between calls, so a packet may run past the end of a row.
        if (left_ == 0) {
            if (offset_ >= size_)
                return nullptr;
            const uint8_t packet = data_[offset_++];
            left_ = (packet & 0x7F) + 1u;
            repeat_ = (packet & 0x80) != 0;
            // A repeated value is stored once, directly after the packet byte, and is fetched here
            // for the whole run.
            if (repeat_ && !(value_ = Take()))
                return nullptr;
        }
        --left_;
        return repeat_ ? value_ : Take();
    }

private:
    const uint8_t* Take()
    {
        // Compared by subtraction so that a large offset cannot overflow a sum.
        if (valueBytes_ > size_ - offset_)
            return nullptr;
        const uint8_t* value = data_ + offset_;
        offset_ += valueBytes_;
        return value;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_;
    std::size_t valueBytes_;
    bool runLength_;
    // Values still due from the current packet; 0 makes Next read a new packet byte.
    uint32_t left_ = 0;
    bool repeat_ = false;
    // Points into the file data, which must outlive the stream.
    const uint8_t* value_ = nullptr;
};

// Why decoding stopped; Load turns it into the message.
enum class TgaError { None, Truncated, BadMap, BadIndex };

// The output bytes per pixel for the image type and depth; 0 when not read.
uint32_t OutputChannels(const TgaHeader& header)
{
    // Clearing bit 8 folds the run-length types 9, 10 and 11 onto their plain forms 1, 2 and 3.
    switch (header.imageType & ~8) {
    case 1: return header.pixelBits == 8 ? 3 : 0;
    // 16-bit pixels give three channels, as their top bit is not used as alpha.
    case 2: return header.pixelBits == 16 || header.pixelBits == 24 ? 3 : header.pixelBits == 32 ? 4 : 0;
    case 3: return header.pixelBits == 8 ? 1 : header.pixelBits == 16 ? 2 : 0;
    default: return 0;
    }
}

// Writes one decoded pixel from its file value.
bool StorePixel(const TgaHeader& header, const uint8_t* value, const std::vector<uint8_t>& map, uint8_t* out)
{
    switch (header.imageType & ~8) {
    case 1: {
        const uint32_t index = value[0];
        // The map holds only the entries from mapFirst on: with mapFirst 16, index 20 is entry 4
        // and starts at byte 12. An index on either side of the stored range is refused.
        if (index < header.mapFirst || std::size_t(index - header.mapFirst) * 3 >= map.size())
            return false;
        std::memcpy(out, map.data() + (index - header.mapFirst) * 3, 3);
        return true;
    }
    case 2:
        if (header.pixelBits == 16) {
            // Five bits each for red, green and blue, moved to the top of a byte: 0x7C00 gives
            // 248, 0, 0, so full intensity is 248 and not 255.
            const uint16_t v = Read16(value);
            out[0] = uint8_t(((v >> 10) & 0x1F) << 3);
            out[1] = uint8_t(((v >> 5) & 0x1F) << 3);
            out[2] = uint8_t((v & 0x1F) << 3);
        } else {
            // The file stores B, G, R and the image wants R, G, B.
            out[0] = value[2];
            out[1] = value[1];
            out[2] = value[0];
            if (header.pixelBits == 32)
                out[3] = value[3];
        }
        return true;
    default:
        // Grey values need no reordering; the 1 or 2 bytes copied equal the channels
        // OutputChannels gave.
        std::memcpy(out, value, header.pixelBits / 8);
        return true;
    }
}

// The colour map as R, G, B triples from 24- or 32-bit B, G, R(, A) entries; false when the
// entries have another size or the data end first.
bool ReadColorMap(const TgaHeader& header, const uint8_t* data, std::size_t size, std::size_t offset,
                  std::vector<uint8_t>& map)
{
    if (header.mapEntryBits != 24 && header.mapEntryBits != 32)
        return false;
    const std::size_t entryBytes = header.mapEntryBits / 8;
    // Expects offset to be at most size; DataCanHold has ensured it, since the map starts no later
    // than the pixels.
    if (std::size_t(header.mapLength) * entryBytes > size - offset)
        return false;
    map.resize(std::size_t(header.mapLength) * 3);
    for (std::size_t i = 0; i < header.mapLength; ++i) {
        const uint8_t* entry = data + offset + i * entryBytes;
        map[3 * i] = entry[2];
        map[3 * i + 1] = entry[1];
        map[3 * i + 2] = entry[0];
    }
    return true;
}

// Where the pixel data start: after the ID field and the colour map.
std::size_t PixelDataOffset(const TgaHeader& header)
{
    std::size_t offset = kTgaHeaderBytes + header.idLength;
    // A map is stepped over even when the image type does not use it. Its size is rounded up to
    // whole bytes: 256 entries of 24 bits take 768, so with no ID field the pixels start at 786.
    if (header.mapType != 0)
        offset += (std::size_t(header.mapLength) * header.mapEntryBits + 7) / 8;
    return offset;
}

// Whether the data can hold every pixel: plain files need every value, run-length files at least
// one packet per 128 pixels. Tested before the pixels are allocated.
bool DataCanHold(const TgaHeader& header, std::size_t size)
{
    const std::size_t offset = PixelDataOffset(header);
    const std::size_t count = std::size_t(header.width) * header.height;
    const std::size_t valueBytes = header.pixelBits / 8;
    // A 100 by 100 run-length image of 24 bits needs at least 79 packets of 4 bytes, 316 in all.
    // This is only a lower bound, so DecodePixels can still find the data truncated.
    const std::size_t needed = (header.imageType & 8) ? (count + 127) / 128 * (1 + valueBytes) : count * valueBytes;
    // The first test keeps the subtraction in the second from wrapping.
    return offset <= size && needed <= size - offset;
}

TgaError DecodePixels(const TgaHeader& header, const uint8_t* data, std::size_t size, uint8_t* pixels,
                      uint32_t channels)
{
    std::vector<uint8_t> map;
    const bool mapped = (header.imageType & ~8) == 1;
    // For the other image types the map stays empty, and StorePixel does not look at it.
    if (mapped && (header.mapType != 1 || !ReadColorMap(header, data, size, kTgaHeaderBytes + header.idLength, map)))
        return TgaError::BadMap;
    PixelStream stream(data, size, PixelDataOffset(header), header.pixelBits / 8, (header.imageType & 8) != 0);
    const std::size_t count = std::size_t(header.width) * header.height;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* value = stream.Next();
        if (!value)
            return TgaError::Truncated;
        if (!StorePixel(header, value, map, pixels + i * channels))
            return TgaError::BadIndex;
    }
    return TgaError::None;
}

// Swaps rows from both ends towards the middle through one spare row; with an odd height the
// middle row stays. The height must be at least 1, because height - 1 is unsigned.
void FlipRows(uint8_t* pixels, std::size_t rowBytes, uint32_t height)
{
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), pixels + top * rowBytes, rowBytes);
        std::memcpy(pixels + top * rowBytes, pixels + bottom * rowBytes, rowBytes);
        std::memcpy(pixels + bottom * rowBytes, row.data(), rowBytes);
    }
}

bool WriteTga(std::FILE* file, const Image& image)
{
    const uint8_t channels = uint8_t(image.channels);
    uint8_t header[kTgaHeaderBytes] = {};
    // Type 2 is uncompressed true colour; the fields left at zero mean no ID field and no colour
    // map.
    header[2] = 2;
    // Sizes go low byte first: a width of 300 is stored as 44, 1.
    header[12] = uint8_t(image.width);
    header[13] = uint8_t(image.width >> 8);
    header[14] = uint8_t(image.height);
    header[15] = uint8_t(image.height >> 8);
    header[16] = uint8_t(channels * 8);
    header[17] = channels == 4 ? 0x28 : 0x20;  // top-left origin; 8 attribute bits with alpha
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header)
        return false;
    // Source byte for each output byte: red and blue change places, green and alpha stay. With 3
    // channels the last entry is not reached.
    static const int order[4] = {2, 1, 0, 3};
    std::vector<uint8_t> row(std::size_t(image.width) * channels);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = image.pixels + std::size_t(y) * row.size();
        for (std::size_t i = 0; i < row.size(); i += channels)
            for (int k = 0; k < channels; ++k)
                row[i + k] = in[i + order[k]];
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size())
            return false;
    }
    return true;
}

} // namespace

Image* ImageLoaderTGA::Load(const uint8_t* data, std::size_t size) const
{
    if (!data || size < kTgaHeaderBytes) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Load(40)", "%s", "File too short");
        return nullptr;
    }
    const TgaHeader header = ReadHeader(data);
    const int type = header.imageType;
    if (type == 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Load(48)", "%s", "No image data");
        return nullptr;
    }
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
        std::fprintf(stderr, "error: unknown TGA image type %i!\n", type);
        return nullptr;
    }
    const uint32_t channels = OutputChannels(header);
    // Besides naming the output layout, this limits pixelBits to 8, 16, 24 or 32, so the later
    // divisions by 8 are exact.
    if (channels == 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Load(60)", "Unsupported pixel depth %i", header.pixelBits);
        return nullptr;
    }
    if (!ImageSizeAllowed(header.width, header.height, channels)) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Load(65)", "%s", "Invalid image size");
        return nullptr;
    }
    // Done before the allocation, so a short file with a large stated size does not cost memory.
    if (!DataCanHold(header, size)) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Load(80)", "%s", "File too short");
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(std::malloc(std::size_t(header.width) * header.height * channels));
    if (!pixels)
        return nullptr;
    const TgaError error = DecodePixels(header, data, size, pixels, channels);
    // Until Adopt takes the buffer it belongs to this function, so a failed decode frees it here.
    if (error != TgaError::None) {
        std::free(pixels);
        if (error == TgaError::Truncated)
            TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Load(80)", "%s", "File too short");
        else if (error == TgaError::BadMap)
            TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Load(82)", "%s", "Invalid colour map");
        else
            TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Load(84)", "%s", "Colour index outside the map");
        return nullptr;
    }
    // Without the flag the file starts with its bottom row, so the rows are turned over to put the
    // top one first.
    if (!(header.descriptor & kTopOrigin))
        FlipRows(pixels, std::size_t(header.width) * channels, header.height);
    return Image::Adopt(header.width, header.height, uint16_t(channels), pixels);
}

bool ImageLoaderTGA::Save(const char* name, const Image* image) const
{
    if (!image || !image->pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Save(112)", "%s", "Invalid image");
        return false;
    }
    // WriteTga indexes single bytes through a four-entry order table and writes only true colour,
    // so grey and deeper images are refused.
    if ((image->channels != 3 && image->channels != 4) || image->bitsPerChannel != 8) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Save(115)", "%s", "Only 3 or 4 channels of 8 bits are saved");
        return false;
    }
    const std::string path = SavePath(name);
    if (!WriteReplacing(path, WriteTga, *image)) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderTGA::Save(131)", "Cannot open file -> %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace Tessaly
