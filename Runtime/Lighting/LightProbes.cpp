/*
 * Blends light probes, stored at the corners of a tetrahedral mesh, into spherical harmonics for a
 * position. GetObjectAmbientSH asks GetRendererProbeSH, which picks the position and calls
 * GetInterpolatedProbe; that walks the mesh with FindTetrahedron, takes the cell's weights from
 * GetTetrahedronWeights and sums the corners with AddProbe. The walk indexes its arrays without
 * bounds checks, so it relies on RefuseIfBroken having emptied inconsistent data after load. Each
 * renderer keeps the cell it ended in as the start of its next walk. Realtime coefficients are
 * added to the baked ones once SetRealtimeOutput has accepted them, and FindProbeSet searches the
 * sorted table that RebuildProbeSetLookup makes.
 */
#include "Runtime/Lighting/LightProbes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
Object* ProduceLightProbes(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<LightProbes>(label, label, mode);
}

bool ProbeVectorFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Barycentric coordinates of x in triangle (a, b, c), in the plane of the axis along which the
// triangle's normal is largest. A triangle without area gives equal thirds, never a division by zero.
void ProbeTriangleBarycentric(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& x,
                              float w[3])
{
    const Vector3f n = Cross(b - a, c - a);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // The two kept axes.
    int u = 1, v = 2;
    // Dropping the axis with the largest normal component keeps the projected triangle as large as
    // possible. A normal of (0, 0, 1) drops z and leaves u = x, v = y; on a tie y is dropped
    // first.
    if (ay >= ax && ay >= az)
        u = 0, v = 2;
    else if (az >= ax && az >= ay)
        u = 0, v = 1;
    auto at = [](const Vector3f& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    const float x0 = at(a, u), y0 = at(a, v);
    const float x1 = at(b, u) - x0, y1 = at(b, v) - y0;
    const float x2 = at(c, u) - x0, y2 = at(c, v) - y0;
    const float px = at(x, u) - x0, py = at(x, v) - y0;
    // Up to sign this is the dropped component of the normal. The sign cancels in the divisions
    // below, so either winding gives the same weights.
    const float det = x1 * y2 - x2 * y1;
    // Written as a negated comparison so that a NaN determinant also takes this branch.
    if (!(std::fabs(det) > 1e-12f) || !std::isfinite(det))
    {
        w[0] = w[1] = w[2] = 1.0f / 3.0f;
        return;
    }
    // Cramer's rule on the two edges from a. For a = (0, 0), b = (1, 0), c = (0, 1) and x = (0.25,
    // 0.5), det is 1, w1 is 0.25, w2 is 0.5 and a is left with 0.25.
    const float w1 = (px * y2 - x2 * py) / det;
    const float w2 = (x1 * py - px * y1) / det;
    if (!std::isfinite(w1) || !std::isfinite(w2))
    {
        w[0] = w[1] = w[2] = 1.0f / 3.0f;
        return;
    }
    w[0] = 1.0f - w1 - w2;
    w[1] = w1;
    w[2] = w2;
}
} // namespace

// Works on t^3 + A t^2 + B t + C = 0. Substituting t = s - a with a = A / 3 removes the square
// term and leaves s^3 + 3 p s + 2 q = 0; the sign of d = p^3 + q^2 then chooses between the cube
// root form and the cosine form. A result that is not finite becomes 0.
float SolveOuterCellCubic(double A, double B, double C)
{
    const double a = A / 3.0;
    const double p = B / 3.0 - a * a;
    const double q = a * a * a - a * B / 2.0 + C / 2.0;
    const double d = p * p * p + q * q;
    double t;
    if (d >= 0.0)
    {
        const double u = std::cbrt(std::sqrt(d) - q);
        // u = 0 only when p = 0 (up to rounding): the triple root -a.
        t = std::fabs(u) > 1e-12 ? u - a - p / u : -a;
    }
    else
    {
        // With d below zero p is negative and there are three real roots. phi / 3 lies between 0
        // and a third of pi, so the cosine form yields the largest. For A = -6, B = 11, C = -6 the
        // roots are 1, 2 and 3: a = -2, p = -1/3, q = 0, s = 1 and t = 3.
        const double r = std::sqrt(-p * p * p);
        // Rounding can push the ratio just past 1 in size, where acos would return NaN.
        const double cosine = r > 0.0 ? std::clamp(-q / r, -1.0, 1.0) : 1.0;
        const double phi = std::acos(cosine);
        const double r3 = std::cbrt(r);
        t = r3 > 0.0 ? (r3 - p / r3) * std::cos(phi / 3.0) - a : -a;
    }
    return std::isfinite(t) ? (float)t : 0.0f;
}

