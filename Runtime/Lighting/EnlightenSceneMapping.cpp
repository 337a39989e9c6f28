/*
 * Keeps realtime GI records in flat arrays that refer to each other by index: a renderer record
 * names its system, a system names a run of renderer records and an atlas, and atlases and terrain
 * entries name their first system. Scenes are appended behind one another and removed as spans,
 * and both paths shift the affected indices so the links still hold. The instance ID lookup is
 * derived from the renderer array and has to be rebuilt after that array changes, before
 * FindRenderer is used. RefuseIfBroken empties a mapping whose links lead outside their arrays.
 */
#include "Runtime/Lighting/EnlightenSceneMapping.h"

#include <algorithm>
#include <limits>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Lighting/BaseRenderer.h"

namespace
{
// Held in 64 bits so that sums of counts can be compared with it before they are narrowed to
// 32-bit indices.
constexpr int64_t kMaxIndex = std::numeric_limits<int32_t>::max();

// The span is not checked here; the caller must have clamped first + count to the array's size.
template <class T> void EraseMappingRange(dynamic_array<T>& array, size_t first, size_t count)
{
    if (count == 0)
        return;
    array.erase(array.begin() + first, array.begin() + first + count);
}

// Copies records as they are, so their indices still count from the start of the source mapping
// until AppendScene rebases them.
template <class T> bool AppendMappingRecords(dynamic_array<T>& to, const dynamic_array<T>& from)
{
    if (from.empty())
        return true;
    to.insert(to.end(), from.begin(), from.end());
    return true;
}
} // namespace

EnlightenSceneMapping::EnlightenSceneMapping()
    : m_Renderers(kMemRenderer), m_Systems(kMemRenderer), m_SystemSceneRanges(kMemRenderer),
      m_SystemAtlases(kMemRenderer), m_TerrainChunks(kMemRenderer), m_RendererLookup(kMemRenderer)
{
}

// The lookup goes together with the records; left behind, it would still find instance IDs whose
// records are gone.
void EnlightenSceneMapping::Clear()
{
    m_Renderers.clear();
    m_Systems.clear();
    m_SystemSceneRanges.clear();
    m_SystemAtlases.clear();
    m_TerrainChunks.clear();
    m_RendererLookup.clear();
}

// Builds (instance ID, record index) pairs sorted by ID for the binary search in FindRenderer.
// Where an ID occurs twice, the record with the lowest index wins: IDs 7, 3, 7 give (3,1), (7,0),
// (7,2) after sorting and (3,1), (7,0) after the duplicates go.
void EnlightenSceneMapping::RebuildRendererLookup()
{
    m_RendererLookup.clear();
    m_RendererLookup.reserve(m_Renderers.size());
    for (size_t i = 0; i < m_Renderers.size(); ++i)
        m_RendererLookup.push_back(RendererLookupEntry{m_Renderers[i].renderer.GetInstanceID(), (int32_t)i});
    // The sort must be stable: equal IDs stay in record order, and std::unique keeps the first of
    // each run.
    std::stable_sort(m_RendererLookup.begin(), m_RendererLookup.end(),
                     [](const RendererLookupEntry& a, const RendererLookupEntry& b)
                     { return a.instanceID < b.instanceID; });
    auto last = std::unique(m_RendererLookup.begin(), m_RendererLookup.end(),
                            [](const RendererLookupEntry& a, const RendererLookupEntry& b)
                            { return a.instanceID == b.instanceID; });
    m_RendererLookup.resize_uninitialized((size_t)(last - m_RendererLookup.begin()));
}

