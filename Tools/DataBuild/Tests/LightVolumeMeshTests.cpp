// The light-volume meshes the data builder writes into the built-in resources.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Assets/Generators/LightVolumeMeshes.h"

namespace
{
TEST(LightVolumeMeshes, TheGeneratorsShapesEncloseWhatTheLightsNeed)
{
    std::vector<LightVolumeMeshes::VolumeMesh> meshes;
    std::string error;
    ASSERT_TRUE(LightVolumeMeshes::Generate(meshes, error)) << error;
    ASSERT_EQ(4u, meshes.size());
    struct Expected
    {
        const char* name;
        int64_t id;
        size_t faces;
        double minimumPlane;
    };
    const Expected expected[] = {{"icosahedron.fbx", 10212, 20, 1.0},
                                 {"icosphere.fbx", 10211, 80, 1.0},
                                 {"pyramid.fbx", 10213, 6, 0.0},
                                 {"Cube.fbx", 10202, 12, 0.5}};
    for (size_t i = 0; i < 4; ++i)
    {
        const LightVolumeMeshes::VolumeMesh& mesh = meshes[i];
        EXPECT_EQ(expected[i].name, mesh.name);
        EXPECT_EQ(expected[i].id, mesh.localID);
        EXPECT_EQ(expected[i].faces, mesh.triangles.size() / 3) << mesh.name;
        EXPECT_TRUE(LightVolumeMeshes::IsClosed(mesh)) << mesh.name;
        const double d = LightVolumeMeshes::SmallestFacePlaneDistance(mesh);
        EXPECT_GE(d, expected[i].minimumPlane) << mesh.name;
        // The spheres stay close to the unit sphere: no more than the coarse one's inscribed scale.
        if (expected[i].minimumPlane == 1.0)
        {
            EXPECT_LT(d, 1.001) << mesh.name;
        }
    }
    // The pyramid: apex at the origin, base at z = 1 over -1..1.
    const std::vector<float>& p = meshes[2].vertices;
    EXPECT_EQ((std::vector<float>{0, 0, 0}), std::vector<float>(p.begin(), p.begin() + 3));
    for (size_t v = 1; v < 5; ++v)
    {
        EXPECT_EQ(1.0f, p[3 * v + 2]);
        EXPECT_EQ(1.0f, std::fabs(p[3 * v]));
        EXPECT_EQ(1.0f, std::fabs(p[3 * v + 1]));
    }
    // A face turned inwards is refused.
    LightVolumeMeshes::VolumeMesh flipped = meshes[0];
    std::swap(flipped.triangles[1], flipped.triangles[2]);
    EXPECT_FALSE(LightVolumeMeshes::IsClosed(flipped));
    EXPECT_LT(LightVolumeMeshes::SmallestFacePlaneDistance(flipped), 0.0);
}
} // namespace
