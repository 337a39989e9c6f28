/*
 * Tests the bounding spheres of culling groups against a camera's planes and distance bands, and
 * tells managed code which spheres changed. CullAndSendEvents drives a pass: it frees queued
 * groups, lets ScheduleJobs spread the spheres over jobs, waits for them, then walks the groups of
 * that camera and sends the differences between m_States and m_PreviousStates. A state byte holds
 * visibility in bit 7 and the band in bits 0-6. While events are being sent, m_SendDepth blocks
 * nested passes and makes Destroy queue a group instead of deleting it, so the group list keeps
 * its slots.
 */
#include "Runtime/Camera/CullingGroups.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Geometry/Intersection4.h"
#include "Runtime/Core/Jobs/JobRange.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Lighting/CullingParameters.h"
#include "Runtime/Lighting/RendererCulling.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
constexpr int32_t kMinSpheresPerJob = 256;
// Also the length of the block array in CullingGroupJobData, so the job count must not exceed it.
constexpr int32_t kMaxCullingGroupJobs = 16;

CullingGroupManager* gCullingGroupManager = nullptr;
// Guards m_PendingFree. The group list itself has no lock.
Mutex gPendingFreeLock;

// Works as two bits: 1 asks for the plane test, 2 for the bands. ScheduleJobs builds and masks the
// value that way, so the numbers cannot be changed freely.
enum CullingGroupMode : int32_t
{
    kModeClearVisible = 0,
    kModePlanes = 1,
    kModeBands = 2,
    kModeBandsThenPlanes = 3,
};

// What the jobs need from one group, taken when they are scheduled. The pointers lead into the
// group's own arrays, so these must not be resized until the jobs are done.
struct CullingGroupJobRecord
{
    const CullingSphere* spheres;
    uint32_t firstRange;
    uint32_t rangeCount;
    Vector3f reference;
    const float* thresholds;
    int32_t mode;
    int32_t bandCount;
    bool clearBeyondLastBand;
    uint8_t* states;
};

// records[g] belongs to slot g of the group list. ranges and rangeSources run in parallel:
// ranges[r] is a span of spheres in the group of records[rangeSources[r]]. blocks[i] is the run of
// ranges that job i works through. The camera parameters are only pointed to and must outlive the
// jobs.
struct CullingGroupJobData
{
    const CameraCullParameters* parameters = nullptr;
    dynamic_array<CullingGroupJobRecord> records{kMemTempJobAlloc};
    dynamic_array<uint32_t> rangeSources{kMemTempJobAlloc};
    dynamic_array<JobRange> ranges{kMemTempJobAlloc};
    JobBlock blocks[kMaxCullingGroupJobs] = {};
};

#if VEXEL_INTERSECTION4_SSE2
static_assert(sizeof(CullingSphere) == 16, "spheres are loaded four floats at a time");

// Bit j of a lane mask as bit 7 of byte j.
constexpr uint32_t kVisibleBytes[16] = {
    0x00000000u, 0x00000080u, 0x00008000u, 0x00008080u, 0x00800000u, 0x00800080u, 0x00808000u, 0x00808080u,
    0x80000000u, 0x80000080u, 0x80008000u, 0x80008080u, 0x80800000u, 0x80800080u, 0x80808000u, 0x80808080u};

