// Light probes from the data builder's grids, read back as the player reads them: the walk through the
// tetrahedra and outer cells, the blend, the solver's edge cases, data that names what is not there,
// the lightmap settings' merge tables, and the reflection probes' choice for an object.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/LightProbeSources.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"

namespace fs = std::filesystem;

namespace
{
class LightProbeSourcesTest : public ManagedDataBuildTest
{
protected:
    DataBuildResult Build(const std::string& statements)
    {
        const fs::path path = Assets() / "Data" / "p.txt";
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the build reads it.
        std::ofstream(path, std::ios::binary)
            << "file p.assets\nobject LightProbes 1\nm_Name = \"Grid\"\n" + statements;
        return BuildDataFolder(Assets().string(), Out().string());
    }
    LightProbes* Load()
    {
        // The last argument is the local id given by "object LightProbes 1" in Build; the two must
        // stay the same.
        const int32_t id =
            GetPersistentManager().GetInstanceIDFromPathAndFileID((Out() / "p.assets").c_str(), 1);
        return dynamic_pptr_cast<LightProbes>(GetPersistentManager().LoadObject(id));
    }
    LightProbes* BuildAndLoad()
    {
        // Three probes per axis at spacing 1, centred on the origin: 27 probes over -1..1. The
        // colours alternate red and blue so that low x is red and high x is blue, which the walk
        // test relies on.
        const DataBuildResult result = Build(
            "generate = \"probegrid 3 3 3 1\"\n"
            "probeColors = \"ff0000ff 0000ffff ff0000ff 0000ffff ff0000ff 0000ffff ff0000ff 0000ffff\"\n");
        // An ASSERT can't be used in a function that returns a value, so a failed build is
        // recorded here and returned as null; callers must assert on the pointer before using it.
        EXPECT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
        return result.succeeded ? Load() : nullptr;
    }
    fs::path Assets() const { return fs::path(m_Temp.Path()) / "Assets"; }
    fs::path Out() const { return fs::path(m_Temp.Path()) / "Out"; }
};

// One NaN or infinite coefficient is enough to fail, in whichever colour channel it sits.
bool AllFinite(const SphericalHarmonicsL2& sh)
{
    for (float c : sh.sh)
        if (!std::isfinite(c))
            return false;
    return true;
}

TEST_F(LightProbeSourcesTest, AGridReadsBackWithItsCellsAndOuterCells)
{
    LightProbes* probes = BuildAndLoad();
    ASSERT_NE(nullptr, probes);
    // 3 x 3 x 3 positions. The outer cells add no positions; they reuse the hull's own probes.
    EXPECT_EQ(27, probes->GetPositionCount());
    // 8 cells of six tetrahedra, 6 sides of 8 hull triangles.
    ASSERT_EQ(96, probes->GetTetrahedronCount());
    // Three probes per axis leave 2 x 2 x 2 = 8 cubes, hence 48 inner cells. Each side has 2 x 2
    // squares of two triangles, hence 6 x 8 = 48 outer cells.
    int outer = 0;
    for (const Tetrahedron& tet : probes->m_Tetrahedra)
    {
        // A negative fourth index marks an outer cell, which has only a hull triangle for corners.
        outer += tet.indices[3] < 0 ? 1 : 0;
        for (int32_t n : tet.neighbors)
            EXPECT_GE(n, 0) << "a closed mesh: every cell has its four neighbours";
    }
    EXPECT_EQ(48, outer);
    // Untouched builder output must pass the same check that the refusal test later makes fail.
    EXPECT_TRUE(probes->CheckData(nullptr));
}

// For each point the walk's cell, weights and t are checked by rebuilding the point from them;
// then the interpolation must end in the same cell.
TEST_F(LightProbeSourcesTest, TheWalkFindsTheCellAroundAPoint)
{
    LightProbes* probes = BuildAndLoad();
    ASSERT_NE(nullptr, probes);
    struct Case
    {
        Vector3f position;
        // The cell the walk starts from; -1 means no earlier cell is known.
        int32_t hint;
        bool outside;
    };
    const Case cases[] = {
        {Vector3f(0.3f, 0.2f, 0.1f), -1, false},
        {Vector3f(-0.7f, 0.6f, -0.4f), 5, false},
        // Exactly on a shared face: a zero weight is accepted.
        {Vector3f(0.5f, 0.5f, 0.25f), 0, false},
        // A hint past the table starts at 0.
        {Vector3f(0.1f, -0.8f, 0.9f), 1000, false},
        // Just outside the hull: an outer cell.
        {Vector3f(1.2f, 0.1f, 0.3f), -1, true},
        {Vector3f(0.2f, -1.5f, 0.1f), 40, true},
        // Beyond a corner, where the hull rays spread.
        {Vector3f(2.5f, 2.5f, 2.5f), -1, true},
    };
    for (const Case& c : cases)
    {
        Vector4f weights;
        float t = 0.0f;
        // The walk returns the cell's index and fills in the weights, and t for an outer cell.
        const int32_t found = FindTetrahedron(*probes, c.position, c.hint, weights, t);
        ASSERT_GE(found, 0);
        ASSERT_LT(found, probes->GetTetrahedronCount());
        const Tetrahedron& tet = probes->m_Tetrahedra[(size_t)found];
        EXPECT_EQ(c.outside, tet.indices[3] < 0)
            << c.position.x << " " << c.position.y << " " << c.position.z;
        // Rounding may leave a weight slightly below zero for a point on a face, so a small
        // negative value passes.
        EXPECT_GE(weights.x, -1e-5f);
        EXPECT_GE(weights.y, -1e-5f);
        EXPECT_GE(weights.z, -1e-5f);
        // Without a sum of one the blend would brighten or darken the probes' light.
        EXPECT_NEAR(1.0f, weights.x + weights.y + weights.z + weights.w, 1e-4f);
        if (c.outside)
        {
            // An outer cell has no fourth corner to weigh, so w is exactly zero. A positive t says
            // how far along the hull rays the triangle was moved to reach the point.
            EXPECT_EQ(0.0f, weights.w);
            EXPECT_GT(t, 0.0f);
        }
        // The weights rebuild the point inside the cell (or on its extended triangle).
        Vector3f rebuilt(0.0f, 0.0f, 0.0f);
        // An array lets the loop below pair weight k with corner k.
        const float w[4] = {weights.x, weights.y, weights.z, weights.w};
        // Outer cells stop at three corners: their fourth index is negative and would read outside
        // the positions. Each of their corners is first moved along its hull ray by t, then
        // weighted.
        for (int k = 0; k < (c.outside ? 3 : 4); ++k)
            rebuilt +=
                (probes->m_Positions[(size_t)tet.indices[k]] +
                 (c.outside ? probes->m_HullRays[(size_t)tet.indices[k]] * t : Vector3f(0.0f, 0.0f, 0.0f))) *
                w[k];
        EXPECT_NEAR(c.position.x, rebuilt.x, 1e-3f);
        EXPECT_NEAR(c.position.y, rebuilt.y, 1e-3f);
        EXPECT_NEAR(c.position.z, rebuilt.z, 1e-3f);

        SphericalHarmonicsL2 sh;
        // A copy, because the call below writes the cell it found back into the hint.
        int32_t hint = c.hint;
        // Starting from the same hint as the direct walk, this must reach the same cell, so a
        // caller can keep the hint for its next query.
        probes->GetInterpolatedProbe(c.position, hint, weights, t, sh, 1.0f);
        EXPECT_EQ(found, hint);
        EXPECT_TRUE(AllFinite(sh));
    }
    // Red on the left, blue on the right.
    SphericalHarmonicsL2 left, right;
    Vector4f weights;
    float t = 0.0f;
    // No cell is known for the first query. The second starts from the cell the first one left
    // here, so its walk has to cross the grid from left to right.
    int32_t hint = -1;
    probes->GetInterpolatedProbe(Vector3f(-0.8f, 0.0f, 0.0f), hint, weights, t, left, 1.0f);
    probes->GetInterpolatedProbe(Vector3f(0.8f, 0.0f, 0.0f), hint, weights, t, right, 1.0f);
    // The first argument is the colour channel, 0 red and 2 blue; the second picks the constant
    // term. The margin of 0.5 makes an even mix of the two colours fail.
    EXPECT_GT(left.GetCoefficient(0, 0), left.GetCoefficient(2, 0) + 0.5f);
    EXPECT_GT(right.GetCoefficient(2, 0), right.GetCoefficient(0, 0) + 0.5f);
}

// The arguments are the coefficients after the leading one: the cubic solves t^3 + a t^2 + b t + c
// = 0, so (t + 1)^3 is passed as 3, 3, 1. The quadratic takes all three of its own.
TEST(LightProbeSolver, TheRootStaysFiniteAtTheEdges)
{
    // (t + 1)^3: d = 0 and u = 0.
    EXPECT_FLOAT_EQ(-1.0f, SolveOuterCellCubic(3.0, 3.0, 1.0));
    // (t - 2)(t^2 + 1): one real root.
    EXPECT_NEAR(2.0f, SolveOuterCellCubic(-2.0, 1.0, -2.0), 1e-5f);
    // Three real roots 1, 2, 3: the cosine branch, whose argument rounding may push past 1.
    const float three = SolveOuterCellCubic(-6.0, 11.0, -6.0);
    // Any of the three roots is accepted; which one the solver picks is not part of this test.
    EXPECT_TRUE(std::fabs(three - 1.0f) < 1e-4f || std::fabs(three - 2.0f) < 1e-4f ||
                std::fabs(three - 3.0f) < 1e-4f)
        << three;
    // A triple root reached through d < 0 only by rounding.
    EXPECT_TRUE(std::isfinite(SolveOuterCellCubic(3.0000000001, 3.0, 1.0)));
    // Squaring the largest double overflows to infinity, and the solver must still not hand that
    // or a NaN on.
    EXPECT_TRUE(std::isfinite(SolveOuterCellCubic(std::numeric_limits<double>::max(), 0.0, 1.0)));
    // With no square term this is the line -t + 2 = 0, so dividing by the leading coefficient
    // would fail; the root is 2.
    EXPECT_FLOAT_EQ(2.0f, SolveOuterCellQuadratic(0.0, -1.0, 2.0));
    // Neither t^2 nor t is present, so nothing can be solved and the answer falls back to 0.
    EXPECT_FLOAT_EQ(0.0f, SolveOuterCellQuadratic(0.0, 0.0, 2.0));
    // t^2 + 1 has no real root: also 0, rather than the NaN of a negative square root.
    EXPECT_FLOAT_EQ(0.0f, SolveOuterCellQuadratic(1.0, 0.0, 1.0));
    // t^2 - 1 has the roots -1 and 1; the positive one is returned.
    EXPECT_FLOAT_EQ(1.0f, SolveOuterCellQuadratic(1.0, 0.0, -1.0));
}

TEST_F(LightProbeSourcesTest, ADegenerateOuterCellGivesFiniteWeights)
{
    LightProbes* probes = BuildAndLoad();
    ASSERT_NE(nullptr, probes);
    // Collapse an outer cell's triangle onto a point, rays and all.
    for (Tetrahedron& tet : probes->m_Tetrahedra)
        if (tet.indices[3] < 0)
        {
            // With all three corners the same probe, positions and rays coincide, so the triangle
            // has no area at any t and no unique weights exist.
            tet.indices[1] = tet.indices[0];
            tet.indices[2] = tet.indices[0];
            // The weights function takes a cell index, which is recovered here from the element's
            // place in the table.
            const int32_t index = (int32_t)(&tet - probes->m_Tetrahedra.data());
            float t = 0.0f;
            // One full ray out from the shared corner, which is where the collapsed triangle lies
            // at t = 1.
            const Vector3f far =
                probes->m_Positions[(size_t)tet.indices[0]] + probes->m_HullRays[(size_t)tet.indices[0]];
            const Vector4f w = GetTetrahedronWeights(*probes, index, far, t);
            // Only finiteness is asked for, since no set of weights is the right one for a
            // point-sized triangle.
            EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) && std::isfinite(t));
            // One collapsed cell is enough; the others keep their shape.
            break;
        }
}

