/*
 * Draws a camera's opaque objects with deferred shading: entries are sorted, written to four
 * G-buffer targets with a stencil reference per object, then lit in screen space.
 * RenderDeferredShading drives this in a fixed order, because later stages read what earlier ones
 * left: geometry, shadow jobs, caster depth, depth resolve, reflections, lights, final pass. In
 * HDR the camera's own target serves as the fourth G-buffer target, so the final pass falls away.
 * The helpers before it map light layers to stencil bits, detect state changes between objects,
 * sort in parallel jobs and keep materials cached. When the light material or a G-buffer target is
 * missing, the objects are drawn forward instead.
 */
#include "Runtime/Camera/RenderLoops/DeferredShading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraShadowCache.h"
#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/Camera/RenderLoops/AmbientLighting.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredLights.h"
#include "Runtime/Camera/RenderLoops/DeferredPathSetup.h"
#include "Runtime/Camera/RenderLoops/DeferredReflections.h"
#include "Runtime/Camera/RenderLoops/DepthPass.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/Shadows/ShadowMapJob.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"
#include "Runtime/Textures/Texture2D.h"

LightLayerStencilMap::LightLayerStencilMap()
{
    // Bit number 0 is a real stencil bit, so "no bit" has to be -1; readers of the map test for >=
    // 0.
    for (int32_t& bit : stencilBit)
        bit = -1;
}

// Gives the first four excluded layers, in ascending layer order, the stencil bits 3, 2, 1 and 0.
// With layers 1, 2 and 5 excluded, they get bits 3, 2 and 1 and mappedCount ends at 3.
void BuildLightLayerStencilMap(LightLayerStencilMap& map, uint32_t excludedLayerMask)
{
    // Starts from a fresh map, so bits from an earlier mask do not survive in a reused one.
    map = LightLayerStencilMap();
    map.layerMask = (int32_t)excludedLayerMask;
    for (int32_t layer = 0; layer < 32; ++layer)
    {
        if ((excludedLayerMask & (1u << layer)) == 0)
            continue;
        if (map.mappedCount < 4)
            map.stencilBit[layer] = 3 - map.mappedCount;
        // Counts on past four: a fifth excluded layer keeps -1 but still raises mappedCount, so a
        // count above four shows that the bits did not suffice.
        ++map.mappedCount;
    }
}

// Ands the culling masks of the scene's lights and returns the complement: a set bit is a layer
// that at least one light leaves out. Masks 0xFFFFFFFF and 0xFFFFFFFE together give 0x00000001.
uint32_t GetLightExcludedLayerMask()
{
    LightListNode* head = GetSceneLightList();
    if (head == nullptr || !head->IsLinked())
        return 0;
    uint32_t all = 0xFFFFFFFFu;
    // The list is circular and its head carries no light, so the walk ends on coming back to the
    // head.
    for (LightListNode* node = head->next; node != head; node = node->next)
        if (node->light != nullptr)
        {
            const uint32_t mask = node->light->GetCullingMask();
            // A mask of 0 would turn every layer into an excluded one and use up the four stencil
            // bits, so it is counted as if it reached all layers.
            all &= mask == 0 ? 0xFFFFFFFFu : mask;
        }
    return ~all;
}

// Collects the stencil bits of the layers this light does not reach. If layers 1 and 5 hold bits 3
// and 1 and the light misses both, the result is 8 | 2 = 10. Layers without a bit cannot be
// expressed here and add nothing.
int32_t GetLightExcludedStencilBits(uint32_t cullingMask, const LightLayerStencilMap& map)
{
    // A shortcut only: the loop would also find no missing layer and return 0.
    if (cullingMask == 0xFFFFFFFFu)
        return 0;
    int32_t bits = 0;
    for (int32_t layer = 0; layer < 32; ++layer)
        if ((cullingMask & (1u << layer)) == 0 && map.stencilBit[layer] >= 0)
            bits |= 1 << map.stencilBit[layer];
    return bits;
}

// Takes the parts of an entry that decide whether state must be applied again. Without a visible
// node, lodFade and customPropertiesID stay 0; a property block is identified by its hash, not by
// its address.
ObjectStateKey::ObjectStateKey(const RenderObjectEntry& entry)
    : material(entry.material), shader(entry.shader), customPropertiesID(0),
      subShaderWord((int32_t)entry.subShaderIndex), lightmapIndices(entry.lightmapIndices), lodFade(0.0f)
{
    if (entry.visibleNode != nullptr)
    {
        lodFade = entry.visibleNode->lodFade;
        if (const BaseRenderer* renderer = entry.visibleNode->renderer)
            if (const ShaderPropertyBlock* custom = renderer->GetCustomProperties())
                customPropertiesID = (int32_t)custom->GetHash();
    }
}

// True when the second object cannot reuse the state of the first. The material, shader,
// sub-shader, property block and lightmaps must match exactly, while the LOD fade is compared with
// some tolerance so that tiny differences do not force a change.
bool ObjectStateKey::Changed(const ObjectStateKey& previous, const ObjectStateKey& next)
{
    if (previous.material != next.material || previous.shader != next.shader ||
        previous.subShaderWord != next.subShaderWord ||
        previous.customPropertiesID != next.customPropertiesID ||
        previous.lightmapIndices != next.lightmapIndices)
        return true;
    // Fades of different sign are a change however close they are; 0 counts as a sign of its own.
    const float a = previous.lodFade, b = next.lodFade;
    const int signA = a < 0.0f ? -1 : (a > 0.0f ? 1 : 0), signB = b < 0.0f ? -1 : (b > 0.0f ? 1 : 0);
    if (signA != signB)
        return true;
    // Negative fades are compared almost exactly, with room only for rounding noise.
    if (signA < 0)
        return std::fabs(a - b) > 1e-6f;
    // Positive fades are compared in steps of a sixteenth: 0.50 and 0.55 both fall in step 8 and
    // match, while 0.57 falls in step 9. Two zeros match as well.
    return std::floor(16.0f * a) != std::floor(16.0f * b);
}

// The keys are tried from the most to the least significant. RecordLess<false> repeats this order
// on sort records and ScheduleParallelSort uses it in place of this function, so a change here
// must be made there too.
bool CompareRenderObjectsForDeferred(const RenderObjectEntry& a, const RenderObjectEntry& b,
                                     bool coarseDistance)
{
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    if (coarseDistance)
    {
        // The top 8 bits of a float are its sign and the upper seven exponent bits, so each bucket
        // spans a factor of four: 2.0 up to just below 8.0 gives 0x40, and 8.0 starts 0x41. Coarse
        // buckets leave room for the state keys below to group objects.
        const uint32_t ca = FloatToBits(a.sortDistance) >> 24, cb = FloatToBits(b.sortDistance) >> 24;
        if (ca != cb)
            return ca < cb;
    }
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    if (a.staticBatchID != b.staticBatchID)
        return a.staticBatchID > b.staticBatchID;
    // Ordered by instance ID, not by address, so the order does not depend on where materials lie
    // in memory.
    if (a.material != b.material)
        return InstanceIDOf(a.material) < InstanceIDOf(b.material);
    // For negative distances this runs the same way as the bucket test: -1 has top bits 0xBF and
    // goes before -9 with 0xC1, and it is also the larger value here.
    return a.sortDistance > b.sortDistance;
}