// Works on A t^2 + B t + C = 0, treating it as linear when A is nearly zero so that the division
// by 2 A cannot blow up. Otherwise it takes the root with the positive square root: A = 1, B = -3,
// C = 2 gives D = 1 and t = 2. With no real root, or with A and B both nearly zero, t is 0.
float SolveOuterCellQuadratic(double A, double B, double C)
{
    double t = 0.0;
    if (std::fabs(A) < 1e-5)
        t = std::fabs(B) > 1e-5 ? -C / B : 0.0;
    else
    {
        const double D = B * B - 4.0 * A * C;
        t = D < 0.0 ? 0.0 : (std::sqrt(D) - B) / (2.0 * A);
    }
    return std::isfinite(t) ? (float)t : 0.0f;
}

// Weights of x for one cell, in the order of its indices; a negative weight tells FindTetrahedron
// which neighbour to step to. The index must be in range. A cell whose fourth index is negative is
// an outer cell, a hull triangle extended outward along its corners' hull rays. Only an outer cell
// writes t.
Vector4f GetTetrahedronWeights(const LightProbes& probes, int32_t index, const Vector3f& x, float& t)
{
    const Tetrahedron& tet = probes.m_Tetrahedra[(size_t)index];
    const float* m = tet.matrix;
    const Vector3f* positions = probes.m_Positions.data();
    if (tet.indices[3] >= 0)
    {
        // The matrix is stored column by column and maps the offset from the fourth corner to the
        // first three weights. The fourth is what remains of 1, so x exactly on that corner gives
        // (0, 0, 0, 1).
        const Vector3f d = x - positions[tet.indices[3]];
        const float w0 = m[0] * d.x + m[3] * d.y + m[6] * d.z;
        const float w1 = m[1] * d.x + m[4] * d.y + m[7] * d.z;
        const float w2 = m[2] * d.x + m[5] * d.y + m[8] * d.z;
        return Vector4f(w0, w1, w2, 1.0f - w0 - w1 - w2);
    }
    const Vector3f& p0 = positions[tet.indices[0]];
    const Vector3f& p1 = positions[tet.indices[1]];
    const Vector3f& p2 = positions[tet.indices[2]];
    // Signed side of x against the hull triangle. On the negative side x does not belong to this
    // outer cell, and the lone -1 in the fourth place sends the walk through neighbour 3.
    const float s = Dot(x - p0, Cross(p2 - p0, p1 - p0));
    if (s < 0.0f)
        return Vector4f(0.0f, 0.0f, 0.0f, -1.0f);
    // The polynomial's coefficients are linear in x, each taken from four of the twelve matrix
    // values. They are computed in double because the solvers subtract products of them.
    const double A = (double)m[9] + (double)m[0] * x.x + (double)m[3] * x.y + (double)m[6] * x.z;
    const double B = (double)m[10] + (double)m[1] * x.x + (double)m[4] * x.y + (double)m[7] * x.z;
    const double C = (double)m[11] + (double)m[2] * x.x + (double)m[5] * x.y + (double)m[8] * x.z;
    // A fourth index of -1 selects the cubic; any other negative value selects the quadratic. The
    // resulting t is how far the three corners are moved along their hull rays before x is
    // weighted in the moved triangle.
    t = tet.indices[3] == -1 ? SolveOuterCellCubic(A, B, C) : SolveOuterCellQuadratic(A, B, C);
    const Vector3f* rays = probes.m_HullRays.data();
    float w[3];
    ProbeTriangleBarycentric(p0 + rays[tet.indices[0]] * t, p1 + rays[tet.indices[1]] * t,
                             p2 + rays[tet.indices[2]] * t, x, w);
    return Vector4f(w[0], w[1], w[2], 0.0f);
}

