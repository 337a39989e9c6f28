/*
 * Finds the lights that reach a camera's view and, for the visible renderers, the lights that
 * touch them. CullLights leaves ActiveLights in runs of one type: directional with the main light
 * first, on-screen spot and point, off-screen spot and point. The per-renderer list code relies on
 * that order to find its runs, and sorts what touches a renderer by falling importance into one
 * flat array with offsets. BuildForwardLightsBlock and AppendVertexLitLights turn such a list into
 * a record in a byte buffer. The records hold pointers into ActiveLights, so its storage must stay
 * in place while they are used.
 */
#include "Runtime/Camera/LightCulling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/RenderLoops/AmbientLighting.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Geometry/Intersection4.h"
#include "Runtime/Core/Jobs/JobRange.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/SphericalHarmonicsL2.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/RendererCulling.h"

namespace
{
constexpr int32_t kMinLightsPerJob = 16;
// Also the size of LocalCullJob::ranges, so the job count is held to it before submitting.
constexpr int32_t kMaxLightJobs = 16;

// The upper 3x3 part of one row. On a light's worldToLocal matrix the rows 0, 1 and 2 serve as its
// right, up and forward axes in world space, which needs a matrix without scale.
Vector3f Row(const Matrix4x4f& m, int r)
{
    return Vector3f(m.Get(r, 0), m.Get(r, 1), m.Get(r, 2));
}

float Luminance(const Light& light)
{
    return light.GetLuminance();
}

// Returns 0 for a light that is not lightmapped, 1 for a lightmapped one whose mode is 1, and 2
// for the other lightmapped ones and for area lights. Kind 1 is the one treated specially later:
// renderers with baked lighting skip it, and it leaves the screen when it has no shadows in view.
int32_t BakeKindOf(const Light& light)
{
    if (light.GetType() == kLightArea)
        return 2;
    if (light.GetActuallyLightmapped())
        return light.GetLightmapping() == 1 ? 1 : 2;
    return 0;
}

// Takes a snapshot of the light, so that the jobs and the list code need not go back to the Light
// object. The fields that depend on the camera (rectangle, fade, bounds, flags) stay at their
// defaults here and are set by CullLights.
void CopyLight(const Light& light, ActiveLight& out)
{
    out = ActiveLight();
    out.lightInstanceID = light.GetInstanceID();
    out.bakeKind = BakeKindOf(light);
    out.cullingMask = light.GetCullingMask();
    out.hasCookie = light.HasCookie();
    out.renderMode = light.GetRenderMode();
    out.type = light.GetType();
    out.position = light.GetWorldPosition();
    out.range = light.GetRange();
    out.luminance = Luminance(light);
    out.shadows = light.GetShadows();
    out.spotCotangent = light.GetSpotCotangent();
    out.worldToLocal = light.GetWorldToLocal();
}

// A local light with its sphere, as the parallel test sees it.
struct LocalLight
{
    const Light* light;
    Vector3f center;
    // The range for a point light. For a spot light it is the range times its bounds scale, still
    // centred on the light's position.
    float radius;
    uint8_t shadows;
};

// The outcome for one local light, at the same index as the light in the locals and localCopies
// arrays of CullLights.
struct LocalResult
{
    // 0 dropped, 1 visible, 2 near.
    uint8_t kind;
    // False when no part of the light's shape could be projected, for example when it lies wholly
    // behind the near plane. CullLights then turns the light into a near one.
    bool rectValid;
    float fade;
    // Left, bottom, width and height as fractions of the screen, 0 to 1.
    float rect[4];
};

// Shared by the ranges of the parallel test. It lives on the stack of CullLights, which therefore
// waits for the jobs before it returns.
struct LocalCullJob
{
    const LightCullCamera* camera;
    const LocalLight* lights;
    LocalResult* results;
    JobRange ranges[kMaxLightJobs];
    // Full copies of the lights, which the jobs just read; index i matches lights[i] and
    // results[i].
    dynamic_array<ActiveLight>* scratch;
};

// Tests one range of local lights against the camera's planes. A range writes to its own elements
// of results and nothing else, so the ranges need no lock.
void CullLocalLightsJob(void* userData, uint32_t index)
{
    LocalCullJob& job = *static_cast<LocalCullJob*>(userData);
    const JobRange& range = job.ranges[index];
    const LightCullCamera& camera = *job.camera;
    for (uint64_t i = range.m_StartIndex; i < range.m_StartIndex + range.m_ItemCount; ++i)
    {
        const LocalLight& local = job.lights[i];
        LocalResult& result = job.results[i];
        // Starts as dropped, which is what remains when neither branch below applies. This also
        // gives the uninitialized array its first values.
        result = LocalResult{0, false, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
        float outside = 0.0f;
        for (int32_t p = 0; p < camera.planeCount; ++p)
        {
            // Distances are negative outside a plane, so outside becomes the largest distance by
            // which the centre lies beyond a plane, or 0 when it is inside them all.
            outside = std::max(outside, -camera.planes[p].GetDistanceToPoint(local.center));
        }
        const float r = local.radius;
        if (r > outside)
        {
            result.kind = 1;
            ActiveLight& probe = (*job.scratch)[i];
            // A sphere can touch the planes although the light's real shape does not reach the
            // screen. The rectangle comes from the shape itself and lets CullLights drop such
            // lights.
            result.rectValid = ComputeLightScreenRect(camera, probe, result.rect);
        }
        else if (outside < 2.0f * r)
        {
            result.kind = 2;
            // Fades from 1 where the sphere just touches the view to 0 at twice the radius. With
            // outside = 3, a radius of 4 is visible, a radius of 2 gives 1 - (3 - 2) / 2 = 0.5,
            // and a radius of 1 is dropped because 3 is not below 2.
            result.fade = 1.0f - (outside - r) / r;
        }
    }
}

// The depth and shadow details of an on- or off-screen local light.
void FillLocalActiveLight(const LightCullCamera& camera, const LocalLight& local, ActiveLight& out)
{
    // Depth of the light's centre along the view direction; negative behind the camera.
    const float p = Dot(camera.forward, local.center - camera.position);
    const float r = local.radius;
    float nearest = p - r;
    if (out.type == kLightPoint)
    {
        out.bounds = AABB(local.center, Vector3f(r, r, r));
        // The radius is widened by 27 percent and the clip distances are moved inwards by 0.1
        // percent, so a light close to a plane already counts as crossing it. With p = 10, r = 5
        // and a far clip of 16, 15.984 <= 16.35 sets intersectsFar although the sphere ends at
        // depth 15.
        out.intersectsNear = camera.nearClip * 1.001f >= p - 1.27f * r;
        out.intersectsFar = camera.farClip * 0.999f <= p + 1.27f * r;
    }
    else
    {
        // The spot light is handled as a pyramid: its tip at the light's position and a square at
        // full range. The square encloses the round end of the cone.
        const Vector3f axis = Row(out.worldToLocal, 2);
        const Vector3f right = Row(out.worldToLocal, 0);
        const Vector3f up = Row(out.worldToLocal, 1);
        // Half the edge of the far square. A range of 10 with a cotangent of 2 gives 5.
        const float side = out.range / out.spotCotangent;
        const Vector3f farCenter = out.position + axis * out.range;
        const Vector3f corners[5] = {
            out.position, farCenter + right * side + up * side, farCenter + right * side - up * side,
            farCenter - right * side + up * side, farCenter - right * side - up * side};
        float least = std::numeric_limits<float>::infinity(), greatest = -least;
        // Both start at the tip and grow over the corners into the pyramid's world box, which the
        // renderer lists later test against.
        Vector3f lo = corners[0], hi = corners[0];
        for (const Vector3f& c : corners)
        {
            const float depth = Dot(camera.forward, c - camera.position);
            least = std::min(least, depth);
            greatest = std::max(greatest, depth);
            lo = Vector3f(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
            hi = Vector3f(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
        }
        out.intersectsNear = camera.nearClip * 1.001f >= least;
        out.intersectsFar = camera.farClip * 0.999f <= greatest;
        // The sphere and the pyramid each give a lower limit for the depth at which the light
        // begins; the larger one is the tighter.
        nearest = std::max(p - r, least);
        if (nearest > camera.farClip)
        {
            // The light begins beyond the far clip. It stays in its run of the active list and
            // merely loses its on-screen state, so the run counts still match.
            out.isOnScreen = false;
            std::memset(out.screenRect, 0, sizeof(out.screenRect));
        }
        out.bounds = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    }
    if (nearest < camera.shadowDistance)
    {
        // Says whether shadows could be seen from this camera, without asking if the light casts
        // them. Code that needs both also checks light.shadows.
        out.hasShadowsInView = camera.shadows;
        if (out.hasShadowsInView && camera.shadowInfo != nullptr &&
            !IsWithinShadowReceiverVolume(*camera.shadowInfo, out.bounds))
            out.hasShadowsInView = false;
    }
    else
        out.hasShadowsInView = false;
    // A light of bake kind 1 is kept on screen for its shadows; without them in view it has
    // nothing to add there. This has to follow the shadow tests above, which settle the flag.
    if (out.bakeKind == 1 && !out.hasShadowsInView)
    {
        out.isOnScreen = false;
        std::memset(out.screenRect, 0, sizeof(out.screenRect));
    }
}

// Sutherland-Hodgman against dot(n, p) >= d; out has room for count + 1 points.
int32_t ClipPolygon(const Vector3f* in, int32_t count, const Vector3f& n, float d, Vector3f* out)
{
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector3f& a = in[i];
        // The last point pairs with the first, which closes the polygon.
        const Vector3f& b = in[(i + 1) % count];
        const float da = Dot(n, a) - d, db = Dot(n, b) - d;
        if (da >= 0.0f)
            out[written++] = a;
        // The edge crosses the plane, so the crossing point is added. The signs differ here, hence
        // da - db is not zero. With da = 1 and db = -3, t is 0.25, a quarter of the way from a to
        // b.
        if ((da >= 0.0f) != (db >= 0.0f))
        {
            const float t = da / (da - db);
            out[written++] = a + (b - a) * t;
        }
    }
    return written;
}
} // namespace

// Returns the index of the brightest light, with a shadow-casting light counted 16 times as
// bright, or -1 when there is none to choose. With shadows a luminance of 1 counts as 16 and beats
// an unshadowed 10. Lights marked not important are passed over, and of two equal lights the
// earlier one wins.
int32_t FindMainLight(const ActiveLight* lights, int32_t count)
{
    int32_t best = -1;
    float bestValue = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const ActiveLight& light = lights[i];
        if (light.renderMode == kLightRenderNotImportant)
            continue;
        const float value = light.luminance * (light.shadows != 0 ? 16.0f : 1.0f);
        // The test for -1 lets a light of zero luminance be chosen when it is the first candidate.
        if (best == -1 || value > bestValue)
        {
            best = i;
            bestValue = value;
        }
    }
    return best;
}

// Bounds the light's shape on the screen: builds the faces of a cube (point) or pyramid (spot),
// clips them at the near plane, projects what is left and takes the smallest and largest
// coordinates. Clipping comes before the division, because points behind the camera would project
// to the wrong side. Returns false when nothing is left or the result shrinks to a single point.
bool ComputeLightScreenRect(const LightCullCamera& camera, const ActiveLight& light, float outRect[4])
{
    Vector3f polygons[6][5];
    int32_t sizes[6];
    int32_t polygonCount = 0;
    if (light.type == kLightPoint)
    {
        const Vector3f c = light.position;
        const float r = light.range;
        Vector3f v[8];
        // The three low bits of i pick the signs of x, y and z: i = 5 gives (+r, -r, +r).
        for (int32_t i = 0; i < 8; ++i)
            v[i] = c + Vector3f(i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? r : -r);
        // The corners of a face are listed in order around its edge, as the clipper needs. Which
        // way round does not matter, since the points just feed a minimum and a maximum.
        const int32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        for (const auto& f : faces)
        {
            for (int32_t k = 0; k < 4; ++k)
                polygons[polygonCount][k] = v[f[k]];
            sizes[polygonCount++] = 4;
        }
    }
    else
    {
        const Vector3f axis = Row(light.worldToLocal, 2);
        const Vector3f right = Row(light.worldToLocal, 0);
        const Vector3f up = Row(light.worldToLocal, 1);
        const float side = light.range / light.spotCotangent;
        const Vector3f farCenter = light.position + axis * light.range;
        // Also in order around the square, so that q[k] and q[k + 1] share an edge and form a side
        // triangle with the tip below.
        const Vector3f q[4] = {farCenter + right * side + up * side, farCenter - right * side + up * side,
                               farCenter - right * side - up * side, farCenter + right * side - up * side};
        for (int32_t k = 0; k < 4; ++k)
            polygons[0][k] = q[k];
        sizes[polygonCount++] = 4;
        for (int32_t k = 0; k < 4; ++k)
        {
            polygons[polygonCount][0] = light.position;
            polygons[polygonCount][1] = q[k];
            polygons[polygonCount][2] = q[(k + 1) % 4];
            sizes[polygonCount++] = 3;
        }
    }
    // The near plane as an offset along the camera's forward direction in world space.
    const float b = Dot(camera.forward, camera.position) + camera.nearClip;
    // Moved slightly into the view, in proportion to the light's range and the size of the offset,
    // so that rounding does not leave clipped points at or behind the near plane. With b = 100 and
    // a range of 10 the shift is 0.011.
    const float plane = b + 1e-4f * (light.range + std::fabs(b));
    float minX = std::numeric_limits<float>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (int32_t p = 0; p < polygonCount; ++p)
    {
        // The clipper can add one point to a polygon of at most four, so five are needed.
        Vector3f clipped[6];
        const int32_t n = ClipPolygon(polygons[p], sizes[p], camera.forward, plane, clipped);
        for (int32_t k = 0; k < n; ++k)
        {
            const Vector3f& w = clipped[k];
            const Matrix4x4f& m = camera.worldToClip;
            // The z row is left out, as the rectangle needs just x, y and the divisor w.
            const float cx = m.Get(0, 0) * w.x + m.Get(0, 1) * w.y + m.Get(0, 2) * w.z + m.Get(0, 3);
            const float cy = m.Get(1, 0) * w.x + m.Get(1, 1) * w.y + m.Get(1, 2) * w.z + m.Get(1, 3);
            const float cw = m.Get(3, 0) * w.x + m.Get(3, 1) * w.y + m.Get(3, 2) * w.z + m.Get(3, 3);
            // Written as a negation so that a NaN is skipped too.
            if (!(cw > 0.0f))
                continue;
            // Clamping to the screen edge makes a shape that lies wholly to one side collapse to
            // zero width or height.
            const float x = std::clamp(cx / cw, -1.0f, 1.0f), y = std::clamp(cy / cw, -1.0f, 1.0f);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // When no point was projected, the minimum is still +infinity and the maximum -infinity, and
    // the test fails.
    if (!(maxX >= minX) || !(maxY >= minY))
    {
        std::memset(outRect, 0, sizeof(float) * 4);
        return false;
    }
    // From -1..1 to 0..1: minX = -0.5 and maxX = 0.5 give a left edge of 0.25 and a width of 0.5.
    outRect[0] = (minX + 1.0f) * 0.5f;
    outRect[1] = (minY + 1.0f) * 0.5f;
    outRect[2] = (maxX - minX) * 0.5f;
    outRect[3] = (maxY - minY) * 0.5f;
    // A rectangle with one zero side still counts as valid here. CullLights then drops the light,
    // whereas a false result would make it a near light at full strength.
    return maxX > minX || maxY > minY;
}

// Fills active for one camera in the fixed order of runs and appends its shadow casters to
// shadowed, which is not cleared. Directional lights are finished first, so that their shadow work
// can start while jobs test the local ones. The results are gathered in list order after the jobs,
// which keeps the outcome independent of how the jobs were timed.
void CullLights(const LightCullCamera& camera, ActiveLights& active,
                dynamic_array<ShadowedLightCullInfo>& shadowed)
{
    active.Clear();
    LightListNode* head = GetSceneLightList();
    const int32_t count = CountSceneLights();
    if (head == nullptr || count == 0)
        return;
    // A light enters the active list at most once, so this room suffices and the storage does not
    // move while the runs are added, even after startDirectionalShadows was called. The same holds
    // for shadowed below.
    active.lights.reserve((size_t)count);
    shadowed.reserve(shadowed.size() + (size_t)count);

    dynamic_array<ActiveLight> directional(kMemTempAlloc);
    directional.reserve((size_t)count);
    dynamic_array<LocalLight> locals(kMemTempAlloc);
    locals.reserve((size_t)count);
    dynamic_array<ActiveLight> localCopies(kMemTempAlloc);
    localCopies.reserve((size_t)count);
    // The list is a ring whose head carries no light: the walk starts after the head and ends on
    // coming back to it.
    for (LightListNode* n = head->next; n != head; n = n->next)
    {
        const Light& light = *n->light;
        if (!light.IsValidForRendering(camera.cullingMask))
            continue;
        const int32_t type = light.GetType();
        if (type == kLightDirectional)
        {
            ActiveLight& a = directional.emplace_back();
            CopyLight(light, a);
        }
        else if (type == kLightSpot || type == kLightPoint)
        {
            const float radius =
                type == kLightSpot ? light.GetRange() * light.GetSpotBoundsScale() : light.GetRange();
            // locals and localCopies grow together. The jobs and the gathering loops below use one
            // index for both and for results.
            locals.push_back(
                LocalLight{&light, light.GetWorldPosition(), radius, (uint8_t)(light.GetShadows() != 0)});
            ActiveLight& a = localCopies.emplace_back();
            CopyLight(light, a);
            a.lightIndex = (int32_t)localCopies.size() - 1;
        }
        else
            ErrorStringObject("Unsupported light type", light.GetInstanceID());
    }

    // Directional lights: the main one first, then the rest in list order.
    const int32_t main = FindMainLight(directional.data(), (int32_t)directional.size());
    // Takes the light by value, so the copy can be completed and pushed while the source array
    // stays as it was. A directional light has no position to test: it gets unlimited bounds, the
    // full screen as its rectangle and no fade.
    auto appendDirectional = [&](ActiveLight light)
    {
        light.hasShadowsInView = true;
        light.isOnScreen = true;
        const float inf = std::numeric_limits<float>::infinity();
        light.bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(inf, inf, inf));
        light.screenRect[0] = light.screenRect[1] = 0.0f;
        light.screenRect[2] = light.screenRect[3] = 1.0f;
        light.fade = 1.0f;
        light.isOffscreen = false;
        active.lights.push_back(light);
        if (light.shadows != 0)
            active.hasShadowedDirectionalLight = true;
    };
    // The main light goes to index 0. BuildForwardLightsBlock reads it from there when
    // hasMainLight is set.
    if (main >= 0)
    {
        appendDirectional(directional[(size_t)main]);
        active.hasMainLight = true;
    }
    for (size_t i = 0; i < directional.size(); ++i)
        if ((int32_t)i != main)
            appendDirectional(directional[i]);
    active.numDirectionalLights = (int64_t)directional.size();
    // The active list holds nothing but directional lights at this point. Their entries are made
    // before startDirectionalShadows is called on either path below.
    for (size_t i = 0; i < active.lights.size(); ++i)
    {
        ActiveLight& light = active.lights[i];
        if (light.isOnScreen && light.hasShadowsInView && light.shadows != 0)
        {
            // The light and its shadow entry refer to each other by index. The index counts from
            // the start of shadowed, including entries that were there before this call.
            light.shadowedLight = (int32_t)shadowed.size();
            shadowed.emplace_back().activeLightIndex = (int32_t)i;
        }
    }
    // With no local lights there are no jobs to wait for, but the directional shadow work still
    // has to be started.
    if (locals.empty())
    {
        if (camera.startDirectionalShadows != nullptr)
            camera.startDirectionalShadows(camera.startUserData);
        return;
    }

    // Local lights as spheres, in ranges of at least 16.
    dynamic_array<LocalResult> results(kMemTempAlloc);
    // Can stay uninitialized: the jobs write a complete result for each light before it is read.
    results.resize_uninitialized(locals.size());
    LocalCullJob job;
    job.camera = &camera;
    job.lights = locals.data();
    job.results = results.data();
    job.scratch = &localCopies;
    const int32_t jobCount =
        std::min(SplitIntoJobRanges(job.ranges, (int32_t)locals.size(), kMinLightsPerJob), kMaxLightJobs);
    JobHandle handle;
    SubmitParallelJob(handle, &CullLocalLightsJob, &job, jobCount, nullptr);
    // The directional lights' casters are culled while the local lights are.
    if (camera.startDirectionalShadows != nullptr)
        camera.startDirectionalShadows(camera.startUserData);
    // The jobs read and write arrays and a job structure on this stack frame, and the loops below
    // read their results.
    WaitForJobCompletion(handle);

    // Visible lights with a rectangle become on-screen lights, spots then points; the rest near lights.
    const size_t onScreenStart = active.lights.size();
    // One pass per type over the same array makes the runs: lights listed as point, spot, point,
    // spot come out as two spots and then two points, each pair in its original order.
    for (int32_t round = 0; round < 2; ++round)
    {
        const int32_t type = round == 0 ? kLightSpot : kLightPoint;
        int64_t added = 0;
        for (size_t i = 0; i < locals.size(); ++i)
        {
            LocalResult& result = results[i];
            if (localCopies[i].type != type || result.kind != 1)
                continue;
            // The sphere touches the view but nothing could be projected. Changing the result here
            // makes the off-screen loop below pick the light up at full strength.
            if (!result.rectValid)
            {
                result.kind = 2;
                result.fade = 1.0f;
                continue;
            }
            // The shape projects outside the screen or to a sliver, so the light is dropped
            // altogether and does not become a near light either.
            if (!(result.rect[2] > 1e-5f && result.rect[3] > 1e-5f))
                continue;
            ActiveLight light = localCopies[i];
            light.isOnScreen = true;
            light.fade = 1.0f;
            std::memcpy(light.screenRect, result.rect, sizeof(light.screenRect));
            // Runs on a complete copy, after isOnScreen was set: it may clear that flag and the
            // rectangle again.
            FillLocalActiveLight(camera, locals[i], light);
            active.lights.push_back(light);
            // Counted even if the call above took it off the screen, because the counts mark where
            // the runs begin and end.
            ++added;
        }
        (round == 0 ? active.numOnScreenSpotLights : active.numOnScreenPointLights) = added;
    }
    // Taken before the off-screen lights are appended; the shadow loop below stops here.
    const size_t onScreenEnd = active.lights.size();
    for (int32_t round = 0; round < 2; ++round)
    {
        const int32_t type = round == 0 ? kLightSpot : kLightPoint;
        int64_t added = 0;
        for (size_t i = 0; i < locals.size(); ++i)
        {
            const LocalResult& result = results[i];
            if (localCopies[i].type != type || result.kind != 2)
                continue;
            ActiveLight light = localCopies[i];
            light.isOnScreen = false;
            light.isOffscreen = true;
            // Below 1 for a light whose sphere ends short of the view, and 1 for one moved here
            // for want of a rectangle.
            light.fade = result.fade;
            FillLocalActiveLight(camera, locals[i], light);
            light.isOnScreen = false;
            std::memset(light.screenRect, 0, sizeof(light.screenRect));
            active.lights.push_back(light);
            ++added;
        }
        (round == 0 ? active.numOffScreenSpotLights : active.numOffScreenPointLights) = added;
    }

    // Shadowed local lights on screen; their caster culling starts with the shadow code.
    if (camera.shadows)
    {
        for (size_t i = onScreenStart; i < onScreenEnd; ++i)
        {
            ActiveLight& light = active.lights[i];
            if (light.isOnScreen && light.hasShadowsInView && light.shadows != 0)
            {
                light.shadowedLight = (int32_t)shadowed.size();
                shadowed.emplace_back().activeLightIndex = (int32_t)i;
            }
        }
    }
}

// ---- Per-renderer light lists ----

namespace
{
// The size of the per-job arrays in LightListJobData; the job count is held to it.
constexpr int32_t kMaxListJobs = 16;

// The runs of culled lights that the lists test (on-screen spot and point, off-screen spot and point),
// each cut into blocks of four lights for testing a renderer against four at once. A run's last
// block repeats its last light in the lanes past the run.
struct LightListBlocks
{
    // In the order in which CullLights appends the runs. FillLightListBlocks lists the counts in
    // the same order, so the two must change together.
    enum Run
    {
        kOnScreenSpots,
        kOnScreenPoints,
        kOffScreenSpots,
        kOffScreenPoints,
        kRunCount
    };
    // The directional lights end where the first run begins.
    int32_t directionalEnd = 0;
    // Where a run begins and ends (exclusive) in the active list.
    int32_t begin[kRunCount] = {};
    int32_t end[kRunCount] = {};
    // A run's first block, counted in boxes for spot runs and in spheres for point runs.
    int32_t firstBlock[kRunCount] = {};
    // Spot runs: the lights' bounds. Point runs: their spheres (position and range).
    dynamic_array<AABB4> boxes{kMemTempJobAlloc};
    dynamic_array<Sphere4> spheres{kMemTempJobAlloc};
};

// All that the list jobs share. ScheduleRendererLightLists allocates it, the jobs fill their own
// parts, and CombineRendererLightListsJob joins these and deletes it.
struct LightListJobData
{
    const VisibleRenderer* visible;
    VisibleRenderer* writable;
    const ActiveLights* lights;
    int32_t renderingPath;
    uint32_t probeFlags;
    // One byte per renderer, 0 meaning that it gets an empty list. Null means that all renderers
    // get one.
    const uint8_t* needsList;
    dynamic_array<LightCandidate>* outCandidates;
    dynamic_array<int32_t>* outOffsets;
    JobRange ranges[kMaxListJobs];
    int32_t jobCount;
    // One list per job, so that the jobs can append without a lock.
    dynamic_array<LightCandidate> jobCandidates[kMaxListJobs];
    // Where a renderer's candidates begin within its own job's list; the combine step turns this
    // into a position in the joined list.
    dynamic_array<int32_t> starts{kMemTempJobAlloc};
    LightListBlocks blocks;
};

// The sort key of the lists. The render mode shifts it by 1000 either way, which puts important
// lights in front and unimportant ones at the back as long as luminances are small beside that.
// BuildForwardLightsBlock recognizes such a jump between neighbours by a gap of 1000 or more.
float Importance(const ActiveLight& light, const VisibleRenderer& node)
{
    float importance = light.luminance;
    if (light.type == kLightDirectional)
    {
        if (light.shadows != 0)
            importance *= 16.0f;
    }
    else
    {
        const Vector3f d = node.worldBounds.GetCenter() - light.position;
        const float range2 = light.range * light.range;
        // Falls with the distance to the centre of the renderer's box: 1 at the light, 1 / 7.25 at
        // half the range and 1 / 26 at the full range.
        importance *= 1.0f / (1.0f + 25.0f * Dot(d, d) / range2);
    }
    if (light.renderMode == kLightRenderImportant)
        importance += 1000.0f;
    else if (light.renderMode == kLightRenderNotImportant)
        importance -= 1000.0f;
    return importance;
}

// Out of line: most pairs fail the box test first and should not pay for this frame's matrices.
[[gnu::noinline]] bool SpotFrustumTouches(const ActiveLight& light, const VisibleRenderer& node)
{
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Matrix4x4f projection;
    // The near distance follows the range but does not go below 0.0001, which keeps the projection
    // valid for short ranges: a range of 20 gives 0.0002, a range of 5 gives 0.0001.
    projection.SetPerspectiveCotan(light.spotCotangent, std::max(light.range * 0.00001f, 0.0001f),
                                   light.range);
    // The projection looks down -z and the light down its +z: the flip turns the light's space first.
    const Matrix4x4f m = projection * flip * light.worldToLocal * node.worldMatrix;
    // The matrix starts from the renderer's own space, so the planes come out in that space and
    // are tested against localBounds. For a rotated object this box fits more closely than the
    // world box.
    Plane planes[6];
    ExtractFrustumPlanes(m, planes);
    return IntersectAABBFrustum(node.localBounds, planes);
}

inline bool SpotTouches(const ActiveLight& light, const VisibleRenderer& node)
{
    return IntersectAABBAABB(light.bounds, node.worldBounds) && SpotFrustumTouches(light, node);
}

// The cheap world box test comes first. The second test uses the local box and its transform,
// since the world box of a rotated object has empty corners that a sphere may touch.
bool PointTouches(const ActiveLight& light, const VisibleRenderer& node)
{
    Sphere sphere;
    sphere.m_Center = light.position;
    sphere.m_Radius = light.range;
    if (!IntersectAABBSphere(node.worldBounds, sphere))
        return false;
    return IntersectTransformedAABBSphere(node.localBounds, node.worldMatrix, (uint32_t)node.transformType,
                                          sphere);
}

// The candidates among lights[begin, end), all of one type, appended to out; true when one was added.
template <int32_t kType>
[[gnu::always_inline]] inline bool AppendTouchingLights(const ActiveLight* lights, int32_t begin, int32_t end,
                                                        const VisibleRenderer& node, uint32_t layerBit,
                                                        bool skipBaked, dynamic_array<LightCandidate>& out)
{
    bool added = false;
    for (int32_t index = begin; index < end; ++index)
    {
        const ActiveLight& light = lights[index];
        // Flags and layers are tested before the geometry because they cost less.
        if ((light.bakeKind == 1 && skipBaked) || (light.cullingMask & layerBit) == 0)
            continue;
        // kType is a constant, so the checks that do not apply disappear from each instance.
        // Directional lights pass without a geometry test.
        if (kType == kLightSpot && !SpotTouches(light, node))
            continue;
        if (kType == kLightPoint && !PointTouches(light, node))
            continue;
        out.push_back(LightCandidate{index, Importance(light, node)});
        added = true;
    }
    return added;
}

// The candidates among lights[first, end), all of one type, four at a time from blocks (the run's
// blocks), appended to out in index order, as AppendTouchingLights would; true when one was added.
template <int32_t kType, class Block>
[[gnu::always_inline]] inline bool
AppendTouchingLightsByFours(const ActiveLight* lights, int32_t first, int32_t end, const Block* blocks,
                            const VisibleRenderer& node, uint32_t layerBit, bool skipBaked,
                            dynamic_array<LightCandidate>& out)
{
    bool added = false;
    for (; first < end; first += 4, ++blocks)
    {
        // Bit k stands for the light at first + k.
        uint32_t lanes;
        if constexpr (kType == kLightSpot)
            lanes = IntersectAABB4AABB(*blocks, node.worldBounds);
        else
            lanes = IntersectAABBSphere4(node.worldBounds, *blocks);
        // The last block repeats its final light in the spare lanes, which would otherwise be
        // added again. With three lights left the mask is binary 111.
        if (end - first < 4)
            lanes &= (1u << (end - first)) - 1u;
        // Clearing the lowest set bit each time visits the lanes in rising order. For lanes of
        // binary 1010 the indices are first + 1 and first + 3.
        for (; lanes != 0; lanes &= lanes - 1u)
        {
            const int32_t index = first + std::countr_zero(lanes);
            const ActiveLight& light = lights[index];
            if ((light.bakeKind == 1 && skipBaked) || (light.cullingMask & layerBit) == 0)
                continue;
            if constexpr (kType == kLightSpot)
            {
                // The box test was already done by the block, so the frustum test alone remains.
                if (!SpotFrustumTouches(light, node))
                    continue;
            }
            else
            {
                const Sphere sphere(light.position, light.range);
                if (!IntersectTransformedAABBSphere(node.localBounds, node.worldMatrix,
                                                    (uint32_t)node.transformType, sphere))
                    continue;
            }
            out.push_back(LightCandidate{index, Importance(light, node)});
            added = true;
        }
    }
    return added;
}

// Works out the runs from the counts and packs their shapes into blocks. With 2 directional
// lights, then 5 spots, 3 points, 1 off-screen spot and no off-screen point, the runs begin at 2,
// 7, 10 and 11, and their first blocks are 0, 0, 2 and 1: spots and points number their blocks
// separately.
void FillLightListBlocks(const ActiveLights& active, LightListBlocks& blocks)
{
    // The runs as culling leaves them, held inside the list whatever the counts say.
    const int64_t size = (int64_t)active.lights.size();
    const int64_t counts[LightListBlocks::kRunCount] = {
        active.numOnScreenSpotLights, active.numOnScreenPointLights, active.numOffScreenSpotLights,
        active.numOffScreenPointLights};
    int64_t at = std::clamp<int64_t>(active.numDirectionalLights, 0, size);
    blocks.directionalEnd = (int32_t)at;
    size_t boxBlocks = 0, sphereBlocks = 0;
    for (int32_t run = 0; run < LightListBlocks::kRunCount; ++run)
    {
        blocks.begin[run] = (int32_t)at;
        at += std::clamp<int64_t>(counts[run], 0, size - at);
        blocks.end[run] = (int32_t)at;
        // Rounded up to whole blocks: 5 lights take 2 blocks and an empty run takes none.
        const size_t runBlocks = (size_t)(blocks.end[run] - blocks.begin[run] + 3) / 4;
        size_t& total = run == LightListBlocks::kOnScreenSpots || run == LightListBlocks::kOffScreenSpots
                            ? boxBlocks
                            : sphereBlocks;
        blocks.firstBlock[run] = (int32_t)total;
        total += runBlocks;
    }
    // Can stay uninitialized, as the loop below sets all four lanes of each block.
    blocks.boxes.resize_uninitialized(boxBlocks);
    blocks.spheres.resize_uninitialized(sphereBlocks);
    const ActiveLight* lights = active.lights.data();
    for (int32_t run = 0; run < LightListBlocks::kRunCount; ++run)
    {
        const bool spots = run == LightListBlocks::kOnScreenSpots || run == LightListBlocks::kOffScreenSpots;
        for (int32_t first = blocks.begin[run], b = blocks.firstBlock[run]; first < blocks.end[run];
             first += 4, ++b)
            for (int32_t lane = 0; lane < 4; ++lane)
            {
                // Past the end of the run this stays on its last light, so the spare lanes hold a
                // real shape.
                const ActiveLight& light = lights[std::min(first + lane, blocks.end[run] - 1)];
                if (spots)
                    blocks.boxes[(size_t)b].Set(lane, light.bounds);
                else
                    blocks.spheres[(size_t)b].Set(lane, Sphere(light.position, light.range));
            }
    }
}

// The candidates of one renderer appended to out; true when an off-screen light was added. With
// blocks the lights of each run are tested four at a time, else one by one: the same candidates in
// the same order either way.
bool BuildOneList(const ActiveLights& active, const LightListBlocks* blocks, int32_t renderingPath,
                  uint32_t probeFlags, const VisibleRenderer& node, dynamic_array<LightCandidate>& out)
{
    // out may already hold the lists of earlier renderers, so the sort below starts here.
    const size_t first = out.size();
    // A layer outside 0 to 31 gives no bit, and then no light's mask matches.
    const uint32_t layerBit = node.layer >= 0 && node.layer < 32 ? 1u << node.layer : 0u;
    const bool lightmapped = node.lightmapIndex < 0xFFFE;
    const bool usesProbes = RendererUsesLightProbes(node.lightProbeUsage, node.lightmapIndex,
                                                    node.lightmapIndexDynamic, probeFlags);
    // Baked-only lights skip lightmapped renderers, and probe-lit ones outside path 0.
    const bool skipBaked = lightmapped || (usesProbes && renderingPath != 0);
    const ActiveLight* lights = active.lights.data();
    bool offscreen;
    if (blocks != nullptr)
    {
        using B = LightListBlocks;
        AppendTouchingLights<kLightDirectional>(lights, 0, blocks->directionalEnd, node, layerBit, skipBaked,
                                                out);
        AppendTouchingLightsByFours<kLightSpot>(
            lights, blocks->begin[B::kOnScreenSpots], blocks->end[B::kOnScreenSpots],
            blocks->boxes.data() + blocks->firstBlock[B::kOnScreenSpots], node, layerBit, skipBaked, out);
        AppendTouchingLightsByFours<kLightPoint>(
            lights, blocks->begin[B::kOnScreenPoints], blocks->end[B::kOnScreenPoints],
            blocks->spheres.data() + blocks->firstBlock[B::kOnScreenPoints], node, layerBit, skipBaked, out);
        offscreen = AppendTouchingLightsByFours<kLightSpot>(
            lights, blocks->begin[B::kOffScreenSpots], blocks->end[B::kOffScreenSpots],
            blocks->boxes.data() + blocks->firstBlock[B::kOffScreenSpots], node, layerBit, skipBaked, out);
        // The call stands on the left of the || because it also appends candidates: with offscreen
        // first, a touching spot light would make the point lights be skipped.
        offscreen = AppendTouchingLightsByFours<kLightPoint>(
                        lights, blocks->begin[B::kOffScreenPoints], blocks->end[B::kOffScreenPoints],
                        blocks->spheres.data() + blocks->firstBlock[B::kOffScreenPoints], node, layerBit,
                        skipBaked, out) ||
                    offscreen;
    }
    else
    {
        // Culling leaves the list in runs of one type each: directional, on-screen spot and point,
        // then off-screen spot and point lights. A loop per run tests each light without asking its
        // type.
        const int32_t spotBegin = (int32_t)active.numDirectionalLights;
        const int32_t pointBegin = spotBegin + (int32_t)active.numOnScreenSpotLights;
        const int32_t onScreenEnd = pointBegin + (int32_t)active.numOnScreenPointLights;
        const int32_t offPointBegin = onScreenEnd + (int32_t)active.numOffScreenSpotLights;
        const int32_t end = offPointBegin + (int32_t)active.numOffScreenPointLights;
        AppendTouchingLights<kLightDirectional>(lights, 0, spotBegin, node, layerBit, skipBaked, out);
        AppendTouchingLights<kLightSpot>(lights, spotBegin, pointBegin, node, layerBit, skipBaked, out);
        AppendTouchingLights<kLightPoint>(lights, pointBegin, onScreenEnd, node, layerBit, skipBaked, out);
        offscreen = AppendTouchingLights<kLightSpot>(lights, onScreenEnd, offPointBegin, node, layerBit,
                                                     skipBaked, out);
        // The call is on the left here as well, so that the point lights are appended whatever the
        // spot lights gave.
        offscreen =
            AppendTouchingLights<kLightPoint>(lights, offPointBegin, end, node, layerBit, skipBaked, out) ||
            offscreen;
    }
    // Most important first. BuildForwardLightsBlock hands out its places from the front and
    // compares neighbours, so it depends on this order.
    if (out.size() > first)
        std::sort(out.begin() + first, out.end(),
                  [](const LightCandidate& a, const LightCandidate& b)
                  { return a.importance > b.importance; });
    return offscreen;
}

// Builds the lists for one range of renderers. A job writes to its own candidate list and to the
// starts and renderers of its range, while the lights and blocks are shared read-only.
void ComputeRendererLightListsJob(void* userData, uint32_t index)
{
    LightListJobData& data = *static_cast<LightListJobData*>(userData);
    const JobRange& range = data.ranges[index];
    dynamic_array<LightCandidate>& out = data.jobCandidates[index];
    // Locals: the stores into the renderers would otherwise make every field of data reload.
    const uint64_t begin = range.m_StartIndex, end = range.m_StartIndex + range.m_ItemCount;
    int32_t* starts = data.starts.data();
    VisibleRenderer* writable = data.writable;
    const uint8_t* needsList = data.needsList;
    const ActiveLights& lights = *data.lights;
    const int32_t renderingPath = data.renderingPath;
    const uint32_t probeFlags = data.probeFlags;
    for (uint64_t i = begin; i < end; ++i)
    {
        // Noted for skipped renderers too: the next renderer then starts at the same position,
        // which makes the skipped one's list empty.
        starts[i] = (int32_t)out.size();
        VisibleRenderer& node = writable[i];
        if (needsList != nullptr && needsList[i] == 0)
        {
            node.hasOffscreenLights = false;
            continue;
        }
        node.hasOffscreenLights = BuildOneList(lights, &data.blocks, renderingPath, probeFlags, node, out);
    }
}

// Joins the jobs' lists once they are complete. Renderer i then owns the candidates from
// offsets[i] up to offsets[i + 1], which works because the ranges follow one another in renderer
// order.
void CombineRendererLightListsJob(void* userData)
{
    LightListJobData* data = static_cast<LightListJobData*>(userData);
    size_t total = 0;
    for (int32_t j = 0; j < data->jobCount; ++j)
        total += data->jobCandidates[j].size();
    dynamic_array<LightCandidate>& candidates = *data->outCandidates;
    dynamic_array<int32_t>& offsets = *data->outOffsets;
    candidates.resize_uninitialized(0);
    candidates.reserve(total);
    const size_t rendererCount = data->starts.size();
    offsets.resize_uninitialized(rendererCount + 1);
    for (int32_t j = 0; j < data->jobCount; ++j)
    {
        const JobRange& range = data->ranges[j];
        // What the earlier jobs contributed. If job 0 found 7 candidates, starts of 0 and 3 in job
        // 1 become 7 and 10.
        const int32_t base = (int32_t)candidates.size();
        for (uint64_t i = range.m_StartIndex; i < range.m_StartIndex + range.m_ItemCount; ++i)
            offsets[i] = data->starts[i] + base;
        const dynamic_array<LightCandidate>& part = data->jobCandidates[j];
        candidates.insert(candidates.end(), part.begin(), part.end());
    }
    // One extra entry, so that the last renderer's list has an end as well.
    offsets[rendererCount] = (int32_t)candidates.size();
    // The last use of data, which also frees the jobs' lists and the blocks.
    VexelDelete(data, kMemTempJobAlloc);
}
} // namespace

// Starts the jobs that build the lists and returns without waiting. Until fence completes,
// visible, lights, needsList, candidates and offsets must stay alive and in place, since the jobs
// keep pointers to them. With no renderers or no lights nothing is submitted, and candidates and
// offsets keep their former contents.
void ScheduleRendererLightLists(JobHandle& fence, int32_t renderingPath, uint32_t probeFlags,
                                dynamic_array<VisibleRenderer>& visible, const ActiveLights& lights,
                                const uint8_t* needsList, dynamic_array<LightCandidate>& candidates,
                                dynamic_array<int32_t>& offsets)
{
    if (visible.empty() || lights.empty())
        return;
    const int64_t rendererCount = (int64_t)visible.size();
    // 64-bit: light count times renderer count passes 32 bits for large scenes.
    const int64_t pairs = (int64_t)lights.size() * rendererCount;
    // Aims at about 500 light and renderer pairs per job. 20 lights and 1000 renderers are 20000
    // pairs, so c is 40 and a job takes at least 25 renderers; 3 lights and 10 renderers give c =
    // 1 and a single range of 10.
    const int64_t c = std::max<int64_t>((pairs + 499) / 500, 1);
    const int32_t minimum = (int32_t)std::max<int64_t>(rendererCount / c, 1);
    LightListJobData* data = VexelNew<LightListJobData>(kMemTempJobAlloc);
    data->visible = visible.data();
    data->writable = visible.data();
    data->lights = &lights;
    data->renderingPath = renderingPath;
    data->probeFlags = probeFlags;
    data->needsList = needsList;
    data->outCandidates = &candidates;
    data->outOffsets = &offsets;
    data->jobCount =
        std::min(SplitIntoJobRanges(data->ranges, (int32_t)rendererCount, minimum), kMaxListJobs);
    data->starts.resize_uninitialized((size_t)rendererCount);
    // Done here once, before submitting, so that the jobs find the blocks ready and just read
    // them.
    FillLightListBlocks(lights, data->blocks);
    for (int32_t j = 0; j < data->jobCount; ++j)
    {
        data->jobCandidates[j].set_memory_label(kMemTempJobAlloc);
        // Room for five candidates per renderer to begin with; a list that needs more grows.
        data->jobCandidates[j].reserve((size_t)data->ranges[j].m_ItemCount * 5);
    }
    SubmitParallelJob(fence, &ComputeRendererLightListsJob, data, data->jobCount,
                      &CombineRendererLightListsJob);
}

// Builds the same lists on the calling thread, testing lights one by one without preparing blocks.
// It has no list of renderers to skip, and it writes offsets even when there are no lights.
void BuildRendererLightListsSerial(int32_t renderingPath, uint32_t probeFlags,
                                   dynamic_array<VisibleRenderer>& visible, const ActiveLights& lights,
                                   dynamic_array<LightCandidate>& candidates, dynamic_array<int32_t>& offsets)
{
    candidates.resize_uninitialized(0);
    offsets.resize_uninitialized(visible.size() + 1);
    for (size_t i = 0; i < visible.size(); ++i)
    {
        offsets[i] = (int32_t)candidates.size();
        visible[i].hasOffscreenLights =
            BuildOneList(lights, nullptr, renderingPath, probeFlags, visible[i], candidates);
    }
    offsets[visible.size()] = (int32_t)candidates.size();
}

// ---- Per-object selection ----

void AddLightToSH(const VisibleRenderer& node, const ActiveLight& active, float sh[27], float weight)
{
    // The light may have been destroyed since the cull, and then adds nothing.
    const Light* light = active.GetLight();
    if (light == nullptr)
        return;
    const ColorRGBA& color = light->GetFinalColor();
    SphericalHarmonicsL2 add;
    if (active.type == kLightDirectional)
    {
        // The harmonics take the direction towards the light, the opposite of the way it shines.
        const Vector3f forward = light->GetWorldForward();
        add.AddDirectionalLight(Vector3f(-forward.x, -forward.y, -forward.z), color.r * weight,
                                color.g * weight, color.b * weight);
    }
    else
    {
        const Vector3f c = node.worldBounds.GetCenter();
        const Vector3f e = node.worldBounds.GetExtent();
        Vector3f d = active.position - c;
        const float length = std::sqrt(Dot(d, d));
        // With the light practically at the centre there is no direction to normalize, and
        // dividing by the length would blow up.
        d = length < 1e-5f ? Vector3f(0.0f, 0.0f, 0.0f) : d * (1.0f / length);
        const float e2 = Dot(e, e), range2 = active.range * active.range;
        // The falloff of Importance, except that the distance counts as no less than the half
        // diagonal of the object's box. This limits the brightness of a light inside a large
        // object.
        float a = 1.0f / (1.0f + 25.0f * std::max(length * length, e2) / range2);
        // An object larger than the light's range is lit just in part, so the light is weakened
        // further. With a range of 5 and a half diagonal of 10, a is 1 / 101 and is then
        // multiplied by 25 / 100.
        if (e2 > range2)
            a *= range2 / e2;
        add.AddDirectionalLight(d, color.r * a * weight, color.g * a * weight, color.b * a * weight);
    }
    for (int32_t i = 0; i < 27; ++i)
        sh[i] += add.sh[i];
}

// Appends one renderer's lighting record: a ForwardLightsBlock followed by pointers to its
// per-pixel and then its per-vertex lights. Candidates must come sorted by falling importance.
// They are filtered first, then given out as main light, per-pixel lights, up to four vertex
// lights and finally harmonics. The fades are worked out last, from the importances of
// neighbouring candidates.
void BuildForwardLightsBlock(dynamic_array<uint8_t>& buffer, const LightCandidate* allCandidates,
                             int32_t allCount, const ActiveLights* lights, const VisibleRenderer& node,
                             const ForwardLightSettings& settings)
{
    // Off-screen lights left out (unless the object is drawn per vertex). Every candidate is kept (each
    // adds to the picture, if only through the harmonics): in local lists when they fit, else in the
    // frame's temporary memory.
    constexpr int32_t kLocalLights = 64;
    LightCandidate localKept[kLocalLights];
    const ActiveLight* localPixel[kLocalLights];
    dynamic_array<LightCandidate> spilledKept(kMemTempAlloc);
    dynamic_array<const ActiveLight*> spilledPixel(kMemTempAlloc);
    LightCandidate* kept = localKept;
    const ActiveLight** pixel = localPixel;
    if (allCount > kLocalLights)
    {
        spilledKept.resize_uninitialized((size_t)allCount);
        spilledPixel.resize_uninitialized((size_t)allCount);
        kept = spilledKept.data();
        pixel = spilledPixel.data();
    }
    int32_t count = 0;
    // Without lights this is null, the filter loop does not run, and a record without lights is
    // still written.
    const ActiveLight* active = lights != nullptr ? lights->lights.data() : nullptr;
    const bool perVertex = (settings.flags & kLightBlockPerVertex) != 0;
    for (int32_t i = 0; i < allCount && active != nullptr; ++i)
    {
        const ActiveLight& light = active[allCandidates[i].activeLightIndex];
        if (!perVertex && node.hasOffscreenLights && light.isOffscreen)
            continue;
        // A light destroyed since the cull is skipped.
        if (light.GetLight() == nullptr)
            continue;
        kept[count++] = allCandidates[i];
    }

    ForwardLightsBlock block;
    std::memset(block.sh, 0, sizeof(block.sh));
    block.mainLight = nullptr;
    block.pixelLightCount = 0;
    block.vertexLightCount = 0;
    block.lastPixelLightFade = 1.0f;
    block.lastVertexLightFade = 1.0f;
    // Per vertex: at most 8; else at most 4, and one more while the faded pixel light moves in.
    const ActiveLight* vertex[9];
    int32_t pixelCount = 0, vertexCount = 0;
    const bool usesProbes = RendererUsesLightProbes(node.lightProbeUsage, node.lightmapIndex,
                                                    node.lightmapIndexDynamic, settings.flags);

    // This path takes the first eight candidates as they are; main light, per-pixel lights and
    // harmonics stay empty.
    if (perVertex)
    {
        for (int32_t i = 0; i < std::min(count, 8); ++i)
            vertex[vertexCount++] = &active[kept[i].activeLightIndex];
    }
    else
    {
        const uint32_t layerBit = node.layer >= 0 && node.layer < 32 ? 1u << node.layer : 0u;
        if (lights != nullptr && lights->hasMainLight)
        {
            // Index 0 is the camera's main light because CullLights puts it there. It is refused
            // for this object when its layer is masked out, when it has a cookie, or when it is of
            // bake kind 1 and the object uses probes.
            const ActiveLight& main = active[0];
            if ((main.cullingMask & layerBit) != 0 && !main.hasCookie &&
                !(usesProbes && main.bakeKind == 1) && main.GetLight() != nullptr)
                block.mainLight = &main;
        }
        // Probe-lit objects start from zero and get their probe values at the end instead.
        if (!usesProbes)
            std::memcpy(block.sh, settings.ambientSH, sizeof(block.sh));
        const bool lightmapped = (settings.flags & kLightBlockLightmapped) != 0;
        const bool noAdditional = (settings.flags & kLightBlockNoAdditional) != 0;
        // The position in kept of the automatic light that took the last per-pixel place, or -1 if
        // none did.
        int32_t lastAutoPosition = -1;
        for (int32_t i = 0; i < count; ++i)
        {
            const ActiveLight& light = active[kept[i].activeLightIndex];
            const bool realtimeOnLightmapped = lightmapped && light.bakeKind == 0;
            // The main light already has its place. On a lightmapped draw a light of bake kind 0
            // is not passed over here and goes on to compete for a per-pixel place.
            if (kept[i].activeLightIndex == 0 && block.mainLight != nullptr && !realtimeOnLightmapped)
                continue;
            // Without a main light so far, the first suitable directional light takes the role;
            // the sorting makes it the most important one.
            if (block.mainLight == nullptr && light.type == kLightDirectional &&
                light.renderMode != kLightRenderNotImportant && !light.hasCookie && !realtimeOnLightmapped)
            {
                block.mainLight = &light;
                continue;
            }
            const bool important = light.renderMode == kLightRenderImportant && !noAdditional;
            // Important lights are not held to the limit but do use it up: with a limit of 2 and
            // one important light in front, one automatic light still fits.
            const bool automatic = light.renderMode == kLightRenderAuto &&
                                   pixelCount < settings.pixelLightCount && !noAdditional;
            if (important || automatic)
            {
                pixel[pixelCount++] = &light;
                if (automatic && pixelCount == settings.pixelLightCount)
                    lastAutoPosition = i;
                continue;
            }
            // On a lightmapped draw the lights that got no per-pixel place are left out, neither
            // per vertex nor in the harmonics.
            if (lightmapped)
                continue;
            if (light.type == kLightDirectional || vertexCount >= 4)
                AddLightToSH(node, light, block.sh, 1.0f);
            else
                vertex[vertexCount++] = &light;
        }
        // The last automatic per-pixel light fades out between its neighbours' importances.
        bool clamped = false;
        // The fade compares with the candidate on either side, so both must exist.
        if (lastAutoPosition > 0 && lastAutoPosition + 1 < count)
        {
            const int32_t e = lastAutoPosition;
            const float g = kept[e - 1].importance - kept[e + 1].importance;
            // A gap of 1000 or more means that a neighbour has another render mode, and its
            // importance says nothing about brightness.
            if (g < 1000.0f)
            {
                // Importances of 5, 3 and 2 give (3 - 2) / 3.001, about 0.33. A light that is
                // nearly level with the next one is almost faded out, so the picture does not jump
                // when the two change places. The 0.001 avoids a division by zero.
                const float fade =
                    std::clamp((kept[e].importance - kept[e + 1].importance) / (g + 0.001f), 0.0f, 1.0f);
                block.lastPixelLightFade = fade;
                // What the light loses per pixel is made up elsewhere: a directional light puts
                // the rest into the harmonics, a local one also joins the vertex lights at the
                // front.
                if (!lightmapped)
                {
                    const ActiveLight& light = active[kept[e].activeLightIndex];
                    if (light.type == kLightDirectional)
                        AddLightToSH(node, light, block.sh, 1.0f - fade);
                    else
                    {
                        // Shifts from the back so that no entry is overwritten before it was
                        // moved. With four lights the last lands at index 4, which the array has
                        // room for.
                        for (int32_t k = vertexCount; k > 0; --k)
                            vertex[k] = vertex[k - 1];
                        vertex[0] = &light;
                        if (vertexCount < 4)
                            ++vertexCount;
                        else
                            clamped = true;
                    }
                }
            }
        }
        if (vertexCount > 0)
        {
            const int32_t h = pixelCount + vertexCount - 1 - (clamped ? 1 : 0);
            // As above, the fade needs a neighbour on each side; without them it stays at 1.
            if (h > 0 && h + 1 < count)
            {
                const float g = kept[h - 1].importance - kept[h + 1].importance;
                if (g < 1000.0f)
                    block.lastVertexLightFade =
                        std::clamp((kept[h].importance - kept[h + 1].importance) / (g + 0.001f), 0.0f, 1.0f);
            }
        }
        // Comes after the lights were added to the harmonics, as it adds to the same values.
        if (usesProbes)
            AddProbeSH(node, block.sh);
    }
    // Set before GetSize is called and the header is copied, since the pointers written below must
    // fit in the room made here.
    block.pixelLightCount = pixelCount;
    block.vertexLightCount = vertexCount;
    const size_t offset = buffer.size();
    buffer.resize_uninitialized(offset + block.GetSize(), true);
    uint8_t* at = buffer.data() + offset;
    std::memcpy(at, &block, sizeof(block));
    // Fetched after the resize, because growing the buffer may move it.
    const ActiveLight** pointers = reinterpret_cast<const ActiveLight**>(at + sizeof(block));
    for (int32_t i = 0; i < pixelCount; ++i)
        pointers[i] = pixel[i];
    for (int32_t i = 0; i < vertexCount; ++i)
        pointers[pixelCount + i] = vertex[i];
}

// Appends a simpler record: a header with the count, then pointers to the first eight lights that
// still exist. Destroyed lights do not use up a place. Without lights just the header is written,
// with a count of 0.
void AppendVertexLitLights(dynamic_array<uint8_t>& buffer, const LightCandidate* candidates, int32_t count,
                           const ActiveLights* lights)
{
    const ActiveLight* active = lights != nullptr ? lights->lights.data() : nullptr;
    const ActiveLight* chosen[8];
    int32_t n = 0;
    for (int32_t i = 0; i < count && n < 8 && active != nullptr; ++i)
    {
        const ActiveLight& light = active[candidates[i].activeLightIndex];
        if (light.GetLight() != nullptr)
            chosen[n++] = &light;
    }
    const size_t offset = buffer.size();
    // The count takes 4 bytes but gets the room of a pointer, so the pointers start at a multiple
    // of their own size from the record's start. Three lights with 8-byte pointers take 8 + 24 =
    // 32 bytes.
    const size_t header = sizeof(const void*);
    buffer.resize_uninitialized(offset + header + sizeof(const ActiveLight*) * (size_t)n, true);
    uint8_t* at = buffer.data() + offset;
    const uint32_t count32 = (uint32_t)n;
    // Clears the bytes of the header that the count does not cover, as the resize leaves them
    // undefined.
    std::memset(at, 0, header);
    std::memcpy(at, &count32, sizeof(count32));
    std::memcpy(at + header, chosen, sizeof(const ActiveLight*) * (size_t)n);
}
