#include "Tools/DataBuild/GIPrecompute.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/GIKit/GIKit.h"
#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/GI/GIDataFiles.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
constexpr int kFormFactorRays = 256;
constexpr int kProbeRays = 512;

struct Vec3
{
    float x = 0, y = 0, z = 0;
};
Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Normalize(const Vec3& a)
{
    const float l = std::sqrt(Dot(a, a));
    return l > 0.0f ? Vec3{a.x / l, a.y / l, a.z / l} : Vec3{0, 1, 0};
}

// A triangle of a system in world space with its chart's uv (system space).
struct Triangle
{
    Vec3 p[3];
    float uv[3][2];
    Vec3 normal;
    int32_t chart;
};

struct SplitMix
{
    uint64_t state;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float Uniform() { return (float)(Next() >> 40) / (float)(1ull << 24); }
};

Hash128 NameHash(const std::string& text, uint64_t seed)
{
    uint64_t a = seed, b = 0;
    SpookyHash128(text.data(), text.size(), &a, &b);
    return Hash128(a, b);
}

// The nearest hit along the ray; -1 when none.
int32_t Intersect(const std::vector<Triangle>& tris, const Vec3& o, const Vec3& d, float& bu, float& bv)
{
    int32_t best = -1;
    float bestT = 1e30f;
    for (size_t i = 0; i < tris.size(); ++i)
    {
        const Triangle& t = tris[i];
        const Vec3 e1 = Sub(t.p[1], t.p[0]), e2 = Sub(t.p[2], t.p[0]);
        const Vec3 p = Cross(d, e2);
        const float det = Dot(e1, p);
        if (std::fabs(det) < 1e-12f)
            continue;
        const float inv = 1.0f / det;
        const Vec3 s = Sub(o, t.p[0]);
        const float u = Dot(s, p) * inv;
        if (u < 0.0f || u > 1.0f)
            continue;
        const Vec3 q = Cross(s, e1);
        const float v = Dot(d, q) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float h = Dot(e2, q) * inv;
        if (h > 1e-4f && h < bestT)
        {
            bestT = h;
            best = (int32_t)i;
            bu = u;
            bv = v;
        }
    }
    return best;
}

int FaceOf(const Vec3& d)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax >= ay && ax >= az)
        return d.x >= 0 ? 0 : 1;
    if (ay >= az)
        return d.y >= 0 ? 2 : 3;
    return d.z >= 0 ? 4 : 5;
}

Vec3 Transform3(const Matrix4x4f& m, const Vector3f& v, float w)
{
    return {m.Get(0, 0) * v.x + m.Get(0, 1) * v.y + m.Get(0, 2) * v.z + m.Get(0, 3) * w,
            m.Get(1, 0) * v.x + m.Get(1, 1) * v.y + m.Get(1, 2) * v.z + m.Get(1, 3) * w,
            m.Get(2, 0) * v.x + m.Get(2, 1) * v.y + m.Get(2, 2) * v.z + m.Get(2, 3) * w};
}

Matrix4x4f WorldOf(const Transform* t)
{
    Matrix4x4f world;
    for (int guard = 0; t != nullptr && guard < 64; ++guard, t = t->GetParent())
    {
        Matrix4x4f local;
        local.SetTRS(t->GetLocalPosition(), t->GetLocalRotation(), t->GetLocalScale());
        world = local * world;
    }
    return world;
}

struct System
{
    std::string name;
    int32_t size = 0;
    std::vector<MeshRenderer*> renderers;
    std::vector<int64_t> rendererIDs;
    int32_t offsetX = 0, offsetY = 0;
    Hash128 inputHash, radiosityHash;
};

