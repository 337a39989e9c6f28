/*
 * Draws the background around a camera from fixed unit geometry that a world matrix scales and
 * moves to the camera's position. DrawSkybox drives the rest: it saves the device matrices, sets
 * the sky's own, writes the light values the shader reads, and then picks the cube or the sphere
 * path. Both paths validate a pass, set it through the material, and draw a vertex range only if
 * that yields vertex channels. The vertex buffers are shared file-level state, so a failed
 * creation leaves a null pointer and the next draw tries again.
 */
#include "Runtime/Lighting/Skybox.h"

#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/DeviceMatrixHelpers.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightSetup.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Mesh/MeshDrawContract.h"
#include "Runtime/Mesh/VertexData.h"
#include "Runtime/Mesh/VertexFormat.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"

using Vexel::Material;

namespace
{
// Position, colour and the first texture coordinate.
constexpr uint32_t kSkyChannels = 13;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Picks vertex i (0 to 5) of a quad's two triangles, which share the diagonal from a to c. For i =
// 5 the corner is d with texture coordinate (0, 0); for i = 3 it is a again with (0, 1).
constexpr SkyCubeVertex Face(const float a[3], const float b[3], const float c[3], const float d[3], int i)
{
    // A, B, C, A, C, D with A = (0, 1), B = (1, 1), C = (1, 0), D = (0, 0).
    const float* corners[6] = {a, b, c, a, c, d};
    const float uv[6][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 0}};
    return SkyCubeVertex{corners[i][0], corners[i][1], corners[i][2], kWhite, uv[i][0], uv[i][1]};
}

// Corners of each face in the order top left, top right, bottom right, bottom left of its image,
// as Face expects. The order of the faces is the order of the shader's passes, so swapping two
// rows would put two images on each other's side.
const float kCorners[6][4][3] = {
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}, {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}}, {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}, {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
};

VertexBuffer* s_CubeBuffer = nullptr;
VertexBuffer* s_SphereBuffer = nullptr;
// Meaningful only while s_SphereBuffer is set; both are written and reset together.
int32_t s_SphereVertexCount = 0;
CachedVertexFormat s_CubeFormat(kSkyChannels);
VertexFormat* s_SphereFormat = nullptr;

// Fetches the sphere's vertex format on the first call and keeps the pointer. It differs from the
// cube's only in the texture coordinate, which has three components here.
VertexFormat* SphereFormat()
{
    if (s_SphereFormat == nullptr)
    {
        VertexChannelsLayout layout{};
        VertexChannelFormats formats = kVertexChannelsDefault;
        // SkyVertex carries u, v and w. With the default dimension the declared layout would not
        // match the 28-byte stride that DrawSkySphere passes.
        formats.channels[kShaderChannelTexCoord0].dimension = 3;
        BuildSingleStreamChannels(kSkyChannels, formats, layout.channels);
        s_SphereFormat = GetMeshVertexFormatManager().GetVertexFormat(layout);
    }
    return s_SphereFormat;
}

// Projects a point onto the unit sphere and uses the result as both position and texture
// direction: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A zero vector stays zero instead of
// being divided by zero.
SkyVertex MakeVertex(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0f)
    {
        x /= length;
        y /= length;
        z /= length;
    }
    return SkyVertex{x, y, z, kWhite, x, y, z};
}

