// The realtime-GI scene mapping's tables: appending and removing scenes, lookups, terrain chunks and
// the invariants checked when a mapping loads.
#include <gtest/gtest.h>

#include "Runtime/Lighting/EnlightenSceneMapping.h"
#include "Tests/Support/LogCapture.h"

namespace
{
Hash128 HashOf(uint64_t n)
{
    // The first word is n itself, so different n give different hashes. Mapping gives system i the
    // hash of firstID + i, which lets a test name a system without reading it back.
    return Hash128(n, n * 31 + 7);
}

// r renderers spread over s systems (the last takes the rest), each system in atlas i * a / s.
EnlightenSceneMapping Mapping(int r, int s, int a, int firstID)
{
    EnlightenSceneMapping m;
    for (int i = 0; i < r; ++i)
    {
        EnlightenRendererInformation info;
        // IDs go up in steps of two, so 11 in a mapping that starts at 10 belongs to no renderer
        // and serves as a failed lookup.
        info.renderer.SetInstanceID(firstID + 2 * i);
        // Renderers past the last system are clamped into it: 4 renderers over 3 systems get the
        // system ids 0, 1, 2, 2.
        info.systemId = std::min(i, s - 1);
        m.m_Renderers.push_back(info);
    }
    for (int i = 0; i < s; ++i)
    {
        EnlightenSystemInformation system;
        system.rendererIndex = (uint32_t)i;
        // Must agree with the clamp above: for 4 renderers and 3 systems the sizes are 1, 1, 2,
        // and the blocks cover each renderer once. This needs r >= s, or the later systems would
        // name renderers that do not exist.
        system.rendererSize = i + 1 < s ? 1u : (uint32_t)(r - i);
        // Integer division keeps the index below a: 5 systems over 2 atlases give 0, 0, 0, 1, 1.
        system.atlasIndex = i * a / s;
        system.inputSystemHash.value = HashOf((uint64_t)(firstID + i));
        m.m_Systems.push_back(system);
    }
    for (int i = 0; i < a; ++i)
    {
        EnlightenSystemAtlasInformation atlas;
        atlas.firstSystemId = i * s / a;
        m.m_SystemAtlases.push_back(atlas);
    }
    // The records were pushed straight into the arrays, so the table behind FindRenderer has to be
    // built once they are complete.
    m.RebuildRendererLookup();
    return m;
}

// The appended mapping counts its indices from 0, so each one must grow by what was there before:
// system ids and renderer indices by 5, atlas indices by 2.
TEST(EnlightenSceneMapping, AppendRebasesTheNewRecordsAndAddsTheRange)
{
    EnlightenSceneMapping current = Mapping(5, 5, 2, 1000);
    current.ResetSceneRanges(1);
    const EnlightenSceneMapping loaded = Mapping(4, 3, 1, 2000);
    ASSERT_TRUE(current.AppendScene(7, loaded));
    ASSERT_EQ(8u, current.GetSystems().size());
    ASSERT_EQ(3u, current.GetSystemAtlases().size());
    for (size_t i = 5; i < 8; ++i)
    {
        EXPECT_EQ(loaded.GetSystems()[i - 5].atlasIndex + 2, current.GetSystems()[i].atlasIndex);
        EXPECT_EQ(loaded.GetSystems()[i - 5].rendererIndex + 5, current.GetSystems()[i].rendererIndex);
    }
    for (size_t i = 5; i < 9; ++i)
        EXPECT_EQ(loaded.GetRenderers()[i - 5].systemId + 5, current.GetRenderers()[i].systemId);
    EXPECT_EQ(5, current.GetSystemAtlases()[2].firstSystemId);
    ASSERT_EQ(2u, current.GetSceneRanges().size());
    EXPECT_EQ(7, current.GetSceneRanges()[1].sceneHandle);
    EXPECT_EQ(5, current.GetSceneRanges()[1].firstIndex);
    EXPECT_EQ(3, current.GetSceneRanges()[1].count);
    EXPECT_TRUE(current.CheckInvariants(nullptr));
    // ID 2002 is the loaded mapping's renderer 1 in its system 1, now system 1 + 5 = 6. No rebuild
    // is called here, so AppendScene has to bring the lookup up to date itself.
    const EnlightenRendererInformation* found = current.FindRenderer(2002);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(6, found->systemId);

    // The last range goes: no shift to apply.
    int32_t threshold = 0, shift = 0;
    EXPECT_FALSE(current.RemoveScene(1, threshold, shift));
    EXPECT_EQ(5u, current.GetSystems().size());
    EXPECT_EQ(nullptr, current.FindRenderer(2002));
    EXPECT_TRUE(current.CheckInvariants(nullptr));
}

TEST(EnlightenSceneMapping, RemovingTheFirstSceneMovesTheSecondDown)
{
    EnlightenSceneMapping current = Mapping(3, 2, 1, 1000);
    current.ResetSceneRanges(1);
    ASSERT_TRUE(current.AppendScene(2, Mapping(4, 3, 2, 2000)));
    int32_t threshold = 0, shift = 0;
    ASSERT_TRUE(current.RemoveScene(0, threshold, shift));
    // The removed scene held 3 renderers, 2 systems and 1 atlas; the threshold and shift match the
    // atlas count, not the other two.
    EXPECT_EQ(1, threshold);
    EXPECT_EQ(-1, shift);
    EXPECT_EQ(3u, current.GetSystems().size());
    EXPECT_EQ(2u, current.GetSystemAtlases().size());
    ASSERT_EQ(1u, current.GetSceneRanges().size());
    EXPECT_EQ(0, current.GetSceneRanges()[0].firstIndex);
    EXPECT_TRUE(current.CheckInvariants(nullptr));
    for (int i = 0; i < 4; ++i)
    {
        const EnlightenRendererInformation* found = current.FindRenderer(2000 + 2 * i);
        ASSERT_NE(nullptr, found) << i;
        // Comparing addresses shows that the lookup points at the moved record, now at index i
        // again, and not at its place before the removal.
        EXPECT_EQ(found, &current.GetRenderers()[(size_t)i]);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nullptr, current.FindRenderer(1000 + 2 * i));
}

TEST(EnlightenSceneMapping, LookupsFollowTheRecords)
{
    EnlightenSceneMapping m = Mapping(3, 3, 1, 10);
    // Two records for one renderer: the lower index is found.
    m.m_Renderers[2].renderer.SetInstanceID(10);
    // The ID was changed behind the lookup's back, so it is rebuilt before the searches.
    m.RebuildRendererLookup();
    EXPECT_EQ(&m.GetRenderers()[0], m.FindRenderer(10));
    EXPECT_EQ(nullptr, m.FindRenderer(11));
    EXPECT_EQ(1, m.FindSystemIndex(HashOf(11)));
    EXPECT_EQ(-1, m.FindSystemIndex(HashOf(99)));
    EXPECT_EQ(HashOf(10), m.GetInputSystemHashOfRenderer(10));
    // An unknown renderer gives a default hash rather than an error.
    EXPECT_EQ(Hash128(), m.GetInputSystemHashOfRenderer(77));
    EXPECT_EQ(&m.GetSystemAtlases()[0], m.FindAtlasOfInputSystem(HashOf(12)));
    // System 3 is one past the end and -1 is below the start; both must be answered without
    // reading a record.
    EXPECT_EQ(nullptr, m.GetRenderersOfSystem(3));
    EXPECT_EQ(0u, m.GetRendererCountOfSystem(-1));
    dynamic_array<Hash128> hashes(kMemTempAlloc);
    m.GetRadiositySystemHashes(hashes);
    EXPECT_EQ(3u, hashes.size());
}

TEST(EnlightenSceneMapping, TerrainChunkScaleOffset)
{
    EnlightenSceneMapping m = Mapping(6, 6, 1, 500);
    EnlightenTerrainChunksInformation chunks;
    chunks.firstSystemId = 0;
    chunks.numChunksInX = 2;
    chunks.numChunksInY = 3;
    m.m_TerrainChunks.push_back(chunks);
    Vector4f st;
    // System 4 of a grid 2 wide is chunk x = 4 % 2 = 0, y = 4 / 2 = 2, so the scale is 1/2, 1/3
    // and the offset 0/2, 2/3.
    ASSERT_TRUE(m.GetTerrainChunkScaleOffset(500, HashOf(504), st));
    EXPECT_EQ(0.5f, st.x);
    EXPECT_EQ(1.0f / 3.0f, st.y);
    EXPECT_EQ(0.0f, st.z);
    EXPECT_EQ(2.0f / 3.0f, st.w);
    int32_t first = -1, x = 0, y = 0;
    EXPECT_TRUE(m.FindTerrainChunks(500, first, x, y));
    EXPECT_EQ(2, x);
    EXPECT_TRUE(m.GetTerrainChunkCounts(HashOf(500), x, y));
    // Renderer 502 sits in system 1, inside the chunk block but not its first system, so it does
    // not stand for the terrain.
    EXPECT_FALSE(m.GetTerrainChunkScaleOffset(502, HashOf(504), st));
}

// Stored indices that break the invariants: refused with one error and left empty.
TEST(EnlightenSceneMapping, BrokenStoredIndicesAreRefused)
{
    struct Case
    {
        const char* what;
        void (*breakIt)(EnlightenSceneMapping&);
        const char* message;
    };
    // Each entry breaks one index of a mapping with 4 renderers, 3 systems and 1 atlas. The
    // renderer block case guards against wraparound: 2 + 0xFFFFFFFF is 1 in 32 bits, which would
    // pass a plain end check.
    const Case cases[] = {
        {"systemId", [](EnlightenSceneMapping& m) { m.m_Renderers[1].systemId = 9; },
         "renderer 1 names system 9 of 3"},
        {"negative systemId", [](EnlightenSceneMapping& m) { m.m_Renderers[0].systemId = -1; },
         "names system -1"},
        {"renderer block", [](EnlightenSceneMapping& m) { m.m_Systems[2].rendererSize = 0xFFFFFFFFu; },
         "system 2 names renderers"},
        {"atlasIndex", [](EnlightenSceneMapping& m) { m.m_Systems[0].atlasIndex = 1; },
         "system 0 names atlas 1 of 1"},
        {"firstSystemId", [](EnlightenSceneMapping& m) { m.m_SystemAtlases[0].firstSystemId = 3; },
         "atlas 0 names first system 3 of 3"},
        {"zero chunks",
         [](EnlightenSceneMapping& m) {
             m.m_TerrainChunks.push_back(EnlightenTerrainChunksInformation{0, 0, 2});
         },
         "terrain entry 0 names 0 x 2"},
        {"chunks past the systems",
         [](EnlightenSceneMapping& m) {
             // Four chunks from system 2 would end at 6, past the 3 systems, although the first
             // one exists.
             m.m_TerrainChunks.push_back(EnlightenTerrainChunksInformation{2, 2, 2});
         },
         "terrain entry 0 names 2 x 2 chunk systems from 2 of 3"},
    };
    for (const Case& c : cases)
    {
        EnlightenSceneMapping m = Mapping(4, 3, 1, 100);
        // The mapping has to be valid before the change, so that the refusal can only come from
        // the index broken next.
        ASSERT_TRUE(m.CheckInvariants(nullptr)) << c.what;
        c.breakIt(m);
        LogCapture log;
        EXPECT_FALSE(m.RefuseIfBroken("Scene")) << c.what;
        ASSERT_EQ(1u, log.Lines().size()) << c.what;
        EXPECT_NE(std::string::npos, log.Text().find(c.message)) << c.what << ": " << log.Text();
        EXPECT_TRUE(m.GetRenderers().empty() && m.GetSystems().empty() && m.GetSystemAtlases().empty() &&
                    m.GetTerrainChunks().empty())
            << c.what;
        // Renderer 100 was found by the intact mapping, so the lookup must be emptied along with
        // the arrays or it would lead to a record that is gone.
        EXPECT_EQ(nullptr, m.FindRenderer(100)) << c.what;
    }
}
} // namespace
