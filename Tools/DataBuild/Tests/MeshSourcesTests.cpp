// Meshes from number lists: built by the data builder and read back through the persistent manager as
// the player reads them, and lists that cannot make a mesh refused with their line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"

namespace fs = std::filesystem;

namespace
{
// The folders are made first because opening an output stream does not create them; without them
// the write would fail silently.
void WriteMeshText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every test builds one Mesh with local id 1 from a list of statements and looks for the result in
// Out.
class MeshSourcesTest : public ManagedDataBuildTest
{
protected:
    DataBuildResult Build(const std::string& statements)
    {
        WriteMeshText(Assets() / "Data" / "m.txt", "file m.assets\nobject Mesh 1\n" + statements);
        return BuildDataFolder(Assets().string(), Out().string());
    }
    fs::path Assets() const { return fs::path(m_Temp.Path()) / "Assets"; }
    fs::path Out() const { return fs::path(m_Temp.Path()) / "Out"; }
};

TEST_F(MeshSourcesTest, ABuiltMeshReadsBackWithItsGeometry)
{
    // A quad 2 wide and 1 high, made of two triangles. The lists mix commas, single and double
    // spaces, which count alike as separators.
    const DataBuildResult result = Build("m_Name = \"quad\"\n"
                                         "vertices = 0 0 0, 2 0 0, 2 1 0, 0 1 0\n"
                                         "uv = 0 0 1 0 1 1 0 1\n"
                                         "colors = 1 0 0 1  0 1 0 1  0 0 1 1  1 1 1 0.5\n"
                                         "triangles = 0 1 2 0 2 3\n");
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    LogCapture quiet;
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID((Out() / "m.assets").c_str(), 1);
    Mesh* mesh = dynamic_pptr_cast<Mesh>(GetPersistentManager().LoadObject(id));
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "quad");
    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    // The mesh writes into the caller's buffer, so it must already have room for the four vertices
    // just asserted.
    std::vector<Vector3f> vertices(4);
    mesh->GetVertices(vertices.data());
    EXPECT_EQ(vertices[2], Vector3f(2, 1, 0));
    // Four vertices with two uv values and four colour values each.
    float uvs[8], colours[16];
    mesh->GetUvs(0, uvs, 2);
    // Values are packed by vertex: index 2 is u of vertex 1, and index 7 is v of vertex 3.
    EXPECT_EQ(uvs[2], 1.0f);
    EXPECT_EQ(uvs[7], 1.0f);
    mesh->GetColors(colours);
    EXPECT_EQ(colours[0], 1.0f);
    // Index 5 is green of vertex 1; index 15 is alpha of vertex 3. The exact 0.5 would not survive
    // storage in eight bits, where the nearest values are 127/255 and 128/255.
    EXPECT_EQ(colours[5], 1.0f);
    EXPECT_EQ(colours[15], 0.5f);
    ASSERT_EQ(mesh->GetSubMesh(0).indexCount, 6u);
    const uint16_t* indices = mesh->GetSubMeshIndexData(0);
    const uint16_t expected[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], expected[i]) << i;
    // The bounds come from the vertices, as the source gives none: half of 2 x 1 x 0.
    EXPECT_EQ(mesh->GetLocalAABB().GetExtent(), Vector3f(1, 0.5f, 0));
}

TEST_F(MeshSourcesTest, ListsThatCannotMakeAMeshAreErrors)
{
    const struct
    {
        const char* statements;
        const char* message;
    } cases[] = {
        {"vertices = 0 0 0 1 0 0 0 1 0\ntriangles = 0 1 3\n",
         "m.txt:4: triangles index 3 is not a vertex index below the vertex count 3"},
        {"vertices = 0 0 0 1 0 0 0 1 0\ntriangles = 0 1 -1\n", "m.txt:4: triangles index -1"},
        {"vertices = 0 0 0 1 0 0 0 1 0\nuv = 0 0 1 1\n", "m.txt:4: uv lists 2 vertices, vertices lists 3"},
        {"vertices = 0 0 0 1 0 0 0 1 0\ncolors = 1 1 1 1\n",
         "m.txt:4: colors lists 1 vertices, vertices lists 3"},
        {"vertices = 0 0 0 1 0\n", "m.txt:3: vertices is a list of numbers, 3 per vertex"},
        {"vertices = 0 0 zero\n", "m.txt:3: vertices is a list of numbers"},
        {"vertices = 0 0 1e999\n", "m.txt:3: vertices is a list of numbers"},
        {"vertices = 0 0 0 1 0 0 0 1 0\ntriangles = 0 1\n",
         "m.txt:4: triangles is a list of numbers, 3 indices"},
        {"vertices = 0 0 0 1 0 0 0 1 0\nstrip = 0 1 3\n",
         "m.txt:4: strip index 3 is not a vertex index below the vertex count 3"},
        {"vertices = 0 0 0 1 0 0 0 1 0\nstrip = 0 1 x\n",
         "m.txt:4: strip is a list of numbers, 1 index per entry"},
        {"vertices = 0 0 0 1 0 0 0 1 0\ntriangles = 0 1 2\nstrip = 0 1 2\n",
         "m.txt:5: a mesh takes either triangles or strip, not both"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.statements);
        LogCapture quiet;
        const DataBuildResult result = Build(c.statements);
        EXPECT_FALSE(result.succeeded);
        // Stops before front() is called on an empty list.
        ASSERT_FALSE(result.errors.empty());
        EXPECT_NE(result.errors.front().find(c.message), std::string::npos) << result.errors.front();
        // A refused mesh leaves no output file, so a player can't pick up a half-written one.
        EXPECT_FALSE(fs::exists(Out() / "m.assets"));
    }
}
} // namespace

// The strip reaches the player as topology 1, and collision cooking turns it into a triangle list
// with each odd position's first two indices swapped; the repeated index joins two strips.
TEST_F(MeshSourcesTest, ABuiltStripCooksIntoCollisionTriangles)
{
    // The six entries give four overlapping triples: 0 1 2, 1 2 2, 2 2 3 and 2 3 4. The middle two
    // repeat an index and have no area, so cooking drops them.
    const DataBuildResult result = Build("vertices = 0 0 0, 1 0 0, 0 1 0, 1 1 0, 2 1 0\n"
                                         "strip = 0 1 2 2 3 4\n");
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    LogCapture quiet;
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID((Out() / "m.assets").c_str(), 1);
    Mesh* mesh = dynamic_pptr_cast<Mesh>(GetPersistentManager().LoadObject(id));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMesh(0).topology, 1);
    // The mesh still holds the strip as written: six entries, not yet triangles.
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 6u);

    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    dynamic_array<uint16_t> remap(kMemTempAlloc);
    ASSERT_TRUE(ExtractCollisionMeshData(*mesh, vertices, indices, remap));
    // Also six, but now as two separate triangles of three indices each.
    ASSERT_EQ(indices.size(), 6u);
    // The triple 2 3 4 starts at position 3, which is odd, so its first two indices are swapped to
    // 3 2 4. Without the swap that triangle would face the other way.
    const uint16_t expected[6] = {0, 1, 2, 3, 2, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], expected[i]) << i;
}