bool ParseSystem(const std::string& text, System& out, std::string& reason)
{
    char name[64];
    int size = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%63s %d%n", name, &size, &consumed) != 2)
    {
        reason = "giSystem is \"NAME SIZE &RENDERER ...\"";
        return false;
    }
    if (size < 4 || size > 64)
    {
        reason = "a GI system's SIZE is 4 to 64 texels, not " + std::to_string(size);
        return false;
    }
    out.name = name;
    out.size = size;
    const char* rest = text.c_str() + consumed;
    for (;;)
    {
        while (*rest == ' ')
            ++rest;
        if (*rest == 0)
            break;
        long long id = 0;
        int n = 0;
        if (std::sscanf(rest, "&%lld%n", &id, &n) != 1)
        {
            reason = "a GI system lists its renderers as &LOCALID";
            return false;
        }
        out.rendererIDs.push_back(id);
        rest += n;
    }
    if (out.rendererIDs.empty())
    {
        reason = "a GI system needs at least one renderer";
        return false;
    }
    return true;
}

struct Built
{
    GIKit::RadSystemCore core;
    GIKit::InputWorkspace input;
    GIKit::VisibilityData visibility;
    GIKit::TextureAlbedoWorkspaceMaterialData albedo;
    RadiosityNormalTexture normals;
    GIImageRecord charts;
    std::vector<Triangle> triangles;
    std::vector<int32_t> texelChart; // chart + 1 per output texel, 0 empty
};

// The renderer's triangles in world space with uv in the system: chart c occupies cell c of a k x k
// grid of cells.
bool CollectTriangles(System& system, Built& built, int32_t k, const std::string& source, int32_t line,
                      DescriptionErrors& errors)
{
    for (size_t r = 0; r < system.renderers.size(); ++r)
    {
        MeshRenderer* renderer = system.renderers[r];
        GameObject* go = renderer->GetGameObject();
        MeshFilter* filter = go != nullptr ? go->QueryComponent<MeshFilter>() : nullptr;
        Mesh* mesh = filter != nullptr ? filter->GetSharedMesh() : nullptr;
        if (mesh == nullptr || mesh->GetVertexCount() == 0)
        {
            errors.push_back(FormatDescriptionError(source, line,
                                                    "GI system '" + system.name + "': renderer &" +
                                                        std::to_string(system.rendererIDs[r]) +
                                                        " has no mesh"));
            return false;
        }
        const Matrix4x4f world = WorldOf(go->GetTransform());
        const uint32_t n = mesh->GetVertexCount();
        std::vector<Vector3f> vertices(n);
        mesh->GetVertices(vertices.data());
        std::vector<float> uv((size_t)n * 2, 0.0f);
        const bool hasUV2 = mesh->GetVertexData().HasChannel(kShaderChannelTexCoord1);
        mesh->GetUvs(hasUV2 ? 1 : 0, uv.data(), 2);
        const float cx = (float)((int32_t)r % k), cy = (float)((int32_t)r / k);
        for (int32_t s = 0; s < mesh->GetSubMeshCount(); ++s)
        {
            const SubMesh& sub = mesh->GetSubMesh(s);
            const uint16_t* indices = mesh->GetSubMeshIndexData(s);
            if (indices == nullptr || sub.topology != 0)
                continue;
            for (uint32_t i = 0; i + 2 < sub.indexCount; i += 3)
            {
                Triangle t;
                bool ok = true;
                for (int c = 0; c < 3; ++c)
                {
                    const uint32_t v = (uint32_t)indices[i + (uint32_t)c] + sub.baseVertex;
                    if (v >= n)
                    {
                        ok = false;
                        break;
                    }
                    t.p[c] = Transform3(world, vertices[v], 1.0f);
                    t.uv[c][0] = (cx + std::clamp(uv[(size_t)v * 2], 0.0f, 1.0f)) / (float)k;
                    t.uv[c][1] = (cy + std::clamp(uv[(size_t)v * 2 + 1], 0.0f, 1.0f)) / (float)k;
                }
                if (!ok)
                    continue;
                t.normal = Normalize(Cross(Sub(t.p[1], t.p[0]), Sub(t.p[2], t.p[0])));
                t.chart = (int32_t)r;
                built.triangles.push_back(t);
            }
        }
    }
    return true;
}