// The state bytes of spheres first to end, four at a time: bit 7 the frustum test; with bands the
// band in bits 0-6 (and bit 7 cleared again beyond the last band when the record says so), else bits
// 0-6 stay. The same bytes as the band pass, the plane pass and the clearing one after another: every
// lane does their operations in their order.
template <bool kBands>
void ComputeSphereStates(const CameraCullParameters* parameters, const CullingGroupJobRecord& record,
                         int32_t first, int32_t end)
{
    const CullingSphere* spheres = record.spheres;
    uint8_t* states = record.states;
    const __m128 refX = _mm_set1_ps(record.reference.x), refY = _mm_set1_ps(record.reference.y),
                 refZ = _mm_set1_ps(record.reference.z);
    const float* thresholds = record.thresholds;
    const int32_t bandCount = record.bandCount;
    const __m128i lastBand = _mm_set1_epi32(bandCount - 1);
    const bool clearBeyond = kBands && record.clearBeyondLastBand;
    // Room for the planes rounded up to a multiple of four; the clamp below keeps the packed count
    // within it.
    BroadcastPlane planes[(kMaxCullingPlanes + 3) / 4 * 4];
    const int planeCount = BroadcastPackedPlanes(
        parameters->packedPlanes, std::min(parameters->packedPlaneCount, (kMaxCullingPlanes + 3) / 4 * 4),
        planes);
    for (int32_t base = first; base < end; base += 4)
    {
        const int32_t count = std::min(end - base, 4);
        // A partial batch repeats its last sphere in the empty lanes, which are never stored.
        __m128 x = _mm_loadu_ps(&spheres[base].center.x);
        // With two spheres left, the lanes hold base, base + 1, base + 1 and base + 1, so nothing
        // past end is read.
        __m128 y = _mm_loadu_ps(&spheres[base + std::min(1, count - 1)].center.x);
        __m128 z = _mm_loadu_ps(&spheres[base + std::min(2, count - 1)].center.x);
        __m128 r = _mm_loadu_ps(&spheres[base + std::min(3, count - 1)].center.x);
        // Turns four spheres of x, y, z and radius into one register for each component.
        _MM_TRANSPOSE4_PS(x, y, z, r);
        uint32_t bytes;
        if (kBands)
        {
            const __m128 dx = _mm_sub_ps(x, refX), dy = _mm_sub_ps(y, refY), dz = _mm_sub_ps(z, refZ);
            // The additions and subtractions keep the order of ComputeSphereDistanceBands, so
            // rounding cannot put a sphere in another band on one of the two paths.
            const __m128 v =
                _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)),
                           _mm_mul_ps(r, r));
            __m128i band = _mm_setzero_si128();
            // A true comparison is -1 in its lane, so subtracting it adds one for each threshold
            // passed.
            for (int32_t k = 0; k < bandCount; ++k)
                band = _mm_sub_epi32(band, _mm_castps_si128(_mm_cmpgt_ps(v, _mm_set1_ps(thresholds[k]))));
            uint32_t visible = IntersectSpheresPlanesSSE2(x, y, z, r, planes, planeCount);
            // A band equal to bandCount has passed every threshold. Its lane loses the visible
            // bit, whatever the plane test said.
            if (clearBeyond)
                visible &= ~(uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(band, lastBand)));
            // Bands stay below 128: 16 and then 8 bits hold them unchanged.
            band = _mm_packs_epi32(band, band);
            // The four bands are now the low four bytes, and the table adds bit 7 for the visible
            // lanes: mask 5, lanes 0 and 2, gives 0x00800080.
            bytes = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(band, band)) | kVisibleBytes[visible];
        }
        else
        {
            uint32_t old = 0;
            // A partial batch reads and writes only its own bytes. Those after it may belong to a
            // range another job is working on, or lie past the end of the array.
            if (count == 4)
                std::memcpy(&old, states + base, 4);
            else
                for (int32_t lane = 0; lane < count; ++lane)
                    old |= (uint32_t)states[base + lane] << (8 * lane);
            const uint32_t visible = IntersectSpheresPlanesSSE2(x, y, z, r, planes, planeCount);
            // Bits 0-6 are kept and only bit 7 is replaced.
            bytes = (old & 0x7F7F7F7Fu) | kVisibleBytes[visible];
        }
        if (count == 4)
            std::memcpy(states + base, &bytes, 4);
        else
            for (int32_t lane = 0; lane < count; ++lane)
                states[base + lane] = (uint8_t)(bytes >> (8 * lane));
    }
}
#endif