namespace DeferredGeometry
{
// Builds the stencil value of one object from flags that mark what it lacks: baked light, or a
// place within shadow distance. The map hands out layer bits 3 to 0, so a layer takes one of the
// low four bits.
int32_t ObjectStencilReference(bool lightProbeLitOrLightmapped, bool inShadowRange, int32_t layerStencilBit)
{
    int32_t reference =
        lightProbeLitOrLightmapped ? kStencilGeometry : kStencilGeometry | kStencilNoBakedLight;
    if (!inShadowRange)
        reference |= kStencilBeyondShadows;
    // Layers that no light excludes, and those past the fourth excluded one, come in as -1 and add
    // nothing.
    if (layerStencilBit >= 0)
        reference |= 1 << layerStencilBit;
    return reference;
}

// False only when the whole box lies past the shadow distance along the view axis, so an object
// that straddles the limit still counts as in range. The entry must have a visible node.
bool InShadowRange(const RenderObjectEntry& entry, const CameraRenderLoop& loop, float shadowDistance)
{
    const AABB& bounds = entry.visibleNode->worldBounds;
    const Matrix4x4f& view = loop.GetWorldToCameraMatrix();
    const Vector3f e = bounds.GetExtent();
    // Half the box's size along the view axis, from the absolute z row of the view matrix. With
    // extents (1, 2, 3) and the camera looking along world z, reach is 3: at shadow distance 50 a
    // depth of 52 is in range (49), a depth of 54 is not (51).
    const float reach =
        std::fabs(view.Get(2, 0)) * e.x + std::fabs(view.Get(2, 1)) * e.y + std::fabs(view.Get(2, 2)) * e.z;
    // Written as a negation so that a NaN depth, for which both comparisons fail, counts as in
    // range.
    return !(shadowDistance < entry.viewDepth && shadowDistance < entry.viewDepth - reach);
}
} // namespace DeferredGeometry

// ---- Parallel sort ------------------------------------------------------------------------------

// What the G-buffer and pre-pass orders read of an entry, next to its index. Sorting these records
// walks memory in order instead of jumping from each index into the entries, and compares without a
// call per comparison. A material is compared by instance ID alone: two different materials never
// share one.
struct ParallelSortRecord
{
    uint32_t sortingKey;
    int16_t queue;
    // Read by the pre-pass order alone, as its last tie-breaker.
    uint16_t secondarySortValue;
    // The top 8 bits of the sort distance when the coarse-distance flag is set, else 0.
    uint32_t coarseDistance;
    uint32_t lightmapIndices;
    int32_t staticBatchID;
    int32_t materialID;
    float sortDistance;
    // The entry this record stands for; FinishSortJob writes it back to the index array.
    int32_t index;
};

