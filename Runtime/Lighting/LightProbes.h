#pragma once
// LightProbes: baked lighting as spherical harmonics at points, joined into a tetrahedral mesh. An
// object's ambient is blended from the four corners of the tetrahedron around it, found by walking
// from the one found last time; outside the hull, outer cells extend the hull's triangles along
// per-probe rays. Data that names a probe or cell outside its arrays is refused when it loads, so the
// walk and the blend never leave the arrays. Interpolation only reads the data.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Math/SphericalHarmonicsL2.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Lighting/EnlightenSceneMapping.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class BaseRenderer;
struct AABB;

struct Tetrahedron
{
    // The fourth index is negative for an outer cell: -1 solves the cubic, any other value the quadratic.
    int32_t indices[4] = {0, 0, 0, 0};
    // Neighbour k lies across the face opposite corner k; -1 for none.
    int32_t neighbors[4] = {-1, -1, -1, -1};
    float matrix[12] = {};

    static const char* GetTypeString() { return "Tetrahedron"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kIndices[4] = {"indices[0]", "indices[1]", "indices[2]", "indices[3]"};
        static const char* const kNeighbors[4] = {"neighbors[0]", "neighbors[1]", "neighbors[2]",
                                                  "neighbors[3]"};
        static const char* const kMatrix[12] = {"matrix.m0", "matrix.m1", "matrix.m2",  "matrix.m3",
                                                "matrix.m4", "matrix.m5", "matrix.m6",  "matrix.m7",
                                                "matrix.m8", "matrix.m9", "matrix.m10", "matrix.m11"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(indices[i], kIndices[i], 0);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(neighbors[i], kNeighbors[i], 0);
        for (int i = 0; i < 12; ++i)
            transfer.Transfer(matrix[i], kMatrix[i], 0);
    }
};

struct ProbeSetEntry
{
    StoredHash128 hash;
    int32_t offset = 0;
    int32_t count = 0;

    static const char* GetTypeString() { return "ProbeSetEntry"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(hash, "hash", 0);
        transfer.Transfer(offset, "offset", 0);
        transfer.Transfer(count, "count", 0);
    }
};

struct ProbeSetLookupEntry
{
    Hash128 hash;
    ProbeSetEntry entry;
};

// The realtime GI module's per-probe output: per channel a constant and the x, y, z linear terms.
struct LightProbesRealtimeOutput
{
    const float* coefficients = nullptr; // 12 floats per probe
    int32_t probeCount = 0;
};

class LightProbes : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::LightProbes;

    LightProbes(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~LightProbes() override;

    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // hint in/out (-1 = none), weights and t out.
    void GetInterpolatedProbe(const Vector3f& position, int32_t& tetrahedronHint, Vector4f& weights, float& t,
                              SphericalHarmonicsL2& out, float realtimeScale) const;
    bool GetProbe(int32_t probeIndex, SphericalHarmonicsL2& out, float realtimeScale) const;
    // Attached only when it covers every probe position; null detaches.
    bool SetRealtimeOutput(const LightProbesRealtimeOutput* output);
    const dynamic_array<ProbeSetEntry>& GetProbeSets() const { return m_ProbeSets; }
    void RebuildProbeSetLookup(const dynamic_array<ProbeSetEntry>& probeSets);
    int32_t FindProbeSet(const Hash128& hash) const;

    // Whether every index names an existing probe or cell and the per-probe arrays agree in length;
    // reason names the first fault.
    bool CheckData(core::string* reason) const;
    // CheckData; on a fault one error and every array emptied, so objects keep the ambient.
    bool RefuseIfBroken();

    int32_t GetPositionCount() const { return (int32_t)m_Positions.size(); }
    int32_t GetTetrahedronCount() const { return (int32_t)m_Tetrahedra.size(); }

    dynamic_array<Tetrahedron> m_Tetrahedra;
    dynamic_array<Vector3f> m_HullRays;
    dynamic_array<ProbeSetEntry> m_ProbeSets;
    dynamic_array<Vector3f> m_Positions;
    dynamic_array<SphericalHarmonicsL2> m_BakedCoefficients;

    static void RegisterClass();

private:
    void AddProbe(int32_t probeIndex, float weight, SphericalHarmonicsL2& out, float realtimeScale) const;

    dynamic_array<ProbeSetLookupEntry> m_ProbeSetLookup;
    LightProbesRealtimeOutput m_RealtimeOutput;
};

// The walk's pieces, for the tests: the weights of x in tetrahedron index (w3 = 0 and t set for an
// outer cell), and the containing tetrahedron from a hint.
Vector4f GetTetrahedronWeights(const LightProbes& probes, int32_t index, const Vector3f& x, float& t);
int32_t FindTetrahedron(const LightProbes& probes, const Vector3f& x, int32_t hint, Vector4f& weights,
                        float& t);
// The parameter t of an outer cell's polynomial t^3 + A t^2 + B t + C (cubic) or A t^2 + B t + C; finite.
float SolveOuterCellCubic(double A, double B, double C);
float SolveOuterCellQuadratic(double A, double B, double C);

// The scene's light-probe flags: kSceneProbesHaveTetrahedra when its probes have tetrahedra,
// kSceneProbesHavePositions when they have positions.
constexpr uint32_t kSceneProbesHaveTetrahedra = 1u << 3;
constexpr uint32_t kSceneProbesHavePositions = 1u << 4;
uint32_t SceneLightProbeFlags();
// Whether a renderer takes its ambient from the light probes: its usage finds probe data under the
// scene's flags (usage 1 with tetrahedra, usage 2 with positions) and it has no lightmap, baked or
// realtime. The one answer for culling, the light lists and every loop.
bool RendererUsesLightProbes(int32_t lightProbeUsage, uint16_t lightmapIndex, uint16_t lightmapIndexDynamic,
                             uint32_t probeFlags);
bool RendererUsesLightProbes(const BaseRenderer& renderer, uint32_t probeFlags);
// The render loops' probe SH for a renderer (its stored hint updated).
bool GetRendererProbeSH(BaseRenderer& renderer, const Vector3f& boundsCenter, SphericalHarmonicsL2& out);
// A visible renderer's ambient: its probe SH when useProbes and it has one, else the ambient.
void GetObjectAmbientSH(BaseRenderer* renderer, const AABB& worldBounds, const SphericalHarmonicsL2& ambient,
                        bool useProbes, SphericalHarmonicsL2& out);

template <class TransferFunction> void LightProbes::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Tetrahedra, "m_Tetrahedra", 0);
    transfer.Transfer(m_HullRays, "m_HullRays", 0);
    transfer.Transfer(m_ProbeSets, "m_ProbeSets", 0);
    transfer.Transfer(m_Positions, "m_Positions", 0);
    transfer.Transfer(m_BakedCoefficients, "m_BakedCoefficients", 0);
}
