/*
 * Runs small compute and vertex programs on a GLES device to check that constants, textures,
 * buffers and images handed to the device reach the shader. The usual path is to compile a
 * program, create its buffers, pass data through an update call, dispatch, then read the output
 * buffer back and compare. Bad input is judged by the captured log together with state that has to
 * stay as it was, such as a buffer pointer, a write stamp or the values the shader still reads.
 * The numeric bindings in the shader sources and in the C++ calls form pairs and have to change
 * together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLESBuffers.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Adds the dispatch-and-read-back step to the compute fixture. It relies on the program under test
// declaring its output block at storage binding 2.
class GLESComputeConstantsTest : public GLESComputeDeviceTest
{
protected:
    // Binds the buffer for writing at binding 2, runs a single work group and copies the first
    // count elements back. The caller has to create the buffer with at least count * sizeof(T)
    // bytes, and T has to match the element type of the shader's output block.
    template <class T>
    std::vector<T> RunAndRead(ComputeProgram* program, int32_t bufferID, size_t count)
    {
        device->GetComputeState().BindRandomWriteBuffer(bufferID, 2, -1, 0, false, true);
        device->DispatchComputeProgram(program, 1, 1, 1);
        std::vector<T> read(count);
        device->GetComputeBufferData(bufferID, read.data(), (int64_t)(count * sizeof(T)));
        return read;
    }
};

// Copies a uniform block to the output word by word. Under std140 the uvec4 a takes bytes 0 to 15
// and b sits at byte 16, so five consecutive 32-bit words on the C++ side land in a.x, a.y, a.z,
// a.w and b.
const char kBlockReader[] = "#version 310 es\n"
                            "layout(local_size_x = 1) in;\n"
                            "layout(std140, binding = 3) uniform Params { uvec4 a; uint b; };\n"
                            "layout(std430, binding = 2) buffer Out { uint values[]; };\n"
                            "void main() { values[0] = a.x; values[1] = a.y; values[2] = a.z; values[3] = a.w;\n"
                            "              values[4] = b; }\n";

TEST_F(GLESComputeConstantsTest, UniformBlockValuesReachTheShaderAndBusyBuffersAreReplaced)
{
    ComputeProgram* program = Compile(kBlockReader);
    ASSERT_NE(program, nullptr);
    const int32_t out = device->CreateComputeBufferID();
    device->CreateComputeBuffer(out, 8, 4, 0);

    const uint32_t sizes[1] = {32};
    ComputeConstantBuffer* buffers[1] = {};
    device->CreateComputeConstantBuffers(1, sizes, buffers);
    ASSERT_NE(buffers[0], nullptr);
    ASSERT_NE(buffers[0]->buffer, nullptr);
    EXPECT_EQ(buffers[0]->buffer->GetUsage(), 6u);

    // The block's bytes sit at offset 16 of a larger data area.
    uint32_t data[12] = {};
    // Word 4 is byte 16, where the block starts. The fifth value goes to data[8], byte 32 of the
    // data and byte 16 of the block, which is b.
    for (uint32_t i = 0; i < 5; ++i)
        data[4 + i] = 7 + i;
    const int32_t byteSizes[1] = {32}, offsets[1] = {16}, bindings[1] = {3};
    // The 1u is a bit mask of dirty buffers: bit 0 stands for buffers[0]. Size, offset and binding
    // are parallel arrays indexed like buffers, and the offset counts bytes from the start of
    // data, not from the start of the buffer.
    device->UpdateComputeConstantBuffers(1, buffers, 1u, sizeof(data), reinterpret_cast<const uint8_t*>(data),
                                         byteSizes, offsets, bindings);
    EXPECT_EQ(RunAndRead<uint32_t>(program, out, 5), (std::vector<uint32_t>{7, 8, 9, 10, 11}));

    // The GPU may still read the first buffer: a dirty update trades it for another.
    const DataBufferGLES* first = buffers[0]->buffer;
    // New values are needed here: with the old ones, a shader still reading the first buffer would
    // give the same output and the swap would go unnoticed.
    for (uint32_t i = 0; i < 5; ++i)
        data[4 + i] = 100 + i;
    device->UpdateComputeConstantBuffers(1, buffers, 1u, sizeof(data), reinterpret_cast<const uint8_t*>(data),
                                         byteSizes, offsets, bindings);
    // Only the address is compared. The old buffer is no longer held by buffers[0], so first is
    // not to be dereferenced from here on.
    EXPECT_NE(buffers[0]->buffer, first);
    EXPECT_EQ(RunAndRead<uint32_t>(program, out, 5), (std::vector<uint32_t>{100, 101, 102, 103, 104}));

    // Not dirty: bound as it is, nothing uploaded.
    data[4] = 555;
    // With a mask of 0 the changed word 555 stays on the CPU side. The shader still reads 100,
    // which shows both that the upload was skipped and that the block is still bound.
    device->UpdateComputeConstantBuffers(1, buffers, 0u, sizeof(data), reinterpret_cast<const uint8_t*>(data),
                                         byteSizes, offsets, bindings);
    EXPECT_EQ(RunAndRead<uint32_t>(program, out, 1)[0], 100u);

    // Ranges outside the data or the buffer, and bindings beyond the device's, are refused whole.
    struct Refused
    {
        const char* what;
        int32_t size, offset, binding;
        int64_t dataSize;
        const char* message;
    };
    // Each row breaks one rule. Data is 48 bytes, so 32 bytes at 24 would end at 56. INT32_MAX +
    // 32 overflows 32 bits, so the range check has to be done without wrapping. The 48-byte update
    // fits the data exactly but not the 32-byte buffer, and the last row has a good range with an
    // impossible binding.
    const Refused refused[] = {
        {"past the data", 32, 24, 3, (int64_t)sizeof(data), "update of 32 bytes at 24 does not fit"},
        {"offset wraps", 32, INT32_MAX, 3, (int64_t)sizeof(data), "does not fit"},
        {"negative size", -4, 0, 3, (int64_t)sizeof(data), "update of -4 bytes"},
        {"negative offset", 16, -16, 3, (int64_t)sizeof(data), "at -16"},
        {"larger than the buffer", 48, 0, 3, (int64_t)sizeof(data), "its 32-byte buffer"},
        {"binding beyond the device", 32, 16, 100000, (int64_t)sizeof(data), "binding 100000 is beyond"},
    };
    for (const Refused& c : refused)
    {
        // A fresh capture per row ties the message to that row; a shared one would let an earlier
        // message satisfy a later check.
        LogCapture log;
        const DataBufferGLES* before = buffers[0]->buffer;
        const int32_t s[1] = {c.size}, o[1] = {c.offset}, b[1] = {c.binding};
        device->UpdateComputeConstantBuffers(1, buffers, 1u, c.dataSize, reinterpret_cast<const uint8_t*>(data), s, o,
                                             b);
        EXPECT_TRUE(log.Contains(c.message)) << c.what << ": " << log.Text();
        // The buffer is marked dirty in each of these calls, so an unchanged pointer shows that
        // the refusal comes before the buffer is traded for another.
        EXPECT_EQ(buffers[0]->buffer, before) << c.what;
    }
    // After all the refusals the shader still reads the last accepted upload, so none of them
    // disturbed the binding or the contents.
    EXPECT_EQ(RunAndRead<uint32_t>(program, out, 1)[0], 100u);

    // Destroying sets the entry to null, and that is what makes the repeated call below harmless.
    device->DestroyComputeConstantBuffers(1, buffers);
    EXPECT_EQ(buffers[0], nullptr);
    device->DestroyComputeConstantBuffers(1, buffers); // a second destroy finds nothing to release
    device->DestroyComputeBuffer(out);
    device->DestroyComputeProgram(program);
}

TEST_F(GLESComputeConstantsTest, CreationRefusesEmptyAndOversizedBuffers)
{
    LogCapture log;
    // One entry is empty, one is 4294967280 bytes, which is above INT32_MAX and would be -16 as a
    // signed 32-bit number, and one is usable. The good one comes last to show that a refused
    // entry does not stop the loop over the rest.
    const uint32_t sizes[3] = {0, 0xFFFFFFF0u, 16};
    ComputeConstantBuffer* buffers[3] = {};
    device->CreateComputeConstantBuffers(3, sizes, buffers);
    EXPECT_EQ(buffers[0], nullptr);
    EXPECT_EQ(buffers[1], nullptr);
    ASSERT_NE(buffers[2], nullptr);
    EXPECT_EQ(buffers[2]->size, 16);
    EXPECT_TRUE(log.Contains("a constant buffer of 0 bytes cannot be created")) << log.Text();
    // The array still holds two null entries here, so destroying has to step over them to reach
    // the third.
    device->DestroyComputeConstantBuffers(3, buffers);
    EXPECT_EQ(buffers[2], nullptr);
}

// Flattens the uniforms into one float array: v fills f[0] to f[15], m f[16] to f[24], m23 f[25]
// to f[30], then i is f[31] and u f[32]. Matrices are written column by column, the order in which
// the C++ side supplies them. In GLSL mat2x3 means two columns of three rows, hence c * 3 + r.
const char kUniformReader[] = "#version 310 es\n"
                              "layout(local_size_x = 1) in;\n"
                              "uniform vec4 v[4];\n"
                              "uniform mat3 m;\n"
                              "uniform mat2x3 m23;\n"
                              "uniform int i;\n"
                              "uniform uint u;\n"
                              "layout(std430, binding = 2) buffer Out { float f[]; };\n"
                              "void main() {\n"
                              "  for (int k = 0; k < 4; ++k) for (int c = 0; c < 4; ++c) f[k * 4 + c] = v[k][c];\n"
                              "  for (int c = 0; c < 3; ++c) for (int r = 0; r < 3; ++r) f[16 + c * 3 + r] = m[c][r];\n"
                              "  for (int c = 0; c < 2; ++c) for (int r = 0; r < 3; ++r) f[25 + c * 3 + r] = m23[c][r];\n"
                              "  f[31] = float(i); f[32] = float(u);\n"
                              "}\n";

// Applies a list of uniform updates to one program, keeps the values that should have stuck in
// expected, and dispatches once at the end. A refused update therefore has to leave earlier values
// intact, not merely log a message.
TEST_F(GLESComputeConstantsTest, UniformSettersByTypeAndShapeWithTooMuchAndTooLittleData)
{
    ComputeProgram* program = Compile(kUniformReader);
    ASSERT_NE(program, nullptr);
    const int32_t out = device->CreateComputeBufferID();
    device->CreateComputeBuffer(out, 36, 4, 0);
    // Locations are chosen by the driver at link time, so they are looked up by name. A uniform
    // the shader did not use could be optimised away and give -1, which is why the kernel reads
    // each of them.
    auto location = [&](const char* name) { return api->glGetUniformLocation(program->program, name); };

    struct Case
    {
        const char* what;
        const char* uniform;
        // Type 0 is sent as floats, 1 as signed and 2 as unsigned integers; the conversion loop
        // below depends on these values. Rows and columns follow the GLSL shape, so a vec4 has 4
        // rows and 1 column.
        int32_t type, rows, columns, arraySize;
        std::vector<float> values; // the floats, or the integers' values
        int32_t bytes;
        const char* message; // null: nothing logged
        int32_t firstOutput;  // where the set values appear; -1: nothing set
        int32_t setCount;
    };
    // Holds 1 to 25. A float4[4] takes 4 * 4 = 16 elements, so 1 to 16 have to arrive and 17 to 25
    // have to be dropped.
    std::vector<float> many(25);
    for (int k = 0; k < 25; ++k)
        many[k] = 1.0f + k;
    // Order matters for v: the 15-element row follows the 25-element one and carries 99s, so if it
    // were applied even in part, the 1 to 16 set before would be overwritten. The last row aims at
    // i after it was set to -7 for the same reason.
    const Case cases[] = {
        {"float4[4] with 25 elements", "v", 0, 4, 1, 4, many, 100,
         "ComputeShader: Trying to set uniform with 25 elements whereas only 16 were expected. The excess data is "
         "being discarded.",
         0, 16},
        {"float4[4] with 15 elements", "v", 0, 4, 1, 4, std::vector<float>(15, 99.0f), 60,
         "ComputeShader: Trying to set uniform with 15 elements whereas 16 were expected. Could not set uniform.", -1,
         0},
        {"mat3", "m", 0, 3, 3, 1, {30, 31, 32, 33, 34, 35, 36, 37, 38}, 36, nullptr, 16, 9},
        {"mat2x3", "m23", 0, 3, 2, 1, {40, 41, 42, 43, 44, 45}, 24, nullptr, 25, 6},
        {"int", "i", 1, 1, 1, 1, {-7}, 4, nullptr, 31, 1},
        {"unsigned", "u", 2, 1, 1, 1, {9}, 4, nullptr, 32, 1},
        // Several float columns in one row have no setter: the int uniform keeps its value.
        {"float 2 columns 1 row", "i", 0, 1, 2, 1, {5, 6}, 8, nullptr, -1, 0},
    };
    std::vector<float> expected(33, 0.0f);
    for (const Case& c : cases)
    {
        // The integers travel as 32-bit integers, the floats as floats.
        std::vector<uint32_t> words(c.values.size());
        // The values are kept as floats in the table and turned into the bit pattern the uniform
        // expects. The signed case goes through int32_t first because converting a negative float
        // straight to an unsigned type is undefined in C++; -7 becomes 0xFFFFFFF9.
        for (size_t k = 0; k < c.values.size(); ++k)
        {
            if (c.type == 0)
                std::memcpy(&words[k], &c.values[k], 4);
            else if (c.type == 1)
                words[k] = (uint32_t)(int32_t)c.values[k];
            else
                words[k] = (uint32_t)c.values[k];
        }
        ComputeUniformGLES uniform;
        uniform.type = c.type;
        uniform.location = location(c.uniform);
        ASSERT_GE(uniform.location, 0) << c.what;
        uniform.rows = c.rows;
        uniform.columns = c.columns;
        uniform.arraySize = c.arraySize;
        // The update holds plain pointers to uniform and words, so both have to stay alive until
        // the call returns.
        ComputeConstantsUpdateGLES update;
        update.program = program;
        update.uniform = &uniform;
        update.data = words.data();
        update.size = c.bytes;
        LogCapture log;
        device->UpdateComputeConstants(&update);
        if (c.message != nullptr)
            EXPECT_TRUE(log.Contains(c.message)) << c.what << ": " << log.Text();
        else
            EXPECT_EQ(log.Text(), "") << c.what;
        // Rows that set nothing have a setCount of 0, so their firstOutput of -1 is not used as an
        // index.
        for (int32_t k = 0; k < c.setCount; ++k)
            expected[c.firstOutput + k] = c.values[k];
    }
    EXPECT_EQ(RunAndRead<float>(program, out, 33), expected);

    // Shapes no uniform has, and data missing for a non-zero size, are refused before GL.
    LogCapture log;
    // Three refusals follow, each with one thing wrong: five rows, with 20 bytes that match that
    // shape; an array size of 0; and null data while the size is still 20. The location is a real
    // one, so it cannot be the cause.
    ComputeUniformGLES bad;
    bad.location = location("m");
    bad.rows = 5;
    bad.columns = 1;
    bad.arraySize = 1;
    ComputeConstantsUpdateGLES update;
    update.program = program;
    update.uniform = &bad;
    update.size = 20;
    const float five[5] = {};
    update.data = five;
    device->UpdateComputeConstants(&update);
    bad.rows = 3;
    bad.arraySize = 0;
    device->UpdateComputeConstants(&update);
    bad.arraySize = 1;
    update.data = nullptr;
    device->UpdateComputeConstants(&update);
    EXPECT_EQ(CountOccurrences(log.Text(), "cannot be set"), 3u) << log.Text();
    // A null update only has to return without a crash; the messages were counted before it.
    device->UpdateComputeConstants(nullptr);

    device->DestroyComputeBuffer(out);
    device->DestroyComputeProgram(program);
}
// Each vertex stores its index plus one in its own slot, so a 0 in the buffer means that vertex
// did not run. Vertex 0 would be indistinguishable from an untouched slot without the + 1.
const char kMarkingVertex[] = "#version 310 es\n"
                              "layout(std430, binding = 2) buffer Out { uint values[]; };\n"
                              "void main() { values[gl_VertexID] = uint(gl_VertexID) + 1u; gl_PointSize = 1.0;\n"
                              "              gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
// An ES program with a vertex shader needs a fragment shader to link. Its output is irrelevant
// here, because rasterisation is discarded during the draws.
const char kEmptyFragment[] = "#version 310 es\nprecision mediump float;\nout vec4 color;\n"
                              "void main() { color = vec4(1.0); }\n";

// Lets the vertex shader record which vertices ran, since a draw without geometry leaves nothing
// else to look at. Refused draws come first, while the output is still all zeros, and the one
// accepted draw last.
TEST_F(GLESComputeConstantsTest, IndirectNullGeometryDrawsTheCountInTheBuffer)
{
    GLint vertexBlocks = 0;
    // ES 3.1 allows this limit to be 0 even where compute shaders exist, so compute support alone
    // is not enough for this test.
    api->glGetIntegerv(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, &vertexBlocks);
    if (vertexBlocks < 1)
        GTEST_SKIP() << "vertex programs cannot write storage buffers here";
    uint32_t vertex = api->CreateShader(0, kMarkingVertex);
    uint32_t fragment = api->CreateShader(4, kEmptyFragment);
    ASSERT_TRUE(api->CheckShader(vertex) && api->CheckShader(fragment));
    GLuint program = api->glCreateProgram();
    api->glAttachShader(program, vertex);
    api->glAttachShader(program, fragment);
    api->glLinkProgram(program);
    ASSERT_TRUE(api->CheckProgram(program));
    api->UseProgram(program, false);

    const int32_t out = device->CreateComputeBufferID(), args = device->CreateComputeBufferID();
    device->CreateComputeBuffer(out, 8, 4, 0);
    device->CreateComputeBuffer(args, 8, 4, 0x100);
    // Two argument sets; the second, at offset 16, draws 5 points.
    const uint32_t arguments[8] = {2, 1, 0, 0, 5, 1, 0, 0};
    device->SetComputeBufferData(args, arguments, sizeof(arguments));
    device->GetComputeState().BindRandomWriteBuffer(out, 2, -1, 0, false, true);
    api->glEnable(GL_RASTERIZER_DISCARD);

    {
        LogCapture log;
        // Id 0 and an id this test did not create are passed over silently, unlike the bad offsets
        // below, which are reported.
        device->DrawNullGeometryIndirect(5, 0, 0);
        device->DrawNullGeometryIndirect(5, 9999, 0);
        EXPECT_EQ(log.Text(), "");
        // The buffer has 32 bytes and a set needs 16. -4 lies before the start, 2 would fit but is
        // not a multiple of 4, 20 would end at 36, and INT32_MAX + 16 overflows 32 bits.
        for (int32_t offset : {-4, 2, 20, INT32_MAX})
            device->DrawNullGeometryIndirect(5, args, offset);
        EXPECT_EQ(CountOccurrences(log.Text(), "do not fit compute buffer"), 4u) << log.Text();
        // The offset is the good one, so only the topology can be the reason for refusing.
        device->DrawNullGeometryIndirect(2, args, 16);
        EXPECT_TRUE(log.Contains("unknown topology 2")) << log.Text();
    }
    // Filled with 0xFF so that a read-back that copied nothing would not pass for a buffer of
    // zeros.
    std::vector<uint32_t> read(8, 0xFFu);
    device->GetComputeBufferData(out, read.data(), 32);
    EXPECT_EQ(read, std::vector<uint32_t>(8, 0u)); // nothing was drawn

    device->DrawNullGeometryIndirect(5, args, 16);
    device->GetComputeBufferData(out, read.data(), 32);
    EXPECT_EQ(read, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0, 0, 0}));

    // The test set the discard flag and the program directly through the api, so it has to undo
    // them itself; a discard left on would blank later draws. The indirect binding is dropped
    // before its buffer is destroyed.
    api->glDisable(GL_RASTERIZER_DISCARD);
    api->BindDrawIndirectBuffer(0);
    api->UseProgram(0, false);
    api->glDeleteProgram(program);
    api->DeleteShader(vertex);
    api->DeleteShader(fragment);
    device->DestroyComputeBuffer(out);
    device->DestroyComputeBuffer(args);
}
using GLESNoComputeConstantsTest = GLESDeviceTest;

// Covers devices without compute support, where the same calls have to be harmless. Apart from the
// null entries after creation, the test only asks that the calls return.
TEST_F(GLESNoComputeConstantsTest, WithoutComputeConstantBuffersAreNullAndUpdatesDoNothing)
{
    if (device->GetApi().GetCaps().hasComputeShaders)
        GTEST_SKIP() << "only without compute";
    const uint32_t sizes[2] = {16, 32};
    // The first entry starts as a non-null dummy that is not to be dereferenced. Finding null
    // there afterwards shows that creation writes the entries even when it can make nothing.
    ComputeConstantBuffer* buffers[2] = {reinterpret_cast<ComputeConstantBuffer*>(1), nullptr};
    device->CreateComputeConstantBuffers(2, sizes, buffers);
    EXPECT_EQ(buffers[0], nullptr);
    EXPECT_EQ(buffers[1], nullptr);
    const uint8_t data[32] = {};
    const int32_t byteSizes[2] = {16, 32}, offsets[2] = {0, 0}, bindings[2] = {0, 1};
    device->UpdateComputeConstantBuffers(2, buffers, 3u, sizeof(data), data, byteSizes, offsets, bindings);
    device->DrawNullGeometryIndirect(5, 1, 0);
    device->DestroyComputeConstantBuffers(2, buffers);
}
// Each of the four invocations adds its input word to the red byte of its texel. texelFetch yields
// 0 to 1, so * 255 + 0.5 restores the byte, rounded. A missing texture or input buffer would each
// spoil the sum in its own way.
const char kResourceReader[] = "#version 310 es\n"
                               "layout(local_size_x = 4) in;\n"
                               "layout(binding = 5) uniform highp sampler2D tex;\n"
                               "layout(std430, binding = 3) readonly buffer In { uint inputs[]; };\n"
                               "layout(std430, binding = 2) buffer Out { uint values[]; };\n"
                               "void main() { uint i = gl_GlobalInvocationID.x;\n"
                               "  values[i] = inputs[i] + uint(texelFetch(tex, ivec2(int(i), 0), 0).r * 255.0 + 0.5); }\n";

// Binds a texture, a read buffer and a written buffer in one call and checks both the shader's
// result and the stamps, which record writes but not reads.
TEST_F(GLESComputeConstantsTest, ComputeResourcesBindTexturesReadBuffersAndWrittenBuffers)
{
    CreateTextureIdMap();
    ComputeProgram* program = Compile(kResourceReader);
    ASSERT_NE(program, nullptr);
    const int32_t texture = device->CreateTextureID();
    const uint8_t texels[16] = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    device->UploadTexture2D(texture, 2, texels, sizeof(texels), 4, 1, 4, 1, 0, 0, 0);
    const int32_t in = device->CreateComputeBufferID(), out = device->CreateComputeBufferID();
    device->CreateComputeBuffer(in, 4, 4, 0);
    device->CreateComputeBuffer(out, 4, 4, 0);
    const uint32_t inputs[4] = {1, 2, 3, 4};
    device->SetComputeBufferData(in, inputs, sizeof(inputs));

    ComputeTextureBindingGLES textureEntries[2];
    textureEntries[0].textureID = 0; // skipped
    textureEntries[1].textureID = texture;
    // The low 16 bits are the texture unit, matching binding = 5 in the shader; the upper half
    // carries the sampler part.
    textureEntries[1].unitAndSampler = 5u | (3u << 16);
    ComputeBufferBindingGLES bufferEntry;
    bufferEntry.bufferID = in;
    bufferEntry.binding = 3;
    ComputeRandomWriteBindingGLES writeEntries[2];
    writeEntries[0].bufferID = out;
    writeEntries[0].binding = 2;
    writeEntries[1].textureID = texture;
    // Buffers and images share the random-write list. This bit marks the entry as an image, and
    // the rest of the word is then the image unit.
    writeEntries[1].binding = kComputeImageBindingBit | 1u;
    const ComputeTextureListGLES textures{textureEntries, 2};
    const ComputeBufferListGLES buffers{&bufferEntry, 1};
    const ComputeRandomWriteListGLES writes{writeEntries, 2};
    const uint64_t inStamp = device->GetComputeState().FindBuffer(in)->stamp;
    LogCapture log;
    device->UpdateComputeResources(&textures, nullptr, &buffers, &writes);
    // An uploaded texture is no render texture: it is skipped as an image, and not marked written.
    EXPECT_FALSE(log.Contains("cannot be bound as an image for writing")) << log.Text();
    EXPECT_EQ(FindTextureGLES(texture)->writeStamp, 0u);
    device->DispatchComputeProgram(program, 1, 1, 1);
    std::vector<uint32_t> read(4, 0);
    device->GetComputeBufferData(out, read.data(), 16);
    // Inputs 1 to 4 plus red bytes 10 to 40: 1 + 10 = 11, up to 4 + 40 = 44.
    EXPECT_EQ(read, (std::vector<uint32_t>{11, 22, 33, 44}));
    // The read-only buffer was not marked written; the written one was.
    EXPECT_EQ(device->GetComputeState().FindBuffer(in)->stamp, inStamp);
    EXPECT_GT(device->GetComputeState().FindBuffer(out)->stamp, inStamp);

    // Bindings beyond what the device tracks are refused before GL.
    bufferEntry.binding = 1 << 20;
    writeEntries[0].binding = 0x7FFFFFFFu;
    const ComputeRandomWriteListGLES oneWrite{writeEntries, 1};
    // Three entries are now out of range, the texture unit included, but only two messages with
    // the wording below are expected.
    textureEntries[1].unitAndSampler = 0xFFFFu;
    device->UpdateComputeResources(&textures, nullptr, &buffers, &oneWrite);
    EXPECT_EQ(CountOccurrences(log.Text(), "is beyond the"), 2u) << log.Text();
    device->UpdateComputeResources(nullptr, nullptr, nullptr, nullptr);

    device->DeleteTexture(texture);
    device->DestroyComputeBuffer(in);
    device->DestroyComputeBuffer(out);
    device->DestroyComputeProgram(program);
}

// Stores each pixel's own coordinates as bytes: p.x / 255 in an 8-bit channel reads back as p.x. A
// shifted, flipped or partly written image therefore shows at the exact pixel.
const char kImageWriter[] = "#version 310 es\n"
                            "layout(local_size_x = 4, local_size_y = 4) in;\n"
                            "layout(rgba8, binding = 1) writeonly uniform highp image2D outImage;\n"
                            "void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                            "  imageStore(outImage, p, vec4(float(p.x) / 255.0, float(p.y) / 255.0, 0.5, 1.0)); }\n";

TEST_F(GLESComputeConstantsTest, DispatchWritesARenderTextureBoundAsAnImage)
{
    CreateTextureIdMap();
    ComputeProgram* program = Compile(kImageWriter);
    ASSERT_NE(program, nullptr);
    const int32_t texture = device->CreateTextureID();
    RenderSurfaceBase* surface = device->CreateRenderColorSurface(texture, 8, 8, 1, 1, 2, 0, 0);
    ASSERT_NE(surface, nullptr);
    TextureGLES* record = FindTextureGLES(texture);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->renderTextureFormat, 0);

    ComputeRandomWriteBindingGLES entry;
    entry.textureID = texture;
    entry.binding = kComputeImageBindingBit | 1u;
    const ComputeRandomWriteListGLES writes{&entry, 1};
    LogCapture log;
    device->UpdateComputeResources(nullptr, nullptr, nullptr, &writes);
    ComputeStateGLES& compute = device->GetComputeState();
    // Binding an image for writing stamps it one past the current counter, so that barriers
    // already issued do not count as covering the write.
    EXPECT_EQ(record->writeStamp, compute.GetStampCounter() + 1);
    RenderTargetSetup setup;
    setup.color[0] = surface;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    device->SetViewport(RectInt{0, 0, 8, 8});
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, red, 1.0f, 0);
    // The dispatch overwrites the red clear.
    device->DispatchComputeProgram(program, 2, 2, 1);
    // ReadPixelsToImage is called on the framebuffer state directly, so the test asks for the
    // barrier itself. Index 9 is the framebuffer one; without it the read could return the red
    // clear.
    compute.IssueBarrierIfNeeded(record->writeStamp, 9);
    ImageBuffer image(8, 8, kTexFormatRGBA32);
    ASSERT_TRUE(device->GetFramebufferState().ReadPixelsToImage(image, 0, 0, 8, 8, 0, 0));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            const uint8_t* texel = image.GetRowPtr(y) + 4 * x;
            EXPECT_EQ(texel[0], x);
            EXPECT_EQ(texel[1], y);
            EXPECT_NEAR(texel[2], 128, 1);
            EXPECT_EQ(texel[3], 255);
        }
    EXPECT_FALSE(log.Contains("Bad render texture format")) << log.Text();

    // Units outside the device's image units, ids that are not render textures and id 0 bind nothing.
    const uint64_t stamp = record->writeStamp;
    // Units count from 0, so this number is the first invalid one.
    const int32_t units = device->GetApi().GetInteger(GL_MAX_IMAGE_UNITS);
    struct Case
    {
        int32_t textureID;
        uint32_t binding;
    };
    const int32_t plain = device->CreateTextureID();
    const uint8_t texel[4] = {};
    device->UploadTexture2D(plain, 2, texel, sizeof(texel), 1, 1, 4, 1, 0, 0, 0);
    // The first two cases name a good texture with a bad unit and are reported. The other three
    // use a good unit with a plain texture, id 0 and an unknown id, and add no image unit message.
    // None may move a write stamp.
    for (const Case& c : {Case{texture, (uint32_t)units}, Case{texture, 0x7FFFFFFFu}, Case{plain, 0u}, Case{0, 0u},
                          Case{123456, 0u}})
    {
        entry.textureID = c.textureID;
        entry.binding = kComputeImageBindingBit | c.binding;
        device->UpdateComputeResources(nullptr, nullptr, nullptr, &writes);
    }
    EXPECT_EQ(CountOccurrences(log.Text(), "image units"), 2u) << log.Text();
    EXPECT_EQ(record->writeStamp, stamp);
    EXPECT_EQ(FindTextureGLES(plain)->writeStamp, 0u);

    // The draw-time random-write slots (what UpdateBuiltinTransformParams binds for a bound program)
    // bind the image too.
    GLESApi& api = device->GetApi();
    // Empties unit 3 and leaves it read-only, so the name and the write-only access queried below
    // can only come from BindRandomWriteTargets.
    api.glBindImageTexture(3, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    device->SetRandomWriteTargetTexture(3, texture);
    compute.BindRandomWriteTargets();
    GLint bound = 0;
    api.glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 3, &bound);
    EXPECT_EQ((uint32_t)bound, record->name);
    GLint access = 0;
    api.glGetIntegeri_v(GL_IMAGE_BINDING_ACCESS, 3, &access);
    EXPECT_EQ(access, GL_WRITE_ONLY);
    EXPECT_GE(record->writeStamp, stamp);
    // The slot still refers to the texture, so it is cleared before the texture is deleted.
    device->ClearRandomWriteTargets();

    device->DestroyRenderSurface(surface);
    device->DeleteTexture(plain);
    device->DeleteTexture(texture);
    device->DestroyComputeProgram(program);
}
} // namespace