// Each case breaks one thing in good data. The check must name the fault in the log, empty the
// tables and leave later queries with a harmless default.
TEST_F(LightProbeSourcesTest, DataNamingWhatIsNotThereIsRefused)
{
    struct Case
    {
        const char* what;
        // Lambdas that capture nothing convert to this plain function pointer, so the table can
        // stay a simple array.
        void (*breakIt)(LightProbes&);
        const char* message;
    };
    // Valid probes are 0 to 26 and valid cells 0 to 95, so 27 and 96 are the first values out of
    // range. A negative index is allowed only as the fourth corner, where it marks an outer cell;
    // as the first corner it is an error.
    const Case cases[] = {
        {"corner past the positions", [](LightProbes& p) { p.m_Tetrahedra[3].indices[1] = 27; },
         "tetrahedron 3 names probe 27 of 27"},
        {"negative corner", [](LightProbes& p) { p.m_Tetrahedra[0].indices[0] = -5; },
         "tetrahedron 0 names probe -5"},
        {"neighbour past the cells", [](LightProbes& p) { p.m_Tetrahedra[2].neighbors[0] = 96; },
         "tetrahedron 2 names neighbour 96 of 96"},
        {"fewer hull rays", [](LightProbes& p) { p.m_HullRays.pop_back(); }, "27 positions, 26 hull rays"},
        {"more baked probes", [](LightProbes& p) { p.m_BakedCoefficients.push_back(SphericalHarmonicsL2()); },
         "28 baked probes"},
        {"NaN matrix", [](LightProbes& p) { p.m_Tetrahedra[1].matrix[4] = std::nanf(""); },
         "tetrahedron 1 has a matrix that is not finite"},
    };
    LightProbes* probes = BuildAndLoad();
    ASSERT_NE(nullptr, probes);
    // Copies of the good data, needed because a refusal empties the probes' own tables.
    const dynamic_array<Tetrahedron> tetrahedra = probes->m_Tetrahedra;
    const dynamic_array<Vector3f> rays = probes->m_HullRays, positions = probes->m_Positions;
    const dynamic_array<SphericalHarmonicsL2> baked = probes->m_BakedCoefficients;
    for (const Case& c : cases)
    {
        probes->m_Tetrahedra = tetrahedra;
        probes->m_HullRays = rays;
        probes->m_Positions = positions;
        probes->m_BakedCoefficients = baked;
        // Proves the restore worked, so that the refusal below can only come from this case's
        // change.
        ASSERT_TRUE(probes->CheckData(nullptr));
        c.breakIt(*probes);
        LogCapture log;
        EXPECT_FALSE(probes->RefuseIfBroken()) << c.what;
        EXPECT_TRUE(log.Contains(c.message)) << c.what << ": " << log.Text();
        // Refused data is dropped as a whole; a bad index in one cell does not leave the other
        // cells in use.
        EXPECT_EQ(0, probes->GetTetrahedronCount());
        EXPECT_EQ(0, probes->GetPositionCount());
        SphericalHarmonicsL2 sh;
        Vector4f weights;
        float t = 1.0f;
        // The hint and t start at values unlike the expected result, so a call that returned
        // without touching the hint would be noticed.
        int32_t hint = 7;
        probes->GetInterpolatedProbe(Vector3f(0.0f, 0.0f, 0.0f), hint, weights, t, sh, 1.0f);
        // With no cells left the hint goes back to "none" and the output equals a
        // default-constructed value.
        EXPECT_EQ(-1, hint);
        EXPECT_EQ(SphericalHarmonicsL2(), sh);
    }
}

