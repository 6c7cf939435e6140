// The engine's vertex, index and instance buffer: a CPU copy of `Count` elements of `ElementSize`
// bytes behind a map / unmap interface. The base keeps only the CPU copy; the renderer's back end
// derives a buffer with device storage behind it (dx9/RenderBufferDX.h). Buffers are made through
// the renderer's CreateIndexBuffer, CreateVertexBuffer and CreateInstanceBuffer on any thread; one
// thread fills a buffer at a time. Misuse answers null from Map and leaves the buffer as it was.
#pragma once
#include <atomic>
#include <cstdint>

namespace Tessaly {

class RenderBuffer {
public:
    // Creation flags.
    enum : uint32_t {
        CF_DYNAMIC = 0x1,
        CF_INDEX32 = 0x2,
        // Keep the CPU copy once the device buffer is made.
        CF_KEEP_COPY = 0x4,
        // Keep the CPU copy when the data is released.
        CF_KEEP_ON_RELEASE = 0x8,
    };
    // Map flags.
    enum : uint32_t { MAP_WRITE = 0x1, MAP_DISCARD = 0x4, MAP_NOOVERWRITE = 0x8, MAP_READ = 0x10, MAP_BYTES = 0x20 };
    enum : uint32_t { KIND_VERTEX = 0, KIND_INDEX = 1 };

    RenderBuffer() = default;
    virtual ~RenderBuffer();
    RenderBuffer(const RenderBuffer&) = delete;
    RenderBuffer& operator=(const RenderBuffer&) = delete;

    // The fields of an index buffer (4-byte indices with CF_INDEX32, else 2-byte), a vertex buffer
    // of a format, or an instance buffer of a secondary kind (format id kind << 8). With data
    // the CPU copy is made from it at once.
    void InitIndex(uint32_t count, uint32_t flags, const void* data);
    void InitVertex(uint32_t count, uint32_t format, uint32_t flags, const void* data);

    // Frees any CPU copy, then makes one of Count x ElementSize bytes (16-byte aligned) from
    // `data`, or zero-filled. False when the memory cannot be had.
    virtual bool AllocData(const void* data);
    // Unmaps an open map, frees the CPU copy unless a keep flag (1, 4, 8) is set, clears Ready.
    virtual void ReleaseData();
    // Deletes the buffer.
    virtual void Destroy();
    // Copies `count` elements (bytes with MAP_BYTES) from `data` to `first` through Map and Unmap;
    // first and count both 0 mean the whole buffer. A range outside the buffer copies nothing.
    virtual void Update(uint32_t first, uint32_t count, const void* data, uint32_t flags);
    // The CPU copy from element (or byte with MAP_BYTES) `first`; null when [first, end) is not
    // inside the buffer.
    virtual void* Map(uint32_t first, uint32_t end, uint32_t flags);
    virtual void Unmap();
    virtual void Flush(uint32_t first, uint32_t count, uint32_t flags) { (void)first, (void)count, (void)flags; }

    // The device buffer behind this one; 0 for a CPU-only buffer or while there is none.
    virtual uint32_t GetDeviceHandle() const { return 0; }

    uint8_t* GetData() const { return Data; }
    uint32_t GetFlags() const { return Flags; }
    uint32_t GetCount() const { return Count; }
    uint32_t GetElementSize() const { return ElementSize; }
    uint32_t GetKind() const { return Kind; }
    uint32_t GetVertexFormat() const { return VertexFormat; }
    uint16_t GetStride() const { return Stride; }
    uint32_t GetMapCount() const { return MapCount.load(); }
    bool IsReady() const { return Ready.load(); }
    uint64_t GetByteSize() const { return uint64_t(Count) * ElementSize; }

protected:
    // True when [first, end) in elements (bytes with MAP_BYTES) lies inside the buffer; logs an
    // ERROR naming `caller` otherwise.
    bool RangeInside(const char* caller, uint64_t first, uint64_t end, uint32_t flags) const;
    void FreeData();

    uint8_t* Data = nullptr;
    uint32_t Flags = 0;
    uint32_t Count = 1;
    uint32_t ElementSize = 1;
    std::atomic<uint32_t> MapCount{0};
    uint32_t Kind = KIND_VERTEX;
    uint32_t VertexFormat = 0;
    uint16_t Stride = 1;
    std::atomic<bool> Ready{false};
};

} // namespace Tessaly