// Checks that each stored link lands inside its target array and stops at the first that does not.
// It tests bounds only: it does not compare a system's renderer run with the systemId of those
// records, nor look at the scene ranges. A mapping with systems needs at least one atlas, since
// each system must name one.
bool EnlightenSceneMapping::CheckInvariants(core::string* reason) const
{
    const int64_t rendererCount = (int64_t)m_Renderers.size();
    const int64_t systemCount = (int64_t)m_Systems.size();
    const int64_t atlasCount = (int64_t)m_SystemAtlases.size();
    // Yields false in every case, so a failed check can store its text and leave in one statement;
    // the reason may be null.
    auto fail = [reason](const core::string& text)
    {
        if (reason != nullptr)
            *reason = text;
        return false;
    };
    if (rendererCount > kMaxIndex || systemCount > kMaxIndex || atlasCount > kMaxIndex)
        return fail("more records than an index can name");
    for (int64_t i = 0; i < rendererCount; ++i)
    {
        const int32_t system = m_Renderers[(size_t)i].systemId;
        if (system < 0 || system >= systemCount)
            return fail(FormatString("renderer %lld names system %d of %lld", (long long)i, (int)system,
                                     (long long)systemCount));
    }
    for (int64_t i = 0; i < systemCount; ++i)
    {
        const EnlightenSystemInformation& system = m_Systems[(size_t)i];
        // Added in 64 bits because a 32-bit sum could wrap: 4294967295 + 2 would come out as 1 and
        // pass. An end equal to the renderer count is valid.
        if ((int64_t)system.rendererIndex + (int64_t)system.rendererSize > rendererCount)
            return fail(FormatString("system %lld names renderers %u to %llu of %lld", (long long)i,
                                     (unsigned)system.rendererIndex,
                                     (unsigned long long)system.rendererIndex + system.rendererSize,
                                     (long long)rendererCount));
        if (system.atlasIndex < 0 || system.atlasIndex >= atlasCount)
            return fail(FormatString("system %lld names atlas %d of %lld", (long long)i,
                                     (int)system.atlasIndex, (long long)atlasCount));
    }
    for (int64_t i = 0; i < atlasCount; ++i)
    {
        const int32_t first = m_SystemAtlases[(size_t)i].firstSystemId;
        if (first < 0 || first >= systemCount)
            return fail(FormatString("atlas %lld names first system %d of %lld", (long long)i, (int)first,
                                     (long long)systemCount));
    }
    for (size_t i = 0; i < m_TerrainChunks.size(); ++i)
    {
        const EnlightenTerrainChunksInformation& chunks = m_TerrainChunks[i];
        // A terrain owns X * Y consecutive systems, so the whole block has to fit: 4 x 2 chunks
        // from system 3 need at least 11 systems. Both counts are tested first, as two negative
        // ones would multiply to a positive block size.
        if (chunks.numChunksInX < 1 || chunks.numChunksInY < 1 || chunks.firstSystemId < 0 ||
            (int64_t)chunks.firstSystemId + (int64_t)chunks.numChunksInX * chunks.numChunksInY > systemCount)
            return fail(FormatString("terrain entry %zu names %d x %d chunk systems from %d of %lld", i,
                                     (int)chunks.numChunksInX, (int)chunks.numChunksInY,
                                     (int)chunks.firstSystemId, (long long)systemCount));
    }
    return true;
}

// Returns true when the mapping is sound and was kept, false when it was emptied. Records are
// dropped all together, since a single bad link leaves no way to tell which of the others still
// hold.
bool EnlightenSceneMapping::RefuseIfBroken(const char* owner)
{
    core::string reason;
    if (CheckInvariants(&reason))
        return true;
    ErrorString(FormatString("The realtime GI scene mapping of %s is refused and left empty: %s", owner,
                             reason.c_str())
                    .c_str());
    Clear();
    return false;
}

// Relies on the lookup being sorted and current. The returned pointer leads into the renderer
// array and lasts only until that array is changed.
const EnlightenRendererInformation* EnlightenSceneMapping::FindRenderer(int32_t instanceID) const
{
    auto it = std::lower_bound(m_RendererLookup.begin(), m_RendererLookup.end(), instanceID,
                               [](const RendererLookupEntry& e, int32_t id) { return e.instanceID < id; });
    if (it == m_RendererLookup.end() || it->instanceID != instanceID)
        return nullptr;
    // Keeps a lookup that has fallen behind a shrunken renderer array from reading past its end.
    if (it->index < 0 || (size_t)it->index >= m_Renderers.size())
        return nullptr;
    return &m_Renderers[(size_t)it->index];
}