// Walks from the hinted cell towards x, leaving each cell through the neighbour matching its most
// negative weight. A hint close to x makes this short; one out of range starts at cell 0. The mesh
// must have at least one cell, otherwise weights is never written.
int32_t FindTetrahedron(const LightProbes& probes, const Vector3f& x, int32_t hint, Vector4f& weights,
                        float& t)
{
    const int32_t count = probes.GetTetrahedronCount();
    if (hint < 0 || hint >= count)
        hint = 0;
    int32_t previous = -1, beforePrevious = -1;
    t = 0.0f;
    // Taking at most as many steps as there are cells bounds the walk even if rounding makes it
    // circle.
    for (int32_t step = 0; step < count; ++step)
    {
        weights = GetTetrahedronWeights(probes, hint, x, t);
        if (weights.x >= 0.0f && weights.y >= 0.0f && weights.z >= 0.0f && weights.w >= 0.0f)
            break;
        // Back in the cell of two steps ago: x sits on a shared face and rounding makes both cells
        // reject it. Visiting 5, 6, 5 stops at the second 5.
        if (hint == beforePrevious)
            break;
        // Picks the smallest weight; the comparisons are strict, so a tie goes to the later
        // corner.
        int32_t k = 3;
        if (weights.x < weights.y && weights.x < weights.z && weights.x < weights.w)
            k = 0;
        else if (weights.y < weights.z && weights.y < weights.w)
            k = 1;
        else if (weights.z < weights.w)
            k = 2;
        const int32_t next = probes.m_Tetrahedra[(size_t)hint].neighbors[k];
        // The mesh's edge: the last cell visited gives the weights.
        if (next < 0 || next >= count)
            break;
        beforePrevious = previous;
        previous = hint;
        hint = next;
    }
    return hint;
}

LightProbes::LightProbes(MemoryLabel label, ObjectCreationMode)
    : NamedObject(label), m_Tetrahedra(kMemRenderer), m_HullRays(kMemRenderer), m_ProbeSets(kMemRenderer),
      m_Positions(kMemRenderer), m_BakedCoefficients(kMemRenderer), m_ProbeSetLookup(kMemRenderer)
{
}

LightProbes::~LightProbes() {}

IMPLEMENT_OBJECT_TRANSFERS(LightProbes)

void LightProbes::RegisterClass()
{
    // The base class is registered first if needed, since the registration below names it as
    // parent.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "LightProbes", (int32_t)sizeof(LightProbes),
                      &ProduceLightProbes, false);
}

void LightProbes::PostLoadAwake(int32_t awakeMode)
{
    NamedObject::PostLoadAwake(awakeMode);
    RefuseIfBroken();
}