TEST_F(LightProbeSourcesTest, RealtimeOutputAndProbeSets)
{
    LightProbes* probes = BuildAndLoad();
    ASSERT_NE(nullptr, probes);
    // The realtime output holds 12 floats per probe: three colour channels of four values each.
    std::vector<float> output(27 * 12, 0.0f);
    // A count of 26 does not match the 27 probes and is refused.
    LightProbesRealtimeOutput wrong{output.data(), 26};
    EXPECT_FALSE(probes->SetRealtimeOutput(&wrong));
    // Constant 0.5 green on every probe.
    for (int p = 0; p < 27; ++p)
        output[(size_t)p * 12 + 4] = 0.5f;
    LightProbesRealtimeOutput right{output.data(), 27};
    EXPECT_TRUE(probes->SetRealtimeOutput(&right));
    SphericalHarmonicsL2 sh;
    // The last argument scales the result: 0.5 * 2 = 1.
    probes->GetProbe(0, sh, 2.0f);
    EXPECT_FLOAT_EQ(1.0f, sh.GetCoefficient(1, 0));
    // Passing null removes the realtime output and the baked colours return. They are red and blue
    // only, so green is zero again.
    EXPECT_TRUE(probes->SetRealtimeOutput(nullptr));
    probes->GetProbe(0, sh, 2.0f);
    EXPECT_FLOAT_EQ(0.0f, sh.GetCoefficient(1, 0));

    dynamic_array<ProbeSetEntry> sets(kMemTempAlloc);
    // The hashes are added out of order on purpose: the lookup may not depend on the order of the
    // entries.
    for (uint64_t i : {9u, 3u, 5u})
    {
        ProbeSetEntry entry;
        entry.hash.value = Hash128(i, i + 1);
        entry.offset = (int32_t)i * 10;
        sets.push_back(entry);
    }
    probes->RebuildProbeSetLookup(sets);
    // Both halves of the hash must match. (5, 6) was stored with offset 5 * 10 = 50, while (5, 7)
    // shares only its first half and gives -1.
    EXPECT_EQ(50, probes->FindProbeSet(Hash128(5, 6)));
    EXPECT_EQ(-1, probes->FindProbeSet(Hash128(5, 7)));
}

