// Built-in shader parameter tables and their start values in the device, and the frame statistics.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Looks slots up by name and by alias, and checks what a failed lookup leaves behind.
TEST(BuiltinParamTables, NamesAliasesAndGroupsResolveToTheirSlots)
{
    int32_t index = -1;
    // The glstate spelling and the vexel spelling of the same light position must both land on
    // slot 10.
    EXPECT_TRUE(FindBuiltinVectorParam("glstate_light2_position", &index));
    EXPECT_EQ(index, 10);
    int32_t direct = -1;
    EXPECT_TRUE(FindBuiltinVectorParam("vexel_LightPosition2", &direct));
    EXPECT_EQ(direct, index);
    for (const char* alias : {"_World2Shadow", "vexel_World2Shadow0", "vexel_World2Shadow"})
    {
        index = -1;
        EXPECT_TRUE(FindBuiltinMatrixParam(alias, &index)) << alias;
        EXPECT_EQ(index, 5) << alias;
    }
    EXPECT_STREQ(GetBuiltinVectorParamName(60), "vexel_LODFade");
    // Case matters in every group.
    index = 77;
    // The 77 set beforehand has to survive all three misses: a failed lookup returns false and
    // doesn't write through the pointer.
    EXPECT_FALSE(FindBuiltinVectorParam("Vexel_LightColor0", &index));
    EXPECT_FALSE(FindBuiltinMatrixParam("Vexel_LightColor0", &index));
    EXPECT_FALSE(FindBuiltinTexEnvParam("Vexel_LightColor0", &index));
    EXPECT_EQ(index, 77);
    // Instance matrices are their own group.
    EXPECT_TRUE(FindBuiltinInstanceMatrix("glstate_matrix_mvp", &index));
    EXPECT_EQ(index, 0);
    // The name that was just found among the instance matrices must miss here. A null output
    // pointer is accepted on these misses.
    EXPECT_FALSE(FindBuiltinVectorParam("glstate_matrix_mvp", nullptr));
    EXPECT_FALSE(FindBuiltinMatrixParam("glstate_matrix_mvp", nullptr));
}

// Filling a slot by name must touch that slot alone, and a name outside the instance group must
// touch none.
TEST(BuiltinParamTables, InstanceMatrixSlotIsWrittenOnlyForInstanceMatrices)
{
    BuiltinMatrixParamSlots slots;
    // The values after the name are the parameter index, rows, columns and constant buffer info.
    // The columns aren't read back here.
    EXPECT_TRUE(SetBuiltinInstanceMatrixSlot(slots, "_World2Object", 7, 4, 4, 0x00400003));
    EXPECT_EQ(slots.m_Slots[kBuiltinMatrixWorldToObject].m_ParamIndex, 7);
    EXPECT_EQ(slots.m_Slots[kBuiltinMatrixWorldToObject].m_Rows, 4);
    EXPECT_EQ(slots.m_Slots[kBuiltinMatrixWorldToObject].m_CBInfo, 0x00400003);
    // Had this refused call written its index 1 into an instance slot, the loop below would find
    // it, as the other slots must still hold -1.
    EXPECT_FALSE(SetBuiltinInstanceMatrixSlot(slots, "vexel_MatrixV", 1, 4, 4, 0));
    for (int32_t i = 0; i < kBuiltinInstanceMatrixCount; ++i)
    {
        if (i != kBuiltinMatrixWorldToObject)
        {
            EXPECT_EQ(slots.m_Slots[i].m_ParamIndex, -1);
        }
    }
}

