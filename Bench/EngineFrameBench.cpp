// The whole engine frame for one mesh of N sprite quads, re-filled every frame through the mesh's
// scripting entry points and drawn by the camera (culling, sorting, the forward loop, the OpenGL ES
// device), against the raw OpenGL ES path drawing the same bytes (the shared sprite-quad workload)
// in the same process and context. Both finish the GPU work of each frame. The player starts as it
// does for real, on a data folder the data builder writes: an orthographic camera and one mesh
// renderer with the built-in sprite material.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Bench/BenchDataBuild.h"
#include "Bench/BenchPlayerGLES.h"
#include "Bench/BenchRatio.h"
#include "Bench/QuadDrawBenchCommon.h"
#include "Bench/RawSpriteDraw.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GLContext/TestGLContext.h"
#include "Tests/Support/GameScene.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"

namespace fs = std::filesystem;

namespace
{
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

const char* const kScene = R"(
object GameObject 40
m_Name = "Camera"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &41
m_Component[1].first = 20
m_Component[1].second = &42

object Transform 41
m_GameObject = &40
m_LocalPosition.z = -10

object Camera 42
m_GameObject = &40
m_ClearFlags = 2
m_BackGroundColor.a = 1
orthographic = true
orthographic size = 1
m_CullingMask.m_Bits = 0xFFFFFFFF

object GameObject 50
m_Name = "Sprites"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &51
m_Component[1].first = 33
m_Component[1].second = &52
m_Component[2].first = 23
m_Component[2].second = &53

object Transform 51
m_GameObject = &50

object MeshFilter 52
m_GameObject = &50
m_Mesh = &3@sharedassets0.assets

object MeshRenderer 53
m_GameObject = &50
m_Materials[0] = &2@sharedassets0.assets
)";

const char* const kSharedAssets = R"(file sharedassets0.assets

object PreloadData 1

object Material 2
m_Name = "Sprites"
shader = "Sprites/Default"
property _MainTex = &4

object Mesh 3
m_Name = "Sprites"
vertices = -1 -1 0, 1 -1 0, 1 1 0, -1 1 0
triangles = 0 1 2, 0 2 3

object Texture2D 4
m_Name = "White"
image = "Art/white.png"
m_TextureSettings.m_FilterMode = 0
)";

// The player's data folder with the scene; empty on failure.
std::string BuildBenchData(const fs::path& root)
{
    const fs::path source = fs::path(BuildPaths::kSourceDir) / "Assets";
    const fs::path assets = root / "Assets";
    fs::create_directories(assets / "Data");
    fs::copy(source / "Shaders", assets / "Shaders", fs::copy_options::recursive);
    std::string mainData = ReadBenchMainData(source);
    WriteText(assets / "Data" / "mainData.txt", WithoutGameScene(mainData) + kScene);
    WriteText(assets / "Data" / "sharedassets0.txt", kSharedAssets);
    WriteText(assets / "Data" / "defaultresources.txt",
              ReadBenchText(source / "Data" / "defaultresources.txt"));
    // The sprite material's texture: 1x1 white, as the raw side samples.
    fs::create_directories(assets / "Art");
    uint8_t white[4] = {255, 255, 255, 255};
    if (!WriteImageAsPNG(ImageView(1, 1, 4, kTexFormatRGBA32, white), (assets / "Art" / "white.png").c_str()))
        return "";
    const fs::path data = root / "App" / "Data";
    if (!BuildBenchDataFolder(assets, data))
        return "";
    return data.string();
}

struct EngineWorld
{
    bool ready = false;
    GfxDeviceGLES* device = nullptr;
    Mesh* mesh = nullptr;
    Texture2D* white = nullptr;
};

template <class T> T* FindNamed(int32_t classID, const char* name)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(classID, objects, false);
    for (Object* object : objects)
        if (T* found = dynamic_cast<T*>(object); found != nullptr && std::string(found->GetName()) == name)
            return found;
    return nullptr;
}

