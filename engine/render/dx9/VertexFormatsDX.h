// The device declarations of every vertex format id: the 11 built-in formats and the custom ones,
// each for every secondary kind (0-5) and variant (0-1), plus the fixed-function codes. Made with
// each device; the custom formats are built again from the registry, which outlives devices.
#pragma once
#include "engine/render/VertexFormat.h"
#include "platform/gpu/RenderDevice.h"

#include <cstdint>
#include <vector>

namespace Tessaly {
class VertexFormats {
public:
    virtual ~VertexFormats() = default;
    virtual void BuildFormat(uint32_t id) = 0;
    virtual void BuildAll() = 0;
    virtual void ReleaseAll() = 0;
};
} // namespace Tessaly

namespace Tessaly::DX9 {

class VertexFormatsDX : public VertexFormats {
public:
    static constexpr uint32_t kKinds = 6;
    static constexpr uint32_t kVariants = 2;
    static constexpr uint32_t kBuiltIns = 12;
    static constexpr uint32_t kCustoms = VertexFormat::kMaxCustomFormats + 1;

    explicit VertexFormatsDX(platform::gpu::RenderDevice* device) : device_(device) {}
    ~VertexFormatsDX() override { ReleaseAll(); }

    // The declarations of one custom format id.
    void BuildFormat(uint32_t id) override;
    // Every built-in id, then every registered custom format.
    void BuildAll() override;
    void ReleaseAll() override;

    platform::gpu::DeclarationHandle GetDeclaration(uint32_t id) const;
    uint32_t GetFvf(uint32_t id) const;

    // The device elements of a mask: stream 0 in layout order, then at most one secondary group.
    static std::vector<platform::gpu::VertexElement> LayOut(uint32_t mask);
    // The fixed-function vertex code of a mask.
    static uint32_t FvfOf(uint32_t mask);

private:
    platform::gpu::DeclarationHandle Build(uint32_t id);

    platform::gpu::RenderDevice* device_;
    platform::gpu::DeclarationHandle builtIn_[kKinds][kBuiltIns][kVariants] = {};
    platform::gpu::DeclarationHandle custom_[kCustoms][kKinds][kVariants] = {};
    uint32_t builtInFvf_[kBuiltIns] = {};
    uint32_t customFvf_[kCustoms] = {};
};

} // namespace Tessaly::DX9
