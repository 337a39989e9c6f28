/*
 * Chooses for each camera which levels of every LOD group are shown and how far a fade between two
 * levels has got. ComputeForCamera finds or creates the camera's state, turns the view into one
 * scale factor and runs SelectLevel per group, which rewrites that group's mask and fade in place.
 * The animated modes read the previous mask and fade as their starting point, so the state has to
 * survive from frame to frame. ComputeLODFade later turns a group's mask and fade into the value
 * for a single renderer.
 */
#include "Runtime/Lighting/LODGroupManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Threads/TimeBase.h"

namespace
{
LODGroupManager* s_LODGroupManager = nullptr;

bool IsBits(float value, uint32_t bits)
{
    uint32_t v;
    // Special fade modes are stored as float bit patterns. 0x80000000 is -0.0f, which compares
    // equal to 0.0f, so a normal comparison could not tell that mode from a plain zero.
    std::memcpy(&v, &value, sizeof(v));
    return v == bits;
}

bool IsAnimatedMode(float value)
{
    return IsBits(value, 0x80000001u) || IsBits(value, 0x80000003u);
}

bool AnimatesTowardsFiner(float value)
{
    return IsBits(value, 0x80000003u);
}

// The animated step; false when it does not apply in the current state.
bool AnimateStep(float parameter, uint32_t bit, float step, uint8_t& mask, float& fade)
{
    if (!(step > 0.0f))
        return false;
    const uint32_t finer = bit >> 1;
    const uint32_t coarser = bit << 1;
    // Going from the finer level to this one: both are shown and the fade drops from 1 to 0. With
    // a step of 0.25 it runs 1, 0.75, 0.5, 0.25, 0, and then this level stands alone. Level 0 has
    // no finer neighbour, and mode 0x80000001 skips this branch, so there the change is immediate.
    if (AnimatesTowardsFiner(parameter) && finer != 0)
    {
        if (mask == finer)
        {
            mask = (uint8_t)(bit | finer);
            fade = 1.0f;
            return true;
        }
        if (mask == (bit | finer))
        {
            fade -= step;
            if (fade <= 0.0f)
            {
                mask = (uint8_t)bit;
                fade = 0.0f;
            }
            return true;
        }
    }
    // Coming back from the coarser level: here this level is the finer one of the pair, so its
    // fade rises from 0 to 1.
    if (mask == coarser)
    {
        mask = (uint8_t)(bit | coarser);
        fade = 0.0f;
        return true;
    }
    if (mask == (bit | coarser))
    {
        fade += step;
        if (fade >= 1.0f)
        {
            mask = (uint8_t)bit;
            fade = 0.0f;
        }
        return true;
    }
    // Reached for a steady level and for a jump over more than one level; SelectLevel then shows
    // this level alone.
    return false;
}

// Past the last level: the last level fades out when it animates, else nothing is shown.
void SelectBeyond(const LODGroupRecord& group, uint32_t beyondBit, float step, uint8_t& mask, float& fade)
{
    const int32_t count = group.lodCount;
    const uint32_t lastBit = 1u << (count - 1);
    if (IsAnimatedMode(group.fadeParameters[count - 1]) && step > 0.0f)
    {
        if (mask == lastBit)
        {
            mask = (uint8_t)(lastBit | beyondBit);
            fade = 1.0f;
            return;
        }
        if (mask == (lastBit | beyondBit))
        {
            // While the fade is above 0 the pair stays shown; afterwards control falls through to
            // the beyond bit alone.
            fade -= step;
            if (fade > 0.0f)
                return;
        }
    }
    mask = (uint8_t)beyondBit;
    fade = 0.0f;
}

// value: the scaled squared distance (perspective) or the size (orthographic), compared against
// squared or plain thresholds.
void SelectLevel(const LODGroupRecord& group, bool orthographic, float value, int32_t first, float step,
                 uint8_t& mask, float& fade)
{
    if (group.forcedMask != 0)
    {
        // A forced mask goes before all other tests, even the culling threshold.
        mask = (uint8_t)group.forcedMask;
        fade = 0.0f;
        return;
    }
    const int32_t count = std::min(group.lodCount, kMaxLODLevels);
    if (count <= 0 || first >= count)
    {
        mask = 0;
        fade = 0.0f;
        return;
    }
    const uint32_t firstBit = 1u << first;
    // This equals 1 << count whatever first is: with first 1 and count 3 it is 2 << 2 = 8, one bit
    // above the last level's 4.
    const uint32_t beyondBit = firstBit << (count - first);
    if (!orthographic && group.cullingThreshold < value)
    {
        SelectBeyond(group, beyondBit, step, mask, fade);
        return;
    }
    const float distance = orthographic ? value : std::sqrt(value);
    uint32_t bit = firstBit;
    for (int32_t i = first; i < count; ++i, bit <<= 1)
    {
        const float t = group.thresholds[i];
        const bool chosen = orthographic ? value < t : value < t * t;
        if (!chosen)
            continue;
        const float w = group.fadeParameters[i];
        if (w > 0.0f)
        {
            // The fade parameter is the width of a blend band just before the threshold. With t =
            // 100 and w = 20, a distance of 90 gives u = 10, so this level and the next are both
            // shown with fade 0.5; at 80 or nearer this level is alone.
            const float u = t - distance;
            if (w > u)
            {
                mask = (uint8_t)(bit | (bit << 1));
                fade = u / w;
            }
            else
            {
                mask = (uint8_t)bit;
                fade = 0.0f;
            }
        }
        else if (IsBits(w, 0x80000000u))
        {
            // Here the fade tells how far the distance has moved through the level's own span:
            // from 50 to 100, a distance of 75 gives 0.5. It is negative below the lower bound,
            // for instance when finer levels are skipped by first, and ComputeLODFade turns that
            // into 0.
            const float p = i == 0 ? (orthographic ? 0.0f : group.fadeStart) : group.thresholds[i - 1];
            mask = (uint8_t)bit;
            fade = t != p ? (distance - p) / (t - p) : 0.0f;
        }
        else if (IsAnimatedMode(w))
        {
            if (!AnimateStep(w, bit, step, mask, fade))
            {
                mask = (uint8_t)bit;
                fade = 0.0f;
            }
        }
        else
        {
            mask = (uint8_t)bit;
            fade = 0.0f;
        }
        return;
    }
    // Orthographic views have no culling test above, so running out of levels is what puts them
    // beyond the last one.
    if (orthographic)
        SelectBeyond(group, beyondBit, step, mask, fade);
    else
    {
        mask = 0;
        fade = 0.0f;
    }
}
} // namespace

