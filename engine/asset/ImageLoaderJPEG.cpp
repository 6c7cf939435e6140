/*
 * Decodes JPEG data from memory into a malloc-family RGB buffer and encodes RGB images to an open
 * file, both through libjpeg. Custom source and destination managers move the bytes in pieces, and
 * a custom error manager turns libjpeg's fatal errors into a jump back to the setjmp in the
 * decoding or encoding function, which cleans up and returns false. Load wraps the finished buffer
 * in an Image and logs the refusals that have a reason. Save checks the layout and lets
 * WriteReplacing run the encoder.
 */
#include "engine/asset/ImageLoaderJPEG.h"

#include "engine/asset/Image.h"
#include "engine/runtime/app/Log.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace Tessaly {
namespace {

// Serves both directions: the largest piece handed to the decoder and the size of the encoder's
// output buffer.
constexpr std::size_t kPieceBytes = 4096;
constexpr unsigned kMarkerLimit = 0xFFFF;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// libjpeg's fatal errors jump back to the decode or encode call; messages are formatted and dropped.
struct JpegError {
    // Must stay the first member, because JumpOnError casts libjpeg's error pointer back to the
    // whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that its error_exit handler does not return; the jump lands in the setjmp of
// DecodeJpeg or WriteJpeg, whichever is running.
[[noreturn]] void JumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Replaces libjpeg's default handler, which prints to stderr.
void DropMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
}

// Hands the file out in pieces of at most 4096 bytes; past the end, a warning and an end marker.
struct MemorySource {
    // First member for the same reason as in JpegError: the callbacks cast info->src back to the
    // whole struct.
    jpeg_source_mgr base;
    const uint8_t* data;
    std::size_t size;
    // Offset of the first byte not yet handed to libjpeg; it never exceeds size.
    std::size_t position;
};

// Nothing to prepare or release: DecodeJpeg fills in the source itself and the bytes belong to the
// caller.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    // A file cut short is a warning, not a fatal error: the made-up end marker lets libjpeg finish
    // the picture with what it has.
    if (source->position >= source->size) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->base.next_input_byte = kEndOfImage;
        source->base.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    // A file of 10000 bytes is handed out as 4096, 4096 and 1808.
    const std::size_t piece = std::min(kPieceBytes, source->size - source->position);
    source->base.next_input_byte = source->data + source->position;
    source->base.bytes_in_buffer = piece;
    source->position += piece;
    return TRUE;
}

// Skips within the current piece, then moves the read position on, never past the end.
void SkipInput(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    if (count <= 0)
        return;
    std::size_t skip = std::size_t(count);
    if (skip <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += skip;
        source->base.bytes_in_buffer -= skip;
        return;
    }
    // With 100 bytes left in the piece and 300 to skip, the piece is emptied and position moves on
    // by 200. The empty buffer makes libjpeg call FillInput, which continues from there.
    skip -= source->base.bytes_in_buffer;
    source->base.bytes_in_buffer = 0;
    source->position += std::min(skip, source->size - source->position);
}

// Tells Load which message to log; a decode that fails for another reason leaves None and is not
// logged there.
enum class JpegRefusal { None, Cmyk, TooLarge };

// The state of one decode, in the caller's frame so that it survives a jump out of libjpeg.
struct JpegRead {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    JpegRefusal refusal = JpegRefusal::None;
};

