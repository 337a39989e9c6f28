/*
 * Turns the wind zones of a scene into animated wind values for trees, written to a block of
 * vectors per wind. Zones link themselves into one global list, and a hook before each player loop
 * update passes the current time to the manager. The manager sums the directional zones once per
 * time value, adds the spherical zones that reach a local wind's bounds, and hands the force to
 * SetDirectionAndStrength and then to Advance. A wind marked by MarkUsed is advanced in the next
 * Update; the others just have their clock moved. New changes are timed from the wind's last time,
 * so that clock must be kept current.
 */
#include "Runtime/Lighting/TreeWind.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryPool.h"
#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
// Head of a doubly linked list threaded through the zones themselves. The list does not own them,
// so a zone has to unlink itself before it dies.
WindZone* s_FirstZone = nullptr;
SpeedTreeWindManager* s_WindManager = nullptr;

Object* ProduceWindZone(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<WindZone>(label, label);
}

// The comparison is also false for a NaN length, so such a vector becomes zero as well.
Vector3f WindNormalizeOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.0f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}

// A NaN input fails the comparison and gives 0.
float WindClamp01(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// Expects v within 0 to 1, so callers clamp first. For example, 0.25 gives 0.0625 x 2.5 = 0.156.
float WindSmoothStep01(float v)
{
    return v * v * (3.0f - 2.0f * v);
}

// The exponent reduces to 12g - 6, so the curve runs from about 0.0025 at g = 0 through 0.5 at g =
// 0.5 to about 0.9975 at g = 1. It never quite reaches 0 or 1 at the ends.
float WindSigmoid(double g)
{
    return (float)(1.0 / (std::exp(-(6.0 * g - 6.0 * (1.0 - g))) + 1.0));
}

// Keeps the low 23 bits and divides by the largest value they can hold, so both 0 and 1 are
// possible results.
float WindRandomUnit()
{
    return (float)(RandomNext(*GetGlobalRandom()) & 0x7FFFFFu) / 8388607.0f;
}

void WindFrameHook()
{
    TimeManager* time = GetTimeManagerPtr();
    if (s_WindManager != nullptr && time != nullptr)
        s_WindManager->Update((float)time->GetCurTime());
}
} // namespace

// ---- Wind zones ---------------------------------------------------------------------------------

WindZone::WindZone(MemoryLabel label)
    : Behaviour(label), m_Mode(kDirectional), m_Radius(20.0f), m_WindMain(1.0f)
{
}

WindZone::~WindZone()
{
    // Without this, the neighbours or the list head would keep pointing at the destroyed zone.
    RemoveFromManager();
}

IMPLEMENT_OBJECT_TRANSFERS(WindZone)

void WindZone::Reset()
{
    // The values below repeat the constructor's defaults and the replacements in CheckConsistency;
    // change them together.
    Behaviour::Reset();
    m_Mode = kDirectional;
    m_Radius = 20.0f;
    m_WindMain = 1.0f;
}

void WindZone::CheckConsistency()
{
    Behaviour::CheckConsistency();
    // A zero or negative radius is finite and stays as stored; ComputeWindZoneForce treats it as
    // reaching nothing.
    if (!IsFinite(m_Radius))
    {
        WarningStringObject(
            FormatString("Wind zone %s: its radius is not a finite number and is set to 20", GetName())
                .c_str(),
            GetInstanceID());
        m_Radius = 20.0f;
    }
    if (!IsFinite(m_WindMain))
    {
        WarningStringObject(
            FormatString("Wind zone %s: its main strength is not a finite number and is set to 1", GetName())
                .c_str(),
            GetInstanceID());
        m_WindMain = 1.0f;
    }
    // Update sums just these two modes, so a zone with another value would never contribute to a
    // tree.
    if (m_Mode != kDirectional && m_Mode != kSpherical)
    {
        WarningStringObject(FormatString("Wind zone %s: mode %d is not a mode and is set to 0 (directional)",
                                         GetName(), (int)m_Mode)
                                .c_str(),
                            GetInstanceID());
        m_Mode = kDirectional;
    }
}