TEST_F(LightProbeSourcesTest, GridDescriptionsThatCannotBeBuiltAreErrors)
{
    // In order: an axis with a single probe, which spans no cell; too many on an axis; a zero
    // spacing; a spacing that is not a number; one number too many; and too few colours.
    for (const char* bad : {"generate = \"probegrid 1 3 3 1\"\n", "generate = \"probegrid 3 17 3 1\"\n",
                            "generate = \"probegrid 3 3 3 0\"\n", "generate = \"probegrid 3 3 3 nan\"\n",
                            "generate = \"probegrid 3 3 3 1 4\"\n",
                            "generate = \"probegrid 3 3 3 1\"\nprobeColors = \"ff0000ff\"\n"})
    {
        const DataBuildResult result = Build(bad);
        EXPECT_FALSE(result.succeeded) << bad;
    }
}

TEST_F(LightProbeSourcesTest, LightmapAppendsKeepTheLimitAndRemoveTheirBlocks)
{
    // Made directly, without a build, so the test owns the object and deletes it at the end.
    LightmapSettings* settings = VexelNew<LightmapSettings>(kMemRenderer, kMemRenderer);
    dynamic_array<LightmapData> many(kMemTempAlloc);
    many.resize_initialized(40000, LightmapData());
    settings->InitializeSceneRanges(1);
    ASSERT_TRUE(settings->AppendLightmaps(1, many));
    {
        LogCapture log;
        // 40000 + 40000 = 80000 is over the limit, so the whole append is refused.
        EXPECT_FALSE(settings->AppendLightmaps(2, many));
        EXPECT_TRUE(
            log.Contains("Can't append 40000 lightmaps, since that would exceed the 65533 lightmaps limit. "))
            << log.Text();
    }
    // A refused append leaves the table as it was; no part of the block is added.
    EXPECT_EQ(40000u, settings->GetLightmaps().size());
    dynamic_array<LightmapData> rest(kMemTempAlloc);
    // 65533 - 40000 = 25533 fills the table exactly, which shows that the limit itself is still
    // allowed.
    rest.resize_initialized(25533, LightmapData());
    EXPECT_TRUE(settings->AppendLightmaps(3, rest));
    EXPECT_EQ(65533u, settings->GetLightmaps().size());
    // Entries without a texture bind the built-in black one; past the table, nothing.
    EXPECT_EQ(0, settings->GetLightmapTextures(65533).lightmap);

    int32_t threshold = 0, shift = 0;
    // Threshold and shift tell the caller how to correct stored lightmap indices: those from 40000
    // up move down by 40000, so 40010 becomes 10.
    EXPECT_TRUE(settings->RemoveSceneLightmaps(1, threshold, shift));
    EXPECT_EQ(40000, threshold);
    EXPECT_EQ(-40000, shift);
    ASSERT_EQ(1u, settings->GetLightmapSceneRanges().size());
    // The range of scene 3 began at 40000 and now begins at 0, in step with the entries that moved
    // down.
    EXPECT_EQ(0, settings->GetLightmapSceneRanges()[0].firstIndex);
    // False here does not mean failure: the block is removed, but nothing lay behind it, so no
    // index needs a shift. A scene that is no longer listed also gives false.
    EXPECT_FALSE(settings->RemoveSceneLightmaps(3, threshold, shift));
    EXPECT_TRUE(settings->GetLightmaps().empty());
    EXPECT_FALSE(settings->RemoveSceneLightmaps(3, threshold, shift));
    DeleteObject(settings);
}
} // namespace

