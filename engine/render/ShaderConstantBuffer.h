// A block of shader constants (four floats a register) that the renderer binds to a register range
// with SetConstantBuffer ("ShaderConstantBuffer", "ShaderConstantBufferBase"). New buffers come from
// the registered prototype with size 0 and no data. Main thread only.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>

namespace Tessaly {

class ShaderConstantBuffer : public PluginNode {
    TESSALY_CLASS(ShaderConstantBuffer)

public:
    ShaderConstantBuffer() = default;
    ~ShaderConstantBuffer() override;

    const char* GetTypeName() const override { return "ShaderConstantBufferBase"; }

    virtual bool IsReady() const { return true; }
    // Rounds `bytes` up to a multiple of 16 and allocates that much (16-byte aligned, zeroed); the old
    // data is freed. A size whose rounding would overflow is refused and leaves the buffer empty.
    virtual void SetSize(uint32_t bytes);
    // Copies `length` bytes, or the whole size when `length` is 0 or not smaller than the size.
    virtual void SetData(const void* source, uint32_t length);
    // Deletes the buffer (the plug-in Delete); its name is ours so as not to hide the reference
    // counting Release of the plug-in node.
    virtual void ReleaseBuffer() { Delete(); }

    const float* GetData() const { return data_; }
    // Bytes, a multiple of 16.
    uint32_t GetByteSize() const { return size_; }

private:
    uint32_t size_ = 0;
    float* data_ = nullptr;
};

} // namespace Tessaly