// The texel a point of a triangle falls in, moved to a valid texel of the same chart when it lies on
// an unused one; -1 when none is near.
int32_t TexelOfHit(const Built& built, const Triangle& t, float u, float v, int32_t size)
{
    const float w = 1.0f - u - v;
    const float su = w * t.uv[0][0] + u * t.uv[1][0] + v * t.uv[2][0];
    const float sv = w * t.uv[0][1] + u * t.uv[1][1] + v * t.uv[2][1];
    const int32_t x = std::clamp((int32_t)(su * (float)size), 0, size - 1);
    const int32_t y = std::clamp((int32_t)(sv * (float)size), 0, size - 1);
    for (int32_t r = 0; r <= 1; ++r)
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx)
            {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= size || ny >= size)
                    continue;
                const int32_t texel = ny * size + nx;
                if (built.texelChart[(size_t)texel] == t.chart + 1)
                    return texel;
            }
    return -1;
}

void Rasterise(Built& built, int32_t size)
{
    const size_t texels = (size_t)size * (size_t)size;
    built.core.patches.assign(texels, GIKit::Patch{{0, 0, 0}, {0, 1, 0}, 0.0f, 0.0f});
    built.texelChart.assign(texels, 0);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const float u = ((float)x + 0.5f) / (float)size, v = ((float)y + 0.5f) / (float)size;
            for (const Triangle& t : built.triangles)
            {
                // Barycentric coordinates of (u, v) in the triangle's uv.
                const float x0 = t.uv[0][0], y0 = t.uv[0][1];
                const float d = (t.uv[1][0] - x0) * (t.uv[2][1] - y0) - (t.uv[2][0] - x0) * (t.uv[1][1] - y0);
                if (std::fabs(d) < 1e-12f)
                    continue;
                const float b1 = ((u - x0) * (t.uv[2][1] - y0) - (t.uv[2][0] - x0) * (v - y0)) / d;
                const float b2 = ((t.uv[1][0] - x0) * (v - y0) - (u - x0) * (t.uv[1][1] - y0)) / d;
                const float b0 = 1.0f - b1 - b2;
                if (b0 < -1e-5f || b1 < -1e-5f || b2 < -1e-5f)
                    continue;
                GIKit::Patch& patch = built.core.patches[(size_t)(y * size + x)];
                patch.position[0] = b0 * t.p[0].x + b1 * t.p[1].x + b2 * t.p[2].x;
                patch.position[1] = b0 * t.p[0].y + b1 * t.p[1].y + b2 * t.p[2].y;
                patch.position[2] = b0 * t.p[0].z + b1 * t.p[1].z + b2 * t.p[2].z;
                patch.normal[0] = t.normal.x;
                patch.normal[1] = t.normal.y;
                patch.normal[2] = t.normal.z;
                patch.area = 1.0f;
                patch.valid = 1.0f;
                built.texelChart[(size_t)(y * size + x)] = t.chart + 1;
                break;
            }
        }
}

// Cosine-distributed directions around n.
Vec3 CosineDirection(const Vec3& n, SplitMix& rng)
{
    const float r1 = rng.Uniform(), r2 = rng.Uniform();
    const float phi = 6.2831853f * r1, r = std::sqrt(r2);
    const Vec3 a = std::fabs(n.x) > 0.5f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 t = Normalize(Cross(a, n)), b = Cross(n, t);
    const float x = r * std::cos(phi), y = r * std::sin(phi), z = std::sqrt(std::max(0.0f, 1.0f - r2));
    return Normalize(
        Vec3{t.x * x + b.x * y + n.x * z, t.y * x + b.y * y + n.y * z, t.z * x + b.z * y + n.z * z});
}