namespace
{
// Probes in a scene of their own, picked for boxes by the manager.
class ReflectionProbeSelectionTest : public ManagedDataBuildTest
{
protected:
    void SetUp() override
    {
        // The manager is created after the base services and, in TearDown, destroyed before them.
        ManagedDataBuildTest::SetUp();
        CreateReflectionProbes();
        GetReflectionProbes().SetDefaultReflection(0, 1.0f);
    }
    void TearDown() override
    {
        DestroyReflectionProbes();
        ManagedDataBuildTest::TearDown();
    }
    // Makes a cube-shaped probe whose edge is the given size. The fields are set before Register,
    // so the manager never sees the probe half set up.
    ReflectionProbe* Probe(const Vector3f& centre, float size, int32_t importance, bool boxProjection = false)
    {
        GameObject* go = CreateGameObjectWithComponents("Probe", "Transform", "ReflectionProbe", nullptr);
        go->GetTransform()->SetWorldPosition(centre);
        ReflectionProbe* probe = go->QueryComponent<ReflectionProbe>();
        probe->m_BoxSize = Vector3f(size, size, size);
        probe->m_Importance = importance;
        probe->m_BoxProjection = boxProjection;
        GetReflectionProbes().Register(*probe);
        return probe;
    }
    PerObjectShaderParams Select(const AABB& bounds, int32_t usage)
    {
        // The manager chooses from rebuilt data, so probes registered since the last call have to
        // be gathered first.
        GetReflectionProbes().RebuildProbeData();
        PerObjectShaderParams out;
        GetReflectionProbes().SelectReflectionProbes(bounds, 0, usage, out);
        return out;
    }
};

TEST_F(ReflectionProbeSelectionTest, WithoutProbesEveryObjectGetsTheDefault)
{
    const PerObjectShaderParams out = Select(AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)), 1);
    // Infinite extents mark the default reflection: it has no box that could limit it.
    EXPECT_TRUE(std::isinf(out.probes[0].boxExtents[0]));
    EXPECT_EQ(0.0f, out.blendFactor);
    EXPECT_EQ(out, GetReflectionProbes().GetDefaultData());
}