void WindZone::AddToManager()
{
    // Linking a zone twice would break the list: a zone already at the head would become its own
    // successor and every walk would loop forever.
    if (m_Listed)
        return;
    m_PreviousZone = nullptr;
    m_NextZone = s_FirstZone;
    if (s_FirstZone != nullptr)
        s_FirstZone->m_PreviousZone = this;
    s_FirstZone = this;
    m_Listed = true;
}

void WindZone::RemoveFromManager()
{
    if (!m_Listed)
        return;
    // A listed zone without a predecessor is the head, so the head pointer moves on instead.
    if (m_PreviousZone != nullptr)
        m_PreviousZone->m_NextZone = m_NextZone;
    else
        s_FirstZone = m_NextZone;
    if (m_NextZone != nullptr)
        m_NextZone->m_PreviousZone = m_PreviousZone;
    m_PreviousZone = m_NextZone = nullptr;
    m_Listed = false;
}

Vector3f WindZone::GetWorldPosition() const
{
    GameObject* go = GetGameObject();
    Transform* transform = go != nullptr ? go->GetTransform() : nullptr;
    return transform != nullptr ? transform->GetWorldPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// The zone blows along its local +Z axis. Without a transform, world +Z is used.
Vector3f WindZone::GetWorldDirection() const
{
    GameObject* go = GetGameObject();
    Transform* transform = go != nullptr ? go->GetTransform() : nullptr;
    const Vector3f forward(0.0f, 0.0f, 1.0f);
    return WindNormalizeOrZero(transform != nullptr ? transform->TransformDirection(forward) : forward);
}

void WindZone::RegisterClass()
{
    // The base class must be known before this class is registered with it as parent.
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "WindZone", (int32_t)sizeof(WindZone), &ProduceWindZone,
                      false);
}

void WindZone::InitializeClass()
{
    // An existing manager is kept if this runs again, along with the winds registered in it.
    if (s_WindManager == nullptr)
        s_WindManager = new SpeedTreeWindManager();
    GetPlayerLoopHooks().BeforeUpdateHook = &WindFrameHook;
}

void WindZone::CleanupClass()
{
    // The hook is cleared only while it is still this one, so a hook installed by other code
    // survives.
    if (GetPlayerLoopHooks().BeforeUpdateHook == &WindFrameHook)
        GetPlayerLoopHooks().BeforeUpdateHook = nullptr;
    // This also destroys the local winds, which the manager owns. The pointer is then cleared
    // because the hook and the getter both read it.
    delete s_WindManager;
    s_WindManager = nullptr;
    // Zones still listed are unlinked; none is freed here.
    while (s_FirstZone != nullptr)
        s_FirstZone->RemoveFromManager();
}

void WindZone::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &WindZone::RegisterClass, &WindZone::InitializeClass, nullptr,
                           &WindZone::CleanupClass);
}

WindZone* GetFirstWindZone()
{
    return s_FirstZone;
}

int32_t CountWindZones()
{
    int32_t count = 0;
    for (WindZone* zone = s_FirstZone; zone != nullptr; zone = zone->m_NextZone)
        ++count;
    return count;
}

// Direction and strength are written only when the result is true. Distance decides whether a
// spherical zone reaches the bounds, but does not weaken it: a reached box gets the full main
// strength.
bool ComputeWindZoneForce(const WindZone& zone, const AABB& bounds, Vector3f& direction, float& strength)
{
    if (zone.m_Mode == WindZone::kDirectional)
    {
        direction = zone.GetWorldDirection();
        strength = zone.m_WindMain;
        return true;
    }
    // A zone of radius 0 would divide by zero; it reaches nothing.
    const float radius = zone.m_Radius;
    // Phrased as a negated comparison so that a NaN radius is turned away too.
    if (!(radius > 0.0f))
        return false;
    const Vector3f position = zone.GetWorldPosition();
    const float d2 = SqrDistancePointAABB(position, bounds);
    // The nearest point of the box has to lie strictly inside the sphere. With radius 5, a squared
    // distance of 25 gives 0 and does not count.
    if (1.0f - d2 / (radius * radius) <= 0.0f)
        return false;
    // The push point sits above the box centre by half the vertical extent, so a zone level with
    // the centre pushes a little upwards.
    const Vector3f point(bounds.m_Center.x, bounds.m_Center.y + 0.5f * bounds.m_Extent.y, bounds.m_Center.z);
    const Vector3f away = point - position;
    // At the point itself there is no direction to push in.
    if (SqrMagnitude(away) <= 0.0f)
        return false;
    direction = WindNormalizeOrZero(away);
    strength = zone.m_WindMain;
    return true;
}