Vec3 SphereDirection(SplitMix& rng)
{
    const float z = 1.0f - 2.0f * rng.Uniform(), phi = 6.2831853f * rng.Uniform();
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return Vec3{r * std::cos(phi), r * std::sin(phi), z};
}

// Every system's triangles, each with the index of its system: rays are occluded by all geometry.
struct SceneTriangles
{
    std::vector<Triangle> triangles;
    std::vector<uint32_t> system;
};

// Form factors between the system's own texels and its environment weights. A ray that meets
// another system's surface is blocked there: it sees neither the sky nor (since light does not
// bounce between systems) that surface.
void ComputeFormFactors(Built& built, int32_t size, uint64_t seed, const SceneTriangles& scene, uint32_t self)
{
    const size_t texels = (size_t)size * (size_t)size;
    built.core.formFactorStart.assign(1, 0);
    built.core.environmentWeights.assign(texels * 6, 0.0f);
    for (size_t t = 0; t < texels; ++t)
    {
        const GIKit::Patch& patch = built.core.patches[t];
        std::map<uint32_t, float> hits;
        if (patch.valid != 0.0f)
        {
            SplitMix rng{seed ^ (t * 0x2545F4914F6CDD1Dull)};
            const Vec3 n{patch.normal[0], patch.normal[1], patch.normal[2]};
            const Vec3 o{patch.position[0] + n.x * 1e-3f, patch.position[1] + n.y * 1e-3f,
                         patch.position[2] + n.z * 1e-3f};
            for (int i = 0; i < kFormFactorRays; ++i)
            {
                const Vec3 d = CosineDirection(n, rng);
                float u = 0, v = 0;
                const int32_t hit = Intersect(scene.triangles, o, d, u, v);
                if (hit < 0)
                {
                    built.core.environmentWeights[t * 6 + (size_t)FaceOf(d)] += 1.0f / kFormFactorRays;
                    continue;
                }
                if (scene.system[(size_t)hit] != self)
                    continue;
                const Triangle& tri = scene.triangles[(size_t)hit];
                if (Dot(tri.normal, d) >= 0.0f)
                    continue; // the back of a surface
                const int32_t texel = TexelOfHit(built, tri, u, v, size);
                if (texel >= 0 && (size_t)texel != t)
                    hits[(uint32_t)texel] += 1.0f / kFormFactorRays;
            }
        }
        for (const auto& h : hits)
            built.core.formFactors.push_back(GIKit::FormFactor{h.first, h.second});
        built.core.formFactorStart.push_back((uint32_t)built.core.formFactors.size());
    }
}

std::vector<uint8_t> Bytes(const GIKit::MemoryStream& s)
{
    return s.Bytes();
}

template <class T> void PutInt(std::vector<uint8_t>& out, T v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}
} // namespace

bool IsGIPrecomputeField(const std::string& path)
{
    return path == "giAtlasSize" || path.rfind("giSystem", 0) == 0;
}

bool HasGIPrecomputeFields(const ObjectDescription& description)
{
    for (const FieldAssignment& field : description.fields)
        if (IsGIPrecomputeField(field.path))
            return true;
    return false;
}