TEST_F(ReflectionProbeSelectionTest, BlendsFollowImportanceAndVolume)
{
    // The object: a 2-unit cube at the origin, volume 8.
    const AABB object(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    {
        // Wholly inside a probe of importance 1, half inside one of importance 0: vol0 / V, unclamped.
        ReflectionProbe* important = Probe(Vector3f(0.0f, 0.0f, 0.0f), 4.0f, 1);
        // This box covers x from 0 to 4 and so overlaps the object by 1 x 2 x 2 = 4, half its
        // volume. The first box holds all 8, giving a blend of 8 / 8 = 1.
        Probe(Vector3f(2.0f, 0.0f, 0.0f), 4.0f, 0);
        const PerObjectShaderParams out = Select(object, 1);
        EXPECT_EQ(0.0f, out.probes[0].boxCenter[0]);
        EXPECT_EQ(2.0f, out.probes[1].boxCenter[0]);
        EXPECT_FLOAT_EQ(1.0f, out.blendFactor);
        (void)important;
    }
    // Probes and manager are replaced between the blocks; otherwise the earlier probes would take
    // part in the next choice.
    DeleteAllLiveObjects();
    DestroyReflectionProbes();
    CreateReflectionProbes();
    {
        // Equal importance: the larger intersection comes first; box 1 lies inside box 0, so the
        // blend is 1 - vol1 / V.
        Probe(Vector3f(0.5f, 0.0f, 0.0f), 1.0f, 0);
        // The larger box is registered second and must still come first, so the order of
        // registration does not decide. The small box lies wholly in the object with volume 1,
        // giving 1 - 1 / 8 = 0.875.
        Probe(Vector3f(0.0f, 0.0f, 0.0f), 10.0f, 0);
        const PerObjectShaderParams out = Select(object, 1);
        // Probes store full edge lengths, but the selected parameters hold half of them, hence 10
        // / 2.
        EXPECT_EQ(10.0f / 2.0f, out.probes[0].boxExtents[0]);
        EXPECT_EQ(0.5f, out.probes[1].boxExtents[0]);
        EXPECT_FLOAT_EQ(1.0f - 1.0f / 8.0f, out.blendFactor);
    }
    DeleteAllLiveObjects();
    DestroyReflectionProbes();
    CreateReflectionProbes();
    {
        // Usage 2, one probe over a quarter of the object: 0.25 towards the default in half 1.
        Probe(Vector3f(1.0f, 1.0f, 0.0f), 2.0f, 0);
        // The box covers 0 to 2 in x and y and -1 to 1 in z, so the overlap is 1 x 1 x 2 = 2 of
        // the object's 8. With usage 1 the same probe is not mixed with the default, and the
        // factor is 1.
        const PerObjectShaderParams out = Select(object, 2);
        EXPECT_FLOAT_EQ(0.25f, out.blendFactor);
        EXPECT_TRUE(std::isinf(out.probes[1].boxExtents[0]));
        EXPECT_FLOAT_EQ(1.0f, Select(object, 1).blendFactor);
    }
    DeleteAllLiveObjects();
    DestroyReflectionProbes();
    CreateReflectionProbes();
    {
        // Box projection grows the probe's box to enclose the object.
        Probe(Vector3f(0.0f, 0.0f, 0.0f), 1.0f, 0, true);
        const PerObjectShaderParams out = Select(object, 1);
        // The probe's own half size is 0.5; the object reaches 1 from the centre, so the box grows
        // to that.
        EXPECT_EQ(1.0f, out.probes[0].boxExtents[0]);
    }
}

TEST_F(ReflectionProbeSelectionTest, StoredValuesThatCannotBeUsedAreRepaired)
{
    ReflectionProbe* probe = Probe(Vector3f(0.0f, 0.0f, 0.0f), 2.0f, 0);
    probe->m_Resolution = 1000000;
    probe->m_BoxSize.y = std::nanf("");
    probe->m_Intensity = std::numeric_limits<float>::infinity();
    probe->m_BlendDistance = std::nanf("");
    probe->m_Mode = 7;
    // Capturing starts after the fields are spoiled, so the text searched below comes from the
    // checks and not from the set-up.
    LogCapture log;
    probe->CheckConsistency();
    // The resolution is cut to the largest cube map the device reports, or to 1 if it reports
    // none.
    EXPECT_EQ(std::max(GetGraphicsCaps().maxCubeMapSize, 1), probe->m_Resolution);
    // Only the unusable y was spoiled; it is replaced by the fallback of 10.
    EXPECT_EQ(10.0f, probe->m_BoxSize.y);
    EXPECT_EQ(1.0f, probe->m_Intensity);
    EXPECT_EQ(1.0f, probe->m_BlendDistance);
    // An unknown mode names no texture source, so the instance id is 0.
    EXPECT_EQ(0, probe->GetProbeTextureInstanceID());
    EXPECT_TRUE(log.Contains("Unknown probe mode: 7")) << log.Text();
    EXPECT_TRUE(log.Contains("its resolution 1000000 is outside 1 to")) << log.Text();
}
} // namespace