// Forces add as vectors: two zones of 0.5 along the same direction give a length of 1, while
// opposite ones cancel. Apply later splits the sum into direction and strength.
Vector3f SumWindZoneForces(const AABB& bounds, int32_t mode)
{
    Vector3f sum(0.0f, 0.0f, 0.0f);
    for (WindZone* zone = s_FirstZone; zone != nullptr; zone = zone->m_NextZone)
    {
        if (zone->m_Mode != mode)
            continue;
        Vector3f direction;
        float strength;
        if (ComputeWindZoneForce(*zone, bounds, direction, strength))
            sum = sum + direction * strength;
    }
    return sum;
}

// ---- Winds --------------------------------------------------------------------------------------

SpeedTreeWind::SpeedTreeWind()
{
    // Gives the block its rest values, so it can be read before the first Advance.
    ResetBlock();
}

// A curve is ten samples starting at P[first], spread evenly over strengths 0 to 1 and joined by
// straight lines. For s = 0.25, 9s is 2.25, so the result is 0.75 of sample 2 plus 0.25 of sample
// 3. Strengths of 1 and above use sample 9 alone.
float SpeedTreeWind::SampleCurve(int32_t first, float s) const
{
    const int32_t k = (int32_t)(9.0f * s);
    int32_t a, b;
    float f;
    if (k > 8)
        a = b = 9, f = 0.0f;
    else if (k < 0)
        a = b = 0, f = 0.0f;
    else
        a = k, b = k + 1, f = 9.0f * s - (float)k;
    return (1.0f - f) * P[first + a] + f * P[first + b];
}

// Starts a change only when the value differs from the current target. The manager calls this on
// every advance, and restarting on an unchanged force would keep a change from ever finishing.
void SpeedTreeWind::SetDirectionAndStrength(const Vector3f& newDirection, float newStrength)
{
    const double t = lastTime;
    if (newDirection.x != targetDirection.x || newDirection.y != targetDirection.y ||
        newDirection.z != targetDirection.z)
    {
        directionAtChangeStart = direction;
        directionChangeStart = t;
        targetDirection = newDirection;
        // For opposite directions the sum is zero, and so is the middle direction. Normalizing the
        // blend in Advance then keeps the old heading through the first half and the new one
        // through the second.
        middleDirection = WindNormalizeOrZero((direction + newDirection) * 0.5f);
        const float c = Dot(direction, newDirection);
        // Maps the cosine to 0 for the same direction, 0.5 for a quarter turn and 1 for the
        // reverse. The change therefore takes between half and all of the response time.
        const float l = 1.0f - (c + 1.0f) * 0.5f;
        directionChangeEnd = t + directionResponse * l + directionResponse * 0.5f * (1.0f - l);
    }
    if (newStrength != strengthTarget)
    {
        strengthChangeStart = t;
        const float f = std::fabs(newStrength - baseStrength);
        // Works out as R x (1 + f) / 2. With R = 2, going from 0.2 to 0.7 takes 1.5 s. Strengths
        // are not limited to 1 here, so a larger jump can take longer than R.
        strengthChangeEnd = t + strengthResponse * f + strengthResponse * 0.5f * (1.0f - f);
        // Starting from the present strength instead of the old target avoids a jump when a
        // running change is interrupted.
        strengthAtChangeStart = baseStrength;
        strengthTarget = newStrength;
    }
}