LODGroupManager::LODGroupManager()
    : m_SystemIndex(0), m_Groups(kMemDynamicArray), m_LODBias(1.0f), m_MaximumLODLevel(0),
      m_FadeDuration(kFadeDuration), m_CameraStates(kMemDynamicArray)
{
    // Entry 0 is reserved.
    m_Groups.push_back(new LODGroupRecord());
}

LODGroupManager::~LODGroupManager()
{
    for (LODGroupRecord* group : m_Groups)
        delete group;
    for (LODCameraState* state : m_CameraStates)
        delete state;
}

double LODGroupManager::Now()
{
    return (double)TicksToNanoseconds(GetTimeBaseTicks()) * 1e-9;
}

void LODGroupManager::SetLODBias(float bias)
{
    m_LODBias = std::isfinite(bias) && bias > 0.0f ? bias : 1.0f;
}

LODGroupRecord* LODGroupManager::AddGroup()
{
    LODGroupRecord* group = new LODGroupRecord();
    // Taken before push_back, so the index equals the group's position. Groups are not removed
    // while the manager lives, so it stays valid.
    group->groupIndex = (int32_t)m_Groups.size();
    m_Groups.push_back(group);
    // The per-camera arrays grow with the groups.
    for (LODCameraState* state : m_CameraStates)
    {
        // Growing can move the storage, so pointers from an earlier ComputeForCamera must not be
        // kept across this call.
        state->masks.resize_initialized(m_Groups.size(), 0);
        state->fades.resize_initialized(m_Groups.size(), 0.0f);
    }
    return group;
}

LODCameraState* LODGroupManager::FindOrCreateState(const Camera* camera)
{
    for (LODCameraState* state : m_CameraStates)
        if (state->camera == camera)
            return state;
    LODCameraState* state = new LODCameraState();
    state->camera = camera;
    // Far in the past, so the first call computes.
    state->lastUpdateTime = -1.0e9;
    state->masks.resize_initialized(m_Groups.size(), 0);
    state->fades.resize_initialized(m_Groups.size(), 0.0f);
    m_CameraStates.push_back(state);
    return state;
}