// Tests what the lookup code later assumes: equal array lengths, finite numbers, and indices that
// stay within their arrays. It stops at the first failure and writes the text only if reason is
// not null. Empty data passes.
bool LightProbes::CheckData(core::string* reason) const
{
    auto fail = [reason](const core::string& text)
    {
        if (reason != nullptr)
            *reason = text;
        return false;
    };
    const size_t positions = m_Positions.size();
    // Must come before the loops, which use one index for positions, hull rays and coefficients
    // alike.
    if (m_HullRays.size() != positions || m_BakedCoefficients.size() != positions)
        return fail(FormatString("%zu positions, %zu hull rays and %zu baked probes", positions,
                                 m_HullRays.size(), m_BakedCoefficients.size()));
    if (positions > 0x7FFFFFFF || m_Tetrahedra.size() > 0x7FFFFFFF)
        return fail("more probes than an index can name");
    for (size_t i = 0; i < positions; ++i)
        if (!ProbeVectorFinite(m_Positions[i]) || !ProbeVectorFinite(m_HullRays[i]))
            return fail(FormatString("probe %zu has a position or hull ray that is not finite", i));
    for (size_t i = 0; i < m_BakedCoefficients.size(); ++i)
        for (float c : m_BakedCoefficients[i].sh)
            if (!std::isfinite(c))
                return fail(FormatString("probe %zu has coefficients that are not finite", i));
    const int64_t cells = (int64_t)m_Tetrahedra.size();
    for (size_t i = 0; i < m_Tetrahedra.size(); ++i)
    {
        const Tetrahedron& tet = m_Tetrahedra[i];
        // An outer cell has only three corners, so its negative fourth index is a marker and is
        // not checked as a probe.
        const int corners = tet.indices[3] < 0 ? 3 : 4;
        for (int k = 0; k < corners; ++k)
            if (tet.indices[k] < 0 || (size_t)tet.indices[k] >= positions)
                return fail(
                    FormatString("tetrahedron %zu names probe %d of %zu", i, (int)tet.indices[k], positions));
        // -1 is allowed here and means there is no cell on that side, where the walk ends.
        for (int k = 0; k < 4; ++k)
            if (tet.neighbors[k] < -1 || tet.neighbors[k] >= cells)
                return fail(FormatString("tetrahedron %zu names neighbour %d of %lld", i,
                                         (int)tet.neighbors[k], (long long)cells));
        for (float v : tet.matrix)
            if (!std::isfinite(v))
                return fail(FormatString("tetrahedron %zu has a matrix that is not finite", i));
    }
    return true;
}

bool LightProbes::RefuseIfBroken()
{
    core::string reason;
    if (CheckData(&reason))
        return true;
    ErrorStringObject(FormatString("Light probes %s are refused: %s; objects keep the ambient light",
                                   GetName(), reason.c_str())
                          .c_str(),
                      GetInstanceID());
    // Everything goes together, because the arrays index one another. The empty arrays make
    // GetInterpolatedProbe return before it walks, and the realtime output is dropped since its
    // probe count was matched to the old positions.
    m_Tetrahedra.clear();
    m_HullRays.clear();
    m_ProbeSets.clear();
    m_Positions.clear();
    m_BakedCoefficients.clear();
    m_ProbeSetLookup.clear();
    m_RealtimeOutput = LightProbesRealtimeOutput();
    return false;
}

// Adds one probe's weighted share to out without clearing it, so calls accumulate. Baked and
// realtime parts are bounds checked separately, an index outside a part adds nothing from it, and
// realtimeScale affects only the realtime part.
void LightProbes::AddProbe(int32_t probeIndex, float weight, SphericalHarmonicsL2& out,
                           float realtimeScale) const
{
    if (probeIndex < 0)
        return;
    if ((size_t)probeIndex < m_BakedCoefficients.size())
        out.AddWeighted(m_BakedCoefficients[(size_t)probeIndex], weight);
    if (m_RealtimeOutput.coefficients != nullptr && probeIndex < m_RealtimeOutput.probeCount)
    {
        // Twelve floats per probe, four per colour channel: probe 2, channel 1 starts at float 28.
        // They are stored in another order than the harmonics, hence the targets 0, 3, 1, 2;
        // higher coefficients get no realtime share.
        const float* c = m_RealtimeOutput.coefficients + (size_t)probeIndex * 12;
        for (int channel = 0; channel < 3; ++channel)
        {
            const float* terms = c + channel * 4;
            const float scale = weight * realtimeScale;
            out.GetCoefficient(channel, 0) += terms[0] * scale;
            out.GetCoefficient(channel, 3) += terms[1] * scale;
            out.GetCoefficient(channel, 1) += terms[2] * scale;
            out.GetCoefficient(channel, 2) += terms[3] * scale;
        }
    }
}