// Gives the start of the system's run of records. The run's length comes from
// GetRendererCountOfSystem, and a non-null result does not by itself mean that the length is above
// zero.
const EnlightenRendererInformation* EnlightenSceneMapping::GetRenderersOfSystem(int32_t systemIndex) const
{
    if (systemIndex < 0 || (size_t)systemIndex >= m_Systems.size())
        return nullptr;
    const uint32_t first = m_Systems[(size_t)systemIndex].rendererIndex;
    return first < m_Renderers.size() ? &m_Renderers[first] : nullptr;
}

uint32_t EnlightenSceneMapping::GetRendererCountOfSystem(int32_t systemIndex) const
{
    if (systemIndex < 0 || (size_t)systemIndex >= m_Systems.size())
        return 0;
    return m_Systems[(size_t)systemIndex].rendererSize;
}

// An unknown renderer, or one whose system is out of range, gets a default-constructed hash, so
// callers have to treat that value as "no system".
Hash128 EnlightenSceneMapping::GetInputSystemHashOfRenderer(int32_t instanceID) const
{
    const EnlightenRendererInformation* record = FindRenderer(instanceID);
    if (record == nullptr || record->systemId < 0 || (size_t)record->systemId >= m_Systems.size())
        return Hash128();
    return m_Systems[(size_t)record->systemId].inputSystemHash.value;
}

// Element i belongs to system i, so the output can be indexed like the system array. Earlier
// contents of the output are replaced.
void EnlightenSceneMapping::GetRadiositySystemHashes(dynamic_array<Hash128>& out) const
{
    out.resize_uninitialized(m_Systems.size());
    for (size_t i = 0; i < m_Systems.size(); ++i)
        out[i] = m_Systems[i].radiositySystemHash.value;
}

// Walks the systems in order, so the cost grows with their number and the lowest index wins when
// two systems share a hash.
int32_t EnlightenSceneMapping::FindSystemIndex(const Hash128& inputSystemHash) const
{
    for (size_t i = 0; i < m_Systems.size(); ++i)
        if (m_Systems[i].inputSystemHash.value == inputSystemHash)
            return (int32_t)i;
    return -1;
}

const EnlightenSystemInformation* EnlightenSceneMapping::FindSystem(const Hash128& inputSystemHash) const
{
    const int32_t index = FindSystemIndex(inputSystemHash);
    return index >= 0 ? &m_Systems[(size_t)index] : nullptr;
}

const EnlightenSystemAtlasInformation*
EnlightenSceneMapping::GetAtlasOfSystem(const EnlightenSystemInformation* system) const
{
    if (system == nullptr || system->atlasIndex < 0 || (size_t)system->atlasIndex >= m_SystemAtlases.size())
        return nullptr;
    return &m_SystemAtlases[(size_t)system->atlasIndex];
}

const EnlightenSystemAtlasInformation*
EnlightenSceneMapping::FindAtlasOfInputSystem(const Hash128& inputSystemHash) const
{
    return GetAtlasOfSystem(FindSystem(inputSystemHash));
}

// A terrain entry stores no instance ID; it is recognised by the first renderer record of its
// first system. The three outputs are written only on success.
bool EnlightenSceneMapping::FindTerrainChunks(int32_t terrainInstanceID, int32_t& firstSystem,
                                              int32_t& numChunksInX, int32_t& numChunksInY) const
{
    for (const EnlightenTerrainChunksInformation& chunks : m_TerrainChunks)
    {
        const EnlightenRendererInformation* first = GetRenderersOfSystem(chunks.firstSystemId);
        if (first == nullptr || first->renderer.GetInstanceID() != terrainInstanceID)
            continue;
        firstSystem = chunks.firstSystemId;
        numChunksInX = chunks.numChunksInX;
        numChunksInY = chunks.numChunksInY;
        return true;
    }
    return false;
}