void LODGroupManager::ComputeForCamera(const LODCameraInput& input, const Camera* camera, float deltaTime,
                                       const uint8_t*& masks, const float*& fades, int32_t& count)
{
    LODCameraState* state = FindOrCreateState(camera);
    const double now = Now();
    masks = state->masks.data();
    fades = state->fades.data();
    count = (int32_t)state->masks.size();
    // Several cullings of one camera in a frame share one result.
    if (now - state->lastUpdateTime < 0.001)
        return;
    state->lastUpdateTime = now;
    const float s = input.orthographic
                        ? input.orthographicSize
                        : std::tan(input.fieldOfView / 360.0f * 2.0f * 3.14159265358979f * 0.5f);
    // A field of view of 60 degrees gives s = tan(30 degrees) = 0.577 and k = 1.155 at bias 1.
    // Bias 2 halves k, so a group at distance 100 counts as 57.7 instead of 115.5 and keeps its
    // finer levels longer.
    const float k = 2.0f * s / m_LODBias;
    const int32_t first = m_MaximumLODLevel;
    // The part of a full fade covered by this call: 0.125 s of 0.5 s is 0.25. A step of 0 makes
    // the animated modes switch at once.
    const float step = std::isfinite(deltaTime) ? deltaTime / m_FadeDuration : 0.0f;
    for (int32_t i = 1; i < count; ++i)
    {
        const LODGroupRecord& group = *m_Groups[(size_t)i];
        float value = k;
        if (!input.orthographic)
            value = SqrMagnitude(group.referencePoint - input.position) * k * k;
        SelectLevel(group, input.orthographic, value, first, step, state->masks[(size_t)i],
                    state->fades[(size_t)i]);
    }
}

void LODGroupManager::ExpireCameraStates()
{
    const double now = Now();
    for (size_t i = 0; i < m_CameraStates.size();)
    {
        if (now - m_CameraStates[i]->lastUpdateTime > m_FadeDuration)
        {
            delete m_CameraStates[i];
            // The last state moves into the gap, so i is not advanced and the moved state is
            // tested too.
            m_CameraStates[i] = m_CameraStates.back();
            m_CameraStates.pop_back();
        }
        else
            ++i;
    }
}

void LODGroupManager::RemoveCamera(const Camera* camera)
{
    for (size_t i = 0; i < m_CameraStates.size(); ++i)
    {
        if (m_CameraStates[i]->camera != camera)
            continue;
        delete m_CameraStates[i];
        m_CameraStates[i] = m_CameraStates.back();
        m_CameraStates.pop_back();
        return;
    }
}

float ComputeLODFade(int32_t groupIndex, uint32_t rendererMask, const uint8_t* masks, const float* fades,
                     int32_t count)
{
    if (rendererMask == 0 || masks == nullptr || fades == nullptr || groupIndex < 0 || groupIndex >= count)
        return 0.0f;
    const uint32_t shown = masks[groupIndex];
    const float f = fades[groupIndex];
    // A lone level carries its progress as a negative value, which keeps it apart from the
    // positive values of a pair.
    if (__builtin_popcount(shown) == 1)
        return f >= 0.0f ? -f : 0.0f;
    // A renderer listed in both shown levels needs no fade. An empty mask also returns here, which
    // matters because __builtin_clz is undefined for 0.
    if ((shown & rendererMask) == shown)
        return 0.0f;
    // The two highest shown levels form the pair; the fade belongs to the finer (lower) one.
    const int32_t high = 31 - __builtin_clz(shown);
    const uint32_t rest = shown & ~(1u << high);
    if (rest == 0)
        return 0.0f;
    const int32_t finer = 31 - __builtin_clz(rest);
    // The two sides are complementary: with mask 6 and fade 0.3, a renderer of level 1 gets 0.3
    // and one of level 2 gets 0.7.
    float value = (rendererMask & (1u << finer)) != 0 ? f : 1.0f - f;
    // Keeps a pair's value off 0, 0.5 and 1, so a fading renderer is not mistaken for the 0 that
    // means no fade.
    if (value <= 0.5f)
        value = std::clamp(value, 0.0001f, 0.4999f);
    else
        value = std::clamp(value, 0.5001f, 0.9999f);
    return value;
}

LODGroupManager& GetLODGroupManager()
{
    // Creates the manager on demand, also after DestroyLODGroupManager; GetLODGroupManagerPtr
    // returns null instead.
    if (s_LODGroupManager == nullptr)
        CreateLODGroupManager();
    return *s_LODGroupManager;
}

LODGroupManager* GetLODGroupManagerPtr()
{
    return s_LODGroupManager;
}

void CreateLODGroupManager()
{
    if (s_LODGroupManager == nullptr)
        s_LODGroupManager = new LODGroupManager();
}

void DestroyLODGroupManager()
{
    delete s_LODGroupManager;
    s_LODGroupManager = nullptr;
}