namespace
{
// Ranges of up to this many elements are finished by insertion sort and are not given a job of
// their own.
constexpr int32_t kSortSmallRange = 31;

// Sorts bare indices through the context's compare function, for orders that have no records or
// found no memory for them.
struct IndexLess
{
    const ParallelSortContext& context;
    bool flag;
    bool operator()(int32_t a, int32_t b) const
    {
        return context.compare(context.entries[a], context.entries[b], flag);
    }
};

// CompareRenderObjectsForDeferred (kPrePass false) or CompareRenderObjectsForPrePass on records.
template <bool kPrePass> struct RecordLess
{
    bool operator()(const ParallelSortRecord& a, const ParallelSortRecord& b) const
    {
        if (a.sortingKey != b.sortingKey)
            return a.sortingKey < b.sortingKey;
        if (a.queue != b.queue)
            return a.queue < b.queue;
        // With the coarse-distance flag off both sides hold 0, so this step falls through without
        // having to know the flag.
        if (a.coarseDistance != b.coarseDistance)
            return a.coarseDistance < b.coarseDistance;
        if (a.lightmapIndices != b.lightmapIndices)
            return a.lightmapIndices < b.lightmapIndices;
        if (a.staticBatchID != b.staticBatchID)
            return a.staticBatchID > b.staticBatchID;
        if (a.materialID != b.materialID)
            return a.materialID < b.materialID;
        // The deferred order ends with the distance; the pre-pass order needs the inequality test
        // below so that equal distances can go on to the secondary value.
        if constexpr (!kPrePass)
            return a.sortDistance > b.sortDistance;
        if (a.sortDistance != b.sortDistance)
            return a.sortDistance > b.sortDistance;
        if (a.secondarySortValue != b.secondarySortValue)
            return a.secondarySortValue > b.secondarySortValue;
        // Equal records must compare as false: the partition scans in IntroSort rely on an element
        // not being less than itself in order to stop.
        return false;
    }
};

// Tells ParallelSort which comparator fits the context's records; with kRecordOrderNone the index
// array itself is sorted.
enum RecordOrder : int32_t
{
    kRecordOrderNone,
    kRecordOrderDeferred,
    kRecordOrderPrePass,
};

// Finds the middle value in two or three comparisons: for 5, 1, 3 the first two tests fail and the
// third picks 3. It returns a copy, so the pivot keeps its value while the partition moves
// elements around.
template <class T, class Less> T MedianOfThree(const Less& less, const T& a, const T& b, const T& c)
{
    if (less(a, b))
        return less(b, c) ? b : (less(a, c) ? c : a);
    return less(a, c) ? a : (less(b, c) ? c : b);
}

// Goes back through ParallelSort so that the choice between records and indices is made from the
// shared context again.
void SortSlotJob(void* userData)
{
    ParallelSortSlot& slot = *static_cast<ParallelSortSlot*>(userData);
    ParallelSort(*slot.owner, slot.rangeStart, slot.rangeEnd, slot.depthBudget, slot.sortFlag);
}

// Waits for every claimed slot: a slot is claimed only by the caller's sort or by the job of another
// slot, so once all jobs up to the counter are done no new one can appear. Sorted records then hand
// their indices back.
void FinishSortJob(void* userData)
{
    ParallelSortContext* context = static_cast<ParallelSortContext*>(userData);
    // The counter holds the last claimed slot, hence the + 1, and it can run past the limit when
    // claims fail, hence the min. The bound is read again on each turn because a job being waited
    // for may claim further slots.
    for (int32_t s = 0; s < std::min(context->slotCounter.load() + 1, context->slotLimit); ++s)
        WaitForJobCompletion(context->slots[s].job);
    // Must come after the waits, since until then jobs are still moving records.
    if (context->records != nullptr)
    {
        for (int32_t i = 0; i < context->count; ++i)
            context->indices[i] = context->records[i].index;
        VEXEL_FREE(kMemTempJobAlloc, context->records);
    }
    // The context and its slots live until here, which is what keeps the slot pointers given to
    // the jobs valid.
    VexelDelete(context, kMemTempJobAlloc);
}

// The smaller part: to a job slot when it is large enough and one is free, else sorted here.
// Positions first to last of the index array; with records, the records at those positions.
template <class T, class Less>
void SortPart(ParallelSortContext& context, T* base, int32_t first, int32_t last, const Less& less,
              bool flag);

// Sorts positions first up to, but not including, last. Quicksort runs while the range is large
// and the budget lasts; then heapsort takes a range that is still large, and insertion sort a
// small one. The loop keeps the larger part and passes the smaller to SortPart, so recursion on
// one thread goes only about log2(count) deep.
template <class T, class Less>
void IntroSort(ParallelSortContext& context, T* base, int32_t first, int32_t last, int32_t depthBudget,
               const Less& less, bool flag)
{
    while (last - first > kSortSmallRange && depthBudget >= 1)
    {
        T* range = base + first;
        const int32_t count = last - first;
        const int32_t mid = count / 2;
        T pivot;
        if (count > 64)
        {
            // Above 64 elements the pivot is the median of three medians, from nine spread
            // samples. For count 80, e is 10 and the samples are 0, 10, 20, then 30, 40, 50, then
            // 59, 69, 79. This makes lopsided splits on ordered input unlikely.
            const int32_t e = count / 8;
            pivot = MedianOfThree(
                less, MedianOfThree(less, range[0], range[e], range[2 * e]),
                MedianOfThree(less, range[mid - e], range[mid], range[mid + e]),
                MedianOfThree(less, range[count - 1 - 2 * e], range[count - 1 - e], range[count - 1]));
        }
        else
            pivot = MedianOfThree(less, range[0], range[mid], range[count - 1]);
        // Hoare partition around the pivot's value; both parts are non-empty.
        int32_t i = -1, j = count;
        // The scans need no bounds test: the pivot is the value of an element in the range, so the
        // first scans stop there at the latest, and later ones stop at elements already swapped to
        // the other side.
        for (;;)
        {
            do
                ++i;
            while (less(range[i], pivot));
            do
                --j;
            while (less(pivot, range[j]));
            // Once the scans meet or cross, nothing up to j is greater than the pivot and nothing
            // after j is less.
            if (i >= j)
                break;
            std::swap(range[i], range[j]);
        }
        // j is the last position of the left part, counted from first. A median of samples cannot
        // be the sole largest element, so j stops before the end and the range shrinks on each
        // round.
        const int32_t split = first + j + 1;
        // Keeps about three quarters of the budget, rounding down: 100 becomes 75, 3 becomes 1 and
        // 1 becomes 0. Starting from the element count, the number of rounds therefore stays
        // logarithmic.
        depthBudget = depthBudget / 4 + depthBudget / 2;
        if (split - first < last - split)
        {
            SortPart(context, base, first, split, less, flag);
            first = split;
        }
        else
        {
            SortPart(context, base, split, last, less, flag);
            last = split;
        }
    }
    // The budget ran out on bad splits; heapsort bounds the remaining work at n log n whatever the
    // input looks like.
    if (last - first > kSortSmallRange)
    {
        std::make_heap(base + first, base + last, less);
        std::sort_heap(base + first, base + last, less);
        return;
    }
    // Insertion sort for what is left; an empty or one-element range skips the loop.
    for (T* it = base + first + 1; it < base + last; ++it)
    {
        // Copied out first, because shifting the larger elements up overwrites this place.
        T value = *it;
        T* hole = it;
        for (; hole > base + first && less(value, hole[-1]); --hole)
            *hole = hole[-1];
        *hole = value;
    }
}

template <class T, class Less>
void SortPart(ParallelSortContext& context, T* base, int32_t first, int32_t last, const Less& less, bool flag)
{
    const int32_t count = last - first;
    if (count > kSortSmallRange && context.slotLimit > 0)
    {
        // The atomic add gives each claimant a number of its own, so two threads cannot fill the
        // same slot.
        const int32_t slot = context.slotCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (slot < context.slotLimit)
        {
            ParallelSortSlot& s = context.slots[slot];
            s.owner = &context;
            // The range is passed as pointers into the index array even when records are being
            // sorted; ParallelSort subtracts the array's start to get the positions back.
            s.rangeStart = context.indices + first;
            s.rangeEnd = context.indices + last;
            // The part starts with a new budget equal to its own size, not with what its parent
            // had left.
            s.depthBudget = count;
            s.sortFlag = flag;
            SubmitJob(s.job, &SortSlotJob, &s);
            return;
        }
        // Pulls the overshoot back to the limit, so repeated failed claims do not let the counter
        // grow without end. It stays high enough that later claims fail too: slots are not reused
        // within one sort.
        context.slotCounter.store(context.slotLimit, std::memory_order_release);
    }
    IntroSort(context, base, first, last, count, less, flag);
}

// Reads the entry once, so comparisons need not touch it again. The coarse-distance flag is worked
// into the record here, which is why RecordLess takes no flag.
ParallelSortRecord MakeSortRecord(const RenderObjectEntry& entry, int32_t index, bool coarseDistance)
{
    ParallelSortRecord record;
    record.sortingKey = entry.sortingKey;
    record.queue = entry.queue;
    record.secondarySortValue = (uint16_t)entry.secondarySortValue;
    record.coarseDistance = coarseDistance ? FloatToBits(entry.sortDistance) >> 24 : 0u;
    record.lightmapIndices = entry.lightmapIndices;
    record.staticBatchID = entry.staticBatchID;
    record.materialID = InstanceIDOf(entry.material);
    record.sortDistance = entry.sortDistance;
    record.index = index;
    return record;
}
} // namespace

// One slot for each doubling of the count from 64 upwards: 63 elements give 5 - 5 = 0 and are
// sorted on the calling thread, 64 give 1, and 1000 give 9 - 5 = 4, up to kParallelSortSlots.
// Counts of 1 or less end at 0 through the clamp.
int32_t ParallelSortSlotLimit(int32_t count)
{
    int32_t log2 = 0;
    for (int32_t n = count; n > 1; n >>= 1)
        ++log2;
    return std::clamp(log2 - 5, 0, kParallelSortSlots);
}

