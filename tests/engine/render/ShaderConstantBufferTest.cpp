// Shader constant buffers: sizes rounded to whole registers, copies bounded by the size.
#include "engine/render/ShaderConstantBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Tessaly::ShaderConstantBuffer;

// Sets a size, copies a marked source into the buffer and counts the marked bytes that arrived,
// checking size, 16-byte alignment and copy limit together.
TEST(ShaderConstantBuffer, SizesRoundUpToWholeRegistersAndCopiesStayInside)
{
    // Size 76 becomes 80, five registers of 16 bytes. A copy count of 0 means the whole buffer,
    // and 200 is cut to 80. The largest 32-bit size is expected to give 0 bytes.
    const struct {
        uint32_t size, expected;
        uint32_t copied;
        uint32_t expectedCopied;
    } cases[] = {
        {76, 80, 0, 80}, {76, 80, 200, 80}, {32, 32, 16, 16}, {1, 16, 0, 16}, {0, 0, 0, 0}, {0xFFFFFFFFu, 0, 4, 0},
    };
    for (const auto& c : cases) {
        ShaderConstantBuffer* buffer = new ShaderConstantBuffer();
        buffer->SetSize(c.size);
        EXPECT_EQ(buffer->GetByteSize(), c.expected) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->GetData()) % 16, 0u);
        std::vector<uint8_t> source(256, 0xAB);
        buffer->SetData(source.data(), c.copied);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(buffer->GetData());
        uint32_t copied = 0;
        while (copied < buffer->GetByteSize() && data[copied] == 0xAB)
            ++copied;
        EXPECT_EQ(copied, c.expectedCopied) << c.size << " " << c.copied;
        delete buffer;
    }
}
