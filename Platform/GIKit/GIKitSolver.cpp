// The update manager: its command queue and the one-bounce solve. Each pass hands every worker the
// systems (or probe sets) whose index modulo the worker count is its own; a pass reads only what the
// previous pass finished, so the split never changes a byte.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/GIKit/GIKit.h"

namespace GIKit
{
namespace
{
float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Distance falloff for r, the distance as a fraction of the light's range. The 16-entry table runs
// backwards: entry 15 is at the light and entry 0 at the range. For r = 0.5, u is 7.5 and the
// result is the mean of entries 7 and 8; without a table it is simply 0.5.
float Falloff(const float* table, float r)
{
    if (r >= 1.0f)
        return 0.0f;
    if (table == nullptr)
        return 1.0f - r;
    const float u = (1.0f - (r < 0.0f ? 0.0f : r)) * 15.0f;
    const int i = (int)u;
    // At r = 0 the index is 15, and interpolating would read one entry past the table.
    if (i >= 15)
        return table[15];
    const float f = u - (float)i;
    return table[i] * (1.0f - f) + table[i + 1] * f;
}

// Approximates the displayed value with a 2.2 gamma. Zero and negative input give 0, which keeps
// pow away from a negative base.
float Shown(float linear)
{
    return linear > 0.0f ? std::pow(linear, 1.0f / 2.2f) : 0.0f;
}

float SmoothStep(float a, float b, float x)
{
    // Equal or reversed edges would divide by zero or flip the ramp, so they become a hard step at
    // b. A spot light whose inner cone equals its outer cone takes this path.
    if (b <= a)
        return x >= b ? 1.0f : 0.0f;
    float t = (x - a) / (b - a);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return t * t * (3.0f - 2.0f * t);
}

// Moeller-Trumbore, segment from a to b.
bool SegmentHitsTriangle(const float* a, const float* d, const float* t)
{
    const float e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
    const float e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
    const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                        d[0] * e2[1] - d[1] * e2[0]};
    // The determinant is near zero when the segment runs parallel to the triangle or the triangle
    // has no area. Taking its absolute value lets both faces of a triangle block light.
    const float det = Dot3(e1, p);
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inv = 1.0f / det;
    const float s[3] = {a[0] - t[0], a[1] - t[1], a[2] - t[2]};
    const float u = Dot3(s, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                        s[0] * e1[1] - s[1] * e1[0]};
    const float v = Dot3(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float h = Dot3(e2, q) * inv;
    // h is the fraction of the way along d. A hit at either very end is ignored, so geometry
    // touching the start point or the light's own position casts no shadow.
    return h > 1e-4f && h < 1.0f - 1e-4f;
}

// Shared by all workers during a solve and holding only borrowed pointers. What they point to must
// stay in place until the last pass has finished.
struct SolveContext
{
    std::vector<BaseSystem*>* systems;
    std::vector<BaseProbeSet*>* probeSets;
    std::vector<std::vector<BaseSystem*>>* probeSystems;
    const std::vector<InputLight>* lights;
    const UpdateManagerWorkerProperties* properties;
    const float* environment; // 24 floats, or null
    int32_t workers;
};

// Computes the light leaving each texel: albedo times direct light plus the scaled previous
// irradiance, then emission on top. The irradiance is what GatherPass stored in the last solve, so
// light gains one more bounce with each update, and a new system starts from direct light and
// emission alone.
void RadiancePass(BaseSystem& system, const SolveContext& c)
{
    const RadSystemCore& core = *system.GetCore();
    const size_t texels = core.patches.size();
    const SystemAlbedoData& data = system.GetAlbedoData();
    // A changed texel count discards old results and restarts from zero. Both buffers must have
    // their final size before the raw pointers below are taken, since assign may move the storage.
    if (system.m_Radiance.size() != texels * 3)
        system.m_Radiance.assign(texels * 3, 0.0f);
    if (system.m_Irradiance.size() != texels * 3)
        system.m_Irradiance.assign(texels * 3, 0.0f);
    // Hoisted: the loop's stores through the float buffers could otherwise alias them.
    const Patch* patches = core.patches.data();
    const uint8_t* albedoBytes = data.albedo;
    const uint8_t* emissionBytes = data.emission;
    const float emissionRange = data.emissionRange;
    const InputLight* lights = c.lights->data();
    const size_t lightCount = c.lights->size();
    const std::vector<float>* occluders =
        system.m_Visibility != nullptr && !system.m_Visibility->triangles.empty()
            ? &system.m_Visibility->triangles
            : nullptr;
    const float bounce = c.properties->bounceScale;
    const float* irradiance = system.m_Irradiance.data();
    float* radiance = system.m_Radiance.data();
    for (size_t t = 0; t < texels; ++t)
    {
        const Patch& patch = patches[t];
        // An invalid patch emits nothing. Its radiance is still written, because form factors and
        // probe entries may refer to it.
        if (patch.valid == 0.0f)
        {
            radiance[t * 3 + 0] = radiance[t * 3 + 1] = radiance[t * 3 + 2] = 0.0f;
            continue;
        }
        float direct[3] = {0, 0, 0};
        for (size_t l = 0; l < lightCount; ++l)
        {
            const InputLight& light = lights[l];
            float e[3];
            EvaluateLight(light, patch.position, patch.normal, e);
            // An unlit light adds nothing; only a lit one is worth a shadow ray.
            if (occluders != nullptr && (e[0] != 0.0f || e[1] != 0.0f || e[2] != 0.0f))
            {
                // The ray starts slightly off the surface along the normal, so the triangle the
                // texel lies on does not shadow it.
                const float from[3] = {patch.position[0] + patch.normal[0] * 1e-3f,
                                       patch.position[1] + patch.normal[1] * 1e-3f,
                                       patch.position[2] + patch.normal[2] * 1e-3f};
                float to[3];
                // A directional light has no position, so the ray ends 1000 units back against its
                // direction; occluders farther away than that cast no shadow.
                if (light.type == 2)
                    for (int k = 0; k < 3; ++k)
                        to[k] = from[k] - light.direction[k] * 1000.0f;
                else
                    for (int k = 0; k < 3; ++k)
                        to[k] = light.position[k];
                if (RayHitsTriangles(*occluders, from, to))
                    continue;
            }
            for (int k = 0; k < 3; ++k)
                direct[k] += e[k];
        }
        float albedo[3] = {0, 0, 0};
        if (albedoBytes != nullptr)
            for (int k = 0; k < 3; ++k)
                albedo[k] = (float)albedoBytes[t * 4 + k] / 255.0f;
        if (emissionBytes != nullptr)
        {
            float emission[3];
            DecodeRGBM(emissionBytes + t * 4, emissionRange, emission);
            // Emission is added after the albedo product, so a black surface can still glow.
            // Without albedo bytes the albedo is 0 and emission is all that remains.
            for (int k = 0; k < 3; ++k)
                radiance[t * 3 + k] = albedo[k] * (direct[k] + bounce * irradiance[t * 3 + k]) + emission[k];
        }
        else
            for (int k = 0; k < 3; ++k)
                radiance[t * 3 + k] = albedo[k] * (direct[k] + bounce * irradiance[t * 3 + k]);
    }
}

// One texel's irradiance: its form factors' share of the radiance, then the environment's (24 floats,
// or null) by the texel's six face weights.
inline void GatherTexel(const FormFactor* f, const FormFactor* end, const float* radiance,
                        const float* weights, const float* environment, float out[3])
{
    float e0 = 0.0f, e1 = 0.0f, e2 = 0.0f;
    for (; f < end; ++f)
    {
        const float* source = radiance + (size_t)f->source * 3;
        const float w = f->weight;
        e0 += w * source[0];
        e1 += w * source[1];
        e2 += w * source[2];
    }
    // Each face takes four floats and the first three are used; the fourth is padding as far as
    // this sum goes.
    if (environment != nullptr)
        for (int face = 0; face < 6; ++face)
        {
            const float w = weights[face];
            e0 += w * environment[face * 4 + 0];
            e1 += w * environment[face * 4 + 1];
            e2 += w * environment[face * 4 + 2];
        }
    out[0] = e0;
    out[1] = e1;
    out[2] = e2;
}

// Gathers new irradiance from the radiance RadiancePass has just written, and encodes it into
// output 0 where it changed enough. RadiancePass must run first, because it also sizes the
// irradiance buffer written here.
void GatherPass(BaseSystem& system, const SolveContext& c)
{
    const RadSystemCore& core = *system.GetCore();
    const size_t texels = core.patches.size();
    // Holds the linear values behind the bytes now in the output. It starts at zero, which matches
    // the zeroed output that CpuSystem allocates.
    if (system.m_Written.size() != texels * 3)
        system.m_Written.assign(texels * 3, 0.0f);
    uint8_t* out = system.GetOutputData(0);
    const int32_t pitch = system.GetOutputPitch(0);
    const float threshold = c.properties->temporalCoherenceThreshold;
    const float scale = c.properties->indirectOutputScale;
    const float* environment = c.environment;
    bool updated = false;
    const Patch* patches = core.patches.data();
    const float* radiance = system.m_Radiance.data();
    const FormFactor* factors = core.formFactors.data();
    const uint32_t* starts = core.formFactorStart.data();
    const float* environmentWeights = core.environmentWeights.data();
    float* irradiance = system.m_Irradiance.data();
    float* written = system.m_Written.data();
    const size_t width = core.width > 0 ? (size_t)core.width : 1;
    size_t x = 0, y = 0; // the texel's place, without a division a texel
    for (size_t t = 0; t < texels; ++t, ++x)
    {
        if (x == width)
        {
            x = 0;
            ++y;
        }
        float irr[3] = {0.0f, 0.0f, 0.0f};
        if (patches[t].valid != 0.0f)
            GatherTexel(factors + starts[t], factors + starts[t + 1], radiance, environmentWeights + t * 6,
                        environment, irr);
        // The next bounce takes the irradiance as solved; the scale is the output's alone.
        irradiance[t * 3 + 0] = irr[0];
        irradiance[t * 3 + 1] = irr[1];
        irradiance[t * 3 + 2] = irr[2];
        // A system without an output still takes part: its irradiance has been stored above for
        // the next bounce, and probes read its radiance.
        if (out == nullptr || pitch <= 0)
            continue;
        for (int k = 0; k < 3; ++k)
            irr[k] *= scale;
        uint8_t* texel = out + y * (size_t)pitch + x * 4;
        uint8_t encoded[4];
        EncodeRGBM(irr, 5.0f, encoded);
        // Unchanged bytes are left alone, so a settled system does not flag its output as updated.
        if (std::memcmp(texel, encoded, 4) == 0)
            continue;
        // The threshold counts 8-bit steps of the value as shown (gamma 2.2): a texel whose shown value
        // moved less keeps its old bytes, except that black is always written.
        const bool black = encoded[0] == 0 && encoded[1] == 0 && encoded[2] == 0 && encoded[3] == 0;
        if (threshold > 0.0f && !black)
        {
            // The comparison is with the value last written, not the last one solved, so slow
            // drift adds up until it crosses the threshold. Going from 0.5 to 0.51 moves the shown
            // value by about 0.0066, or 1.7 steps: a threshold of 2 keeps the old bytes, a
            // threshold of 1 replaces them.
            float moved = 0.0f;
            for (int k = 0; k < 3; ++k)
                moved = std::max(moved, std::fabs(Shown(irr[k]) - Shown(written[t * 3 + k])));
            if (moved * 255.0f < threshold)
                continue;
        }
        std::memcpy(texel, encoded, 4);
        for (int k = 0; k < 3; ++k)
            written[t * 3 + k] = irr[k];
        updated = true;
    }
    if (updated)
        system.SetOutputUpdated(0, true);
}

// Projects system radiance and environment light onto four coefficients per colour channel, twelve
// floats a probe: 0 to 3 for the first channel, 4 to 7 for the second, 8 to 11 for the third.
// systems must run parallel to the core's own system list, because entries index it directly.
void ProbePass(BaseProbeSet& set, const std::vector<BaseSystem*>& systems, const SolveContext& c)
{
    const RadProbeSetCore& core = *set.GetCore();
    float* out = set.GetOutput();
    if (out == nullptr)
        return;
    // Unscaled: the engine applies the indirect output scale when it samples the probes.
    for (int32_t p = 0; p < core.probeCount; ++p)
    {
        float sh[12] = {};
        for (uint32_t e = core.entryStart[(size_t)p]; e < core.entryStart[(size_t)p + 1]; ++e)
        {
            const RadProbeSetCore::Entry& entry = core.entries[e];
            const BaseSystem* system = systems[entry.system];
            // A system that is not loaded is null and adds nothing, so a probe set can be solved
            // with some of its systems absent. The texel test covers a system smaller than the
            // entry expects: with 10 texels there are 30 floats, so texel 9 ends at index 29 and
            // texel 10 is skipped.
            if (system == nullptr || (size_t)entry.texel * 3 + 2 >= system->m_Radiance.size())
                continue;
            for (int ch = 0; ch < 3; ++ch)
                for (int k = 0; k < 4; ++k)
                    sh[ch * 4 + k] += entry.basis[k] * system->m_Radiance[(size_t)entry.texel * 3 + ch];
        }
        // A probe has 24 weights, four for each of six faces. Probe 2, face 3, coefficient 1 is at
        // 2 * 24 + 3 * 4 + 1 = 61.
        if (c.environment != nullptr)
            for (int face = 0; face < 6; ++face)
                for (int ch = 0; ch < 3; ++ch)
                    for (int k = 0; k < 4; ++k)
                        sh[ch * 4 + k] += core.environmentWeights[(size_t)p * 24 + face * 4 + k] *
                                          c.environment[face * 4 + ch];
        // Summing in a local array first means the output receives finished values, not a partly
        // built sum.
        for (int i = 0; i < 12; ++i)
            out[(size_t)p * 12 + i] = sh[i];
    }
}

bool PassStep(void* data, void*)
{
    const SolvePassArgument& a = *static_cast<SolvePassArgument*>(data);
    SolveContext& c = *static_cast<SolveContext*>(a.context);
    // A system's bounce reads only its own radiance and irradiance, so one pass does both steps;
    // the probes read every system's radiance, after it.
    if (a.pass == 0)
    {
        // With 3 workers and 7 systems, worker 0 takes 0, 3 and 6, worker 1 takes 1 and 4, and
        // worker 2 takes 2 and 5. No system is shared, so the passes write without locks.
        for (size_t i = (size_t)a.worker; i < c.systems->size(); i += (size_t)c.workers)
        {
            RadiancePass(*(*c.systems)[i], c);
            GatherPass(*(*c.systems)[i], c);
        }
    }
    else
        for (size_t i = (size_t)a.worker; i < c.probeSets->size(); i += (size_t)c.workers)
            ProbePass(*(*c.probeSets)[i], (*c.probeSystems)[i], c);
    // False tells RunWorkItem that the item is finished; true would run the same share again.
    return false;
}

struct CommandArgument
{
    std::vector<std::function<void()>>* commands;
};
// Runs the queued commands one after another within a single work item. Their order matters, since
// a removal may be followed by an addition under the same guid.
bool CommandStep(void* data, void*)
{
    for (auto& command : *static_cast<CommandArgument*>(data)->commands)
        command();
    return false;
}

// Counterpart of the placement new in CreateSystem and AllocateProbeSet: the destructor is called
// by hand and the memory goes back to the global allocator. A plain delete would bypass that
// allocator.
template <class T> void DestroyKitObject(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    GetGlobalAllocator().Free(object);
}

void RemoveGuid(std::vector<GeoGuid>& list, const GeoGuid& guid)
{
    list.erase(std::remove(list.begin(), list.end(), guid), list.end());
}
} // namespace

// Repeats the step for as long as it returns true. The cancel token is consulted between steps, so
// a step in progress is not interrupted. A null step makes the item an idle one.
void RunWorkItem(const WorkItem& item)
{
    if (item.step == nullptr)
        return;
    while (item.step(item.data, item.argument))
        if (item.cancel != nullptr && item.cancel->ShouldStop())
            break;
}

// Direct light arriving at a surface point: colour times the cosine to the normal times
// attenuation. Type 2 is directional, 0 a spot and 1 a point light; other types give black. A
// point light of colour 2 with range 10, straight ahead at distance 5 and without a table, gives 2
// * 1 * 0.5 = 1.
void EvaluateLight(const InputLight& light, const float position[3], const float normal[3], float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    float l[3];
    float attenuation = 1.0f;
    if (light.type == 2)
    {
        for (int k = 0; k < 3; ++k)
            l[k] = -light.direction[k];
    }
    else if (light.type == 0 || light.type == 1)
    {
        float d[3] = {light.position[0] - position[0], light.position[1] - position[1],
                      light.position[2] - position[2]};
        const float dist = std::sqrt(Dot3(d, d));
        // A distance of zero has no direction to normalise, and a range of zero would be divided
        // by below; both return the black already stored in out.
        if (dist <= 0.0f || light.range <= 0.0f || dist >= light.range)
            return;
        for (int k = 0; k < 3; ++k)
            l[k] = d[k] / dist;
        attenuation = Falloff(light.falloffTable, dist / light.range);
        if (light.type == 0)
        {
            // l points from the surface to the light and direction points away from the light,
            // hence the minus sign. Cosines shrink as angles grow, so the outer cone is the lower
            // edge of the ramp. With full angles of 90 and 60 degrees the light fades between
            // cosines 0.707 and 0.866.
            const float cosAngle = -Dot3(l, light.direction);
            const float outer = std::cos(light.coneAngle * 0.5f);
            const float inner = std::cos(light.innerConeAngle * 0.5f);
            attenuation *= SmoothStep(outer, inner, cosAngle);
        }
    }
    else
        return;
    // Surfaces facing away receive nothing, which also spares RadiancePass a shadow ray for them.
    const float ndl = Dot3(normal, l);
    if (ndl <= 0.0f || attenuation <= 0.0f)
        return;
    for (int k = 0; k < 3; ++k)
        out[k] = light.color[k] * ndl * attenuation;
}

// Answers whether anything blocks the segment and stops at the first hit, which need not be the
// nearest. Nine floats make a triangle; an incomplete group at the end is ignored.
bool RayHitsTriangles(const std::vector<float>& triangles, const float from[3], const float to[3])
{
    const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    for (size_t i = 0; i + 9 <= triangles.size(); i += 9)
        if (SegmentHitsTriangle(from, d, &triangles[i]))
            return true;
    return false;
}

// Reads the guid from core at once, so core must not be null. The core, input and visibility
// objects are kept as borrowed pointers and must outlive the system.
BaseSystem::BaseSystem(const RadSystemCore* core, const InputWorkspace* input,
                       const VisibilityData* visibility)
    : m_Visibility(visibility), m_Guid(core->guid), m_Core(core), m_Input(input)
{
}
BaseSystem::~BaseSystem() = default;

void BaseSystem::AllocateOutputs()
{
    AllocateOutput(0);
    if (m_Core->directional != 0)
        AllocateOutput(1);
}

// Starts the image at zero bytes, which is how EncodeRGBM stores black. Calling it again wipes the
// output. Indices other than 0 and 1 are ignored.
void CpuSystem::AllocateOutput(int32_t i)
{
    if (i < 0 || i > 1)
        return;
    m_Outputs[i].assign((size_t)m_Core->width * (size_t)m_Core->height * 4, 0);
}
uint8_t* CpuSystem::GetOutputData(int32_t i)
{
    return i >= 0 && i <= 1 && !m_Outputs[i].empty() ? m_Outputs[i].data() : nullptr;
}
// Rows are tightly packed at four bytes a texel. An output that was not allocated reports 0, which
// GatherPass takes as a reason to write no texels.
int32_t CpuSystem::GetOutputPitch(int32_t i)
{
    return GetOutputData(i) != nullptr ? m_Core->width * 4 : 0;
}

MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(const UpdateManagerProperties& properties)
    : m_Properties(properties)
{
}

MultithreadCpuUpdateManager::~MultithreadCpuUpdateManager()
{
    ReleaseBeforeDestruction();
}

// At least 1 even when the group reports none, so the work item arrays have an entry and the
// modulo split has a usable step.
int32_t MultithreadCpuUpdateManager::GetWorkerCount() const
{
    return m_Properties.threadGroup != nullptr ? std::max(1, m_Properties.threadGroup->GetNumThreads()) : 1;
}

// Builds the system in memory from the global allocator, which is why it must be released through
// DestroySystem or the manager and not with delete. Null means the allocation failed.
BaseSystem* MultithreadCpuUpdateManager::CreateSystem(const RadSystemCore* core, const InputWorkspace* input,
                                                      const VisibilityData* visibility)
{
    void* memory = GetGlobalAllocator().Allocate(sizeof(CpuSystem), alignof(CpuSystem), "CpuSystem");
    return memory != nullptr ? new (memory) CpuSystem(core, input, visibility) : nullptr;
}

BaseSystem* MultithreadCpuUpdateManager::AllocateSystem(const RadSystemCore* core,
                                                        const InputWorkspace* input,
                                                        const VisibilityData* visibility, int32_t)
{
    if (core == nullptr)
        return nullptr;
    return CreateSystem(core, input, visibility);
}

// output is borrowed and receives twelve floats for each probe; with a null output ProbePass
// leaves the set unsolved.
BaseProbeSet* MultithreadCpuUpdateManager::AllocateProbeSet(const RadProbeSetCore* core, void*, void*,
                                                            int32_t, float* output)
{
    if (core == nullptr)
        return nullptr;
    void* memory = GetGlobalAllocator().Allocate(sizeof(BaseProbeSet), alignof(BaseProbeSet), "BaseProbeSet");
    return memory != nullptr ? new (memory) BaseProbeSet(core, output) : nullptr;
}

// The guid is recorded here at once, while m_Systems changes when the command runs. Duplicates are
// therefore caught before the next update. After true the manager owns the system and destroys it
// on removal or disposal; after false it has taken nothing, and the caller still has to release
// it.
bool MultithreadCpuUpdateManager::AddSystem(BaseSystem* system)
{
    if (system == nullptr ||
        std::find(m_AddedSystems.begin(), m_AddedSystems.end(), system->GetGuid()) != m_AddedSystems.end())
        return false;
    m_AddedSystems.push_back(system->GetGuid());
    // Outputs are engine memory (atlas images), set up on the main thread.
    system->AllocateOutputs();
    m_Commands.push_back([this, system] { m_Systems[system->GetGuid()] = system; });
    return true;
}

bool MultithreadCpuUpdateManager::AddProbeSet(BaseProbeSet* set)
{
    if (set == nullptr ||
        std::find(m_AddedProbeSets.begin(), m_AddedProbeSets.end(), set->GetGuid()) != m_AddedProbeSets.end())
        return false;
    m_AddedProbeSets.push_back(set->GetGuid());
    m_Commands.push_back([this, set] { m_ProbeSets[set->GetGuid()] = set; });
    return true;
}

// Frees the guid for a new AddSystem immediately but destroys the object later, when the queue
// runs. Adding a replacement right after this call works because the removal comes earlier in the
// queue. The caller's old pointer must not be used once the queue has run.
void MultithreadCpuUpdateManager::RemoveSystem(const GeoGuid& guid, int32_t)
{
    RemoveGuid(m_AddedSystems, guid);
    m_Commands.push_back(
        [this, guid]
        {
            auto it = m_Systems.find(guid);
            if (it == m_Systems.end())
                return;
            DestroyKitObject(it->second);
            m_Systems.erase(it);
        });
}

void MultithreadCpuUpdateManager::RemoveProbeSet(const GeoGuid& guid, int32_t)
{
    RemoveGuid(m_AddedProbeSets, guid);
    m_Commands.push_back(
        [this, guid]
        {
            auto it = m_ProbeSets.find(guid);
            if (it == m_ProbeSets.end())
                return;
            DestroyKitObject(it->second);
            m_ProbeSets.erase(it);
        });
}

void DestroyProbeSet(BaseProbeSet* set)
{
    DestroyKitObject(set);
}
void DestroySystem(BaseSystem* system)
{
    DestroyKitObject(system);
}

// Captured by value and applied with the other commands, so a solve in progress keeps the settings
// it started with.
void MultithreadCpuUpdateManager::SetWorkerProperties(const UpdateManagerWorkerProperties& properties)
{
    m_Commands.push_back([this, properties] { m_Worker = properties; });
}

// The system is looked up when the command runs, not when it is queued. A command queued after
// AddSystem therefore finds its system, and one whose system has gone by then is dropped silently.
// Whatever the callback captures must live until that point.
void MultithreadCpuUpdateManager::EnqueueSystemCommand(const GeoGuid& guid,
                                                       std::function<void(BaseSystem&)> command)
{
    m_Commands.push_back(
        [this, guid, command = std::move(command)]
        {
            auto it = m_Systems.find(guid);
            if (it != m_Systems.end())
                command(*it->second);
        });
}

void MultithreadCpuUpdateManager::EnqueueProbeSetCommand(const GeoGuid& guid,
                                                         std::function<void(BaseProbeSet&)> command)
{
    m_Commands.push_back(
        [this, guid, command = std::move(command)]
        {
            auto it = m_ProbeSets.find(guid);
            if (it != m_ProbeSets.end())
                command(*it->second);
        });
}

// Inserts or replaces under key, so repeated calls before an update leave the last light in place.
void MultithreadCpuUpdateManager::AddOrUpdateLight(const GeoGuid& key, const InputLight& light, int32_t,
                                                   int32_t, int32_t, int32_t)
{
    m_Commands.push_back([this, key, light] { m_Lights[key] = light; });
}

void MultithreadCpuUpdateManager::RemoveLight(const GeoGuid& key)
{
    m_Commands.push_back([this, key] { m_Lights.erase(key); });
}

// Takes effect immediately instead of through the queue, so it must not overlap a running Update.
// The pixels are copied and the caller's buffer is free after the call. Input is six faces of
// resolution squared texels, four floats each; missing faces or a resolution outside 1 to 256
// removes the environment.
void MultithreadCpuUpdateManager::UpdateEnvironment(const GeoGuid& guid, int32_t resolution,
                                                    const float* faces)
{
    if (faces == nullptr || resolution <= 0 || resolution > 256)
    {
        RemoveEnvironment(guid);
        return;
    }
    const size_t texels = (size_t)resolution * (size_t)resolution;
    m_EnvironmentPixels.assign(faces, faces + texels * 6 * 4);
    m_EnvironmentFaces.assign(24, 0.0f);
    for (int face = 0; face < 6; ++face)
        for (size_t t = 0; t < texels; ++t)
            for (int k = 0; k < 4; ++k)
            {
                const float v = faces[((size_t)face * texels + t) * 4 + k];
                // Builds the average of each face, which is what the solver uses. At resolution 2
                // each of the four texels adds a quarter. One non-finite texel counts as 0 instead
                // of spoiling the whole average.
                m_EnvironmentFaces[(size_t)face * 4 + k] += (std::isfinite(v) ? v : 0.0f) / (float)texels;
            }
    // A texture of the right size is kept and refilled; a different resolution needs a new one, so
    // the old reference is released first.
    if (m_EnvironmentTexture != nullptr && m_EnvironmentResolution != resolution)
    {
        m_EnvironmentTexture->Release();
        m_EnvironmentTexture = nullptr;
    }
    m_EnvironmentResolution = resolution;
    m_EnvironmentGuid = guid;
    if (m_EnvironmentTexture == nullptr && m_Properties.textureAllocator != nullptr)
        m_EnvironmentTexture = m_Properties.textureAllocator->CreateCubeMapTexture(resolution, 1);
    m_HasEnvironment = true;
    m_EnvironmentDirty = true;
}

// There is a single environment, so the guid is not consulted. Calling it with none set is
// harmless, since the texture is released only if present and then set to null.
void MultithreadCpuUpdateManager::RemoveEnvironment(const GeoGuid&)
{
    m_HasEnvironment = false;
    m_EnvironmentDirty = false;
    m_EnvironmentFaces.clear();
    m_EnvironmentPixels.clear();
    if (m_EnvironmentTexture != nullptr)
    {
        m_EnvironmentTexture->Release();
        m_EnvironmentTexture = nullptr;
    }
}

// Uploads the pixels once after each change. Update calls it before its early return, so the
// texture is refreshed even when there is nothing to solve.
void MultithreadCpuUpdateManager::CommitEnvironment()
{
    if (!m_EnvironmentDirty || m_EnvironmentTexture == nullptr)
        return;
    m_EnvironmentDirty = false;
    IGpuTextureUpdater* updater = m_EnvironmentTexture->GetUpdater();
    if (updater == nullptr)
        return;
    const int32_t r = m_EnvironmentResolution;
    const int32_t pitch = updater->GetRowPitch();
    // A row shorter than four bytes a texel would make the writes below run into the next row.
    if (pitch < r * 4)
        return;
    for (int face = 0; face < 6; ++face)
    {
        uint8_t* data = static_cast<uint8_t*>(updater->GetFaceData(face));
        if (data == nullptr)
            continue;
        // The source is packed face after face, while the target may pad its rows. At resolution
        // 4, face 1, row 2, column 3 starts at float ((1 * 4 + 2) * 4 + 3) * 4 = 108.
        for (int32_t y = 0; y < r; ++y)
            for (int32_t x = 0; x < r; ++x)
                EncodeRGBM(&m_EnvironmentPixels[(((size_t)face * r + y) * r + x) * 4], 5.0f,
                           data + (size_t)y * pitch + (size_t)x * 4);
    }
    updater->Commit();
}

void MultithreadCpuUpdateManager::RunCommands()
{
    if (m_Commands.empty())
        return;
    std::vector<std::function<void()>> commands;
    // Swapping empties the queue before anything runs. A command that queues another one adds it
    // to the fresh list for the next run, instead of growing the vector being walked.
    commands.swap(m_Commands);
    CommandArgument argument{&commands};
    const int32_t workers = GetWorkerCount();
    // Execute is given no count, so there must be one item per thread even though only the first
    // has work. The commands and their argument are locals, so Execute must not return before that
    // item is done.
    std::vector<WorkItem> items((size_t)workers);
    items[0] = WorkItem{&CommandStep, &argument, nullptr, nullptr};
    if (m_Properties.threadGroup != nullptr)
        m_Properties.threadGroup->Execute(items.data());
    else
        RunWorkItem(items[0]);
}

// Applies queued changes without solving; the environment texture is not uploaded here either.
void MultithreadCpuUpdateManager::Flush()
{
    RunCommands();
}

// One full step: apply the queue, upload the environment, collect the scene into flat lists, solve
// the systems, then the probes, and finally commit outputs. The commands must run first, because
// they may destroy systems that the previous lists still point to.
void MultithreadCpuUpdateManager::Update()
{
    RunCommands();
    CommitEnvironment();
    // Without systems or probe sets every pass finds nothing to do: the workers are not woken.
    if (m_Systems.empty() && m_ProbeSets.empty())
    {
        m_SolveSystems.clear();
        m_SolveProbeSets.clear();
        return;
    }
    // The per-update lists are members: once the scene has been this large they allocate nothing.
    m_SolveSystems.clear();
    for (auto& entry : m_Systems)
        m_SolveSystems.push_back(entry.second);
    m_SolveProbeSets.clear();
    // Grown before the loop so that the reference taken for each set stays valid. It is not
    // shrunk, which lets the inner lists keep their capacity; surplus entries at the end are not
    // read.
    if (m_ProbeSystems.size() < m_ProbeSets.size())
        m_ProbeSystems.resize(m_ProbeSets.size());
    for (auto& entry : m_ProbeSets)
    {
        // The index is the set's place in m_SolveProbeSets, so it must be taken before the push
        // below. PassStep relies on both lists using the same index.
        std::vector<BaseSystem*>& resolved = m_ProbeSystems[m_SolveProbeSets.size()];
        m_SolveProbeSets.push_back(entry.second);
        resolved.clear();
        for (const GeoGuid& guid : entry.second->GetCore()->systems)
        {
            auto it = m_Systems.find(guid);
            // An absent system keeps its slot as null. Leaving it out would shift the later ones
            // and make the entries' system indices point to the wrong systems.
            resolved.push_back(it != m_Systems.end() ? it->second : nullptr);
        }
    }
    m_LightList.clear();
    for (auto& entry : m_Lights)
        m_LightList.push_back(entry.second);
    const int32_t workers = GetWorkerCount();
    SolveContext context{
        &m_SolveSystems,
        &m_SolveProbeSets,
        &m_ProbeSystems,
        &m_LightList,
        &m_Worker,
        m_HasEnvironment && m_EnvironmentFaces.size() == 24 ? m_EnvironmentFaces.data() : nullptr,
        workers};
    // Sized before the loop because the work items hold addresses of these elements.
    m_PassArguments.resize((size_t)workers);
    m_WorkItems.resize((size_t)workers);
    // Passes with nothing to do do not wake the workers.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        if ((pass == 0 && m_SolveSystems.empty()) || (pass == 1 && m_SolveProbeSets.empty()))
            continue;
        for (int32_t w = 0; w < workers; ++w)
        {
            m_PassArguments[(size_t)w] = SolvePassArgument{&context, w, pass};
            m_WorkItems[(size_t)w] = WorkItem{&PassStep, &m_PassArguments[(size_t)w], nullptr, nullptr};
        }
        // Execute must return only when all items are finished: the probe pass reads the radiance
        // written by the first pass, and the arguments are overwritten for the next one.
        if (m_Properties.threadGroup != nullptr)
            m_Properties.threadGroup->Execute(m_WorkItems.data());
        else
            for (const WorkItem& item : m_WorkItems)
                RunWorkItem(item);
    }
    // The engine's output flags (atlas dirty bits) are set on this thread only.
    for (BaseSystem* system : m_SolveSystems)
        system->CommitOutputs();
}