// tetrahedronHint is read as the start of the walk and replaced by the cell it ended in. With no
// mesh or a position that is not finite, out and the weights are zero and the hint becomes -1,
// which restarts the next walk at cell 0.
void LightProbes::GetInterpolatedProbe(const Vector3f& position, int32_t& tetrahedronHint, Vector4f& weights,
                                       float& t, SphericalHarmonicsL2& out, float realtimeScale) const
{
    out.SetZero();
    t = 0.0f;
    if (m_Tetrahedra.empty() || m_Positions.empty() || !ProbeVectorFinite(position))
    {
        tetrahedronHint = -1;
        weights = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    tetrahedronHint = FindTetrahedron(*this, position, tetrahedronHint, weights, t);
    const Tetrahedron& tet = m_Tetrahedra[(size_t)tetrahedronHint];
    const float w[4] = {weights.x, weights.y, weights.z, weights.w};
    const int corners = tet.indices[3] < 0 ? 3 : 4;
    for (int k = 0; k < corners; ++k)
        if (std::isfinite(w[k]))
            AddProbe(tet.indices[k], w[k], out, realtimeScale);
    // Converted once, after the sum: the conversion is not linear, so converting each probe before
    // blending would give another result.
    if (GetActiveColorSpace() != kLinearColorSpace)
        out.ConvertLinearToGamma();
}

// Reads a single probe at full weight, without the gamma conversion that GetInterpolatedProbe
// applies. An index that names no probe leaves out at zero, and the result is still true.
bool LightProbes::GetProbe(int32_t probeIndex, SphericalHarmonicsL2& out, float realtimeScale) const
{
    out.SetZero();
    AddProbe(probeIndex, 1.0f, out, realtimeScale);
    return true;
}

// Null removes the realtime part. An output whose probe count differs from the positions, or that
// has no coefficients, is turned down and the previous one stays in use. Only the struct is
// copied, so the coefficient memory has to outlive its use here.
bool LightProbes::SetRealtimeOutput(const LightProbesRealtimeOutput* output)
{
    if (output == nullptr)
    {
        m_RealtimeOutput = LightProbesRealtimeOutput();
        return true;
    }
    if (output->probeCount != (int32_t)m_Positions.size() || output->coefficients == nullptr)
        return false;
    m_RealtimeOutput = *output;
    return true;
}

void LightProbes::RebuildProbeSetLookup(const dynamic_array<ProbeSetEntry>& probeSets)
{
    m_ProbeSetLookup.clear();
    m_ProbeSetLookup.reserve(probeSets.size());
    for (const ProbeSetEntry& entry : probeSets)
        m_ProbeSetLookup.push_back(ProbeSetLookupEntry{entry.hash.value, entry});
    // Orders by the first 64 bits, then the second, so (1, 9) comes before (2, 0). FindProbeSet
    // searches with the same order; change both together or its binary search misses entries.
    std::sort(m_ProbeSetLookup.begin(), m_ProbeSetLookup.end(),
              [](const ProbeSetLookupEntry& a, const ProbeSetLookupEntry& b)
              {
                  return a.hash.m_U64[0] != b.hash.m_U64[0] ? a.hash.m_U64[0] < b.hash.m_U64[0]
                                                            : a.hash.m_U64[1] < b.hash.m_U64[1];
              });
}

int32_t LightProbes::FindProbeSet(const Hash128& hash) const
{
    auto it = std::lower_bound(m_ProbeSetLookup.begin(), m_ProbeSetLookup.end(), hash,
                               [](const ProbeSetLookupEntry& e, const Hash128& h) {
                                   return e.hash.m_U64[0] != h.m_U64[0] ? e.hash.m_U64[0] < h.m_U64[0]
                                                                        : e.hash.m_U64[1] < h.m_U64[1];
                               });
    // lower_bound gives the first entry not below the hash, which may be a different one, so
    // equality is still tested. -1 means not found.
    if (it == m_ProbeSetLookup.end() || it->hash != hash)
        return -1;
    return it->entry.offset;
}

uint32_t SceneLightProbeFlags()
{
    uint32_t flags = 0;
    if (const LightmapSettings* lightmaps = GetLightmapSettingsPtr())
    {
        if (lightmaps->HasLightProbeTetrahedra())
            flags |= kSceneProbesHaveTetrahedra;
        if (lightmaps->HasLightProbePositions())
            flags |= kSceneProbesHavePositions;
    }
    return flags;
}

bool RendererUsesLightProbes(int32_t lightProbeUsage, uint16_t lightmapIndex, uint16_t lightmapIndexDynamic,
                             uint32_t probeFlags)
{
    // Usage 1 needs tetrahedra in the scene and usage 2 needs positions; any other usage gets no
    // probes.
    if (!((lightProbeUsage == 1 && (probeFlags & kSceneProbesHaveTetrahedra) != 0) ||
          (lightProbeUsage == 2 && (probeFlags & kSceneProbesHavePositions) != 0)))
        return false;
    // Both indices must be 0xFFFE or 0xFFFF. A renderer with 0xFFFF and 3 is refused, since one
    // lower index is enough to rule probes out.
    return lightmapIndex >= 0xFFFE && lightmapIndexDynamic >= 0xFFFE;
}

bool RendererUsesLightProbes(const BaseRenderer& renderer, uint32_t probeFlags)
{
    return RendererUsesLightProbes(renderer.GetLightProbeUsage(), renderer.GetLightmapIndex(),
                                   renderer.GetLightmapIndexDynamic(), probeFlags);
}

// Returns false without touching out when there are no settings, no probes or the usage is not 1,
// which lets GetObjectAmbientSH fill in the ambient light instead. On success it also updates the
// renderer's remembered cell.
bool GetRendererProbeSH(BaseRenderer& renderer, const Vector3f& boundsCenter, SphericalHarmonicsL2& out)
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    const LightProbes* probes = GetSceneLightProbes();
    if (settings == nullptr || probes == nullptr)
        return false;
    const float realtimeScale = settings->GetGISettings().m_IndirectOutputScale;
    const int32_t usage = renderer.GetLightProbeUsage();
    // Usage 2 names a fixed probe, which no stored renderer field of this build carries.
    if (usage != 1)
        return false;
    Vector3f position = boundsCenter;
    // An anchor overrides the bounds centre, but only if its ID still resolves to a Transform;
    // otherwise the centre stays.
    if (const int32_t anchor = renderer.GetProbeAnchorID(); anchor != 0)
    {
        Object* object = Object::IDToPointer(anchor);
        if (object != nullptr && object->IsDerivedFromClassID(ClassID::Transform))
            position = static_cast<Transform*>(object)->GetWorldPosition();
    }
    int32_t hint = renderer.GetLastLightProbeTetIndex();
    Vector4f weights;
    float t = 0.0f;
    probes->GetInterpolatedProbe(position, hint, weights, t, out, realtimeScale);
    renderer.SetLastLightProbeTetIndex(hint);
    return true;
}

void GetObjectAmbientSH(BaseRenderer* renderer, const AABB& worldBounds, const SphericalHarmonicsL2& ambient,
                        bool useProbes, SphericalHarmonicsL2& out)
{
    if (useProbes && renderer != nullptr && GetRendererProbeSH(*renderer, worldBounds.GetCenter(), out))
        return;
    out = ambient;
}
