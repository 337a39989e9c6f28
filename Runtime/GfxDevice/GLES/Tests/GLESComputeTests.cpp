/*
 * Exercises compute work on a live GLES device: shader compilation, buffer upload, dispatch and
 * read-back, then the requests the device must refuse. The first test follows data from the CPU
 * through a storage buffer and a shader and back, which needs the buffer filled and bound before
 * the dispatch. The other tests pass bad sizes, slots, source or group counts and judge the
 * refusal by the captured log text together with the device state or bytes left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using GLESComputeTest = GLESComputeDeviceTest;

const char kDoubler[] = "#version 310 es\n"
                        "layout(local_size_x = 4) in;\n"
                        "layout(std430, binding = 2) buffer Data { uint values[]; };\n"
                        "void main() { uint i = gl_GlobalInvocationID.x; values[i] = values[i] * 2u + i; }\n";

TEST_F(GLESComputeTest, DispatchWritesABufferThatIsReadBack)
{
    ComputeProgram* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kDoubler),
                                                           (int64_t)std::strlen(kDoubler));
    ASSERT_NE(program, nullptr);
    const int32_t id = device->CreateComputeBufferID();
    // 16 elements of 4 bytes make the 64 bytes that the upload and the read-back below both pass.
    device->CreateComputeBuffer(id, 16, 4, 0);
    std::vector<uint32_t> values(16);
    for (uint32_t i = 0; i < 16; ++i)
        values[i] = 10 + i;
    device->SetComputeBufferData(id, values.data(), 64);
    ComputeStateGLES& compute = device->GetComputeState();
    // The upload has to leave this barrier bit pending, and it is checked here because the
    // dispatch below may flush it.
    EXPECT_NE(compute.GetPendingBarriers() & GL_BUFFER_UPDATE_BARRIER_BIT, 0u);
    // Slot 2 has to match binding = 2 in the shader text.
    compute.BindRandomWriteBuffer(id, 2, -1, 0, false, true);
    // 4 groups of local size 4 give 16 invocations, one for each element.
    device->DispatchComputeProgram(program, 4, 1, 1);
    // The dispatch flushes what it needs; the storage write is read back through a barrier.
    std::vector<uint32_t> read(16, 0);
    device->GetComputeBufferData(id, read.data(), 64);
    // Element 3 starts as 13 and must come back as 13 * 2 + 3 = 29.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(read[i], (10 + i) * 2 + i) << i;
    device->DestroyComputeBuffer(id);
    device->DestroyComputeProgram(program);
}

TEST_F(GLESComputeTest, RefusedSizesSlotsAndPrograms)
{
    LogCapture log;
    const int32_t id = device->CreateComputeBufferID();
    device->CreateComputeBuffer(id, 4, 4, 0);
    const uint8_t big[32] = {};
    device->SetComputeBufferData(id, big, sizeof(big));
    EXPECT_TRUE(log.Contains("32 bytes do not fit its 16")) << log.Text();
    // A read asks for more than the buffer holds: only its 16 bytes are written.
    std::vector<uint8_t> read(32, 0xCD);
    device->GetComputeBufferData(id, read.data(), 32);
    EXPECT_EQ(read[15], 0);
    // Byte 16 is the first one past the buffer, so it must keep its 0xCD fill.
    EXPECT_EQ(read[16], 0xCD);
    device->SetRandomWriteTargetBuffer(8, id);
    EXPECT_TRUE(log.Contains("Random write target index out of bounds"));
    EXPECT_FALSE(device->HasRandomWriteTargets());
    device->SetRandomWriteTargetBuffer(1, id);
    EXPECT_TRUE(device->HasRandomWriteTargets());
    device->ClearRandomWriteTargets();
    EXPECT_FALSE(device->HasRandomWriteTargets());
    device->DestroyComputeBuffer(id);

    const GLboolean debug = api->glIsEnabled(GL_DEBUG_OUTPUT_KHR);
    // With debug output off, the driver generates no debug messages for the deliberate compile
    // error; the earlier setting is restored afterwards.
    api->glDisable(GL_DEBUG_OUTPUT_KHR);
    const char broken[] = "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { nonsense; }\n";
    EXPECT_EQ(device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(broken), (int64_t)std::strlen(broken)),
              nullptr);
    if (debug)
        api->glEnable(GL_DEBUG_OUTPUT_KHR);
    EXPECT_TRUE(log.Contains("-------- GLSL error:")) << log.Text();
}

// Group counts beyond the device's limits, or negative, never reach GL; none at all is no work.
TEST_F(GLESComputeTest, DispatchesBeyondTheGroupLimitsAreRefused)
{
    ComputeProgram* program = Compile(kDoubler);
    ASSERT_NE(program, nullptr);
    GLint limits[3] = {};
    for (GLuint axis = 0; axis < 3; ++axis)
        api->glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, axis, &limits[axis]);
    struct Groups
    {
        int32_t x, y, z;
    };
    // Each row breaks the limit on a single axis, so every axis check is tried by itself.
    const Groups refused[] = {
        {limits[0] + 1, 1, 1}, {1, limits[1] + 1, 1}, {1, 1, limits[2] + 1}, {-1, 1, 1}};
    for (const Groups& g : refused)
    {
        // A new capture for each case keeps an earlier refusal's message from satisfying this one.
        LogCapture log;
        device->DispatchComputeProgram(program, g.x, g.y, g.z);
        EXPECT_TRUE(log.Contains("thread groups refused")) << g.x << " x " << g.y << " x " << g.z;
    }
    LogCapture quiet;
    device->DispatchComputeProgram(program, 0, 1, 1);
    EXPECT_EQ(quiet.Text(), "");
    device->DestroyComputeProgram(program);
}
} // namespace
