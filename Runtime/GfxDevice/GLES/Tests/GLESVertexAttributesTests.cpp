/*
 * Sets up vertex attributes from hand-built bindings, a declaration and one stream, then asks GL
 * itself which arrays are enabled and where they point. The bindings choose the attribute slots,
 * the declaration says where each channel lies in its stream, and the stream supplies buffer and
 * stride. The later calls reuse the same buffer with more channels, with and without a default
 * stream.
 */
#include <vector>

#include "Runtime/GfxDevice/GLES/GLESVertexAttributes.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Hand-made channel bindings stand in for a linked program's.
TEST_F(GLESDeviceTest, AttributesFollowTheBindingsAndTheDeclaration)
{
    VertexChannelBindings bindings;
    bindings.Bind(kShaderChannelVertex, 0);
    bindings.Bind(kShaderChannelColor, 4);
    VertexChannelsLayout layout;
    // The first two numbers are the stream index and the byte offset within a vertex.
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, 0, 3};
    layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, 2, 3};
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    VertexBuffer* buffer = device->CreateVertexBuffer();
    // Sixteen vertices of 32 bytes, so the base vertex 10 used below starts at byte 320, inside
    // the buffer.
    const std::vector<uint8_t> bytes(32 * 16, 0);
    device->UpdateVertexBuffer(buffer, 0, 0, static_cast<int64_t>(bytes.size()), bytes.data(), 0);
    VertexStreamSource stream;
    stream.buffer = buffer;
    stream.stride = 32;
    SetupVertexAttributesGLES(*device, bindings, declaration, &stream, 10, 1, 0);
    // Slots 0 and 4: locations 0 and 3; everything else off.
    EXPECT_EQ(api->GetEnabledAttribMask(), (1u << 0) | (1u << 3));
    GLint size = 0, normalised = 0;
    api->glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
    api->glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalised);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(normalised, 0);
    void* pointer = nullptr;
    api->glGetVertexAttribPointerv(3, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    // The base vertex is folded into the pointer: offset 12 plus 10 vertices of 32 bytes is byte
    // 332.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), 12u + 10u * 32u);

    // A channel in stream 1 of a one-stream draw is skipped without a default stream; slot 3 warns.
    VertexChannelBindings more = bindings;
    more.Bind(kShaderChannelNormal, 1);
    more.Bind(kShaderChannelTexCoord0, 3);
    layout.channels[kShaderChannelNormal] = ChannelInfo{1, 0, 0, 3};
    layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 0, 0, 2};
    LogCapture log;
    SetupVertexAttributesGLES(*device, more, device->GetVertexDeclaration(layout), &stream, 0, 1, 0);
    EXPECT_EQ(api->GetEnabledAttribMask() & (1u << 1), 0u);
    EXPECT_TRUE(log.Contains("Warning: unspecified texcoord bound"));
    // With a default stream the normal reads it.
    SetupVertexAttributesGLES(*device, more, device->GetVertexDeclaration(layout), &stream, 0, 1, 16);
    EXPECT_NE(api->GetEnabledAttribMask() & (1u << 1), 0u);
    // Empty bindings ask for no arrays, and location 0 is also switched off by hand, so that the
    // buffer is not deleted while an array is still enabled on it.
    SetupVertexAttributesGLES(*device, VertexChannelBindings(), declaration, &stream, 0, 1, 0);
    api->DisableVertexAttribArray(0);
    device->DeleteVertexBuffer(buffer);
}
} // namespace