// Halves the chord and pushes the result back out to the sphere. Between (1, 0, 0) and (0, 1, 0)
// the chord's middle (0.5, 0.5, 0) becomes about (0.707, 0.707, 0), so subdividing rounds the
// shape instead of keeping it flat.
SkyVertex Midpoint(const SkyVertex& a, const SkyVertex& b)
{
    return MakeVertex((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
}

// Left squared because the result is only compared with another one, and the square root would not
// change which is larger.
float SquaredDistance(const SkyVertex& a, const SkyVertex& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

VertexBuffer* MakeStaticBuffer(const void* data, int64_t size)
{
    GfxDevice& device = GetGfxDevice();
    VertexBuffer* buffer = device.CreateVertexBuffer();
    if (buffer != nullptr)
        device.UpdateVertexBuffer(buffer, 0, 0, size, data, 0);
    return buffer;
}

// The pass of the active subshader when it is an ordinary pass, else null.
ShaderDesc::Pass* OrdinaryPass(Material& material, int32_t index, Shader*& shaderOut)
{
    Shader* shader = material.GetShader();
    // Handed out before the checks, so the caller has the material's shader even when the pass is
    // refused. Both callers test the pass first.
    shaderOut = shader;
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    if (parsed == nullptr)
        return nullptr;
    // The subshader index is checked before it is used, since GetSubShader returns a reference and
    // has no way to say that there is none.
    const int32_t sub = shader->GetActiveSubShaderIndex();
    if (sub < 0 || sub >= parsed->GetSubShaderCount())
        return nullptr;
    ShaderDesc::SubShader& subShader = parsed->GetSubShader(sub);
    if (index < 0 || index >= subShader.GetPassCount())
        return nullptr;
    ShaderDesc::Pass* pass = subShader.GetPass(index);
    return pass != nullptr && pass->passType == ShaderDesc::kPassNormal ? pass : nullptr;
}

// Zero for a material without a parsed shader or an active subshader, which makes the pass loop in
// DrawSkySphere do nothing.
int32_t ActivePassCount(Material& material)
{
    Shader* shader = material.GetShader();
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    if (parsed == nullptr)
        return 0;
    const int32_t sub = shader->GetActiveSubShaderIndex();
    return sub >= 0 && sub < parsed->GetSubShaderCount() ? parsed->GetSubShader(sub).GetPassCount() : 0;
}

// Draws a run of unindexed triangles from one interleaved stream. The stride must be the size of
// the vertex type that the buffer was filled with.
void DrawStatic(VertexBuffer* buffer, int32_t stride, VertexFormat* format, int32_t firstVertex,
                int32_t vertexCount, const ShaderDesc::VertexChannels& channels)
{
    const VertexChannelBindings bindings = ToDeviceChannels(channels);
    MeshDrawBuffers buffers;
    buffers.streams[0].buffer = buffer;
    buffers.streams[0].stride = stride;
    buffers.streamCount = 1;
    const uint32_t available = format->GetAvailableChannels();
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.firstVertex = firstVertex;
    range.vertexCount = vertexCount;
    // Gets both the channels the shader wants and those the format has, and may change the stream
    // list. It therefore runs before streamCount is read for the draw.
    AddDefaultVertexStreamsForRange(buffers, range, bindings.m_ChannelMask, available);
    VertexDeclaration* declaration = format->GetVertexDeclaration(bindings.m_ChannelMask);
    GetGfxDevice().DrawBuffers(nullptr, buffers.streams, buffers.streamCount, &range, 1, declaration,
                               bindings);
}

// Writes a shader value by name. A name that is not a built-in vector, or one without a slot, is
// skipped silently.
void WriteBuiltinVector(const char* name, float x, float y, float z, float w)
{
    int32_t index = -1;
    if (FindBuiltinVectorParam(name, &index))
        if (Vector4f* slot = GetBuiltinShaderParamValues().GetVector(index))
            *slot = Vector4f(x, y, z, w);
}
} // namespace

// Face f fills entries 6f to 6f + 5, the range DrawSkyboxFace computes; face 2, for example, lies
// at 12 to 17.
const SkyCubeVertex kSkyCubeVertices[36] = {
#define VEXEL_SKY_FACE(f)                                                                                    \
    Face(kCorners[f][0], kCorners[f][1], kCorners[f][2], kCorners[f][3], 0),                                 \
        Face(kCorners[f][0], kCorners[f][1], kCorners[f][2], kCorners[f][3], 1),                             \
        Face(kCorners[f][0], kCorners[f][1], kCorners[f][2], kCorners[f][3], 2),                             \
        Face(kCorners[f][0], kCorners[f][1], kCorners[f][2], kCorners[f][3], 3),                             \
        Face(kCorners[f][0], kCorners[f][1], kCorners[f][2], kCorners[f][3], 4),                             \
        Face(kCorners[f][0], kCorners[f][1], kCorners[f][2], kCorners[f][3], 5)
    VEXEL_SKY_FACE(0), VEXEL_SKY_FACE(1), VEXEL_SKY_FACE(2),
    VEXEL_SKY_FACE(3), VEXEL_SKY_FACE(4), VEXEL_SKY_FACE(5),
#undef VEXEL_SKY_FACE
};

// Refines an octahedron of 8 triangles into an unindexed list. The three halvings multiply the
// count by four each time, 8 to 32 to 128 to 512 triangles (1536 vertices), and the two later
// passes split only triangles near the horizon. Each step reads current and appends to next, so
// references into current stay valid until the swap.
void GenerateSkySphere(std::vector<SkyVertex>& out)
{
    static const float kOctahedron[24][3] = {
        {0, 1, 0},  {0, 0, -1}, {1, 0, 0},  {0, 1, 0},  {1, 0, 0},  {0, 0, 1},  {0, 1, 0},  {0, 0, 1},
        {-1, 0, 0}, {0, 1, 0},  {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0},  {0, 0, -1}, {0, -1, 0},
        {0, 0, 1},  {1, 0, 0},  {0, -1, 0}, {-1, 0, 0}, {0, 0, 1},  {0, -1, 0}, {0, 0, -1}, {-1, 0, 0}};
    std::vector<SkyVertex> current;
    current.reserve(24);
    for (const float* p : kOctahedron)
        current.push_back(MakeVertex(p[0], p[1], p[2]));
    std::vector<SkyVertex> next;
    for (int level = 0; level < 3; ++level)
    {
        next.clear();
        next.reserve(current.size() * 4);
        for (size_t t = 0; t + 2 < current.size(); t += 3)
        {
            const SkyVertex &p0 = current[t], &p1 = current[t + 1], &p2 = current[t + 2];
            const SkyVertex m01 = Midpoint(p0, p1), m02 = Midpoint(p0, p2), m12 = Midpoint(p1, p2);
            // One triangle at each corner and one in the middle, all wound like the original so
            // that culling treats them alike.
            for (const SkyVertex& v : {p0, m01, m02, m01, p1, m12, m12, m02, m01, p2, m02, m12})
                next.push_back(v);
        }
        current.swap(next);
    }
    for (int k = 0; k < 2; ++k)
    {
        // 0.5 in the first pass and 0.25 in the second, so the band that is refined narrows
        // towards y = 0.
        const float threshold = std::pow(0.5f, (float)(k + 1));
        next.clear();
        next.reserve(current.size() * 3);
        for (size_t t = 0; t + 2 < current.size(); t += 3)
        {
            const SkyVertex &p0 = current[t], &p1 = current[t + 1], &p2 = current[t + 2];
            // Measures the vertex farthest from the horizon, above or below. One vertex outside
            // the band is enough to keep the triangle whole.
            const float top = std::max(std::fabs(p0.y), std::max(std::fabs(p1.y), std::fabs(p2.y)));
            if (top > threshold)
            {
                next.push_back(p0);
                next.push_back(p1);
                next.push_back(p2);
                continue;
            }
            const float d01 = std::fabs(p1.y - p0.y), d12 = std::fabs(p1.y - p2.y),
                        d20 = std::fabs(p2.y - p0.y);
            // Finds the edge with the smallest height difference, e1 to e2, and the vertex q
            // opposite it. For heights 0, 0.1 and 0.4 the differences are 0.1, 0.3 and 0.4, so q
            // is p2 and the edge p0 to p1 stays whole. A tie for the smallest goes to the last
            // branch. Every branch keeps q, e1, e2 in the triangle's winding order.
            const SkyVertex *q, *e1, *e2;
            if (d01 < d12 && d01 < d20)
                q = &p2, e1 = &p0, e2 = &p1;
            else if (d01 > d12 && d12 < d20)
                q = &p0, e1 = &p1, e2 = &p2;
            else
                q = &p1, e1 = &p2, e2 = &p0;
            const SkyVertex a = Midpoint(*q, *e1), b = Midpoint(*q, *e2);
            for (const SkyVertex& v : {*q, a, b})
                next.push_back(v);
            // Cutting off q leaves the quad a, e1, e2, b. It is split along its shorter diagonal,
            // which avoids needlessly thin triangles.
            if (SquaredDistance(b, *e1) > SquaredDistance(a, *e2))
                for (const SkyVertex& v : {a, *e1, *e2, b, a, *e2})
                    next.push_back(v);
            else
                for (const SkyVertex& v : {b, a, *e1, b, *e1, *e2})
                    next.push_back(v);
        }
        current.swap(next);
    }
    // Replaces whatever the caller's vector held.
    out.swap(current);
}

bool SkyboxDrawsSixFaces(Material& material)
{
    Shader* shader = material.GetShader();
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    return parsed != nullptr && material.GetPassCount() == 6 && !parsed->hasVertexForwardOrPrePassPasses;
}

void ComputeSkyboxMatrices(const Camera& camera, Matrix4x4f& world, Matrix4x4f& projection)
{
    const Vector3f position = camera.GetPosition();
    if (camera.IsStereoEnabled())
    {
        // The cube's corners at 0.99 of the far plane; view and projection stay the camera's.
        const float s = camera.GetFar() * 0.99f * 0.57735026f;
        Matrix4x4f scale;
        scale.SetScale(Vector3f(s, s, s));
        Matrix4x4f translate;
        translate.SetTranslate(position);
        world = translate * scale;
        projection = camera.GetProjectionMatrix();
        return;
    }
    const float n = camera.GetNear() * 0.01f;
    // Far beyond the camera's far plane, which works only because the depth terms written below
    // replace the ones that would clip there.
    const float s = camera.GetFar() * 10.0f;
    Matrix4x4f scale;
    scale.SetScale(Vector3f(s, s, s));
    Matrix4x4f translate;
    translate.SetTranslate(position);
    // Scales about the origin first and then moves to the camera. The other order would scale the
    // position too and push the sky off the camera.
    world = translate * scale;
    if (camera.GetOrthographic())
        projection.SetIdentity();
    else
        camera.CalculateProjectionWithNear(projection, n);
    uint32_t bits = 0xBF7FFFEFu;
    float nearlyOne;
    std::memcpy(&nearlyOne, &bits, sizeof(nearlyOne));
    // About -0.999999. Together with the next two terms, a perspective camera gets a depth of
    // 0.999999 - 1.999999 n / d at distance d: -1 at d = n, and still below 1 however large d
    // grows, so the far plane never cuts the sky.
    projection.Get(2, 2) = nearlyOne;
    projection.Get(3, 2) = -1.0f;
    projection.Get(2, 3) = n * -1.999999f;
}

// Must run before the passes are set, so that they see the sky's light values and not those left
// by the last object drawn.
void SetupSkyboxLighting(GfxDevice& device)
{
    RenderSettings* settings = GetRenderSettingsPtr();
    Light* sun = settings != nullptr ? settings->GetSun() : nullptr;
    Vector3f direction(0.0f, 0.0f, -1.0f);
    ColorRGBA color(0.0f, 0.0f, 0.0f, 0.0f);
    if (sun != nullptr)
    {
        const Vector3f forward = sun->GetWorldForward();
        // Points towards the sun, against the way its light travels: a sun shining along (0, -1,
        // 0) gives (0, 1, 0). The w of 0 written below marks a direction rather than a position.
        direction = Vector3f(-forward.x, -forward.y, -forward.z);
        // A probe rendering the sky gets no sun disc: the probe would carry the sun twice.
        if (GetReflectionProbeRenderCount() <= 0)
            color = sun->GetFinalColor();
    }
    WriteBuiltinVector("_WorldSpaceLightPos0", direction.x, direction.y, direction.z, 0.0f);
    WriteBuiltinVector("_LightColor0", color.r, color.g, color.b, color.a);
    if (GlobalShaderState* state = GetGlobalShaderStatePtr())
        SetupVertexLights(0, nullptr, state->keywords);
    else
    {
        // Without global shader state a local keyword set takes the changes and is then dropped.
        ShaderKeywordSet keywords;
        SetupVertexLights(0, nullptr, keywords);
    }
    DrawBatchQueue block(&device);
    const float sh[27] = {};
    ApplySHParams(block, sh);
    if (block.HasPendingProperties())
        block.ApplyPendingProperties();
}

// Expects the matrices and lighting to be set already, as DrawSkybox does. A face whose pass is
// missing or unsuitable is left out without affecting the others.
void DrawSkyboxFace(Material& material, int32_t face)
{
    if (face < 0 || face >= 6 || !IsGfxDevicePresent())
        return;
    if (s_CubeBuffer == nullptr)
        s_CubeBuffer = MakeStaticBuffer(kSkyCubeVertices, (int64_t)sizeof(kSkyCubeVertices));
    VertexFormat* format = s_CubeFormat.Get();
    Shader* shader = nullptr;
    ShaderDesc::Pass* pass = OrdinaryPass(material, face, shader);
    if (s_CubeBuffer == nullptr || format == nullptr || pass == nullptr)
        return;
    const ShaderDesc::VertexChannels* channels =
        material.SetPassWithShader(pass, GetGlobalShaderStatePtr(), shader, face);
    if (channels == nullptr)
        return;
    DrawStatic(s_CubeBuffer, (int32_t)sizeof(SkyCubeVertex), format, face * 6, 6, *channels);
}

void DrawSkySphere(Material& material)
{
    if (!IsGfxDevicePresent())
        return;
    if (s_SphereBuffer == nullptr)
    {
        std::vector<SkyVertex> vertices;
        GenerateSkySphere(vertices);
        s_SphereBuffer = MakeStaticBuffer(vertices.data(), (int64_t)(vertices.size() * sizeof(SkyVertex)));
        // Stays zero when no buffer was created.
        s_SphereVertexCount = s_SphereBuffer != nullptr ? (int32_t)vertices.size() : 0;
    }
    VertexFormat* format = SphereFormat();
    if (s_SphereBuffer != nullptr && format != nullptr)
    {
        const int32_t passCount = ActivePassCount(material);
        for (int32_t i = 0; i < passCount; ++i)
        {
            Shader* shader = nullptr;
            ShaderDesc::Pass* pass = OrdinaryPass(material, i, shader);
            if (pass == nullptr)
                continue;
            // Passes of other light modes are skipped, not treated as an error, so a shader may
            // hold them beside its sky pass.
            const int32_t mode = pass->state.lightMode;
            if (mode != 0 && mode != 1 && mode != 4)
                continue;
            const ShaderDesc::VertexChannels* channels =
                material.SetPassWithShader(pass, GetGlobalShaderStatePtr(), shader, i);
            if (channels == nullptr)
                continue;
            DrawStatic(s_SphereBuffer, (int32_t)sizeof(SkyVertex), format, 0, s_SphereVertexCount, *channels);
        }
    }
    // Under the unit test switch the buffers do not outlive the draw, so the next sky builds them
    // again.
    if (HasRunUnitTestsSwitch())
        ReleaseSkyboxBuffers();
}

void DrawSkybox(Material* material, Camera& camera)
{
    if (material == nullptr || !IsGfxDevicePresent())
        return;
    // A sky without a shader of its own would be drawn with the error shader over the whole frame.
    if (dynamic_cast<Shader*>(Object::IDToPointer(material->GetShaderInstanceID())) == nullptr)
    {
        ReportLogMessageOnce(core::string("The skybox material '") + material->GetName() +
                                 "' has no shader: the sky is not drawn",
                             kLogModeWarning, material->GetInstanceID());
        return;
    }
    GfxDevice& device = GetGfxDevice();
    // Declared before the first matrix is set, since it must capture the caller's matrices.
    DeviceMatrixState saved(device);
    Matrix4x4f world, projection;
    ComputeSkyboxMatrices(camera, world, projection);
    device.SetWorldMatrix(world);
    // In stereo the device keeps the projection it already has; only the world matrix is the
    // sky's.
    if (!camera.IsStereoEnabled())
        device.SetProjectionMatrix(projection);
    SetupSkyboxLighting(device);
    if (SkyboxDrawsSixFaces(*material))
    {
        for (int32_t face = 0; face < 6; ++face)
            DrawSkyboxFace(*material, face);
    }
    else
        DrawSkySphere(*material);
}

// Without a device the pointers are left as they are. The vertex formats are kept, as they do not
// belong to the buffers.
void ReleaseSkyboxBuffers()
{
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDevice();
    if (s_CubeBuffer != nullptr)
        device.DeleteVertexBuffer(s_CubeBuffer);
    if (s_SphereBuffer != nullptr)
        device.DeleteVertexBuffer(s_SphereBuffer);
    s_CubeBuffer = nullptr;
    s_SphereBuffer = nullptr;
    s_SphereVertexCount = 0;
}
