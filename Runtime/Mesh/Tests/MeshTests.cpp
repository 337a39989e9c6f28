/*
 * Exercises Mesh directly, without game objects or renderers. The setters write into a CPU-side
 * payload and update submesh ranges and bounds; the next draw carries what changed to the device's
 * buffers. The tests read both ends: the stored submeshes, channels and boxes, and the bytes,
 * ranges and call names kept by a recording device. Refused input is judged by the captured log
 * text together with a mesh that has not changed. Each fixture test starts with a new mesh, and
 * many fill it with the same coloured unit quad.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/VertexFormat.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Owns one mesh and the device it draws to. The device is made current before the mesh exists and
// detached after it is gone, so cleanup and destruction still find a device.
class MeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&device);
        mesh = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
    }
    void TearDown() override
    {
        mesh->CleanupBeforeDestroy();
        VexelDelete(mesh, kMemBaseObject);
        SetGfxDevice(nullptr);
    }
    // The vertices go in first because the later arrays are checked against the vertex count. The
    // offset moves the quad along x only, which lets a test change the positions and nothing else.
    void Quad(float offset = 0.0f)
    {
        const Vector3f vertices[4] = {{offset, 0, 0}, {offset + 1, 0, 0}, {offset + 1, 1, 0}, {offset, 1, 0}};
        mesh->ScriptSetVertices(vertices, 4);
        const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        mesh->ScriptSetUv(uvs, 4);
        const float colours[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
        mesh->ScriptSetColors(colours, 4);
        const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->ScriptSetTriangles(triangles, 6);
    }

    RecordingGfxDevice device;
    Mesh* mesh = nullptr;
};

// The two low dirty bits start set and a draw clears them, as
// UploadsOnceOnTheNextDrawAndDrawsOneSubMesh checks. A reference count of 1 means the mesh alone
// holds its payload.
TEST_F(MeshTest, NewMeshHasOneEmptySubMeshAndIsDirty)
{
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 0u);
    EXPECT_TRUE(mesh->IsReadable());
    EXPECT_EQ(mesh->GetDirtyFlags() & 3, 3);
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), 1);
}

TEST_F(MeshTest, SettersStoreTheGameLayout)
{
    Quad();
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    // 0x0D is bits 0, 2 and 3: positions, colours and the first texture coordinates. Bit 1 stays
    // clear because the quad sets nothing for that channel.
    EXPECT_EQ(mesh->GetChannelMask(), 0x0Du);
    EXPECT_EQ(mesh->GetVertexData().GetChannel(2).format, kChannelFormatFloat);
    EXPECT_EQ(mesh->GetVertexData().GetChannel(2).dimension, 4);
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 6u);
    EXPECT_EQ(mesh->GetSubMesh(0).vertexCount, 4u);
    // Extents are half sizes: a quad one unit wide gives 0.5.
    EXPECT_EQ(mesh->GetLocalAABB().GetExtent().x, 0.5f);
    std::vector<Vector3f> positions(4);
    mesh->GetVertices(positions.data());
    EXPECT_EQ(positions[2].y, 1.0f);
    std::vector<float> colours(16);
    mesh->GetColors(colours.data());
    // Element 5 is the second component of vertex 1 (1 * 4 + 1), the green of the second colour.
    EXPECT_EQ(colours[5], 1.0f);

    // Same count: the bounds stay at the first result.
    const Vector3f moved[4] = {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}};
    mesh->SetVertices(moved, 4);
    // A box computed from the moved vertices would have its centre at x 5.5.
    EXPECT_EQ(mesh->GetLocalAABB().GetCenter().x, 0.5f);
}

TEST_F(MeshTest, BadInputsAreRefusedWithTheirMessage)
{
    Quad();
    // 65536 is one past the largest count accepted: VertexLimitAndShrinkingWithValidIndices stores
    // 65535 without a message.
    std::vector<Vector3f> many(65536);
    // Two vertices are too few because the quad's triangles still name vertices up to 3. The
    // setter refuses them rather than leave indices without a vertex.
    const Vector3f two[2] = {};
    const float uv[4] = {};
    const int32_t seven[7] = {};
    // Index 4 is the first one past the quad's last vertex, 3.
    const int32_t pastEnd[6] = {0, 1, 4, 0, 1, 2};
    const int32_t negative[3] = {0, -1, 2};
    const int32_t negativeLong[9] = {0, 1, 2, 0, -1, 2, 0, 1, 2};
    // Cut to 16 bits, 65536 would become 0 and pass as a valid index, so the range check has to
    // see the full 32-bit value.
    const int32_t wideLong[9] = {0, 1, 2, 0, 65536, 2, 0, 1, 2};
    struct Case
    {
        std::function<void()> call;
        std::string message;
    };
    // The cases run in turn on the same quad, and each relies on the one before having left it
    // alone. Submesh 1 is out of bounds because the mesh has a single submesh.
    const Case cases[] = {
        {[&] { mesh->SetVertices(many.data(), 65536); }, "A mesh may not have more than 65000 vertices."},
        {[&] { mesh->SetVertices(two, 2); }, "Mesh.vertices is too small."},
        {[&] { mesh->SetUv(0, uv, 2); }, "Mesh.uv is out of bounds."},
        {[&] { mesh->SetUv(1, uv, 2); }, "Mesh.uv2 is out of bounds."},
        {[&] { mesh->SetColors(uv, 1); }, "Mesh.colors is out of bounds."},
        {[&] { mesh->SetTriangles(nullptr, 3, 0, 0); }, "failed setting triangles. triangles is NULL"},
        {[&] { mesh->SetTriangles(seven, 3, 1, 0); }, "Submesh index is out of bounds."},
        {[&] { mesh->SetTriangles(seven, 7, 0, 0); }, "must be a multiple of 3."},
        {[&] { mesh->SetTriangles(pastEnd, 6, 0, 0); }, "IndexCount: 6, VertexCount: 4"},
        {[&] { mesh->SetTriangles(negative, 3, 0, 0); }, "referencing out of bounds vertices"},
        // Long enough for the eight-at-a-time index pass.
        {[&] { mesh->SetTriangles(negativeLong, 9, 0, 0); }, "referencing out of bounds vertices"},
        {[&] { mesh->SetTriangles(wideLong, 9, 0, 0); }, "referencing out of bounds vertices"},
    };
    std::vector<Vector3f> before(4);
    mesh->GetVertices(before.data());
    for (const Case& c : cases)
    {
        // A new capture for each case keeps an earlier case's message from satisfying this check.
        LogCapture log;
        c.call();
        EXPECT_TRUE(log.Contains(c.message)) << c.message << " got: " << log.Text();
        EXPECT_EQ(mesh->GetVertexCount(), 4u);
        EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 6u);
        std::vector<Vector3f> after(4);
        mesh->GetVertices(after.data());
        // 48 bytes are four positions of three floats.
        EXPECT_EQ(std::memcmp(before.data(), after.data(), 48), 0);
    }
    LogCapture log;
    // The name is set because the message quotes it. Six of the seven zeros form a valid triangle
    // list, so the refused triangles can only be a matter of access.
    mesh->SetReadable(false);
    mesh->SetName("q");
    mesh->ScriptSetVertices(two, 2);
    EXPECT_TRUE(log.Contains("Not allowed to access vertices on mesh 'q'"));
    mesh->ScriptSetTriangles(seven, 6);
    EXPECT_TRUE(log.Contains("Not allowed to access triangles on mesh 'q'"));
}

// Shrinking works when the remaining indices still fit: the only triangle names vertices 0 to 2,
// so three vertices are enough. The count changes here, so the bounds are computed again: x runs
// from 0 to 2 and the centre is 1.
TEST_F(MeshTest, VertexLimitAndShrinkingWithValidIndices)
{
    std::vector<Vector3f> many(65535, Vector3f(1, 2, 3));
    LogCapture log;
    mesh->SetVertices(many.data(), 65535);
    EXPECT_EQ(mesh->GetVertexCount(), 65535u);
    EXPECT_TRUE(log.Text().empty());
    const int32_t triangle[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(triangle, 3, 0, 0));
    const Vector3f three[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    mesh->SetVertices(three, 3);
    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    EXPECT_EQ(mesh->GetLocalAABB().GetCenter().x, 1.0f);
}

// The submesh's vertex range and bounds cover exactly the vertices its indices name, whatever the
// index width and wherever the extremes sit (the first eight, later eights, the last few).
TEST_F(MeshTest, SubMeshRangeAndBoundsCoverTheIndexedVertices)
{
    // Vertex i at (i + 1, 2 (i + 1), -(i + 1)): the bounds follow from the lowest and highest index.
    std::vector<Vector3f> vertices(40);
    for (int32_t i = 0; i < 40; ++i)
        vertices[(size_t)i] = Vector3f((float)(i + 1), 2.0f * (float)(i + 1), -(float)(i + 1));
    mesh->SetVertices(vertices.data(), 40);
    struct Case
    {
        std::vector<int32_t> indices;
        uint32_t lowest, highest;
    };
    // The lengths place the extremes in different parts of an eight-at-a-time pass. With 18
    // indices the lowest, 2, is in the first eight and the highest, 39, among the last two; with
    // 21 the lowest is the very last index. Nine equal indices give a range of one vertex.
    const Case cases[] = {
        {{5, 3, 9}, 3, 9},
        {{10, 11, 12, 2, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 39}, 2, 39},
        {{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 0}, 0, 39},
        {{7, 7, 7, 7, 7, 7, 7, 7, 7}, 7, 7},
    };
    for (const Case& c : cases)
    {
        for (const bool narrow : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.indices.size() << " indices, narrow " << narrow);
            const uint32_t count = (uint32_t)c.indices.size();
            // Built for both widths, because it also serves as the expected storage: the mesh
            // keeps 16-bit indices even when it was given 32-bit ones.
            std::vector<uint16_t> narrowIndices(c.indices.begin(), c.indices.end());
            if (narrow)
                ASSERT_TRUE(mesh->SetIndices(narrowIndices.data(), count, 0, kPrimitiveTriangles,
                                             Mesh::kIndices16Bit));
            else
                mesh->ScriptSetTriangles(c.indices.data(), count);
            const SubMesh& subMesh = mesh->GetSubMesh(0);
            ASSERT_EQ(subMesh.indexCount, count);
            EXPECT_EQ(subMesh.firstVertex, c.lowest);
            // Both ends count: indices from 2 to 39 give 38 vertices.
            EXPECT_EQ(subMesh.vertexCount, c.highest - c.lowest + 1);
            EXPECT_EQ(std::memcmp(mesh->GetSubMeshIndexData(0), narrowIndices.data(), count * 2), 0);
            const float low = (float)(c.lowest + 1), high = (float)(c.highest + 1);
            // z falls as the index rises, so its minimum comes from the highest index. For {5, 3,
            // 9}, low is 4 and high is 10: the box runs from (4, 8, -10) to (10, 20, -4), with
            // centre (7, 14, -7) and extent (3, 6, 3).
            const Vector3f minimum(low, 2.0f * low, -high), maximum(high, 2.0f * high, -low);
            EXPECT_EQ(subMesh.localAABB, AABB((maximum + minimum) * 0.5f, (maximum - minimum) * 0.5f));
        }
    }
}

// Equal extremes are taken in index order, the later one winning: for zeros of both signs the sign
// of the bounds follows the last zero indexed.
TEST_F(MeshTest, SubMeshBoundsTakeEqualExtremesInIndexOrder)
{
    // Every x is a zero: the bounds' centre x is the last indexed zero, sign included.
    const Vector3f zeros[4] = {{0.0f, 1, 1}, {-0.0f, 2, 2}, {-0.0f, 3, 3}, {0.0f, 4, 4}};
    struct Case
    {
        std::vector<int32_t> indices;
        bool negative;
    };
    // The last index decides the sign: {0, 1, 2, 3, 0, 1} ends on vertex 1, whose x is -0.0, while
    // {3, 0, 0} ends on vertex 0 with +0.0.
    const Case cases[] = {
        {{0, 1, 2, 3, 0, 1}, true},
        {{1, 2, 0, 3, 2, 0}, false},
        {{0, 1, 2, 3, 3, 3, 0, 0, 0, 1, 2, 2}, true},
        {{1, 1, 1, 2, 2, 2, 1, 2, 3, 0, 0, 0}, false},
        {{3, 0, 0}, false},
        {{0, 3, 2}, true},
    };
    mesh->SetVertices(zeros, 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.indices.size() << " indices, last " << c.indices.back());
        mesh->ScriptSetTriangles(c.indices.data(), (uint32_t)c.indices.size());
        const AABB& bounds = mesh->GetSubMesh(0).localAABB;
        // signbit is needed because -0.0 and 0.0 compare equal.
        EXPECT_EQ(std::signbit(bounds.GetCenter().x), c.negative);
        EXPECT_EQ(bounds.GetExtent().x, 0.0f);
    }
}

// Triangles set again unchanged while the vertices move (a script's mesh each frame) keep the bounds
// of the indexed vertices, bit for bit as a mesh given those triangles once: when the indices cover
// their range, when they skip a vertex lying outside, with zeros of both signs (the sign follows the
// index order, not the vertex order), with a NaN moved in, and after the indices change in between.
TEST_F(MeshTest, TrianglesSetAgainKeepTheIndexedBoundsWhileTheVerticesMove)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Frame
    {
        std::vector<Vector3f> vertices;
        std::vector<int32_t> indices;
    };
    // Eight vertices in two rows of four. The shift raises x and lowers y while z stays: with
    // shift 1, vertex 5 is at (2, 0, 2.5).
    auto quads = [](float shift)
    {
        std::vector<Vector3f> v;
        for (int32_t i = 0; i < 8; ++i)
            v.push_back(Vector3f(shift + (float)(i % 4), (float)(i / 4) - shift, 0.5f * (float)i));
        return v;
    };
    // Names each of the eight vertices, so a box over the vertex range equals a box over the
    // indices. The next list leaves out 2 and 6, and there the two can differ.
    const std::vector<int32_t> covering = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    const std::vector<int32_t> skipping = {0, 1, 3, 4, 5, 7, 7, 5, 4};
    std::vector<Vector3f> farOut = quads(1.0f);
    // Vertex 2 lies inside the range 0 to 7 but is not named by the skipping list, so a shortcut
    // that took the whole range would stretch the box out to 100.
    farOut[2] = Vector3f(-100.0f, 100.0f, -100.0f);
    std::vector<Vector3f> withNaN = quads(2.0f);
    // The covering list names vertex 6, so this NaN does reach the bounds computation.
    withNaN[6].y = nan;
    const std::vector<Vector3f> zeros = {{0.0f, 1, 1}, {-0.0f, 2, 2}, {-0.0f, 3, 3}, {0.0f, 4, 4}};
    // The x signs are flipped while the index order stays. The list ending on vertex 1 therefore
    // goes from a negative to a positive zero, and bounds kept from the previous frame would show
    // the old sign.
    const std::vector<Vector3f> zerosSwapped = {{-0.0f, 1, 1}, {0.0f, 2, 2}, {0.0f, 3, 3}, {-0.0f, 4, 4}};
    const std::vector<int32_t> zeroOrder = {0, 1, 2, 3, 0, 1};
    const std::vector<int32_t> zeroOrderLastPositive = {1, 2, 0, 3, 2, 0};
    // Each run is a sequence of frames on one mesh, so state carried from frame to frame is part
    // of what is tested. The last run changes the indices both ways and ends with the far vertex
    // named, where it does belong in the box.
    const std::vector<Frame> runs[] = {
        {{quads(0), covering}, {quads(1), covering}, {quads(-3), covering}, {quads(7), covering}},
        {{quads(0), skipping}, {farOut, skipping}, {farOut, skipping}, {quads(2), skipping}},
        {{zeros, zeroOrder}, {zeros, zeroOrder}, {zerosSwapped, zeroOrder}, {zeros, zeroOrder}},
        {{zeros, zeroOrderLastPositive},
         {zeros, zeroOrderLastPositive},
         {zerosSwapped, zeroOrderLastPositive}},
        {{quads(0), covering}, {quads(1), covering}, {withNaN, covering}, {quads(3), covering}},
        {{quads(0), covering},
         {quads(1), covering},
         {farOut, skipping},
         {farOut, skipping},
         {quads(4), covering},
         {farOut, covering},
         {farOut, covering}},
    };
    for (size_t r = 0; r < std::size(runs); ++r)
    {
        // Drops the previous run's triangles as well. They name vertices up to 7, so the four
        // vertices of the first zeros run would otherwise be refused as too few.
        mesh->Clear(false);
        for (size_t f = 0; f < runs[r].size(); ++f)
        {
            SCOPED_TRACE(testing::Message() << "run " << r << ", frame " << f);
            const Frame& frame = runs[r][f];
            const uint32_t vertexCount = (uint32_t)frame.vertices.size();
            const uint32_t indexCount = (uint32_t)frame.indices.size();
            mesh->ScriptSetVertices(frame.vertices.data(), vertexCount);
            mesh->ScriptSetTriangles(frame.indices.data(), indexCount);
            // The reference mesh is new for each frame and gets its triangles once, so its bounds
            // cannot depend on earlier frames.
            Mesh* once = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
            once->ScriptSetVertices(frame.vertices.data(), vertexCount);
            once->ScriptSetTriangles(frame.indices.data(), indexCount);
            const AABB got = mesh->GetSubMesh(0).localAABB, want = once->GetSubMesh(0).localAABB;
            // Bytes are compared because == would accept a zero of the wrong sign.
            EXPECT_EQ(std::memcmp(&got, &want, sizeof(AABB)), 0)
                << got.GetCenter().x << " " << got.GetCenter().y << " " << got.GetCenter().z << " against "
                << want.GetCenter().x << " " << want.GetCenter().y << " " << want.GetCenter().z;
            // The fixture does not own this mesh, so it goes through the same two steps as in
            // TearDown here.
            once->CleanupBeforeDestroy();
            VexelDelete(once, kMemBaseObject);
        }
    }
}

// A position with a NaN or infinite coordinate on any axis is left out of the submesh's bounds and of
// the mesh's, whatever its other coordinates; with no finite position the bounds are zero.
TEST_F(MeshTest, NonFinitePositionsAreLeftOutOfTheBounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The finite positions span x -5 .. 3, y -1 .. 2, z 0 .. 4 (centre (-1, 0.5, 2), extent (4, 1.5, 2)).
    const Vector3f finite[5] = {{-5, 0, 0}, {-4, -1, 1}, {1, 2, 4}, {2, 0, 3}, {3, 1, 2}};
    // The finite coordinates beside the bad ones matter: 9 and -9 lie outside the expected box, so
    // dropping only the bad axis instead of the whole position would widen it.
    const Vector3f bad[] = {{nan, 0, 0},  {0, nan, 0},  {0, 0, nan},     {inf, 0, 0},
                            {9, -inf, 9}, {-9, 9, inf}, {nan, inf, -inf}};
    const AABB expected(Vector3f(-1.0f, 0.5f, 2.0f), Vector3f(4.0f, 1.5f, 2.0f));
    for (const Vector3f& b : bad)
        for (size_t at : {0u, 2u, 5u})
        {
            SCOPED_TRACE(testing::Message() << "(" << b.x << ", " << b.y << ", " << b.z << ") at " << at);
            std::vector<Vector3f> vertices(finite, finite + 5);
            // Puts the bad vertex first, in the middle or, at 5, after the last finite one.
            vertices.insert(vertices.begin() + (long)at, b);
            // Setting six vertices over six would keep the mesh's old bounds. Clearing first makes
            // the count go from 0 to 6, so they are computed for each case.
            mesh->Clear(false);
            mesh->SetVertices(vertices.data(), 6);
            // Twelve indices take the four-run pass first; three the in-order pass alone.
            const int32_t many[12] = {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0};
            mesh->ScriptSetTriangles(many, 12);
            EXPECT_EQ(mesh->GetSubMesh(0).localAABB, expected);
            EXPECT_EQ(mesh->GetLocalAABB(), expected);
            std::vector<int32_t> few;
            // Lists the five finite vertices first and the bad one last: with the bad vertex at 2
            // the order is 0, 1, 3, 4, 5, 2.
            for (int32_t i = 0; i < 6; ++i)
                if (i != (int32_t)at)
                    few.push_back(i);
            few.push_back((int32_t)at);
            few.resize(6);
            mesh->ScriptSetTriangles(few.data(), 6);
            EXPECT_EQ(mesh->GetSubMesh(0).localAABB, expected);
        }
    const Vector3f none[3] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
    // The old indices reach up to 5, so without this the three vertices would be refused.
    mesh->Clear(false);
    mesh->SetVertices(none, 3);
    const int32_t triangle[3] = {0, 1, 2};
    mesh->ScriptSetTriangles(triangle, 3);
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB, AABB());
    EXPECT_EQ(mesh->GetLocalAABB(), AABB());
}

// Blend-shape targets widen the mesh's bounds and put the mesh in the split stream layout, as a
// skin does.
TEST_F(MeshTest, BlendShapeTargetsJoinTheBoundsAndSplitTheStreams)
{
    Quad();
    EXPECT_EQ(mesh->GetVertexData().GetStreamsLayout().channelMasks[1], 0u);
    // The targets are written straight into the shape data, past the mesh's setters, which is why
    // the bounds are asked for explicitly afterwards.
    BlendShapeData& shapes = mesh->GetWritableBlendShapes();
    BlendShapeVertex up;
    up.index = 2;
    up.vertex = Vector3f(0, 3, -2);
    BlendShapeVertex stray;
    stray.index = 9; // past the vertices: names nothing
    stray.vertex = Vector3f(100, 100, 100);
    shapes.vertices.push_back(up);
    shapes.vertices.push_back(stray);
    MeshBlendShapeChannel channel;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    mesh->RecalculateBounds();
    // Vertices span (0..1, 0..1, 0); vertex 2 (1, 1, 0) moved by (0, 3, -2) reaches (1, 4, -2).
    EXPECT_EQ(mesh->GetLocalAABB(), AABB(Vector3f(0.5f, 2.0f, -1.0f), Vector3f(0.5f, 2.0f, 1.0f)));
    // This only names the layout the mesh would choose now. The stored vertex bytes move when the
    // set of channels next changes.
    const VertexStreamsLayout layout = mesh->ChooseStreamsLayout();
    EXPECT_EQ(layout.channelMasks[0], kVertexStreamsSplit.channelMasks[0]);
    EXPECT_EQ(layout.channelMasks[1], kVertexStreamsSplit.channelMasks[1]);
    // The next change of the vertex layout moves the colours and coordinates to stream 1.
    const float uv2[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh->SetUv(1, uv2, 4);
    EXPECT_EQ(mesh->GetVertexData().GetStream(0).channelMask, kChannelMaskVertex);
    // 0x1C is bits 2, 3 and 4: the colours and both sets of texture coordinates. Positions stay
    // alone in stream 0.
    EXPECT_EQ(mesh->GetVertexData().GetStream(1).channelMask, 0x1Cu);
}

// Indices set on a submesh whose stored range no longer lies in the index bytes (a non-readable
// upload freed them) are refused: nothing is moved outside the buffer, the mesh stays as it was.
TEST_F(MeshTest, SettingIndicesOfASubMeshOutsideTheIndexBytesIsRefused)
{
    Quad();
    mesh->SetReadable(false);
    // The index bytes are gone afterwards while submesh 0 still records 6 indices. The two asserts
    // confirm that mismatch before the setter is tried on it.
    mesh->UploadMeshData(true);
    ASSERT_TRUE(mesh->GetSharedData().m_IndexBuffer.empty());
    ASSERT_EQ(mesh->GetSubMesh(0).indexCount, 6u);
    LogCapture log;
    const int32_t more[9] = {0, 1, 2, 0, 2, 3, 1, 2, 3};
    // SetTriangles is called directly because the script version would already stop at the
    // readability check and never reach the index range.
    EXPECT_FALSE(mesh->SetTriangles(more, 9, 0, kPrimitiveTriangles));
    EXPECT_TRUE(log.Contains("index range lies outside the mesh's index buffer")) << log.Text();
    EXPECT_TRUE(mesh->GetSharedData().m_IndexBuffer.empty());
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 6u);
    // A smaller count is refused too: what matters is the range already recorded, not whether the
    // new indices would fit.
    const int32_t fewer[3] = {0, 1, 2};
    EXPECT_FALSE(mesh->SetTriangles(fewer, 3, 0, kPrimitiveTriangles));
}

TEST_F(MeshTest, ASharedPayloadIsCopiedBeforeAWrite)
{
    Quad();
    // Takes a second reference to the payload, so the mesh can no longer write to it in place.
    SharedMeshData* reader = mesh->AcquireSharedMeshData();
    const Vector3f moved[4] = {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}};
    mesh->SetVertices(moved, 4);
    EXPECT_NE(&mesh->GetSharedData(), reader);
    float x;
    // Channel 0 holds the positions, so the first four bytes are the x of vertex 0: still 0 for
    // the reader, while the mesh reads 5.
    std::memcpy(&x, reader->m_VertexData.GetChannelPointer(0), 4);
    EXPECT_EQ(x, 0.0f);
    std::vector<Vector3f> now(4);
    mesh->GetVertices(now.data());
    EXPECT_EQ(now[0].x, 5.0f);
    // The mesh let go of the old payload when it took its copy, which leaves the reader's
    // reference as the last one. The test has to release it.
    EXPECT_EQ(reader->GetRefCount(), 1);
    reader->Release();
}

TEST_F(MeshTest, UploadsOnceOnTheNextDrawAndDrawsOneSubMesh)
{
    Quad();
    VertexChannelBindings bindings;
    // The same three channels as the quad: positions, colours and first coordinates.
    bindings.m_ChannelMask = 0x0D;
    device.ClearDraws();
    DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
    ASSERT_EQ(device.Draws().size(), 1u);
    const RecordedDraw& draw = device.Draws()[0];
    ASSERT_EQ(draw.ranges.size(), 1u);
    EXPECT_EQ(draw.ranges[0].indexCount, 6);
    EXPECT_EQ(draw.ranges[0].vertexCount, 4);
    auto* vertices = static_cast<RecordingVertexBuffer*>(mesh->GetDeviceStream(0));
    ASSERT_NE(vertices, nullptr);
    // 36 bytes a vertex: 12 for the position, 16 for four colour floats and 8 for the coordinates.
    // The index buffer holds six 16-bit indices, 12 bytes.
    EXPECT_EQ(vertices->bytes.size(), 4u * 36u);
    EXPECT_EQ(static_cast<RecordingIndexBuffer*>(mesh->GetDeviceIndexBuffer())->bytes.size(), 12u);
    EXPECT_EQ(mesh->GetDirtyFlags() & 3, 0);

    // A second draw without a change uploads nothing; a change uploads once.
    std::vector<std::string> calls;
    device.SetCallLog(&calls);
    device.SetRecordCalls(true);
    DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
    // Runs four setters, yet a single vertex upload is expected: the setters only mark the mesh,
    // and the next draw sends the changes together.
    Quad(2.0f);
    DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
    DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
    int uploads = 0;
    // rfind with position 0 matches only at the start of the string, so this counts the calls that
    // begin with that name.
    for (const std::string& call : calls)
        uploads += call.rfind("UpdateVertexBuffer", 0) == 0;
    EXPECT_EQ(uploads, 1);
    // The log is a local vector, so the device must drop its pointer before the test returns.
    device.SetCallLog(nullptr);
    float x;
    // Reads through the pointer taken before the second upload: the existing buffer object is
    // refilled, not replaced.
    std::memcpy(&x, vertices->bytes.data(), 4);
    EXPECT_EQ(x, 2.0f);
}

// Triangles set again unchanged leave the device's index buffer alone; the bounds still follow the
// vertices. Other values, another topology or another count upload again.
TEST_F(MeshTest, TheSameTrianglesAgainUploadNoIndices)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> indices;
        int32_t topology;
        bool narrow;
        int expectedUploads;
    };
    // The 16-bit case expects no upload either: the indices are compared by value, whatever the
    // width they arrive in.
    const Case cases[] = {
        {"same", {0, 1, 2, 0, 2, 3}, kPrimitiveTriangles, false, 0},
        {"same 16-bit", {0, 1, 2, 0, 2, 3}, kPrimitiveTriangles, true, 0},
        {"other values", {0, 1, 2, 0, 3, 2}, kPrimitiveTriangles, false, 1},
        {"other topology", {0, 1, 2, 0, 2, 3}, kPrimitiveLines, false, 1},
        {"fewer", {0, 1, 2}, kPrimitiveTriangles, false, 1},
    };
    VertexChannelBindings bindings;
    bindings.m_ChannelMask = 0x0D;
    for (const Case& c : cases)
    {
        // Puts the plain triangle list back after a case that changed the indices, topology or
        // count. The draw after it uploads everything pending, so the calls logged later come from
        // this case's own changes.
        Quad();
        DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
        const Vector3f moved[4] = {{4, 0, 0}, {5, 0, 0}, {5, 1, 0}, {4, 1, 0}};
        // Moves the quad to x 4 to 5. The box centre must become 4.5 even in the cases where the
        // indices are recognised as unchanged.
        mesh->SetVertices(moved, 4);
        std::vector<std::string> calls;
        device.SetCallLog(&calls);
        device.SetRecordCalls(true);
        if (c.narrow)
        {
            const std::vector<uint16_t> narrow(c.indices.begin(), c.indices.end());
            // The flag tells SetIndices that the pointer is to 16-bit values; with 0, as in the
            // other branch, it reads 32-bit ones.
            ASSERT_TRUE(mesh->SetIndices(narrow.data(), (uint32_t)narrow.size(), 0, c.topology, Mesh::kIndices16Bit))
                << c.name;
        }
        else
            ASSERT_TRUE(mesh->SetIndices(c.indices.data(), (uint32_t)c.indices.size(), 0, c.topology, 0)) << c.name;
        DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
        device.SetRecordCalls(false);
        device.SetCallLog(nullptr);
        int uploads = 0;
        for (const std::string& call : calls)
            uploads += call.rfind("UpdateIndexBuffer", 0) == 0;
        EXPECT_EQ(uploads, c.expectedUploads) << c.name;
        EXPECT_EQ(mesh->GetSubMesh(0).localAABB.GetCenter().x, 4.5f) << c.name;
        EXPECT_EQ(mesh->GetSubMesh(0).indexCount, (uint32_t)c.indices.size()) << c.name;
        EXPECT_EQ(mesh->GetSubMesh(0).topology, c.topology) << c.name;
        auto* stored = static_cast<RecordingIndexBuffer*>(mesh->GetDeviceIndexBuffer());
        ASSERT_NE(stored, nullptr);
        // Two bytes an index. Size and content are checked in the cases without an upload too,
        // where the buffer must still hold the right values from the first draw.
        ASSERT_EQ(stored->bytes.size(), c.indices.size() * 2) << c.name;
        for (size_t i = 0; i < c.indices.size(); ++i)
            EXPECT_EQ(((const uint16_t*)stored->bytes.data())[i], (uint16_t)c.indices[i]) << c.name << " " << i;
    }
}

// The device gets the stored indices of both submeshes followed by triangle-list versions of them.
// The quad submesh is drawn from its converted part, the strip from its original one.
TEST_F(MeshTest, QuadAndStripSubMeshesDrawAsTriangleLists)
{
    const Vector3f vertices[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh->SetVertices(vertices, 4);
    mesh->SetSubMeshCount(2, false);
    // Six indices make one whole quad, 0 to 3. The two left over form no quad and add no
    // triangles.
    const int32_t quad[6] = {0, 1, 2, 3, 0, 1};
    const int32_t strip[5] = {0, 1, 1, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(quad, 6, 0, kPrimitiveQuads));
    ASSERT_TRUE(mesh->SetTriangles(strip, 5, 1, kPrimitiveTriangleStrip));
    VertexChannelBindings bindings;
    bindings.m_ChannelMask = 1;
    device.ClearDraws();
    DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
    DrawMeshSubset(bindings, *mesh, 5, 0, nullptr);
    ASSERT_EQ(device.Draws().size(), 2u);
    const DrawBuffersRange& q = device.Draws()[0].ranges[0];
    EXPECT_EQ(q.topology, kPrimitiveTriangles);
    EXPECT_EQ(q.indexCount, 6);
    // The converted indices begin after the 6 quad and 5 strip indices: 11 * 2 bytes = 22.
    EXPECT_EQ(q.firstIndexByte, 22);
    // The strip is submesh 1 (index 5 clamps to it) and is drawn as a strip.
    EXPECT_EQ(device.Draws()[1].ranges[0].topology, kPrimitiveTriangleStrip);
    const auto& bytes = static_cast<RecordingIndexBuffer*>(mesh->GetDeviceIndexBuffer())->bytes;
    std::vector<uint16_t> indices(bytes.size() / 2);
    std::memcpy(indices.data(), bytes.data(), bytes.size());
    // After the 11 stored indices come the quad as (0, 1, 2) and (0, 2, 3), then the strip as (1,
    // 2, 3). The strip's first two triangles, (0, 1, 1) and (1, 1, 2), repeat a vertex and are
    // left out, which makes 20 indices in total.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 3, 0, 1, 0, 1, 1, 2, 3, 0, 1, 2, 0, 2, 3, 1, 2, 3}));

    // Clearing the triangles deletes the index buffer; nothing is drawn then.
    mesh->Clear(true);
    device.ClearDraws();
    DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
    EXPECT_TRUE(device.Draws().empty());
}

TEST_F(MeshTest, EmptyArraysRemoveChannelsAndClearKeepsOrDropsTheLayout)
{
    Quad();
    VertexChannelBindings bindings;
    bindings.m_ChannelMask = 0x0D;
    DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
    // A null array with count 0 removes the channel: 0x0D without bit 2 is 0x09. The device buffer
    // shrinks at the next draw, from 36 to 20 bytes a vertex.
    mesh->ScriptSetColors(nullptr, 0);
    EXPECT_EQ(mesh->GetChannelMask(), 0x09u);
    DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
    EXPECT_EQ(static_cast<RecordingVertexBuffer*>(mesh->GetDeviceStream(0))->bytes.size(), 4u * 20u);

    const AABB bounds = mesh->GetLocalAABB();
    // With true the vertices go but the channel layout and the old bounds stay.
    mesh->Clear(true);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetChannelMask(), 0x09u);
    EXPECT_EQ(mesh->GetLocalAABB().GetExtent().x, bounds.GetExtent().x);
    // Fills the mesh again, colours included, so that Clear(false) has channels to remove. One
    // submesh remains even then.
    Quad();
    mesh->Clear(false);
    EXPECT_EQ(mesh->GetChannelMask(), 0u);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
}

TEST_F(MeshTest, IdenticalLayoutsShareOneVertexFormat)
{
    // Starting from zeros leaves the unset channels with dimension 0, which marks them as absent.
    // The coordinates begin at byte 12, after the three position floats.
    VertexChannelsLayout layout{};
    layout.channels[0] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    layout.channels[3] = ChannelInfo{0, 12, kChannelFormatFloat, 2};
    VertexFormat* a = GetMeshVertexFormatManager().GetVertexFormat(layout);
    // The manager returns the same object for equal layouts, so formats can be compared by
    // pointer.
    EXPECT_EQ(a, GetMeshVertexFormatManager().GetVertexFormat(layout));
    EXPECT_EQ(a->GetAvailableChannels(), 0x09u);
    // 0x79 is bits 0 and 3 to 6. The layout has only channels 0 and 3, but 4, 5 and 6 survive the
    // reduction because channel 3 can stand in for them. The always bound channels are masked out
    // to leave just this result.
    EXPECT_EQ(a->ReduceMask(0xFF) & ~GetAlwaysBoundChannelMask(), 0x79u);
    const VertexChannelsLayout declared = a->BuildDeclarationLayout(0x79, nullptr);
    // Channels 4 to 6 get the same four-byte description as channel 3, so they read the same
    // coordinates. Channel 1 was not asked for and stays absent.
    for (int32_t c = 4; c <= 6; ++c)
        EXPECT_EQ(std::memcmp(&declared.channels[c], &layout.channels[3], 4), 0);
    EXPECT_EQ(declared.channels[1].dimension, 0);
}
} // namespace