// Turns the pointer range into positions and picks the element type and comparator. In the record
// orders the index array is not touched here: position k in the records stands for position k in
// the indices until FinishSortJob copies them over.
void ParallelSort(ParallelSortContext& context, int32_t* first, int32_t* last, int32_t depthBudget, bool flag)
{
    // Positions within the context's index array; a context without one sorts these indices alone.
    int32_t* indices = context.indices != nullptr ? context.indices : first;
    // Remembered in the context so that slot jobs, which get pointers into this array, count their
    // positions from the same start.
    if (context.indices == nullptr)
        context.indices = first;
    const int32_t begin = (int32_t)(first - indices), end = (int32_t)(last - indices);
    switch (context.recordOrder)
    {
    case kRecordOrderDeferred:
        IntroSort(context, context.records, begin, end, depthBudget, RecordLess<false>{}, flag);
        break;
    case kRecordOrderPrePass:
        IntroSort(context, context.records, begin, end, depthBudget, RecordLess<true>{}, flag);
        break;
    default:
        IntroSort(context, indices, begin, end, depthBudget, IndexLess{context, flag}, flag);
        break;
    }
}

// Splits the range on the calling thread and leaves smaller parts to jobs, so some of the sorting
// is done before this returns. The indices are in order only once outJob has completed. Without
// records the jobs read entries while sorting, so entries and indices must both stay in place
// until then.
void ScheduleParallelSort(JobHandle& outJob, const RenderObjectEntry* entries, int32_t* indices,
                          int32_t count, RenderObjectCompare compare, bool flag)
{
    ParallelSortContext* context = VexelNew<ParallelSortContext>(kMemTempJobAlloc);
    context->slotLimit = ParallelSortSlotLimit(count);
    context->entries = entries;
    context->compare = compare;
    context->indices = indices;
    // A negative count becomes 0, so FinishSortJob has nothing to copy.
    context->count = std::max(count, 0);
    // The two orders the deferred paths use sort records of their keys; without room for them the
    // indices are sorted as any other order's.
    const int32_t order = compare == &CompareRenderObjectsForDeferred  ? kRecordOrderDeferred
                          : compare == &CompareRenderObjectsForPrePass ? kRecordOrderPrePass
                                                                       : kRecordOrderNone;
    if (count > 1 && order != kRecordOrderNone)
    {
        context->records = static_cast<ParallelSortRecord*>(
            VEXEL_MALLOC_NULL(kMemTempJobAlloc, sizeof(ParallelSortRecord) * (uint64_t)count));
        if (context->records != nullptr)
        {
            context->recordOrder = order;
            // Built through the index array, so the indices may name any subset of the entries, in
            // any order.
            for (int32_t i = 0; i < count; ++i)
                context->records[i] = MakeSortRecord(entries[indices[i]], indices[i], flag);
        }
    }
    if (count > 1)
        ParallelSort(*context, indices, indices + count, count, flag);
    // Submitted even when there was nothing to sort: the caller gets a job to wait for in each
    // case, and the context is freed in one place.
    SubmitJob(outJob, &FinishSortJob, context);
}

// Mode 1 asks for coarse distance sorting and mode 0 leaves it to the hardware; other modes turn
// it off. A GPU with hidden surface removal drops covered fragments by itself, so a rough order by
// distance gains little there.
bool UseCoarseDistanceSort(const CameraRenderLoop& loop)
{
    const int32_t mode = loop.GetCamera().GetOpaqueSortMode();
    return mode == 1 || (mode == 0 && !GetGraphicsCaps().hasHiddenSurfaceRemoval);
}

// ---- Materials ----------------------------------------------------------------------------------

RenderPathMaterialSlots& GetRenderPathMaterialSlots()
{
    // One set for the whole process. The slots keep instance IDs instead of pointers, so a
    // material is looked up again each time it is needed.
    static RenderPathMaterialSlots slots;
    return slots;
}

// Returns the material for the configured shader, making it on first use and leaving its ID in
// slotID. With no shader configured it returns the cached material, which may be null; with too
// few passes it logs an error and returns null, so callers must handle null.
Vexel::Material* GetCustomRenderPathMaterial(const BuiltinShaderSettings& entry, int32_t& slotID,
                                             int32_t minimumPasses)
{
    constexpr uint32_t kHideFlags = 61;
    Shader* shader = entry.m_Shader.Get();
    Vexel::Material* existing = FindCachedMaterial(slotID, kHideFlags);
    if (shader == nullptr)
        return existing;
    const ShaderDesc::ParsedShader* parsed = shader->GetParsedForm();
    const ShaderDesc::SubShader* active = parsed != nullptr ? parsed->GetActiveSubShader() : nullptr;
    // A shader without a parsed form or an active sub-shader counts as having 0 passes and so
    // fails any positive minimum.
    const int32_t passes = active != nullptr ? active->GetPassCount() : 0;
    if (passes < minimumPasses)
    {
        char message[96];
        std::snprintf(message, sizeof(message),
                      "This custom render path shader needs to have at least %i passes.", (int)minimumPasses);
        ReportLogMessageOnce(message, kLogModeError, shader->GetInstanceID());
        return nullptr;
    }
    // When the settings name another shader later, the cached material is kept and only its shader
    // is exchanged, so the ID in the slot stays the same. A failed creation leaves 0 in the slot.
    if (existing == nullptr)
    {
        existing = Vexel::Material::CreateMaterial(shader, kHideFlags);
        slotID = existing != nullptr ? existing->GetInstanceID() : 0;
    }
    else if (existing->GetShader() != shader)
        existing->SetShader(shader);
    return existing;
}

// Applies the pass from the shader's active sub-shader, or from sub-shader 0 when the material has
// no shader.
const ShaderDesc::VertexChannels* ApplyMaterialPass(Vexel::Material& material, int32_t pass,
                                                    GlobalShaderState* passContext)
{
    const Shader* shader = material.GetShader();
    return material.SetPass(pass, passContext, shader != nullptr ? shader->GetActiveSubShaderIndex() : 0);
}

// ---- Shadows ------------------------------------------------------------------------------------

namespace
{
void PrepareOneLight(LightShadowSetup& setup, CameraRenderLoop& loop, const ActiveLight& light,
                     const MinMaxAABB& receiverBounds, int32_t qualityShadows)
{
    // The main light's setup is a member that is filled again on each call, so old values are
    // cleared first.
    setup = LightShadowSetup();
    // Points into the caller's light list, which must therefore outlive the setups.
    setup.light = &light;
    const Light* object = light.GetLight();
    if (object == nullptr)
        return;
    // The cache is asked first: a shadow map found there makes a new job unnecessary.
    if (CameraShadowCache* cache = loop.GetShadowMapCache())
        setup.cached = cache->Find(object);
    CameraCullResults* cull = loop.GetCullResults();
    // A job starts only with no cached map, a valid shadowedLight index, shadows enabled in the
    // quality settings and cull results to work from. Otherwise job keeps its default value.
    if (setup.cached == nullptr && light.shadowedLight >= 0 && qualityShadows != 0 && cull != nullptr)
        setup.job = StartShadowMapJob(*cull, light, receiverBounds, false);
}
} // namespace