// A gust rises until gustRiseEnd, holds until gustHoldEnd and falls until gustFallEnd. A new one
// may begin during the hold or after the fall, but not while rising or falling.
void SpeedTreeWind::UpdateGusts(double t, double step)
{
    const bool mayStart = t > gustFallEnd || (t > gustRiseEnd && t < gustHoldEnd);
    if (mayStart)
    {
        const float r = WindRandomUnit();
        // With a step of 0, as on a first Advance, both sides are 0 and no gust starts.
        if ((1.0 - r) * step < P[322] * step * 0.01)
        {
            gustBegin = t;
            gustStartStrength = gustStrength;
            float r2 = WindRandomUnit();
            float target = P[323] * r2 + P[324] * (1.0f - r2);
            // Leaves the gust only the room above the base strength: at a base of 0.7, a target of
            // 0.5 is cut to 0.3.
            target = std::min(target, 1.0f - baseStrength);
            gustTarget = target;
            const float change = std::fabs(target - baseStrength);
            const float a = strengthResponse * change + strengthResponse * 0.5f * (1.0f - change);
            const float scale = target > gustStrength ? P[327] : P[328];
            r2 = WindRandomUnit();
            // The random blend makes the rise last one to two times a, times the scale. The fall
            // below lasts two to three times a, times P[328].
            gustRiseEnd = t + scale * (a * r2 + 2.0f * a * (1.0f - r2));
            r2 = WindRandomUnit();
            gustHoldEnd = gustRiseEnd + P[325] * r2 + P[326] * (1.0f - r2);
            r2 = WindRandomUnit();
            gustFallEnd = gustHoldEnd + P[328] * (2.0f * a * r2 + 3.0f * a * (1.0f - r2));
        }
    }
    // Between the rise and the fall neither branch runs, so gustStrength keeps its last value for
    // the hold.
    if (t < gustRiseEnd)
    {
        const double span = gustRiseEnd - gustBegin;
        const double g = span > 0.0 ? (t - gustBegin) / span : 1.0;
        const float e = WindSigmoid(g);
        gustStrength = (float)(gustTarget * e + gustStartStrength * (1.0 - e));
    }
    else if (t > gustHoldEnd && gustFallEnd > 0.0 && gustFallEnd != gustHoldEnd && gustFallEnd >= gustHoldEnd)
    {
        const double g = (t - gustHoldEnd) / (gustFallEnd - gustHoldEnd);
        const double g2 = 0.5 * g + 0.5 * WindSigmoid(g);
        gustStrength = (float)(gustTarget * (1.0 - g2));
    }
    // Past gustFallEnd g keeps growing above 1, which takes a positive gust below zero; the clamp
    // holds it at 0.
    gustStrength = WindClamp01(gustStrength);
}

void SpeedTreeWind::ResetBlock()
{
    // The loop below clears the whole block, so the anchor length is saved first and put back
    // last.
    const float anchorLength = block[5].w;
    for (Vector4f& v : block)
        v = Vector4f();
    block[0] = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
    block[1] = Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    block[8].z = 1.0f;
    block[11].z = 1.0f;
    block[14] = Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
    block[5].w = anchorLength;
}

// Every curve is sampled at the same combined strength w, so all values of one frame belong
// together. Advance has to update the direction and the oscillator times before this call.
void SpeedTreeWind::FillBlock(float w, const Vector3f& anchor, float anchorLength)
{
    auto C = [this, w](int32_t first) { return SampleCurve(first, w); };
    const float* T = oscillatorTimes;
    block[0] = Vector4f(direction.x, direction.y, direction.z, w);
    block[1] = Vector4f(T[0], C(102), P[100] != 0.0f ? 1.0f / P[100] : 1.0f, P[101]);
    block[2] = Vector4f(T[1], C(122), T[2], C(155));
    block[3] = Vector4f(P[153], P[154], P[186], P[187]);
    block[4].x = C(142);
    block[4].y = C(175);
    block[5] = Vector4f(anchor.x, anchor.y, anchor.z, anchorLength);
    block[6].x = C(112);
    block[6].y = C(132) * (options[3] != 0 ? P[332] : 1.0f);
    block[6].z = C(165) * (options[9] != 0 ? P[332] : 1.0f);
    block[7].x = P[152];
    block[7].y = P[185];
    block[8].x = T[3];
    block[8].y = C(188);
    block[8].z = P[243];
    block[9] = Vector4f(T[4], C(198), C(208), C(218));
    // These are the same curves Advance uses as the rates of oscillators 5 and 8. Each divides a
    // value below, so anything under float epsilon yields 0 instead of a huge quotient.
    const float c50 = C(50), c80 = C(80);
    block[10].x = C(228);
    block[10].y = c50 >= 1.1920929e-7f ? 10.0f * P[238] / c50 : 0.0f;
    block[10].z = T[5];
    block[11].x = T[6];
    block[11].y = C(244);
    block[11].z = P[299];
    block[12] = Vector4f(T[7], C(254), C(264), C(274));
    block[13].x = C(284);
    block[13].y = c80 >= 1.1920929e-7f ? 10.0f * P[294] / c80 : 0.0f;
    block[13].z = T[8];
    block[14] = Vector4f(T[9], C(300), P[310], P[311]);
}