TEST(BuiltinParamTables, DeviceStartsFromTheInitialValues)
{
    BuiltinShaderParamValues& values = GetBuiltinShaderParamValues();
    // Puts non-initial values into the global parameter set before the device exists, so a device
    // that started from leftovers would fail the checks below.
    values.vectors[3] = Vector4f(1, 2, 3, 4);
    values.matrices[2].SetIdentity();
    RecordingGfxDevice device;
    for (int32_t i = 0; i < kBuiltinVectorParamCount; ++i)
    {
        const Vector4f& v = device.GetBuiltinParamValues().vectors[i];
        // Vector slots 8 to 15 start as (1, 0, 0, 0); the remaining ones start as zero.
        const float x = i >= 8 && i < 16 ? 1.0f : 0.0f;
        EXPECT_EQ(v.x, x) << i;
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.w, 0.0f);
    }
    for (const Matrix4x4f& m : device.GetBuiltinParamValues().matrices)
        for (float f : m.m_Data)
            EXPECT_EQ(f, 0.0f);
    for (const ShaderDesc::TexEnv& texEnv : device.GetBuiltinParamValues().texEnvs)
    {
        EXPECT_EQ(texEnv.GetPropertyDimension(), 5);
        EXPECT_EQ(texEnv.GetTextureID(), 0);
        EXPECT_EQ(texEnv.GetBoundTextureID(), 0);
    }
    const BuiltinMatrixParamSlots& empty = device.GetEmptyBuiltinMatrixSlots();
    for (const BuiltinMatrixParamSlot& slot : empty.m_Slots)
    {
        EXPECT_EQ(slot.m_ParamIndex, -1);
        EXPECT_EQ(slot.m_Rows, 0);
        EXPECT_EQ(slot.m_Cols, 0);
        EXPECT_EQ(slot.m_CBInfo, 0);
    }
    // Compares addresses, not contents: each stage starts out pointing at the device's one shared
    // empty table.
    for (int32_t stage = 0; stage < kShaderStageCount; ++stage)
        EXPECT_EQ(device.GetStageBuiltinMatrixSlots(stage), &empty);
}

TEST(GfxDeviceStats, ScreenMemoryEstimate)
{
    struct Case
    {
        int32_t width, height, color, resolved, depth, aa;
        int32_t expectColor, expectResolved, expectDepth, expectAA;
        int64_t bytes;
    };
    // The expected bytes per pixel are resolved + max(aa, 1) * (color + depth). Passing -1 selects
    // the default, 4 bytes for each surface and 0 samples, so the first case is 1024 * 768 * 12 =
    // 9437184.
    const Case cases[] = {
        {1024, 768, -1, -1, -1, -1, 4, 4, 4, 0, 9437184},
        {100, 10, 4, 4, 4, 4, 4, 4, 4, 4, 1000 * (4 + 4 * 8)},
        {100, 10, 2, 3, 1, 0, 2, 3, 1, 0, 1000 * (3 + 1 * 3)},
        // Passes 32 bits: the estimate is made in 64 bits, the int32 figure saturates.
        {16384, 16384, 4, 4, 4, 8, 4, 4, 4, 8, 16384ll * 16384ll * (4 + 8 * 8)},
    };
    for (const Case& c : cases)
    {
        GfxDeviceStats stats;
        stats.Init();
        // Init already gives a nonzero estimate, before any screen size has been set.
        EXPECT_EQ(stats.GetScreenBytes(), 49152);
        stats.SetScreenParams(c.width, c.height, c.color, c.resolved, c.depth, c.aa);
        EXPECT_EQ(stats.GetScreenColorBytes(), c.expectColor);
        EXPECT_EQ(stats.GetScreenResolvedColorBytes(), c.expectResolved);
        EXPECT_EQ(stats.GetScreenDepthBytes(), c.expectDepth);
        EXPECT_EQ(stats.GetScreenAntiAliasing(), c.expectAA);
        EXPECT_EQ(stats.GetScreenBytes64(), c.bytes);
        // Only the last case saturates: 16384 * 16384 * 68 is 18253611008, well above the int32
        // maximum of 2147483647.
        EXPECT_EQ(stats.GetScreenBytes(), c.bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)c.bytes);
    }
}

TEST(GfxDeviceStats, PrimitiveCountsPerTopology)
{
    // Lists divide and drop the remainder, so 9 vertices make 4 lines. Strips subtract, so 9
    // vertices make 7 triangles or 8 lines.
    EXPECT_EQ(GetPrimitiveCount(9, kPrimitiveTriangles), 3);
    EXPECT_EQ(GetPrimitiveCount(9, kPrimitiveTriangleStrip), 7);
    EXPECT_EQ(GetPrimitiveCount(8, kPrimitiveQuads), 2);
    EXPECT_EQ(GetPrimitiveCount(9, kPrimitiveLines), 4);
    EXPECT_EQ(GetPrimitiveCount(9, kPrimitiveLineStrip), 8);
    EXPECT_EQ(GetPrimitiveCount(9, kPrimitivePoints), 9);
    // A topology value the function doesn't count gives 0 rather than an error.
    EXPECT_EQ(GetPrimitiveCount(9, 6), 0);
    // One vertex is too short for a strip; 1 - 2 must come out as 0, not as a negative count.
    EXPECT_EQ(GetPrimitiveCount(1, kPrimitiveTriangleStrip), 0);
}