// Starts the shadow jobs of the other lights first and the main light's last. Pair it with
// ReleaseLightShadows, which gives back the jobs started here.
void PrepareLightShadows(LightShadowSetups& setups, CameraRenderLoop& loop, const ActiveLights& lights,
                         const MinMaxAABB& receiverBounds)
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    const int32_t qualityShadows = quality != nullptr ? quality->GetCurrent().shadows : 0;
    setups.lights.clear();
    setups.hasMainLight = false;
    for (size_t i = 0; i < lights.lights.size(); ++i)
    {
        // When there is a main light it is the first in the list; it is skipped here because it
        // has its own slot in setups.
        if (lights.hasMainLight && i == 0)
            continue;
        if (lights.lights[i].GetLight() == nullptr)
            continue;
        LightShadowSetup& setup = setups.lights.emplace_back();
        PrepareOneLight(setup, loop, lights.lights[i], receiverBounds, qualityShadows);
    }
    if (lights.hasMainLight && !lights.lights.empty() && lights.lights[0].GetLight() != nullptr)
    {
        PrepareOneLight(setups.mainLight, loop, lights.lights[0], receiverBounds, qualityShadows);
        setups.hasMainLight = true;
    }
}

// Can be called again on the same setups: the job pointers are nulled and the list is emptied.
void ReleaseLightShadows(LightShadowSetups& setups)
{
    auto release = [](LightShadowSetup& setup)
    {
        if (setup.job == nullptr)
            return;
        // With a graphics device the release goes through the device, since the job is shared with
        // its thread; without one the reference is dropped directly.
        if (IsGfxDevicePresent())
            GetGfxDeviceUnchecked().ReleaseThreadSharedObjectC(setup.job);
        else
            setup.job->Release();
        // mainLight outlives this call, so a pointer left in it would be released a second time.
        setup.job = nullptr;
    };
    for (LightShadowSetup& setup : setups.lights)
        release(setup);
    release(setups.mainLight);
    setups.lights.clear();
    setups.hasMainLight = false;
}

// ---- Depth helpers ------------------------------------------------------------------------------

RenderTexture* RenderDeferredDepthTexture(CameraRenderLoop& loop, int32_t depthFormat)
{
    GfxDevice& device = GetGfxDevice();
    const int32_t renderer = device.GetRenderer();
    // Only the two OpenGL renderers get a separate depth copy. Null is also what makes
    // SetCameraDepthTextureGlobal turn to the camera target's own depth.
    if (renderer != kGfxRendererOpenGLES3x && renderer != kGfxRendererOpenGLCore)
        return nullptr;
    RenderTexture* depth = DeferredPathSetup::CreateDepthTarget(
        depthFormat, TempBufferPool::kDepthSurfaceFlag, "Deferred Depth");
    if (depth == nullptr)
        return nullptr;
    SetBuiltinRenderTexture(loop, 5, depth);
    device.ResolveSurfaceIntoTexture(depth->GetColorSurface(), depth->GetDepthSurface());
    return depth;
}

// Binds the given depth texture or, without one, the depth part of the camera target. If neither
// is available the global keeps the value it had.
void SetCameraDepthTextureGlobal(RenderTexture* depthTexture, const RenderTexture* cameraTarget)
{
    static const FastPropertyName kDepth("_CameraDepthTexture");
    if (depthTexture != nullptr)
    {
        SetGlobalRenderTextureProperty(depthTexture, kDepth);
        return;
    }
    GlobalShaderState* state = GetGlobalShaderStatePtr();
    if (cameraTarget == nullptr || !cameraTarget->IsDepthTexture() || state == nullptr ||
        state->properties == nullptr)
        return;
    // At least 1, because both sizes are divided into 1 below to get the texel size.
    const int32_t width = std::max(1, cameraTarget->GetWidth());
    const int32_t height = std::max(1, cameraTarget->GetHeight());
    ShaderDesc::PropertySheet& sheet = *state->properties;
    sheet.SetTextureByID(kDepth, cameraTarget->GetSecondaryTextureID(), width, height, 1.0f / (float)width,
                         1.0f / (float)height, 1.0f, 1.0f);
    sheet.SetTextureScale(kDepth, 1.0f, 1.0f);
    sheet.SetTextureOffset(kDepth, 0.0f, 0.0f);
}

// Draws depth through the shadow caster passes. When a depth texture is requested the whole list
// is drawn; otherwise only entries whose renderer receives shadows and whose shader has a caster
// pass.
void RenderShadowCasterDepth(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& objects,
                             bool depthTextureRequested, RenderSurfaceBase* depth)
{
    (void)loop;
    dynamic_array<RenderObjectEntry> casters(kMemTempAlloc);
    const dynamic_array<RenderObjectEntry>* list = &objects;
    if (!depthTextureRequested)
    {
        for (const RenderObjectEntry& entry : objects)
        {
            const BaseRenderer* renderer =
                entry.visibleNode != nullptr ? entry.visibleNode->renderer : nullptr;
            const ShaderDesc::ParsedShader* parsed =
                entry.shader != nullptr ? entry.shader->GetParsedForm() : nullptr;
            int32_t passIndex = -1;
            // A negative sub-shader index means the entry names none, so the shader's active
            // sub-shader is asked for its caster pass.
            if (entry.material != nullptr && renderer != nullptr && renderer->GetReceiveShadows() &&
                parsed != nullptr &&
                entry.shader->GetShadowCasterPass(entry.GetSubShaderIndex() < 0 ? parsed->activeSubShader
                                                                                : entry.GetSubShaderIndex(),
                                                  passIndex) != nullptr)
                casters.push_back(entry);
        }
        // Leaves before any target is bound, so the current targets stay as they were.
        if (casters.empty())
            return;
        list = &casters;
    }
    // The caster passes write colour as well: a scratch target takes it, so that neither the G-buffer
    // nor the normals buffer loses what the geometry pass wrote.
    RenderTexture* scratch = DeferredPathSetup::CreateColorTarget();
    if (scratch == nullptr)
    {
        ReportLogMessageOnce("The shadow casters' depth cannot be drawn: no scratch target", kLogModeWarning,
                             0);
        return;
    }
    RenderSurfaceBase* color = scratch->GetColorSurface();
    RenderTexture::SetActiveTargets(1, &color, depth, &scratch, 0, -1, 4);
    GfxDevice& device = GetGfxDevice();
    if (GetGraphicsCaps().needsShadowCasterDepthBias)
        device.SetGlobalDepthBias(1.0f, 0.0f);
    RenderDepthPassForEntries(*list, DepthPassReplacement(), false, GetGlobalShaderStatePtr());
    // Reset whether or not it was set above, so that no bias leaks into later draws.
    device.SetGlobalDepthBias(0.0f, 0.0f);
    GetTempBufferPool()->ReleaseTempBuffer(scratch);
}