// Finds which chunk of the terrain the hash belongs to and gives that chunk's part of the whole
// terrain as scale (x, y) and offset (z, w).
bool EnlightenSceneMapping::GetTerrainChunkScaleOffset(int32_t terrainInstanceID,
                                                       const Hash128& inputSystemHash, Vector4f& out) const
{
    for (const EnlightenTerrainChunksInformation& chunks : m_TerrainChunks)
    {
        const EnlightenRendererInformation* first = GetRenderersOfSystem(chunks.firstSystemId);
        if (first == nullptr || first->renderer.GetInstanceID() != terrainInstanceID)
            continue;
        // Entries that broke the invariants were refused at load, so x and y are at least 1 here;
        // the bound on the walk keeps a hand-built mapping inside the systems all the same.
        if (chunks.numChunksInX < 1 || chunks.numChunksInY < 1)
            continue;
        const int64_t count = (int64_t)chunks.numChunksInX * chunks.numChunksInY;
        for (int64_t j = 0; j < count && chunks.firstSystemId + j < (int64_t)m_Systems.size(); ++j)
        {
            if (m_Systems[(size_t)(chunks.firstSystemId + j)].inputSystemHash.value != inputSystemHash)
                continue;
            const float x = (float)chunks.numChunksInX, y = (float)chunks.numChunksInY;
            // Chunks are numbered along X first, then Y. With 4 x 2 chunks, j = 6 is column 2 of
            // row 1, which gives scale (0.25, 0.5) and offset (2/4, 1/2) = (0.5, 0.5).
            out = Vector4f(1.0f / x, 1.0f / y, (float)(j % chunks.numChunksInX) / x,
                           (float)(j / chunks.numChunksInX) / y);
            return true;
        }
    }
    return false;
}

// Only the hash of a terrain's first chunk system matches; the hash of a later chunk returns false
// and leaves the outputs untouched.
bool EnlightenSceneMapping::GetTerrainChunkCounts(const Hash128& inputSystemHash, int32_t& numChunksInX,
                                                  int32_t& numChunksInY) const
{
    for (const EnlightenTerrainChunksInformation& chunks : m_TerrainChunks)
    {
        if (chunks.firstSystemId < 0 || (size_t)chunks.firstSystemId >= m_Systems.size() ||
            m_Systems[(size_t)chunks.firstSystemId].inputSystemHash.value != inputSystemHash)
            continue;
        numChunksInX = chunks.numChunksInX;
        numChunksInY = chunks.numChunksInY;
        return true;
    }
    return false;
}

// The result is a position in the range list, as RemoveScene expects it. It goes stale once an
// earlier range is removed, because the later ones move down.
int32_t EnlightenSceneMapping::FindSceneRange(int32_t sceneHandle) const
{
    for (size_t i = 0; i < m_SystemSceneRanges.size(); ++i)
        if (m_SystemSceneRanges[i].sceneHandle == sceneHandle)
            return (int32_t)i;
    return -1;
}

// Puts all systems under one scene, replacing earlier ranges. A mapping without systems gets no
// range, so FindSceneRange then returns -1.
void EnlightenSceneMapping::ResetSceneRanges(int32_t sceneHandle)
{
    m_SystemSceneRanges.clear();
    if (!m_Systems.empty())
        m_SystemSceneRanges.push_back(SceneRange{sceneHandle, 0, (int32_t)m_Systems.size()});
}