// Modes 1 and 3 of a range: the plane test, with the bands and their clearing first in mode 3.
void CullRangeOfSpheres(const CameraCullParameters& parameters, const CullingGroupJobRecord& record,
                        int32_t first, int32_t end)
{
    const bool bands = record.mode == kModeBandsThenPlanes;
#if VEXEL_INTERSECTION4_SSE2
    if (bands)
        ComputeSphereStates<true>(&parameters, record, first, end);
    else
        ComputeSphereStates<false>(&parameters, record, first, end);
#else
    // The band pass stores whole bytes and would wipe the visible bit, so it has to run before the
    // plane test; the clearing needs the results of both.
    if (bands)
        ComputeSphereDistanceBands(record.spheres, first, end, record.reference, record.thresholds,
                                   record.bandCount, record.states);
    CullSpheresByPlanes(parameters, record.spheres, first, end, record.states, kCullingGroupVisibleBit, true);
    if (record.clearBeyondLastBand)
        for (int32_t i = first; i < end; ++i)
            if ((record.states[i] & 0x7F) >= record.bandCount)
                record.states[i] &= 0x7F;
#endif
}

// Runs one block: each of its ranges names the group it came from through rangeSources. The
// spheres of one group can be split over several jobs, which then write different parts of the
// same state array.
void CullingGroupJob(void* userData, uint32_t index)
{
    const CullingGroupJobData& data = *static_cast<const CullingGroupJobData*>(userData);
    if (index >= (uint32_t)kMaxCullingGroupJobs)
        return;
    const JobBlock& block = data.blocks[index];
    for (uint32_t r = block.m_FirstRange;
         r < block.m_FirstRange + block.m_RangeCount && r < data.ranges.size(); ++r)
    {
        const CullingGroupJobRecord& record = data.records[data.rangeSources[r]];
        const int32_t first = (int32_t)data.ranges[r].m_StartIndex;
        const int32_t end = first + (int32_t)data.ranges[r].m_ItemCount;
        switch (record.mode)
        {
        // Drops the visible bit but keeps the band bits.
        case kModeClearVisible:
            for (int32_t i = first; i < end; ++i)
                record.states[i] &= (uint8_t)~kCullingGroupVisibleBit;
            break;
        case kModePlanes:
        case kModeBandsThenPlanes:
            // Bands, visible bit and the clearing beyond the last band in one pass.
            CullRangeOfSpheres(*data.parameters, record, first, end);
            // Skips the clearing after the switch, which has been done already.
            continue;
        case kModeBands:
            // Stores whole bytes, so the visible bit goes as well: for a camera that is not the
            // group's own, only the band is worked out.
            ComputeSphereDistanceBands(record.spheres, first, end, record.reference, record.thresholds,
                                       record.bandCount, record.states);
            break;
        default:
            break;
        }
        if (record.clearBeyondLastBand)
            for (int32_t i = first; i < end; ++i)
                if ((record.states[i] & 0x7F) >= record.bandCount)
                    record.states[i] &= 0x7F;
    }
}

// Handed to SubmitParallelJob together with the data. The label must match the one ScheduleJobs
// allocated with.
void FreeCullingGroupJobData(void* userData)
{
    CullingGroupJobData* data = static_cast<CullingGroupJobData*>(userData);
    VexelDelete(data, kMemTempJobAlloc);
}

void InitializeCullingGroupList(void*)
{
    CreateCullingGroupManager();
}

void CleanupCullingGroupList(void*)
{
    DestroyCullingGroupManager();
}

// The variable is there for its initializer, which registers the two functions during static
// initialization.
[[maybe_unused]] void* gCullingGroupListRegistration = RegisterStaticInitCleanupFromInitializer(
    &gCullingGroupListRegistration, &InitializeCullingGroupList, &CleanupCullingGroupList, 0, nullptr);
} // namespace