// Destroys the objects in the maps, so the queue must have run beforehand; an object still waiting
// in an add command would not be reached.
void MultithreadCpuUpdateManager::DisposeAll()
{
    for (auto& entry : m_Systems)
        DestroyKitObject(entry.second);
    m_Systems.clear();
    for (auto& entry : m_ProbeSets)
        DestroyKitObject(entry.second);
    m_ProbeSets.clear();
    m_AddedSystems.clear();
    m_AddedProbeSets.clear();
}

// Can be called ahead of the destructor, for instance while the thread group still exists. The
// second call then finds an empty queue, returns from RunCommands before touching the group, and
// has nothing left to destroy.
void MultithreadCpuUpdateManager::ReleaseBeforeDestruction()
{
    RunCommands();
    DisposeAll();
    m_Lights.clear();
    RemoveEnvironment(m_EnvironmentGuid);
}

// Solves the given systems on the calling thread without a manager or probes. Its results match
// Update's for the same inputs: splitting radiance and gather into two loops changes nothing,
// since neither step reads another system's buffers. environmentFaces is null or 24 floats.
void SolveSystemsPlain(std::vector<BaseSystem*>& systems, const std::vector<InputLight>& lights,
                       const UpdateManagerWorkerProperties& properties, const float* environmentFaces)
{
    std::vector<BaseProbeSet*> noSets;
    std::vector<std::vector<BaseSystem*>> noSystems;
    SolveContext context{&systems, &noSets, &noSystems, &lights, &properties, environmentFaces, 1};
    for (BaseSystem* system : systems)
        RadiancePass(*system, context);
    for (BaseSystem* system : systems)
        GatherPass(*system, context);
    for (BaseSystem* system : systems)
        system->CommitOutputs();
}
} // namespace GIKit