// Appends the other mapping's records as one new scene and shifts their indices by the old array
// sizes. The other mapping's own scene ranges are not carried over. A scene without systems still
// gets a range, with count 0.
bool EnlightenSceneMapping::AppendScene(int32_t sceneHandle, const EnlightenSceneMapping& other)
{
    const size_t R = m_Renderers.size(), S = m_Systems.size(), A = m_SystemAtlases.size(),
                 T = m_TerrainChunks.size();
    if ((int64_t)(R + other.m_Renderers.size()) > kMaxIndex ||
        (int64_t)(S + other.m_Systems.size()) > kMaxIndex ||
        (int64_t)(A + other.m_SystemAtlases.size()) > kMaxIndex)
        return false;
    // All room is reserved before the first record is added, so a failed allocation returns with
    // the existing records and links unchanged.
    if (!m_Renderers.reserve(R + other.m_Renderers.size()) ||
        !m_Systems.reserve(S + other.m_Systems.size()) ||
        !m_SystemAtlases.reserve(A + other.m_SystemAtlases.size()) ||
        !m_TerrainChunks.reserve(T + other.m_TerrainChunks.size()) ||
        !m_SystemSceneRanges.reserve(m_SystemSceneRanges.size() + 1))
        return false;
    m_SystemSceneRanges.push_back(SceneRange{sceneHandle, (int32_t)S, (int32_t)other.m_Systems.size()});
    AppendMappingRecords(m_Renderers, other.m_Renderers);
    AppendMappingRecords(m_Systems, other.m_Systems);
    AppendMappingRecords(m_SystemAtlases, other.m_SystemAtlases);
    AppendMappingRecords(m_TerrainChunks, other.m_TerrainChunks);
    // Only the new records are rebased; the older ones keep their positions. With R = 10, S = 3
    // and A = 2, an appended system naming renderer 4 and atlas 0 now names 14 and 2, and a
    // renderer naming system 1 now names 4.
    for (size_t i = R; i < m_Renderers.size(); ++i)
        m_Renderers[i].systemId += (int32_t)S;
    for (size_t i = S; i < m_Systems.size(); ++i)
    {
        m_Systems[i].rendererIndex += (uint32_t)R;
        m_Systems[i].atlasIndex += (int32_t)A;
    }
    for (size_t i = A; i < m_SystemAtlases.size(); ++i)
        m_SystemAtlases[i].firstSystemId += (int32_t)S;
    for (size_t i = T; i < m_TerrainChunks.size(); ++i)
        m_TerrainChunks[i].firstSystemId += (int32_t)S;
    RebuildRendererLookup();
    return true;
}