// The clock that the frame time test moves by hand. It sits at namespace scope because the tick
// source is installed as a plain function pointer, which can't carry state.
uint64_t gTicks = 0;
uint64_t ReadTicks()
{
    return gTicks;
}

TEST(GfxDeviceStats, CountersResetSaveAndRestore)
{
    RecordingGfxDevice device;
    device.AddBatchStats(10, 30, 2);
    device.AddBatchStats(1, 3, 1);
    device.AddDynamicBatchStats(4, 12, 5);
    device.IncrementSetPassCount();
    device.IncrementSetPassCount();
    // This reference stays bound to the live statistics, so the checks after the save, reset and
    // restore all read the same object.
    const GfxDeviceStats& stats = device.GetFrameStats();
    // Each AddBatchStats call is one batch. Its arguments are primitives, vertices and calls,
    // which add up to 10 + 1, 30 + 3 and 2 + 1.
    EXPECT_EQ(stats.GetBatchStats().batches, 2);
    EXPECT_EQ(stats.GetBatchStats().calls, 3);
    EXPECT_EQ(stats.GetBatchStats().primitives, 11);
    EXPECT_EQ(stats.GetBatchStats().vertices, 33);
    EXPECT_EQ(stats.GetDynamicBatchStats().batches, 1);
    EXPECT_EQ(stats.GetDynamicBatchStats().calls, 5);
    EXPECT_EQ(stats.GetSetPassCalls(), 2);

    // The save has to come before the reset, since the restore brings back the counters as they
    // stood here.
    device.SaveFrameStats();
    device.GetFrameStats().SetScreenParams(320, 200, -1, -1, -1, -1);
    device.ResetFrameStats();
    EXPECT_EQ(stats.GetBatchStats().batches, 0);
    EXPECT_EQ(stats.GetSetPassCalls(), 0);
    // Reset keeps the screen fields.
    EXPECT_EQ(stats.GetScreenWidth(), 320);
    device.RestoreFrameStats();
    EXPECT_EQ(stats.GetBatchStats().batches, 2);
    EXPECT_EQ(stats.GetDynamicBatchStats().vertices, 12);
    EXPECT_EQ(stats.GetSetPassCalls(), 2);
}

TEST(GfxDeviceStats, FrameTimeAccumulatesBetweenBeginAndEnd)
{
    // From the real clock's reading on: the monotonic time counts from its first reading in the
    // process, which an earlier test may have taken.
    gTicks = GetTimeBaseTicks();
    SetTimeBaseTickSource(&ReadTicks);
    RecordingGfxDevice device;
    device.BeginFrameStats();
    EXPECT_TRUE(device.GetFrameStats().IsTiming());
    // 250000000 ticks are a quarter of a second when a tick is a nanosecond. With any other tick
    // length the clock stands still and the 0.5 check below is skipped.
    gTicks += TicksToNanoseconds(1) == 1 ? 250000000ull : 0;
    device.EndFrameStats();
    EXPECT_FALSE(device.GetFrameStats().IsTiming());
    device.BeginFrameStats();
    gTicks += TicksToNanoseconds(1) == 1 ? 250000000ull : 0;
    device.EndFrameStats();
    // The tick source is process-wide. Left in place, it would freeze the clock at gTicks for the
    // tests that run later.
    SetTimeBaseTickSource(nullptr);
    if (TicksToNanoseconds(1) == 1)
    {
        // Two timed frames of 0.25 s each: the second begin must add to the first frame's time,
        // not restart it.
        EXPECT_NEAR(device.GetFrameStats().GetFrameTime(), 0.5f, 1e-6f);
    }
    // Reset leaves the frame time.
    const float time = device.GetFrameStats().GetFrameTime();
    device.ResetFrameStats();
    EXPECT_EQ(device.GetFrameStats().GetFrameTime(), time);
}
} // namespace