namespace
{
// A forced request replaces the probe's queued jobs, an unforced one keeps them, and disabling the
// probe removes them.
TEST_F(ReflectionProbeSelectionTest, RealtimeRequestsQueueTheirJobsOnceAndLeaveWithTheirProbe)
{
    ReflectionProbe* probe = Probe(Vector3f(0.0f, 0.0f, 0.0f), 2.0f, 0);
    probe->m_Mode = ReflectionProbe::kModeRealtime;
    ReflectionProbes& probes = GetReflectionProbes();
    struct Case
    {
        int32_t timeSlicing;
        size_t jobs;
    };
    // One face a job: six faces and two filter passes; all faces at once: three; at once: one
    // immediate job that does everything.
    for (const Case c : {Case{1, 8}, Case{0, 3}, Case{2, 1}})
    {
        SCOPED_TRACE("time slicing " + std::to_string(c.timeSlicing));
        // Forced, so each round starts afresh: the second round counts 3 jobs, not the 8 before it
        // plus 3.
        const int32_t frame = probes.RequestRender(*probe, c.timeSlicing, 0, true);
        EXPECT_TRUE(probe->m_Queued);
        EXPECT_EQ(c.jobs, probes.GetQueuedJobCount());
        // Asked again without force: the first request stands.
        EXPECT_EQ(frame, probes.RequestRender(*probe, 1, 0, false));
        EXPECT_EQ(c.jobs, probes.GetQueuedJobCount());
    }
    // Disabled with its jobs queued: they go with it.
    probes.RequestRender(*probe, 1, 0, true);
    // Jobs left in the queue would refer to a probe that no longer takes part in rendering.
    probe->SetEnabled(false);
    EXPECT_EQ(0u, probes.GetQueuedJobCount());
    EXPECT_FALSE(probe->m_Queued);
    // A probe that is not listed, or not realtime, gets no immediate job.
    probes.RequestRender(*probe, 2, 0, true);
    EXPECT_EQ(0u, probes.GetQueuedJobCount());
    probe->SetEnabled(true);
    // Enabled again, the probe now fails only the mode test, which checks that condition on its
    // own.
    probe->m_Mode = ReflectionProbe::kModeBaked;
    probes.RequestRender(*probe, 2, 0, true);
    EXPECT_EQ(0u, probes.GetQueuedJobCount());
}
} // namespace