// Cuts one scene's records out and closes the gaps. True means scenes followed it: atlas indices
// held elsewhere that are at or above atlasThreshold, in the old numbering, must have atlasShift
// added. False covers both a bad range and the removal of the last scene, so it does not mean that
// nothing was removed.
bool EnlightenSceneMapping::RemoveScene(int32_t rangeIndex, int32_t& atlasThreshold, int32_t& atlasShift)
{
    atlasThreshold = -1;
    atlasShift = 0;
    if (rangeIndex < 0 || (size_t)rangeIndex >= m_SystemSceneRanges.size())
        return false;
    // A copy, because the entry is erased before its values are last used.
    const SceneRange range = m_SystemSceneRanges[(size_t)rangeIndex];
    const bool wasLast = (size_t)rangeIndex + 1 == m_SystemSceneRanges.size();
    const int64_t s0 = range.firstIndex, n = range.count;
    // A range that does not fit the systems loses only its own entry; no record is touched, as its
    // span cannot be relied on.
    if (s0 < 0 || n < 0 || s0 + n > (int64_t)m_Systems.size())
    {
        m_SystemSceneRanges.erase(m_SystemSceneRanges.begin() + rangeIndex);
        return false;
    }
    size_t rendererFirst = 0, rendererEnd = 0, atlasFirst = 0, atlasEnd = 0;
    if (n > 0)
    {
        // The renderer and atlas spans are read from the scene's first and last system alone. This
        // needs the scene's systems to be stored in the same order as their renderer runs and
        // atlases, with nothing of another scene in between.
        const EnlightenSystemInformation& first = m_Systems[(size_t)s0];
        const EnlightenSystemInformation& last = m_Systems[(size_t)(s0 + n - 1)];
        rendererFirst = std::min<size_t>(first.rendererIndex, m_Renderers.size());
        rendererEnd = std::min<size_t>((size_t)last.rendererIndex + last.rendererSize, m_Renderers.size());
        atlasFirst = std::min<size_t>((size_t)std::max(first.atlasIndex, 0), m_SystemAtlases.size());
        atlasEnd = std::min<size_t>((size_t)std::max(last.atlasIndex, 0) + 1, m_SystemAtlases.size());
        // Ends are raised to at least their starts, so the unsigned subtractions below cannot
        // wrap.
        rendererEnd = std::max(rendererEnd, rendererFirst);
        atlasEnd = std::max(atlasEnd, atlasFirst);
    }
    const size_t removedRenderers = rendererEnd - rendererFirst;
    const size_t removedAtlases = atlasEnd - atlasFirst;
    // All spans were worked out in the old numbering above; computing one after an erase would
    // read systems that had already moved.
    EraseMappingRange(m_Renderers, rendererFirst, removedRenderers);
    EraseMappingRange(m_Systems, (size_t)s0, (size_t)n);
    m_SystemSceneRanges.erase(m_SystemSceneRanges.begin() + rangeIndex);
    EraseMappingRange(m_SystemAtlases, atlasFirst, removedAtlases);

    // After the erase, the records that followed the scene start at rendererFirst, so this loop
    // and the ones below touch just the later scenes. For an empty range the starts are 0, but so
    // are the amounts subtracted.
    for (size_t i = rendererFirst; i < m_Renderers.size(); ++i)
        m_Renderers[i].systemId -= (int32_t)n;
    for (size_t i = (size_t)s0; i < m_Systems.size(); ++i)
    {
        m_Systems[i].rendererIndex -= (uint32_t)removedRenderers;
        m_Systems[i].atlasIndex -= (int32_t)removedAtlases;
    }
    for (size_t i = (size_t)rangeIndex; i < m_SystemSceneRanges.size(); ++i)
        m_SystemSceneRanges[i].firstIndex -= (int32_t)n;
    for (size_t i = atlasFirst; i < m_SystemAtlases.size(); ++i)
        m_SystemAtlases[i].firstSystemId -= (int32_t)n;
    // Compacts in place; kept never passes i, so no entry is overwritten before it is read. With
    // s0 = 3 and n = 2, an entry starting at system 4 is dropped, one at 5 moves to 3 and one at 0
    // stays.
    size_t kept = 0;
    for (size_t i = 0; i < m_TerrainChunks.size(); ++i)
    {
        EnlightenTerrainChunksInformation chunks = m_TerrainChunks[i];
        if (chunks.firstSystemId >= s0 && chunks.firstSystemId < s0 + n)
            continue;
        if (chunks.firstSystemId >= s0 + n)
            chunks.firstSystemId -= (int32_t)n;
        m_TerrainChunks[kept++] = chunks;
    }
    m_TerrainChunks.resize_uninitialized(kept);
    // Record indices have moved, and an instance ID that also occurs in a remaining scene must now
    // lead to that scene's record.
    RebuildRendererLookup();
    if (wasLast)
        return false;
    // If the scene held atlas 2 and later scenes start at 3, the threshold is 3 and the shift -1,
    // so old atlas 3 is now 2.
    atlasThreshold = (int32_t)atlasEnd;
    atlasShift = -(int32_t)removedAtlases;
    return true;
}

// Gives the scale (x, y) and offset (z, w) to use for a renderer's dynamic lightmap. A null
// renderer or a static batch ID of 0 gets the stored value as it is.
Vector4f GetDynamicLightmapST(const BaseRenderer* renderer, const EnlightenRendererInformation& record)
{
    const Vector4f& st = record.dynamicLightmapSTInSystem;
    if (renderer == nullptr || renderer->GetStaticBatchID() == 0)
        return st;
    const Vector4f& t = renderer->GetLightmapTilingOffsetDynamic();
    // A zero scale cannot be divided out, so the stored value is used.
    if (t.x == 0.0f || t.y == 0.0f)
        return st;
    // Divides out the renderer's own transform t, so that applying t and then this result equals
    // applying st alone. With st.x = 0.5, st.z = 0.25, t.x = 0.25 and t.z = 0.5 the result is
    // scale 2 and offset -0.75; coordinate 0.4 becomes 0.6 through t and then 0.45, the same as
    // 0.4 * 0.5 + 0.25.
    return Vector4f(st.x / t.x, st.y / t.y, st.z - st.x * t.z / t.x, st.w - st.y * t.w / t.y);
}