// The band is the number of thresholds that v, the squared distance minus the squared radius,
// exceeds; the thresholds must come in squared. A centre 5 away with radius 3 gives 25 - 9 = 16: a
// band distance of 3 (9) is passed, one of 4 (16) is not, as the comparison is strict. The result
// overwrites the whole state byte, the visible bit included.
void ComputeSphereDistanceBands(const CullingSphere* spheres, int32_t first, int32_t end,
                                const Vector3f& reference, const float* thresholds, int32_t bandCount,
                                uint8_t* states)
{
    // Four spheres at a time; a partial batch computes its empty lanes but never stores them.
    for (int32_t base = first; base < end; base += 4)
    {
        float v[4];
        for (int32_t lane = 0; lane < 4; ++lane)
        {
            const CullingSphere& s = spheres[std::min(base + lane, end - 1)];
            const float dx = s.center.x - reference.x, dy = s.center.y - reference.y,
                        dz = s.center.z - reference.z;
            v[lane] = dx * dx + dy * dy + dz * dz - s.radius * s.radius;
        }
        uint8_t band[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < bandCount; ++k)
            for (int32_t lane = 0; lane < 4; ++lane)
                band[lane] += v[lane] > thresholds[k] ? 1 : 0;
        for (int32_t lane = 0; lane < 4 && base + lane < end; ++lane)
            states[base + lane] = band[lane];
    }
}

CullingGroup::CullingGroup(zeptoc::Object* managed)
    : m_Managed(managed), m_Spheres(kMemCulling), m_States(kMemCulling), m_PreviousStates(kMemCulling),
      m_BandThresholds(kMemCulling)
{
}

// A group still in the list takes itself out, so whoever deletes it need not call Remove first.
// Deleting a listed group therefore changes the list and must not happen while the list is walked.
CullingGroup::~CullingGroup()
{
    if (m_ListIndex >= 0 && gCullingGroupManager != nullptr)
        gCullingGroupManager->Remove(*this);
}

// Checks every sphere before it changes anything, so a refused call leaves the old spheres and
// states in place. A count of 0 empties the group.
bool CullingGroup::SetBoundingSpheres(const CullingSphere* spheres, int32_t count)
{
    if (count < 0 || (count > 0 && spheres == nullptr))
    {
        ErrorString("CullingGroup: the sphere count is negative or the spheres are missing");
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(spheres[i].center.x) || !std::isfinite(spheres[i].center.y) ||
            !std::isfinite(spheres[i].center.z) || !std::isfinite(spheres[i].radius))
        {
            ErrorString(FormatString("CullingGroup: sphere %d is not finite", (int)i).c_str());
            return false;
        }
    m_Spheres.assign(spheres, spheres + count);
    // Both state arrays follow the sphere count, because the jobs and the event loops use a
    // sphere's index in them unchecked.
    m_States.resize_initialized((size_t)count, 0);
    m_PreviousStates.resize_initialized((size_t)count, 0);
    return true;
}

// Changes one sphere in place and logs nothing on failure. The state bytes stay as they are; the
// next pass recomputes them and reports a difference.
bool CullingGroup::SetBoundingSphere(int32_t index, const CullingSphere& sphere)
{
    if (index < 0 || (size_t)index >= m_Spheres.size() || !std::isfinite(sphere.center.x) ||
        !std::isfinite(sphere.center.y) || !std::isfinite(sphere.center.z) || !std::isfinite(sphere.radius))
        return false;
    m_Spheres[(size_t)index] = sphere;
    return true;
}

// The distances may come in any order, since a band is a count of thresholds passed. A count of 0
// turns the bands off, and a refused call keeps the earlier ones.
bool CullingGroup::SetDistanceBands(const float* distances, int32_t count)
{
    if (count < 0 || count > kMaxCullingGroupBands || (count > 0 && distances == nullptr))
    {
        ErrorString(FormatString("CullingGroup: %d distance bands are refused; a group holds at most %d",
                                 (int)count, (int)kMaxCullingGroupBands)
                        .c_str());
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(distances[i]) || distances[i] < 0.0f)
        {
            ErrorString(
                FormatString("CullingGroup: distance band %d is not a finite distance", (int)i).c_str());
            return false;
        }
    m_BandThresholds.resize_uninitialized((size_t)count);
    // Squared once here, so the tests need no square root: 10 is stored as 100. A square too large
    // for a float becomes infinity, which no sphere exceeds.
    for (int32_t i = 0; i < count; ++i)
        m_BandThresholds[(size_t)i] = distances[i] * distances[i];
    return true;
}

