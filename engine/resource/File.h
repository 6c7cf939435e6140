// An open file handed out by the file system, holding the whole contents in memory or an open
// stream; as a prototype it is also the loose-file provider, serving files under the base folder.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>
#include <cstdio>

namespace Tessaly {

struct LoosePath;

// Open flags: this bit keeps a loose file as an open stream instead of reading it into memory.
constexpr uint32_t FILE_STREAM = 2;

class File : public PluginNode {
    TESSALY_CLASS(File)
public:
    File() = default;
    ~File() override;

    const char* GetTypeName() const override { return "FileBase"; }

    // Origin 0 from the start, 1 from the current position, 2 from the end. In memory mode the
    // position is kept within [0, length]; answers 0, or -1 when the position had to be clamped
    // or the stream refused.
    virtual int32_t Seek(int32_t offset, int32_t origin);
    // Copies up to `count` bytes from the position into `buffer` and advances the position; in
    // memory mode never past the end. Answers the number of bytes copied.
    virtual uint32_t Read(uint32_t count, void* buffer);
    virtual uint32_t Tell();
    // Called once when the file system starts and once when it shuts down; nothing for loose files.
    virtual void Mount() {}
    virtual void Unmount() {}
    // Providers are asked in ascending priority; loose files come first.
    virtual int32_t GetPriority() const { return 0; }
    // Whether a loose file of that name opens for reading.
    virtual bool Exists(const char* name);
    // Fills this object from the named loose file under the base folder; the length stays 0 when
    // there is none.
    virtual void Open(const char* name, uint32_t flags);
    // The same for a real absolute path that the engine itself builds (never a data name).
    void OpenHost(const char* path, uint32_t flags);
    // Fills this object with the inflated contents of a compressed file found through the file
    // system's search order; the length stays 0 when it is missing, empty or damaged.
    virtual void OpenCompressed(const char* name, uint32_t flags);

    // The contents in memory mode (null in stream mode or when empty).
    const uint8_t* GetData() const { return buffer_; }
    uint32_t GetLength() const { return length_; }
    uint32_t GetOpenFlags() const { return openFlags_; }
    bool IsStream() const { return stream_ != nullptr; }

protected:
    // Fills this object from the loose file at `where`.
    void OpenAt(const LoosePath& where, uint32_t flags);
    // Drops the contents and returns to the empty state.
    void Clear();
    // Takes over `buffer` (from the aligned allocator) as the memory-mode contents.
    void TakeBuffer(uint8_t* buffer, uint32_t length, uint32_t flags);

    uint8_t* buffer_ = nullptr;
    std::FILE* stream_ = nullptr;
    uint32_t openFlags_ = 0;
    uint32_t length_ = 0;
    uint32_t position_ = 0;
};

} // namespace Tessaly