void SpeedTreeWind::Advance(bool enabled, double t)
{
    // A last time of -1 marks a wind whose clock was never set. Its first step is 0, so nothing is
    // integrated over a made-up interval.
    const double step = lastTime == -1.0 ? 0.0 : t - lastTime;
    lastTime = t;
    if (!enabled)
    {
        // The time above is already stored, so enabling the wind again does not produce one large
        // step. Changes, gusts and oscillators are left as they were.
        ResetBlock();
        return;
    }
    if (gustsEnabled)
        UpdateGusts(t, step);
    // Direction: through the middle direction along a smoothed curve.
    {
        const double span = directionChangeEnd - directionChangeStart;
        const float g = span != 0.0 ? WindClamp01((float)((t - directionChangeStart) / span)) : 1.0f;
        // Averages linear and smoothed progress. At g = 0.25 this gives h = 0.203, which is about
        // 0.41 of the way from the start to the middle direction.
        const float h = 0.5f * g + 0.5f * WindSmoothStep01(g);
        direction = h < 0.5f ? Lerp(directionAtChangeStart, middleDirection, 2.0f * h)
                             : Lerp(middleDirection, targetDirection, 2.0f * (h - 0.5f));
        // A blend of two unit vectors is shorter than 1, so the length is restored here.
        direction = WindNormalizeOrZero(direction);
    }
    // Strength: a change of no duration (response time 0) takes the target at once.
    {
        const double span = strengthChangeEnd - strengthChangeStart;
        const float v = span != 0.0 ? WindClamp01((float)((t - strengthChangeStart) / span)) : 1.0f;
        const float s = WindSmoothStep01(v);
        baseStrength = strengthTarget * s + strengthAtChangeStart * (1.0f - s);
    }
    // The base strength may exceed 1 when several zones add up; the sum with the gust is clamped
    // to the range the curves cover.
    const float w = WindClamp01(gustStrength + baseStrength);
    globalOffsets[0] += (float)step * P[316] * direction.x * w;
    globalOffsets[1] += (float)step * P[316] * direction.y * w;
    for (int32_t m = 0; m < 10; ++m)
    {
        // Curves 0, 10, up to 90 give the speed of each oscillator. Adding speed x step to a
        // running time lets a change in strength alter the pace without a jump in phase: a speed
        // of 3 over 0.02 s adds 0.06.
        oscillatorIncrements[m] = (float)step * SampleCurve(10 * m, w);
        oscillatorTimes[m] += oscillatorIncrements[m];
    }
    const Vector3f a = WindNormalizeOrZero(direction + Vector3f(0.0f, anchorVerticalOffset, 0.0f)) * P[332] *
                           anchorDistanceScale +
                       Vector3f(P[329], P[330], P[331]);
    // The block stores the anchor as a unit direction and a separate length, and a zero anchor
    // keeps a zero direction.
    const float length = Magnitude(a);
    FillBlock(w, length > 0.0f ? a / length : Vector3f(0.0f, 0.0f, 0.0f), length);
}

// ---- The manager --------------------------------------------------------------------------------

SpeedTreeWindManager::SpeedTreeWindManager()
    : m_Winds(kMemRenderer), m_LocalWinds(kMemRenderer),
      m_LocalPool(new MemoryPool(false, "SpeedTreeLocalWind", (int32_t)sizeof(SpeedTreeLocalWind), 16 * 1024,
                                 kMemRenderer))
{
}

SpeedTreeWindManager::~SpeedTreeWindManager()
{
    // Local winds were built by placement new in pool memory, so each destructor is called by hand
    // before its element goes back. Registered winds belong to their callers and are not touched.
    for (SpeedTreeLocalWind* local : m_LocalWinds)
    {
        local->~SpeedTreeLocalWind();
        m_LocalPool->Deallocate(local);
    }
    delete m_LocalPool;
}

