// Which meshes the renderers may batch dynamically.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/Batching/DynamicBatching.h"
#include "Runtime/GfxDevice/BatchVertexData.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

TEST(DynamicBatchingLimits, WhatCanBeBatched)
{
    // One vertex of position (3 floats) and colour (4 bytes).
    std::vector<uint8_t> bytes(16, 0);
    MeshBatchVertexData mesh;
    mesh.data = bytes.data();
    mesh.vertexCount = 1;
    mesh.stride = 16;
    mesh.channels.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    mesh.channels.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
    // One channel makes 301 attributes, well below 900, so the vertex limit alone refuses this.
    EXPECT_FALSE(CanDynamicBatchMesh(&mesh, 0x1, 301));
    // The mask is counted, not the mesh's own two channels: three give 300 * 3 = 900, exactly the
    // limit, and four give 1200.
    EXPECT_TRUE(CanDynamicBatchMesh(&mesh, 0x7, 300));
    EXPECT_FALSE(CanDynamicBatchMesh(&mesh, 0xF, 300));
    EXPECT_FALSE(CanDynamicBatchMesh(nullptr, 0x1, 3));
    // Three vertices of one channel pass both limits, so the missing data pointer decides.
    MeshBatchVertexData empty;
    EXPECT_FALSE(CanDynamicBatchMesh(&empty, 0x1, 3));
}