// The returned texture is a temporary buffer that is not released here; it passes to the caller.
// Null means that the shader, the material or the buffer could not be had.
RenderTexture* CombineDeferredDepthNormals(CameraRenderLoop& loop)
{
    constexpr uint32_t kHideFlags = 61;
    RenderPathMaterialSlots& slots = GetRenderPathMaterialSlots();
    Vexel::Material* material = FindCachedMaterial(slots.combineDepthNormals, kHideFlags);
    if (material == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapperPtr();
        Shader* shader =
            mapper != nullptr ? mapper->FindShader("Hidden/Internal-CombineDepthNormals") : nullptr;
        if (shader == nullptr)
            return nullptr;
        material = Vexel::Material::CreateMaterial(shader, kHideFlags);
        slots.combineDepthNormals = material != nullptr ? material->GetInstanceID() : 0;
        if (material == nullptr)
            return nullptr;
    }
    TempBufferPool* pool = GetTempBufferPool();
    RenderTexture* texture =
        pool != nullptr ? pool->GetTempBuffer(-1, -1, 0, 0, 0, TempBufferPool::kReadWriteLinear, 1) : nullptr;
    if (texture == nullptr)
        return nullptr;
    texture->SetFilterMode(0);
    texture->SetName("Camera DepthNormals");
    RenderTexture::SetActive(texture, 0, -1, 0);
    static const float kFacing[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    GetGfxDevice().Clear(1, kFacing, 1.0f, 0);
    // No source is passed, so whatever the material samples must be bound beforehand.
    // RenderDeferredShading calls this after it has set the depth and G-buffer globals.
    GraphicsBlit(nullptr, texture, material, 0, true, -1);
    SetBuiltinRenderTexture(loop, 4, texture);
    static const FastPropertyName kDepthNormals("_CameraDepthNormalsTexture");
    SetGlobalRenderTextureProperty(texture, kDepthNormals);
    return texture;
}

// ---- The deferred shading loop ------------------------------------------------------------------

const DeviceStencilState* GeometryPassStencilState(GfxDevice& device)
{
    // Front and back faces get the same compare and pass operation, so winding does not affect
    // what is written. The write mask limits which bits of an object's reference reach the buffer.
    GfxStencilState s;
    s.enabled = 1;
    s.readMask = 255;
    s.writeMask = kStencilGeometryWriteMask;
    s.frontCompare = s.backCompare = 8;
    s.frontPass = s.backPass = 2;
    return device.CreateStencilState(s);
}

// Without render settings the builtin keeps its former value.
void SetAmbientBuiltin()
{
    if (const RenderSettings* render = GetRenderSettingsPtr())
    {
        ColorRGBA ambient = render->GetScaledAmbientColor();
        if (GetActiveColorSpace() == 1)
        {
            // Only the colour channels are converted; alpha is not a colour value and is passed on
            // as it is.
            ambient.r = GammaToLinearSpace(ambient.r);
            ambient.g = GammaToLinearSpace(ambient.g);
            ambient.b = GammaToLinearSpace(ambient.b);
        }
        SetBuiltinVector("vexel_Ambient", ambient.r, ambient.g, ambient.b, ambient.a);
    }
}

// The entry's own sub-shader index wins over the one the shader names for the path. Path itself is
// not checked, so callers must pass a valid one; a resulting index out of range gives null.
ShaderDesc::SubShader* RenderPathSubShader(const RenderObjectEntry& entry, int32_t path)
{
    const ShaderDesc::ParsedShader* parsed =
        entry.shader != nullptr ? entry.shader->GetParsedForm() : nullptr;
    if (parsed == nullptr)
        return nullptr;
    const int32_t own = entry.GetSubShaderIndex();
    const int32_t index = own >= 0 ? own : parsed->renderPathSubShader[path];
    if (index < 0 || index >= parsed->GetSubShaderCount())
        return nullptr;
    return &parsed->GetSubShader(index);
}

namespace
{

// Also works on a partly filled array, which is how RenderGBufferPass uses it when one of the
// targets fails.
void ReleaseTargets(RenderTexture* targets[4], bool hdr, CameraRenderLoop& loop)
{
    TempBufferPool* pool = GetTempBufferPool();
    for (int32_t i = 0; i < 4; ++i)
    {
        // In HDR the fourth target is borrowed from the camera and must not go to the pool.
        if (targets[i] != nullptr && !(hdr && i == 3) && pool != nullptr)
            pool->ReleaseTempBuffer(targets[i]);
        // Cleared for all four, so that no builtin slot goes on naming a texture the pool may hand
        // out again.
        SetBuiltinRenderTexture(loop, 10 + i, nullptr);
        targets[i] = nullptr;
    }
}

// False (targets released, nothing drawn) when a G-buffer target cannot be made.
bool RenderGBufferPass(DeferredPassState& state, const LightLayerStencilMap& layers,
                       dynamic_array<RenderObjectEntry>& leftover, bool& forwardShadows,
                       MinMaxAABB& receivers, RenderTexture* targets[4], bool hdr)
{
    CameraRenderLoop& loop = *state.loop;
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    const GraphicsCaps& caps = GetGraphicsCaps();
    device.SetWorldWindingFlip(false);
    TempBufferPool* pool = GetTempBufferPool();
    // Targets 2 and 3 use format 8 where it is supported and otherwise fall back to the format of
    // the first two.
    const int32_t wideFormat = caps.renderTextureFormatSupported[8] ? 8 : 0;
    const int32_t colorReadWrite =
        caps.hasGBufferSRGBWrite ? TempBufferPool::kReadWriteLinear : TempBufferPool::kReadWriteDefault;
    const int32_t formats[4] = {0, 0, wideFormat, wideFormat};
    const int32_t readWrites[4] = {colorReadWrite, colorReadWrite, TempBufferPool::kReadWriteLinear,
                                   TempBufferPool::kReadWriteLinear};
    static const char* const kNames[4] = {"Deferred GBuffer 0", "Deferred GBuffer 1", "Deferred GBuffer 2",
                                          "Deferred GBuffer 3"};
    for (int32_t i = 0; i < 4; ++i)
    {
        // Lighting can then land directly in the camera's target, which is why HDR needs no final
        // blit.
        if (i == 3 && hdr)
        {
            targets[3] = state.target;
            continue;
        }
        targets[i] =
            pool != nullptr ? pool->GetTempBuffer(-1, -1, 0, formats[i], 0, readWrites[i], 1) : nullptr;
        if (targets[i] != nullptr)
        {
            targets[i]->SetName(kNames[i]);
            targets[i]->SetFilterMode(0);
            // A buffer that cannot be created goes back at once and its slot becomes null, so the
            // check below handles both kinds of failure.
            if (!targets[i]->Create())
            {
                pool->ReleaseTempBuffer(targets[i]);
                targets[i] = nullptr;
            }
        }
        if (targets[i] == nullptr)
        {
            ReleaseTargets(targets, hdr, loop);
            return false;
        }
        SetBuiltinRenderTexture(loop, 10 + i, targets[i]);
    }
    // Only reachable in HDR with a null camera target; a temporary buffer that failed has already
    // returned above.
    if (targets[3] == nullptr)
    {
        ReleaseTargets(targets, hdr, loop);
        return false;
    }
    if (hdr)
    {
        SetBuiltinRenderTexture(loop, 13, nullptr);
        // The camera's target is cleared on its own here, in the camera's way, because the
        // G-buffer clear below leaves it out.
        RenderTexture::SetActive(targets[3], 0, -1, 1);
        camera.ClearTarget(true);
    }
    // With keep, bindFlags takes 4 instead of 12 and the clear mask drops from 7 to 1. The two
    // choices belong together and must be changed together.
    const bool keep = camera.GetClearFlags() == 4;
    RenderSurfaceBase* colors[4];
    for (int32_t i = 0; i < 4; ++i)
        colors[i] = targets[i]->GetColorSurface();
    const uint32_t bindFlags = (hdr ? 1u : 0u) | (keep ? 4u : 12u);
    // HDR binds only the first three colours, so that the following clear does not wipe the camera
    // target.
    RenderTexture::SetActiveTargets(hdr ? 3 : 4, colors, state.targetDepth, targets, 0, -1, bindFlags);
    static const float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(keep ? 1 : 7, kClear, 1.0f, 0);
    // All four again, loading what the clears left: with the same don't-care loads a device that
    // honours them (Metal) would lose the camera target's clear and the three just made.
    if (hdr)
        RenderTexture::SetActiveTargets(4, colors, state.targetDepth, targets, 0, -1, bindFlags & 1u);
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());
    // The callbacks may destroy the camera (the loop with it gave the targets back to the pool; the
    // caller stops) or what entries draw (they are skipped).
    if (!RunCameraEvent(loop, 4))
        return true;

    SetLightmapDecodeParameters(nullptr, state.passContext);
    DrawBatchQueue queue(&state);
    LightmapSTState lightmapST(queue);
    lightmapST.Reset();
    // The zeros are also applied to the queue, so the cached values and the applied ones agree
    // before the first object is compared.
    float lastSH[27] = {};
    ApplySHParams(queue, lastSH);
    // Objects get black reflection cubes here because reflections are drawn later in screen space;
    // real probes would count them twice.
    PerObjectShaderParams black;
    black.Reset();
    for (PerObjectShaderParams::Half& half : black.probes)
        half.textureID = GetBuiltinBlackCubeTextureID();
    ApplyReflectionProbeParams(queue, black);
    const DeferredPathSetup::GeometryPassSetup setup = DeferredPathSetup::BeginGeometryPass(device, camera);

    ObjectStateKey lastKey;
    DeferredPathSetup::AppliedGeometryPass applied;
    DeferredPathSetup::WalkGeometryObjects(
        state, 4, setup.shadowDistance, receivers, forwardShadows, leftover,
        [&](const RenderObjectEntry& entry, const VisibleRenderer& node, BaseRenderer& renderer,
            ShaderDesc::SubShader& subShader, bool inRange, bool receives)
        {
            // Index values from 0xFFFE up mean no lightmap. Either a static or a dynamic lightmap
            // is enough to count as baked light in the stencil reference.
            const bool lightmapped =
                renderer.GetLightmapIndex() < 0xFFFE || renderer.GetLightmapIndexDynamic() < 0xFFFE;
            const bool probeLit = RendererUsesLightProbes(renderer, setup.probeFlags);
            bool reapply =
                DeferredPathSetup::ApplyObjectStateChange(queue, device, state.passContext, entry, lastKey);
            // Draws what is queued, so that an object whose shader refuses batching at this fade
            // is not merged with the ones before it.
            if (!reapply && entry.shader->IsBatchingDisabled(node.lodFade))
                queue.Flush();
            lightmapST.Apply(renderer, entry.staticBatchID);
            DeferredPathSetup::ApplyObjectSH(queue, node, lastSH);
            const int32_t reference =
                DeferredPathSetup::ObjectStencilReference(renderer, probeLit || lightmapped, inRange, layers);
            // A sub-shader may hold several deferred passes; each one found is applied and drawn
            // in order.
            for (int32_t p = 0; p < subShader.GetPassCount(); ++p)
            {
                ShaderDesc::Pass* pass = DeferredPathSetup::PassOfLightMode(subShader, p, kLightModeDeferred);
                if (pass == nullptr)
                    continue;
                if (DeferredPathSetup::ApplyGeometryPass(queue, device, setup, state.passContext, entry, pass,
                                                         p, reference, true, reapply, applied))
                    DeferredPathSetup::GrowReceivers(receivers, node, receives);
                // Without vertex channels there is nothing to draw with, so the object is not
                // queued for this pass.
                if (applied.channels != nullptr)
                    queue.Add(renderer, node, entry.subsetIndex, applied.channels);
            }
        });
    // Objects still queued must be drawn before the camera's callbacks run, since those may
    // destroy what the objects use.
    queue.Flush();
    RunCameraEvent(loop, 5);
    return true;
}

// Used without HDR only: draws the lighting buffer into the camera's target with pass 1 of the
// light material.
void RenderDeferredFinalPass(CameraRenderLoop& loop, RenderTexture* lightingBuffer, Vexel::Material* material)
{
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    device.SetWorldWindingFlip(false);
    camera.ActivateTarget();
    // In wireframe mode the full-screen draw would show only its edges, so the mode is switched
    // off here and put back at the end.
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    GlobalShaderState* passContext = GetGlobalShaderStatePtr();
    if (passContext != nullptr && passContext->properties != nullptr)
        passContext->properties->SetFloat(FastPropertyName("_StencilNonBackground"), 128.0f);
    camera.ClearTarget(true);
    static const FastPropertyName kLightBuffer("_LightBuffer");
    if (lightingBuffer != nullptr)
        SetGlobalRenderTextureProperty(lightingBuffer, kLightBuffer);
    else if (passContext != nullptr && passContext->properties != nullptr)
        passContext->properties->SetTextureWithPlacement(
            kLightBuffer, static_cast<Texture*>(GetBuiltinWhiteTexture()), 1.0f, 1.0f, 0.0f, 0.0f);
    // Taken before the callbacks run: afterwards the material may be gone, and the ID tells so
    // without touching the pointer.
    const int32_t materialID = material->GetInstanceID();
    if (RunCameraEvent(loop, 8))
    {
        // Looked up after the event, so a target that a callback changed is respected.
        RenderTexture* target =
            dynamic_cast<RenderTexture*>(Object::IDToPointer(camera.GetCurrentTargetTextureID()));
        if (Object::IDToPointer(materialID) == material)
            GraphicsBlit(nullptr, target, material, 1, true, -1);
        RunCameraEvent(loop, 9);
    }
    device.SetWireframe(wireframe);
}
} // namespace