// Registering a wind again just updates its enabled flag. The pointer is not owned and Update
// dereferences it, so the caller must unregister the wind before freeing it.
void SpeedTreeWindManager::RegisterWind(SpeedTreeWind* wind, bool enabled)
{
    if (wind == nullptr)
        return;
    for (Entry& entry : m_Winds)
        if (entry.wind == wind)
        {
            entry.enabled = enabled;
            return;
        }
    m_Winds.push_back(Entry{wind, enabled, false});
}

void SpeedTreeWindManager::UnregisterWind(SpeedTreeWind* wind)
{
    for (size_t i = 0; i < m_Winds.size(); ++i)
        if (m_Winds[i].wind == wind)
        {
            m_Winds.erase(m_Winds.begin() + i);
            return;
        }
}

// The mark lasts for one Update, which clears it, so it has to be set again for each frame in
// which the wind should move.
void SpeedTreeWindManager::MarkUsed(SpeedTreeWind* wind)
{
    for (Entry& entry : m_Winds)
        if (entry.wind == wind)
            entry.used = true;
    for (SpeedTreeLocalWind* local : m_LocalWinds)
        if (&local->wind == wind)
            local->used = true;
}

// Returns null when the pool has no element to give. The manager keeps ownership, and
// RemoveLocalWind is the way to release the result early.
SpeedTreeLocalWind* SpeedTreeWindManager::AddLocalWind(const AABB& bounds)
{
    void* memory = m_LocalPool->AllocateElement();
    if (memory == nullptr)
        return nullptr;
    SpeedTreeLocalWind* local = new (memory) SpeedTreeLocalWind();
    local->bounds = bounds;
    m_LocalWinds.push_back(local);
    return local;
}

// A pointer that is not on the list, null included, is ignored and nothing is destroyed.
void SpeedTreeWindManager::RemoveLocalWind(SpeedTreeLocalWind* wind)
{
    for (size_t i = 0; i < m_LocalWinds.size(); ++i)
        if (m_LocalWinds[i] == wind)
        {
            m_LocalWinds.erase(m_LocalWinds.begin() + i);
            wind->~SpeedTreeLocalWind();
            m_LocalPool->Deallocate(wind);
            return;
        }
}

// The length of the force is its strength: (0, 0, 0.7) becomes direction +Z at 0.7. A force near
// zero keeps the target direction and fades the strength to 0, which avoids dividing by a tiny
// length.
void SpeedTreeWindManager::Apply(SpeedTreeWind& wind, const Vector3f& force, bool enabled, double t)
{
    const float length = Magnitude(force);
    if (length > 0.000001f)
        wind.SetDirectionAndStrength(force / length, length);
    else
        wind.SetDirectionAndStrength(wind.targetDirection, 0.0f);
    wind.Advance(enabled, t);
}

void SpeedTreeWindManager::Update(float time)
{
    const double t = (double)time;
    // A second call with the same time reuses the stored sum.
    if (t != m_GlobalTime)
    {
        // Directional zones do not depend on where a tree stands.
        m_GlobalWind = SumWindZoneForces(AABB(), WindZone::kDirectional);
        m_GlobalTime = t;
    }
    for (Entry& entry : m_Winds)
    {
        if (!entry.used)
        {
            // Moving just the clock means that a wind coming back into use advances by one frame
            // instead of the whole time it was idle.
            entry.wind->SetTime(t);
            continue;
        }
        Apply(*entry.wind, m_GlobalWind, entry.enabled, t);
        entry.used = false;
    }
    for (SpeedTreeLocalWind* local : m_LocalWinds)
    {
        if (!local->used)
        {
            local->wind.SetTime(t);
            continue;
        }
        // Spherical zones depend on position, so they are summed for each local wind and added to
        // the shared directional force.
        Apply(local->wind, m_GlobalWind + SumWindZoneForces(local->bounds, WindZone::kSpherical),
              local->enabled, t);
        local->used = false;
    }
    m_LastUpdate = t;
}

// Gives null before InitializeClass and after CleanupClass.
SpeedTreeWindManager* GetSpeedTreeWindManager()
{
    return s_WindManager;
}
