/*
 * Holds the elements of a vertex or index buffer in an aligned CPU allocation. An Init call sets
 * the element size and count that the later range checks and byte offsets rest on. Update goes
 * through Map and Unmap, and Map makes the allocation on demand, so a buffer created without data
 * costs no memory until it is first mapped.
 */
#include "engine/render/RenderBuffer.h"

#include "engine/render/VertexFormat.h"
#include "engine/runtime/app/Log.h"

#include <cstdlib>
#include <cstring>

namespace Tessaly {

namespace {
constexpr std::size_t kAlignment = 16;
}

RenderBuffer::~RenderBuffer()
{
    FreeData();
}

void RenderBuffer::InitIndex(uint32_t count, uint32_t flags, const void* data)
{
    Kind = KIND_INDEX;
    Flags = flags;
    Count = count;
    ElementSize = (flags & CF_INDEX32) ? 4 : 2;
    Stride = uint16_t(ElementSize);
    VertexFormat = 0;
    Ready = true;
    if (data)
        AllocData(data);
}

void RenderBuffer::InitVertex(uint32_t count, uint32_t format, uint32_t flags, const void* data)
{
    Kind = KIND_VERTEX;
    Flags = flags;
    Count = count;
    VertexFormat = format;
    ElementSize = VertexFormat::GetSize(format);
    Stride = uint16_t(ElementSize);
    Ready = true;
    if (data)
        AllocData(data);
}

void RenderBuffer::FreeData()
{
    std::free(Data);
    Data = nullptr;
}

bool RenderBuffer::AllocData(const void* data)
{
    FreeData();
    uint64_t bytes = GetByteSize();
    // aligned_alloc wants a size that is a multiple of the alignment: 168 bytes become 183 / 16 *
    // 16 = 176. An empty buffer rounds to 0 and gets 16 bytes instead.
    uint64_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    Data = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, std::size_t(rounded == 0 ? kAlignment : rounded)));
    if (!Data)
        return false;
    if (data)
        std::memcpy(Data, data, std::size_t(bytes));
    else
        std::memset(Data, 0, std::size_t(bytes));
    return true;
}

void RenderBuffer::ReleaseData()
{
    if (MapCount.load() > 0)
        Unmap();
    // Any one of the three flags keeps the memory. Without them a later Map allocates again and
    // hands out zeros, not the former contents.
    if (!(Flags & (CF_DYNAMIC | CF_KEEP_COPY | CF_KEEP_ON_RELEASE)))
        FreeData();
    Ready = false;
}

void RenderBuffer::Destroy()
{
    // Needs an object made with new; the caller's pointer is dead afterwards.
    delete this;
}

bool RenderBuffer::RangeInside(const char* caller, uint64_t first, uint64_t end, uint32_t flags) const
{
    // The limit is in the caller's unit: 100 two-byte indices give 100, or 200 with MAP_BYTES. An
    // empty range at the very end passes.
    uint64_t limit = (flags & MAP_BYTES) ? GetByteSize() : Count;
    if (first <= end && end <= limit)
        return true;
    TESSALY_LOG_ERROR("%s: range %llu..%llu lies outside the buffer (%llu)", caller, (unsigned long long)first,
                      (unsigned long long)end, (unsigned long long)limit);
    return false;
}

void RenderBuffer::Update(uint32_t first, uint32_t count, const void* data, uint32_t flags)
{
    if (first == 0 && count == 0) {
        flags |= MAP_BYTES;
        count = uint32_t(GetByteSize());
    }
    // The sum is taken in 64 bits: a range that wraps 32 bits is outside, not small.
    if (!RangeInside("Update", first, uint64_t(first) + count, flags))
        return;
    // An update only writes, so an override of Map is not asked for the old contents.
    uint8_t* target = static_cast<uint8_t*>(Map(first, first + count, flags & ~MAP_READ));
    if (target) {
        uint64_t bytes = (flags & MAP_BYTES) ? count : uint64_t(count) * ElementSize;
        std::memcpy(target, data, std::size_t(bytes));
    }
    Unmap();
}

void* RenderBuffer::Map(uint32_t first, uint32_t end, uint32_t flags)
{
    if (!RangeInside("Map", first, end, flags))
        return nullptr;
    if (!Data && !AllocData(nullptr))
        return nullptr;
    ++MapCount;
    // Element 10 of a two-byte index buffer starts at byte 20; with MAP_BYTES, first is already
    // the byte offset.
    return Data + ((flags & MAP_BYTES) ? uint64_t(first) : uint64_t(first) * ElementSize);
}

void RenderBuffer::Unmap()
{
    // The test keeps an unmatched Unmap from wrapping the unsigned count.
    if (MapCount.load() > 0)
        --MapCount;
}

} // namespace Tessaly