void RenderDeferredShading(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& opaque,
                           dynamic_array<RenderObjectEntry>& leftover, RenderTexture*& depthTexture,
                           RenderTexture*& depthNormalsTexture, const ActiveLights* lights,
                           bool& depthTextureFlag)
{
    // Comes first, so that the early returns below leave the outputs in a defined state.
    DeferredPathSetup::ResetOutputs(leftover, depthTexture, depthNormalsTexture, depthTextureFlag);
    GfxDevice& device = GetGfxDevice();

    // 1. Without the light material nothing here can be lit: every object is drawn forward.
    GraphicsSettings* settings = GetGraphicsSettings();
    // Two passes are required because RenderDeferredFinalPass draws with pass 1.
    Vexel::Material* lightMaterial =
        settings != nullptr ? GetCustomRenderPathMaterial(settings->m_Deferred,
                                                          GetRenderPathMaterialSlots().deferredLights, 2)
                            : nullptr;
    if (lightMaterial == nullptr)
    {
        DeferredPathSetup::DrawEveryObjectForward(loop, opaque, leftover);
        return;
    }
    Camera& camera = loop.GetCamera();

    // 2-5.
    DeferredPathStart start(loop, opaque, &CompareRenderObjectsForDeferred);
    // The last two values stay 1 during the geometry pass; the real ones are set just before the
    // lights are drawn.
    SetBuiltinVector("vexel_LightmapFade", start.fade[0], start.fade[1], 1.0f, 1.0f);

    // 6, 7.
    const bool hdr = camera.GetUsingHDR() && start.state.target != nullptr;
    // Grown by the geometry pass and then used to bound the shadow jobs, so shadows cannot be
    // prepared any earlier.
    MinMaxAABB receivers;
    bool forwardShadows = false;
    RenderTexture* targets[4] = {nullptr, nullptr, nullptr, nullptr};
    // The camera's and lights' callbacks below may destroy the camera, and this loop with it (which
    // gives its textures back to the pool): then the render stops at once.
    const int32_t cameraID = camera.GetInstanceID();
    const bool gbuffer =
        RenderGBufferPass(start.state, start.layers, leftover, forwardShadows, receivers, targets, hdr);
    if (!DeferredPathSetup::ContinueAfterGeometryPass(gbuffer,
                                                      "The deferred G-buffer cannot be made: drawing forward",
                                                      cameraID, start.ownedStencil, loop, opaque, leftover))
        return;
    depthTexture = targets[0];

    // 8.
    LightShadowSetups setups;
    DeferredPathSetup::PrepareShadowsForReceivers(setups, loop, lights, receivers);

    // 9, 10.
    if (DeferredPathSetup::RenderShadowCasterDepthIfAsked(loop, opaque, setups, start.state.targetDepth) &&
        hdr)
        camera.ActivateTarget();
    // Done after the shadow casters were drawn, so that the texture does not miss their depth.
    RenderTexture* resolved =
        DeferredPathSetup::ResolveDepthTexture(loop, start.state, depthTexture, depthTextureFlag);

    // 11, 12.
    if (GetGraphicsCaps().canSampleDepthBuffer)
        SetCameraDepthTextureGlobal(resolved, start.state.target);
    static const FastPropertyName kGBuffer[4] = {
        FastPropertyName("_CameraGBufferTexture0"), FastPropertyName("_CameraGBufferTexture1"),
        FastPropertyName("_CameraGBufferTexture2"), FastPropertyName("_CameraGBufferTexture3")};
    // The four targets exist by now; the reflections and lights below read them through these
    // globals.
    for (int32_t i = 0; i < 4; ++i)
        SetGlobalRenderTextureProperty(targets[i], kGBuffer[i]);

    // 13.
    auto stopped = [&]
    {
        // When the camera is gone, neither camera nor loop may be touched. Only what this function
        // holds itself is undone: the shaders' own-stencil setting and the shadow jobs.
        if (CameraStillThere(cameraID))
            return false;
        ShaderDesc::SetShadersOwnStencil(start.ownedStencil);
        ReleaseLightShadows(setups);
        return true;
    };
    RenderTexture* reflections = RenderDeferredReflections(loop);
    if (stopped())
        return;
    CompositeDeferredReflections(loop, reflections, targets[3]);

    // 14, 15.
    SetBuiltinVector("vexel_LightmapFade", start.fade[0], start.fade[1], start.fade[2], start.fade[3]);
    // Gets the same layer map the geometry pass used, so the bits looked up for a light match
    // those written for the objects.
    RenderDeferredLights(loop, setups, targets, start.fade, start.layers, forwardShadows, lightMaterial);
    if (stopped())
        return;
    // Put back before the callbacks and any later drawing, which expect the setting that was in
    // force at the start.
    ShaderDesc::SetShadersOwnStencil(start.ownedStencil);

    // 16.
    if (hdr)
    {
        // The lighting is already in the camera's target, so only the events remain; the second
        // runs only if the first reports that it may go on.
        if (RunCameraEvent(loop, 8))
            RunCameraEvent(loop, 9);
    }
    else
        RenderDeferredFinalPass(loop, targets[3], lightMaterial);
    // The code below uses the camera and the loop again, so this check must stay in front of it.
    if (DeferredPathSetup::CameraGoneAfterLights(cameraID, setups))
        return;

    // 17.
    if ((camera.GetDepthTextureMode() & 2) != 0)
        depthNormalsTexture = CombineDeferredDepthNormals(loop);

    // 18.
    camera.ActivateTarget();
    // The geometry pass left object references in the stencil buffer; a camera that asks for it
    // gets them cleared before anything else is drawn.
    if (camera.GetClearStencilAfterLighting())
    {
        static const float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device.Clear(4, kNone, 1.0f, 0);
    }
    // Callbacks and the passes above may have changed the view matrix and winding, so both are set
    // again for what is drawn next.
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());
    device.SetWorldWindingFlip(false);
    SetOddNegativeScaleSign(device, false);
    // Released last, once the lights no longer need the shadow jobs.
    ReleaseLightShadows(setups);
}