// The transform wins while it can be found; the position is used for ID 0 or when the object is
// gone.
void CullingGroup::SetDistanceReference(int32_t transformInstanceID, const Vector3f& position)
{
    m_ReferenceTransform = transformInstanceID;
    m_ReferencePosition = position;
}

Vector3f CullingGroup::GetReferencePoint() const
{
    if (m_ReferenceTransform != 0)
    {
        // Looked up by ID in each pass, so a moving transform is followed and a destroyed one is
        // not touched. ScheduleJobs copies the point into the record, which keeps the jobs away
        // from objects.
        Object* object = Object::IDToPointer(m_ReferenceTransform);
        if (object != nullptr && object->IsDerivedFromClassID(ClassID::Transform))
            return static_cast<Transform*>(object)->GetWorldPosition();
    }
    return m_ReferencePosition;
}

uint8_t CullingGroup::GetState(int32_t index) const
{
    // An index out of range reads as band 0, not visible.
    return index >= 0 && (size_t)index < m_States.size() ? m_States[(size_t)index] : 0;
}

CullingGroupManager::CullingGroupManager()
    : m_Groups(kMemDynamicArray), m_Events(kMemCulling), m_PendingFree(kMemDynamicArray)
{
}

// Queued groups go first; their destructors take them out of the list, so the loop below does not
// meet them again.
CullingGroupManager::~CullingGroupManager()
{
    FreePendingGroups();
    // Groups still listed belong to managed objects that were never disposed; they go with the list.
    while (!m_Groups.empty())
    {
        CullingGroup* group = m_Groups.back();
        // Removed before the delete, so its index is -1 and its destructor leaves the list alone.
        Remove(*group);
        group->DetachFromManaged();
        VexelDelete(group, kMemCulling);
    }
}

// Adding a listed group again does nothing. The index stored here lets Remove find the slot
// without a search.
void CullingGroupManager::Add(CullingGroup& group)
{
    if (group.m_ListIndex >= 0)
        return;
    group.m_ListIndex = (int32_t)m_Groups.size();
    m_Groups.push_back(&group);
}

// Moves the last group into the freed slot: removing B from A, B, C, D leaves A, D, C. The order
// changes, and a walk that has passed the slot would miss the moved group. A group that is not in
// the list is ignored.
void CullingGroupManager::Remove(CullingGroup& group)
{
    const int32_t index = group.m_ListIndex;
    if (index < 0 || (size_t)index >= m_Groups.size() || m_Groups[(size_t)index] != &group)
        return;
    CullingGroup* last = m_Groups.back();
    m_Groups[(size_t)index] = last;
    last->m_ListIndex = index;
    m_Groups.pop_back();
    // Set last: when the group is itself the last one, the line that updates the moved group has
    // just written the old index back.
    group.m_ListIndex = -1;
}

void CullingGroupManager::Destroy(CullingGroup* group)
{
    // A second call during the same event walk stops here, so the group is not queued, and later
    // freed, twice.
    if (group == nullptr || group->m_Disposed)
        return;
    group->DetachFromManaged();
    if (m_SendDepth > 0)
    {
        // Events are being sent: the walk skips it, and it goes once the walk is done.
        group->m_Disposed = true;
        ScopedMutexLock lock(gPendingFreeLock);
        m_PendingFree.push_back(group);
        m_HasPendingFree.store(true, std::memory_order_release);
        return;
    }
    VexelDelete(group, kMemCulling);
}

// Only queues the group. Deleting it here would change the list, which is used without a lock; the
// next FreePendingGroups does it instead.
void CullingGroupManager::DestroyFromFinalizer(CullingGroup* group)
{
    if (group == nullptr)
        return;
    group->DetachFromManaged();
    ScopedMutexLock lock(gPendingFreeLock);
    m_PendingFree.push_back(group);
    m_HasPendingFree.store(true, std::memory_order_release);
}