bool BuildGIPrecompute(LightmapSettings& settings, const ObjectDescription& description,
                       const std::string& sceneName, const std::function<Object*(int64_t)>& findObject,
                       std::map<std::string, std::vector<uint8_t>>& outputs, const std::string& source,
                       DescriptionErrors& errors)
{
    int32_t atlasSize = 64, atlasLine = description.line;
    std::vector<std::pair<System, int32_t>> systems;
    for (const FieldAssignment& field : description.fields)
    {
        if (field.path == "giAtlasSize")
        {
            char extra = 0;
            if (std::sscanf(field.value.c_str(), "%d %c", &atlasSize, &extra) != 1 || atlasSize < 16 ||
                atlasSize > 256)
            {
                errors.push_back(FormatDescriptionError(source, field.line, "giAtlasSize is 16 to 256"));
                return false;
            }
            atlasLine = field.line;
        }
        else if (field.path.rfind("giSystem", 0) == 0)
        {
            std::string text, reason;
            System system;
            if (!ParseQuotedText(field.value, text) || !ParseSystem(text, system, reason))
            {
                errors.push_back(FormatDescriptionError(
                    source, field.line, reason.empty() ? "giSystem is a quoted text" : reason));
                return false;
            }
            for (int64_t id : system.rendererIDs)
            {
                Object* object = findObject(id);
                if (object == nullptr || object->GetClassID() != MeshRenderer::kClassID)
                {
                    errors.push_back(FormatDescriptionError(source, field.line,
                                                            "GI system '" + system.name + "': &" +
                                                                std::to_string(id) +
                                                                " is not a MeshRenderer of this file"));
                    return false;
                }
                system.renderers.push_back(static_cast<MeshRenderer*>(object));
            }
            systems.push_back({system, field.line});
        }
    }
    // Shelf packing of the systems into the atlas.
    int32_t x = 0, y = 0, shelf = 0;
    for (auto& [system, line] : systems)
    {
        if (x + system.size > atlasSize)
        {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        if (y + system.size > atlasSize)
        {
            errors.push_back(FormatDescriptionError(source, atlasLine,
                                                    "the GI systems do not fit an atlas of " +
                                                        std::to_string(atlasSize) + " texels"));
            return false;
        }
        system.offsetX = x;
        system.offsetY = y;
        x += system.size;
        shelf = std::max(shelf, system.size);
        system.inputHash = NameHash(sceneName + "/" + system.name, 0);
        system.radiosityHash = NameHash(sceneName + "/" + system.name, 1);
    }
    EnlightenSceneMapping& mapping = settings.GetEnlightenSceneMapping();
    mapping.Clear();
    EnlightenSystemAtlasInformation atlas;
    atlas.atlasSize = atlasSize;
    atlas.atlasHash.value = NameHash(sceneName + "/atlas", 2);
    atlas.firstSystemId = 0;
    const std::string folder = "GI/" + sceneName + "/";
    std::vector<Built> builtSystems(systems.size());
    SceneTriangles scene;
    for (size_t s = 0; s < systems.size(); ++s)
    {
        System& system = systems[s].first;
        Built& built = builtSystems[s];
        const int32_t k = (int32_t)std::ceil(std::sqrt((double)system.renderers.size()));
        if (!CollectTriangles(system, built, k, source, systems[s].second, errors))
            return false;
        Rasterise(built, system.size);
        for (const Triangle& t : built.triangles)
        {
            scene.triangles.push_back(t);
            scene.system.push_back((uint32_t)s);
        }
    }
    // The lights' shadow rays of every system meet every system's geometry.
    std::vector<float> occluders;
    for (const Triangle& t : scene.triangles)
        for (int c = 0; c < 3; ++c)
            occluders.insert(occluders.end(), {t.p[c].x, t.p[c].y, t.p[c].z});
    for (size_t s = 0; s < systems.size(); ++s)
    {
        System& system = systems[s].first;
        Built& built = builtSystems[s];
        const int32_t k = (int32_t)std::ceil(std::sqrt((double)system.renderers.size()));
        ComputeFormFactors(built, system.size, system.radiosityHash.m_U64[0], scene, (uint32_t)s);
        const GIKit::GeoGuid guid{system.inputHash.m_U64[0], system.inputHash.m_U64[1]};
        built.core.guid = guid;
        built.core.width = built.core.height = system.size;
        built.input = GIKit::InputWorkspace{guid, system.size, system.size};
        built.visibility.triangles = occluders;
        built.albedo.guid = guid;
        EnlightenSystemInformation info;
        info.rendererIndex = (uint32_t)mapping.m_Renderers.size();
        info.rendererSize = (uint32_t)system.renderers.size();
        info.atlasIndex = 0;
        info.atlasOffsetX = system.offsetX;
        info.atlasOffsetY = system.offsetY;
        info.inputSystemHash.value = system.inputHash;
        info.radiositySystemHash.value = system.radiosityHash;
        for (size_t r = 0; r < system.renderers.size(); ++r)
        {
            const float scale = 1.0f / (float)k;
            const Vector4f inSystem(scale, scale, (float)((int32_t)r % k) * scale,
                                    (float)((int32_t)r / k) * scale);
            EnlightenRendererInformation renderer;
            renderer.renderer.SetInstanceID(system.renderers[r]->GetInstanceID());
            renderer.dynamicLightmapSTInSystem = inSystem;
            renderer.systemId = (int32_t)s;
            renderer.instanceHash.value =
                NameHash(sceneName + "/" + system.name + "/" + std::to_string(system.rendererIDs[r]), 3);
            mapping.m_Renderers.push_back(renderer);
            const float ratio = (float)system.size / (float)atlasSize;
            system.renderers[r]->SetLightmapIndexDynamic(0);
            system.renderers[r]->SetLightmapTilingOffsetDynamic(
                Vector4f(inSystem.x * ratio, inSystem.y * ratio,
                         inSystem.z * ratio + (float)system.offsetX / (float)atlasSize,
                         inSystem.w * ratio + (float)system.offsetY / (float)atlasSize));
            GIKit::TextureAlbedoWorkspaceMaterialData::Renderer entry;
            entry.instanceHash =
                GIKit::GeoGuid{renderer.instanceHash.value.m_U64[0], renderer.instanceHash.value.m_U64[1]};
            for (size_t t = 0; t < built.texelChart.size(); ++t)
                if (built.texelChart[t] == (int32_t)r + 1)
                    entry.texels.push_back((uint32_t)t);
            built.albedo.renderers.push_back(entry);
        }
        mapping.m_Systems.push_back(info);
        // Normals as RGBA8 and the chart of every texel of the doubled input render.
        built.normals.width = built.normals.height = system.size;
        for (const GIKit::Patch& p : built.core.patches)
        {
            uint32_t packed = 0;
            for (int c = 0; c < 3; ++c)
                packed |= (uint32_t)std::clamp((int32_t)((p.normal[c] * 0.5f + 0.5f) * 255.0f + 0.5f), 0, 255)
                          << (8 * c);
            built.normals.texels.push_back(packed | 0xFF000000u);
        }
        built.charts.width = built.charts.height = system.size * 2;
        for (int32_t cy = 0; cy < system.size * 2; ++cy)
            for (int32_t cx = 0; cx < system.size * 2; ++cx)
                built.charts.values.push_back(
                    (uint32_t)built.texelChart[(size_t)((cy / 2) * system.size + cx / 2)]);

        auto put = [&](const char* tag, std::vector<uint8_t> bytes)
        { outputs[folder + GetGIFileName(system.radiosityHash, tag, -1).c_str()] = std::move(bytes); };
        GIKit::MemoryStream iws, rsc, taw;
        GIKit::WriteInputWorkspace(iws, built.input);
        GIKit::WriteRadSystemCore(rsc, built.core);
        GIKit::WriteAlbedoWorkspace(taw, built.albedo);
        put("iws", Bytes(iws));
        put("rsc", Bytes(rsc));
        put("taw", Bytes(taw));
        std::vector<uint8_t> vis;
        const std::vector<uint8_t> visBytes = GIKit::VisibilityBytes(built.visibility);
        PutInt<int32_t>(vis, (int32_t)visBytes.size());
        vis.insert(vis.end(), visBytes.begin(), visBytes.end());
        put("vis", vis);
        std::vector<uint8_t> rnt, ecm;
        PutInt<int32_t>(rnt, built.normals.width);
        PutInt<int32_t>(rnt, built.normals.height);
        for (uint32_t v : built.normals.texels)
            PutInt<uint32_t>(rnt, v);
        put("rnt", rnt);
        PutInt<int32_t>(ecm, built.charts.width);
        PutInt<int32_t>(ecm, built.charts.height);
        for (uint32_t v : built.charts.values)
            PutInt<uint32_t>(ecm, v);
        put("ecm", ecm);
    }
    if (!systems.empty())
        mapping.m_SystemAtlases.push_back(atlas);
    mapping.RebuildRendererLookup();

    // One probe set over every probe of the settings' light probes, gathering from all systems.
    LightProbes* probes =
        dynamic_cast<LightProbes*>(Object::IDToPointer(settings.m_LightProbes.GetInstanceID()));
    if (probes != nullptr && probes->GetPositionCount() > 0 && !systems.empty())
    {
        GIKit::RadProbeSetCore set;
        const Hash128 hash = NameHash(sceneName + "/probes", 4);
        set.guid = GIKit::GeoGuid{hash.m_U64[0], hash.m_U64[1]};
        set.probeCount = probes->GetPositionCount();
        const std::vector<Triangle>& all = scene.triangles;
        const std::vector<uint32_t>& triangleSystem = scene.system;
        for (size_t s = 0; s < builtSystems.size(); ++s)
            set.systems.push_back(
                GIKit::GeoGuid{systems[s].first.inputHash.m_U64[0], systems[s].first.inputHash.m_U64[1]});
        set.entryStart.push_back(0);
        set.environmentWeights.assign((size_t)set.probeCount * 24, 0.0f);
        for (int32_t p = 0; p < set.probeCount; ++p)
        {
            const Vector3f& position = probes->m_Positions[(size_t)p];
            const Vec3 o{position.x, position.y, position.z};
            SplitMix rng{hash.m_U64[0] ^ ((uint64_t)p * 0x9E3779B97F4A7C15ull)};
            std::map<std::pair<uint32_t, uint32_t>, std::array<float, 4>> weights;
            for (int i = 0; i < kProbeRays; ++i)
            {
                const Vec3 d = SphereDirection(rng);
                // Irradiance-normalised L1 of the radiance along d: (1, 2x, 2y, 2z) per ray.
                const float basis[4] = {1.0f / kProbeRays, 2.0f * d.x / kProbeRays, 2.0f * d.y / kProbeRays,
                                        2.0f * d.z / kProbeRays};
                float u = 0, v = 0;
                const int32_t hit = Intersect(all, o, d, u, v);
                if (hit < 0)
                {
                    for (int k = 0; k < 4; ++k)
                        set.environmentWeights[(size_t)p * 24 + (size_t)FaceOf(d) * 4 + (size_t)k] +=
                            basis[k];
                    continue;
                }
                const Triangle& tri = all[(size_t)hit];
                if (Dot(tri.normal, d) >= 0.0f)
                    continue;
                const uint32_t s = triangleSystem[(size_t)hit];
                const int32_t texel = TexelOfHit(builtSystems[s], tri, u, v, systems[s].first.size);
                if (texel < 0)
                    continue;
                auto& w = weights[{s, (uint32_t)texel}];
                for (int k = 0; k < 4; ++k)
                    w[(size_t)k] += basis[k];
            }
            for (const auto& entry : weights)
                set.entries.push_back(GIKit::RadProbeSetCore::Entry{
                    entry.first.first,
                    entry.first.second,
                    {entry.second[0], entry.second[1], entry.second[2], entry.second[3]}});
            set.entryStart.push_back((uint32_t)set.entries.size());
        }
        GIKit::MemoryStream rpc;
        GIKit::WriteProbeSetCore(rpc, set);
        outputs[folder + GetGIFileName(hash, "rpc", -1).c_str()] = Bytes(rpc);
        ProbeSetEntry entry;
        entry.hash.value = hash;
        entry.offset = 0;
        entry.count = set.probeCount;
        probes->m_ProbeSets.clear();
        probes->m_ProbeSets.push_back(entry);
    }
    return true;
}
