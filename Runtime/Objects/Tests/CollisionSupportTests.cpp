// Welding, strip conversion and the collision record seen from either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Objects/Misc/CollisionSupport.h"
#include "Runtime/Objects/Misc/TriangleStrips.h"

namespace
{
// One row holds the input of a weld, the expected return value, and the remap and indices expected
// afterwards. The remap has an entry for each original position, giving its index after welding.
struct WeldCase
{
    // Becomes part of the generated test name, so it may hold only letters, digits and underscores
    // and must be unique among the rows.
    const char* name;
    std::vector<Vector3f> positions;
    std::vector<uint16_t> indices;
    bool merged;
    std::vector<uint16_t> remap;
    std::vector<uint16_t> indicesAfter;
};

class WeldTest : public ::testing::TestWithParam<WeldCase>
{
};

TEST_P(WeldTest, MergesPositionsThatCompareEqual)
{
    const WeldCase& c = GetParam();
    dynamic_array<Vector3f> positions;
    positions.assign(c.positions.begin(), c.positions.end());
    dynamic_array<uint16_t> indices, remap;
    indices.assign(c.indices.begin(), c.indices.end());
    EXPECT_EQ(WeldVertices(positions, indices, remap), c.merged);
    // The size has to be asserted first, because std::equal takes only the start of the second
    // range and would read past a shorter one.
    ASSERT_EQ(remap.size(), c.remap.size());
    EXPECT_TRUE(std::equal(remap.begin(), remap.end(), c.remap.begin()));
    ASSERT_EQ(indices.size(), c.indicesAfter.size());
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), c.indicesAfter.begin()));
    // Kept positions are numbered without gaps, so the highest remap entry plus one is their
    // count: {0, 1, 0, 1} keeps 2. Without a merge all positions stay.
    const size_t kept =
        c.merged ? (size_t)(*std::max_element(c.remap.begin(), c.remap.end()) + 1) : c.positions.size();
    EXPECT_EQ(positions.size(), kept);
}

// NaN compares unequal even to itself, so two positions holding it must stay separate.
const float kNaN = std::nanf("");

// In the first row, positions 2 and 3 repeat 0 and 1, so the indices {0, 1, 2, 3, 2, 1} go through
// the remap {0, 1, 0, 1} and become {0, 1, 0, 1, 0, 1}. Zero and negative zero have different bits
// but compare equal, so they do weld.
INSTANTIATE_TEST_SUITE_P(
    Positions, WeldTest,
    ::testing::Values(
        WeldCase{"Duplicates",
                 {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}},
                 {0, 1, 2, 3, 2, 1},
                 true,
                 {0, 1, 0, 1},
                 {0, 1, 0, 1, 0, 1}},
        WeldCase{"SignedZeroesWeld", {{0, 0, 0}, {-0.0f, 0, -0.0f}}, {1, 0}, true, {0, 0}, {0, 0}},
        WeldCase{"NaNNeverWelds", {{kNaN, 0, 0}, {kNaN, 0, 0}}, {0, 1}, false, {0, 1}, {0, 1}},
        WeldCase{"NothingToWeld", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}, false, {0, 1, 2}, {0, 1, 2}}),
    [](const ::testing::TestParamInfo<WeldCase>& info) { return info.param.name; });

TEST(WeldVerticesTest, IndexPastThePositionsIsRefusedWithNothingChanged)
{
    dynamic_array<Vector3f> positions;
    positions.push_back(Vector3f(0, 0, 0));
    positions.push_back(Vector3f(0, 0, 0));
    dynamic_array<uint16_t> indices, remap;
    indices.push_back(0);
    // The two positions are equal and would weld; index 7 with only two positions is the sole
    // reason for the refusal.
    indices.push_back(7);
    EXPECT_FALSE(WeldVertices(positions, indices, remap));
    EXPECT_EQ(positions.size(), 2u);
    EXPECT_EQ(indices[1], 7u);
    // More positions than 16-bit entries can name.
    positions.resize_initialized(65537, Vector3f(1, 1, 1));
    // With no indices left, only the number of positions can cause the refusal. A 16-bit index
    // reaches 65535, so 65536 positions can be named and 65537 is the first count too many.
    indices.clear();
    EXPECT_FALSE(WeldVertices(positions, indices, remap));
    EXPECT_EQ(positions.size(), 65537u);
}

TEST(TriangleStripsTest, DegenerateTrianglesAreSkippedButKeepTheWindingRule)
{
    const uint16_t simple[] = {0, 1, 2, 3};
    EXPECT_EQ(CountStripTriangles(simple, 4), 2);
    uint16_t out[12];
    ConvertStripToTriangleList(simple, 4, out);
    // Each entry from the third on closes a triangle. The one starting at an odd place has its
    // first two corners swapped to keep the facing, so 1, 2, 3 is written as 2, 1, 3.
    const uint16_t simpleList[] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(std::memcmp(out, simpleList, sizeof(simpleList)), 0);

    const uint16_t joined[] = {0, 1, 2, 2, 3, 4};
    ASSERT_EQ(CountStripTriangles(joined, 6), 2);
    ConvertStripToTriangleList(joined, 6, out);
    // The windows 1, 2, 2 and 2, 2, 3 repeat a corner and are dropped, but they still count as
    // places. So 2, 3, 4 starts at place 3, which is odd, and comes out as 3, 2, 4.
    const uint16_t joinedList[] = {0, 1, 2, 3, 2, 4};
    EXPECT_EQ(std::memcmp(out, joinedList, sizeof(joinedList)), 0);
    EXPECT_EQ(CountStripTriangles(simple, 2), 0);
}

TEST(CollisionViewTest, TheSecondSideSeesThePairTurnedRound)
{
    Collision collision;
    collision.impulse = Vector3f(1, 2, 3);
    collision.relativeVelocity = Vector3f(0, -4, 0);
    // Both colliders are null, which the view must turn into instance ID 0.
    collision.contacts.push_back(ContactPointNode{nullptr, nullptr, Vector3f(1, 0, 0), Vector3f(0, 1, 0)});
    CollisionView first;
    BuildCollisionView(collision, first);
    // For the first side the stored velocity is negated and the normal kept. With swapped set it
    // is the other way round, while the contact point is the same for both sides.
    EXPECT_EQ(first.relativeVelocity, Vector3f(0, 4, 0));
    ASSERT_EQ(first.contacts.size(), 1u);
    EXPECT_EQ(first.contacts[0].normal, Vector3f(0, 1, 0));
    EXPECT_EQ(first.contacts[0].thisColliderInstanceID, 0);
    float impulse[3];
    // The view carries the three floats of the impulse in a 64-bit and a 32-bit field: x and y in
    // the first, z in the second. Copying the bytes reads them back without casting between
    // pointer types.
    std::memcpy(impulse, &first.passThrough64, 8);
    std::memcpy(impulse + 2, &first.passThrough32, 4);
    EXPECT_EQ(impulse[2], 3.0f);

    collision.swapped = 1;
    CollisionView second;
    BuildCollisionView(collision, second);
    EXPECT_EQ(second.relativeVelocity, Vector3f(0, -4, 0));
    EXPECT_EQ(second.contacts[0].normal, Vector3f(0, -1, 0));
    EXPECT_EQ(second.contacts[0].point, Vector3f(1, 0, 0));

    Collision empty;
    CollisionView none;
    BuildCollisionView(empty, none);
    EXPECT_TRUE(none.contacts.empty());
    // Without the scripting bridge's factory there is no managed Collision.
    EXPECT_EQ(CreateManagedCollision(empty), nullptr);
}
} // namespace