// Must not run during the event walk or while jobs are running, because each delete rearranges the
// list and frees arrays the jobs point into. The atomic flag spares the lock when nothing is
// queued.
void CullingGroupManager::FreePendingGroups()
{
    if (!m_HasPendingFree.load(std::memory_order_acquire))
        return;
    dynamic_array<CullingGroup*> pending(kMemTempAlloc);
    {
        ScopedMutexLock lock(gPendingFreeLock);
        // The queue is emptied under the lock and the groups are deleted outside it. The flag is
        // reset under the same lock, so a group queued afterwards sets it again and is not
        // forgotten.
        pending.swap(m_PendingFree);
        m_HasPendingFree.store(false, std::memory_order_release);
    }
    for (CullingGroup* group : pending)
        VexelDelete(group, kMemCulling);
}

// Builds one record for each listed group, divides the spheres into blocks of about equal size and
// submits a job for each block. The handle must be waited on before a group or the parameters
// change.
void CullingGroupManager::ScheduleJobs(JobHandle& handle, const CameraCullParameters& parameters,
                                       int32_t cameraInstanceID)
{
    if (m_Groups.empty())
        return;
    int64_t total = 0;
    for (const CullingGroup* group : m_Groups)
        total += group->m_Disposed ? 0 : (int64_t)group->m_Spheres.size();
    // The job count is worked out in 32 bits; above that range nothing is scheduled and the states
    // stay as they were.
    if (total == 0 || total > 0x7FFFFFFF)
        return;
    CullingGroupJobData* data = VexelNew<CullingGroupJobData>(kMemTempJobAlloc);
    data->parameters = &parameters;
    data->records.resize_uninitialized(m_Groups.size());
    const int32_t jobs =
        std::clamp(CalculateJobCount((int32_t)total, kMinSpheresPerJob), 1, kMaxCullingGroupJobs);
    // Whole-number rounding up, so the packer never opens more blocks than there are job indices.
    const uint32_t capacity = (uint32_t)((total + jobs - 1) / jobs);
    // A range ends where its group or its block ends, so there are at most as many as groups and
    // jobs together.
    data->ranges.reserve(m_Groups.size() + (size_t)jobs);
    data->rangeSources.reserve(m_Groups.size() + (size_t)jobs);
    JobBlockPacker packer(-1, 0xFFFFFFFFu, 0, data->blocks, capacity);
    for (size_t g = 0; g < m_Groups.size(); ++g)
    {
        CullingGroup& group = *m_Groups[g];
        CullingGroupJobRecord& record = data->records[g];
        const int32_t bands = group.m_Disposed ? 0 : (int32_t)group.m_BandThresholds.size();
        int32_t mode = bands != 0 ? kModeBandsThenPlanes : kModePlanes;
        // A group aimed at another camera is still processed, without the plane test: mode 3
        // becomes 2 and mode 1 becomes 0. Its visible bits are therefore cleared by this pass, and
        // its events wait until its own camera is culled.
        if (group.m_TargetCamera != cameraInstanceID)
            mode &= ~1;
        record.spheres = group.m_Spheres.data();
        record.mode = mode;
        record.thresholds = group.m_BandThresholds.data();
        record.bandCount = (mode & 2) != 0 ? bands : 0;
        record.clearBeyondLastBand = (mode & 2) != 0 && !group.m_KeepBeyondLastBand;
        record.reference = (mode & 2) != 0 ? group.GetReferencePoint() : Vector3f(0.0f, 0.0f, 0.0f);
        record.states = group.m_States.data();
        const uint32_t count = group.m_Disposed ? 0u : (uint32_t)group.m_Spheres.size();
        // Called for empty and disposed groups too, with a count of 0, so that the packer's source
        // numbers stay equal to the list slots.
        const JobBlock added = packer.AddItems(count, data->ranges, data->rangeSources);
        record.firstRange = added.m_FirstRange;
        record.rangeCount = added.m_RangeCount;
    }
    // The data now belongs to the jobs and is freed through FreeCullingGroupJobData.
    SubmitParallelJob(handle, &CullingGroupJob, data, jobs, &FreeCullingGroupJobData, 1);
}