// The comparison holds only when the engine samples what the raw side does: one level, point
// filtered. Checked once on the GL texture after a frame has bound it.
void WarnUnlessPointSampled(const Texture2D& texture)
{
    const TextureGLES* record = FindTextureGLES(texture.GetTextureID());
    if (record == nullptr || record->name == 0)
    {
        fprintf(stderr, "warning: the sprite texture has no GL texture\n");
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, record->name);
    GLint minFilter = 0, magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (minFilter != GL_NEAREST || magFilter != GL_NEAREST || texture.HasMipMap() ||
        texture.GetDataWidth() != 1 || texture.GetDataHeight() != 1)
        fprintf(
            stderr,
            "warning: the sprite texture is not 1x1 point sampled without mips (min 0x%x, mag 0x%x, %d mips, "
            "%dx%d)\n",
            (unsigned)minFilter, (unsigned)magFilter, texture.CountMipmaps(), texture.GetDataWidth(),
            texture.GetDataHeight());
}

EngineWorld& World()
{
    static EngineWorld world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    char folder[] = "/tmp/vexel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return world;
    PlayerRuntimeInit();
    const std::string data = BuildBenchData(folder);
    if (data.empty())
        return world;
    if (!StartBenchPlayerOnGLES(data, std::string(folder) + "/App"))
        return world;
    LoadFirstScene();
    world.device = static_cast<GfxDeviceGLES*>(GetGfxDevicePtr());
    world.mesh = FindNamed<Mesh>(ClassID::Mesh, "Sprites");
    world.white = FindNamed<Texture2D>(ClassID::Texture2D, "White");
    world.ready = world.device != nullptr && world.mesh != nullptr && world.white != nullptr &&
                  GetCameraManager().GetOnscreenCameras().size() == 1;
    if (world.ready)
    {
        // One frame of the described mesh binds the texture with its sampling parameters.
        FlushPendingRendererUpdates();
        GetCameraManager().RenderCameras();
        world.device->EndFrame();
        world.device->FinishRendering();
        WarnUnlessPointSampled(*world.white);
        world.device->InvalidateState();
    }
    return world;
}

// What a script hands the mesh: the workload's bytes as the entry points' arrays.
struct ScriptArrays
{
    std::vector<Vector3f> positions;
    std::vector<float> uvs;
    std::vector<float> colours;
    std::vector<int32_t> triangles;
};

// The arrays a script hands the mesh, made from the workload's bytes outside the measured time.
void FillScriptArrays(const std::vector<QuadBenchVertex>& vertices, const std::vector<uint16_t>& indices,
                      ScriptArrays& arrays)
{
    const size_t count = vertices.size();
    arrays.positions.resize(count);
    arrays.uvs.resize(count * 2);
    arrays.colours.resize(count * 4);
    for (size_t i = 0; i < count; ++i)
    {
        const QuadBenchVertex& v = vertices[i];
        arrays.positions[i] = Vector3f(v.position[0], v.position[1], v.position[2]);
        arrays.uvs[i * 2] = v.uv[0];
        arrays.uvs[i * 2 + 1] = v.uv[1];
        for (int c = 0; c < 4; ++c)
            arrays.colours[i * 4 + (size_t)c] = v.colour[c];
    }
    arrays.triangles.assign(indices.begin(), indices.end());
}

// One function a side, so that an instruction count can be taken of each alone (valgrind
// --tool=callgrind --collect-atstart=no --toggle-collect='*MeasuredEngineFrame*'
// --toggle-collect='*MeasuredRawFrame*', with LP_NUM_THREADS=0 so that llvmpipe draws on the calling
// thread).
[[gnu::noinline]] void MeasuredEngineFrame(EngineWorld& world, const ScriptArrays& arrays)
{
    const size_t count = arrays.positions.size();
    Mesh& mesh = *world.mesh;
    mesh.ScriptSetVertices(arrays.positions.data(), (uint32_t)count);
    mesh.ScriptSetUv(arrays.uvs.data(), (uint32_t)count);
    mesh.ScriptSetColors(arrays.colours.data(), (uint32_t)count);
    mesh.ScriptSetTriangles(arrays.triangles.data(), (uint32_t)arrays.triangles.size());
    FlushPendingRendererUpdates();
    GetCameraManager().RenderCameras();
    world.device->EndFrame();
    world.device->FinishRendering();
}