// Decodes into read->pixels (malloc). Holds no object with a destructor: libjpeg's errors jump
// back to the setjmp here.
bool DecodeJpeg(JpegRead* read)
{
    jpeg_decompress_struct info;
    JpegError error;
    MemorySource source;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JumpOnError;
    error.base.output_message = DropMessage;
    // Set before jpeg_create_decompress, since that call can already raise an error. The pixel
    // pointer is kept in the caller's JpegRead because a local changed after setjmp would be
    // indeterminate here; it is still null if the jump came before the allocation, and free
    // accepts that.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(read->pixels);
        read->pixels = nullptr;
        return false;
    }
    jpeg_create_decompress(&info);
    source.base.init_source = InitSource;
    source.base.fill_input_buffer = FillInput;
    source.base.skip_input_data = SkipInput;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = TermSource;
    // An empty buffer makes the first read go through FillInput.
    source.base.bytes_in_buffer = 0;
    source.base.next_input_byte = nullptr;
    source.data = read->data;
    source.size = read->size;
    source.position = 0;
    info.src = &source.base;
    jpeg_save_markers(&info, JPEG_COM, kMarkerLimit);
    for (int marker = 0; marker < 16; ++marker)
        jpeg_save_markers(&info, JPEG_APP0 + marker, kMarkerLimit);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg has no conversion from these colour spaces to RGB, so they are turned away before
    // decompression starts.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        read->refusal = JpegRefusal::Cmyk;
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Tested on the header's size, before libjpeg sets up its working buffers and before the
    // pixels are allocated.
    if (!ImageSizeAllowed(info.image_width, info.image_height, 3)) {
        read->refusal = JpegRefusal::TooLarge;
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;  // grey files are expanded to three equal channels
    jpeg_start_decompress(&info);
    // The row arithmetic below assumes three bytes per pixel and an unscaled picture.
    if (info.output_components != 3 || info.output_width != info.image_width ||
        info.output_height != info.image_height) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    read->width = info.output_width;
    read->height = info.output_height;
    const std::size_t rowBytes = std::size_t(read->width) * 3;
    read->pixels = static_cast<uint8_t*>(std::calloc(read->height, rowBytes));
    if (!read->pixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline with each row it delivers, so the row pointer and the
        // loop condition follow it.
        JSAMPROW row = read->pixels + info.output_scanline * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Destroying the object also releases a decompression that was not formally finished, so data
    // after the last row are not examined.
    jpeg_destroy_decompress(&info);
    return true;
}

// Collects the encoder's output in a 4096-byte buffer flushed to the file whenever it fills.
struct FileDestination {
    // Stays first so that info->dest can be cast back to this struct.
    jpeg_destination_mgr base;
    std::FILE* file;
    JOCTET buffer[kPieceBytes];
};

// Called by libjpeg when compression starts, and by EmptyOutput to rewind the buffer after a
// flush.
void InitDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<FileDestination*>(info->dest);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kPieceBytes;
}

boolean EmptyOutput(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<FileDestination*>(info->dest);
    // libjpeg calls this with the buffer full, so the whole of it is written whatever
    // free_in_buffer says.
    if (std::fwrite(destination->buffer, 1, kPieceBytes, destination->file) != kPieceBytes)
        ERREXIT(info, JERR_FILE_WRITE);
    InitDestination(info);
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<FileDestination*>(info->dest);
    // Only the filled part is left to write: with 1000 bytes free, 3096 go out.
    // jpeg_finish_compress makes this call, so a failure here still jumps back into WriteJpeg.
    const std::size_t used = kPieceBytes - destination->base.free_in_buffer;
    if (std::fwrite(destination->buffer, 1, used, destination->file) != used)
        ERREXIT(info, JERR_FILE_WRITE);
}

// Encodes a 3-channel image at quality 75 with baseline tables. Holds no object with a destructor:
// libjpeg's errors jump back to the setjmp here.
bool WriteJpeg(std::FILE* file, const Image& image)
{
    jpeg_compress_struct info;
    JpegError error;
    FileDestination destination;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JumpOnError;
    error.base.output_message = DropMessage;
    // The file stays open on failure; WriteReplacing closes it and removes the temporary.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    destination.base.init_destination = InitDestination;
    destination.base.empty_output_buffer = EmptyOutput;
    destination.base.term_destination = TermDestination;
    destination.file = file;
    info.dest = &destination.base;
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks the defaults from in_color_space, so the input layout must be set before it and the
    // quality after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but the encoder only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels + info.next_scanline * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

Image* ImageLoaderJPEG::Load(const uint8_t* data, std::size_t size) const
{
    if (!data || size == 0)
        return nullptr;
    JpegRead read;
    read.data = data;
    read.size = size;
    if (!DecodeJpeg(&read)) {
        if (read.refusal == JpegRefusal::Cmyk)
            TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderJPEG::Load(96)", "%s", "CMYK JPEG not supported");
        else if (read.refusal == JpegRefusal::TooLarge)
            TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderJPEG::Load(99)", "%s", "Image too large");
        return nullptr;
    }
    // The Image takes over the buffer, so it is not freed here.
    return Image::Adopt(uint16_t(read.width), uint16_t(read.height), 3, read.pixels);
}

bool ImageLoaderJPEG::Save(const char* name, const Image* image) const
{
    if (!image || !image->pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderJPEG::Save(134)", "%s", "Invalid image");
        return false;
    }
    // WriteJpeg steps through the pixels at three bytes each, so another layout would be misread.
    if (image->channels != 3 || image->bitsPerChannel != 8) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderJPEG::Save(140)", "%s", "Invalid image");
        return false;
    }
    const std::string path = SavePath(name);
    if (!WriteReplacing(path, WriteJpeg, *image)) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderJPEG::Save(159)", "Cannot open %s file for writting", path.c_str());
        return false;
    }
    return true;
}

} // namespace Tessaly