// The managed method gets a raw pointer to m_Events, which is good only during the call, since the
// next send refills the array. It is invoked even when count is 0.
void CullingGroupManager::SendEvents(CullingGroup& group, int32_t count)
{
    zeptoc::Object* managed = group.GetManaged();
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (managed == nullptr || common == nullptr || !common->m_CullingGroup_SendEvents.IsValid())
        return;
    ScriptingInvocation invocation(common->m_CullingGroup_SendEvents);
    invocation.Arguments().AddObject(ToScripting(managed));
    // An IntPtr goes by value.
    invocation.Arguments().AddInt64((int64_t)(intptr_t)m_Events.data());
    invocation.Arguments().AddInt(count);
    invocation.InvokeDiscardingException();
}

// First of two sends: spheres that are visible now and whose byte changed. Going from 0x01 to 0x81
// is reported here, from 0x81 to 0x01 by SendRemainingEvents.
void CullingGroupManager::SendVisibilityEvents(CullingGroup& group)
{
    m_Events.clear();
    for (size_t i = 0; i < group.m_States.size(); ++i)
    {
        const uint8_t current = group.m_States[i];
        if ((current & kCullingGroupVisibleBit) == 0 || current == group.m_PreviousStates[i])
            continue;
        m_Events.push_back(CullingGroupStateEvent{(int32_t)i, group.m_PreviousStates[i], current, 0});
        // Recorded at once, so the second send does not report the same change again.
        group.m_PreviousStates[i] = current;
    }
    // Called after the loop has finished, so a handler may replace the group's spheres without
    // disturbing it.
    SendEvents(group, (int32_t)m_Events.size());
}

// Has to follow SendVisibilityEvents: what still differs is then a sphere that is not visible now,
// either because it left the view or because its band changed out of sight.
void CullingGroupManager::SendRemainingEvents(CullingGroup& group)
{
    m_Events.clear();
    for (size_t i = 0; i < group.m_States.size(); ++i)
    {
        const uint8_t current = group.m_States[i];
        if (current == group.m_PreviousStates[i])
            continue;
        m_Events.push_back(CullingGroupStateEvent{(int32_t)i, group.m_PreviousStates[i], current, 0});
        group.m_PreviousStates[i] = current;
    }
    SendEvents(group, (int32_t)m_Events.size());
}

void CullingGroupManager::CullAndSendEvents(const CameraCullParameters& parameters, int32_t cameraInstanceID)
{
    // A handler that renders a camera culls again: its states are left for the outer walk to report.
    if (m_SendDepth > 0)
        return;
    // Done before scheduling, so that no record points into a group waiting to be deleted.
    FreePendingGroups();
    JobHandle handle;
    ScheduleJobs(handle, parameters, cameraInstanceID);
    // The handlers below may resize the arrays the jobs write to, so the jobs must be finished
    // before the first event goes out.
    WaitForJobCompletion(handle);
    ++m_SendDepth;
    // By index: a handler's dispose only marks its group, so the list keeps its slots until the end.
    for (size_t g = 0; g < m_Groups.size(); ++g)
    {
        CullingGroup* group = m_Groups[g];
        if (group->m_Disposed || group->m_TargetCamera != cameraInstanceID)
            continue;
        SendVisibilityEvents(*group);
        // Checked again because the first handler may have disposed this very group. Its memory is
        // still valid, since Destroy only queues it during the walk.
        if (group->m_Disposed)
            continue;
        SendRemainingEvents(*group);
    }
    --m_SendDepth;
    // Deletes what the handlers disposed. It has to come after the depth is back down and the walk
    // has ended.
    FreePendingGroups();
}

// Creates the manager on first use, so the reference is valid even before the registered
// initializer has run or after a cleanup.
CullingGroupManager& GetCullingGroupManager()
{
    if (gCullingGroupManager == nullptr)
        CreateCullingGroupManager();
    return *gCullingGroupManager;
}

void CreateCullingGroupManager()
{
    if (gCullingGroupManager == nullptr)
        gCullingGroupManager = VexelNew<CullingGroupManager>(kMemCulling);
}

void DestroyCullingGroupManager()
{
    // The groups it frees remove themselves through the global, so it is cleared only after.
    if (gCullingGroupManager != nullptr)
        VexelDelete(gCullingGroupManager, kMemCulling);
    gCullingGroupManager = nullptr;
}