// The raw path: one program (colour times a white texture, blended as the sprite shader), the
// workload's vertices uploaded into one vertex buffer every frame and its indices into one index
// buffer when they differ from the last ones (the mesh keeps its device index buffer for unchanged
// triangles too), one indexed draw.
struct RawGLES
{
    RawSpriteDraw draw;
    GLuint vertexBuffer = 0, indexBuffer = 0, texture = 0;
    std::vector<uint16_t> uploadedIndices;

    bool Init()
    {
        if (!draw.Init())
            return false;
        glGenBuffers(1, &vertexBuffer);
        glGenBuffers(1, &indexBuffer);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const uint8_t white[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return true;
    }

    void Frame(const std::vector<QuadBenchVertex>& vertices, const std::vector<uint16_t>& indices)
    {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        draw.Begin(texture);
        draw.Draw(identity, vertexBuffer, indexBuffer, vertices, indices, uploadedIndices);
        draw.End();
    }
};

[[gnu::noinline]] void MeasuredRawFrame(RawGLES& raw, const std::vector<QuadBenchVertex>& vertices,
                                        const std::vector<uint16_t>& indices)
{
    raw.Frame(vertices, indices);
}

RawGLES* Raw()
{
    static RawGLES raw;
    static bool ready = false, tried = false;
    if (!tried)
    {
        tried = true;
        ready = raw.Init();
    }
    return ready ? &raw : nullptr;
}

// Each iteration runs one raw frame and one engine frame; the engine frame is the measured time and
// the ratio compares the two sums.
void BM_EngineFrameQuads(benchmark::State& state)
{
    const int32_t quads = (int32_t)state.range(0);
    EngineWorld& world = World();
    RawGLES* raw = world.ready ? Raw() : nullptr;
    if (!world.ready || raw == nullptr)
    {
        state.SkipWithError("the engine or the raw GLES path could not start");
        return;
    }
    std::vector<QuadBenchVertex> vertices;
    std::vector<uint16_t> indices;
    ScriptArrays arrays;
    double rawSeconds = 0.0, engineSeconds = 0.0;
    uint32_t frame = 0;
    int32_t draws = 0;
    for (auto _ : state)
    {
        ++frame;
        // Both sides get the frame's workload ready-made: the raw path its bytes, the engine the
        // script's arrays.
        FillQuadBenchMesh(quads, frame, vertices, &indices);
        FillScriptArrays(vertices, indices, arrays);
        auto start = std::chrono::steady_clock::now();
        MeasuredRawFrame(*raw, vertices, indices);
        rawSeconds += BenchSecondsSince(start);
        // The raw calls changed GL state behind the device's back.
        world.device->InvalidateState();
        world.device->ResetFrameStats();
        start = std::chrono::steady_clock::now();
        MeasuredEngineFrame(world, arrays);
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        state.SetIterationTime(seconds);
        draws = world.device->GetFrameStats().GetDrawStats().calls;
    }
    // The engine drew the one mesh in one call, as the raw path does.
    state.counters["engine_draws"] = benchmark::Counter((double)draws);
    state.counters["raw_ms"] = benchmark::Counter(rawSeconds * 1000.0 / (double)state.iterations());
    state.counters["engine_ms"] = benchmark::Counter(engineSeconds * 1000.0 / (double)state.iterations());
    if (rawSeconds > 0.0)
        RecordBenchRatio("engine frame / raw GLES, " + std::to_string(quads) + " quads",
                         engineSeconds / rawSeconds, BenchRatioGoal{1.10, true});
}
BENCHMARK(BM_EngineFrameQuads)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    RunPlayerBenchmarks(argc, argv);
}
