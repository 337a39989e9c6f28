// Script behaviours in a started player against plain C++ doing the same work:
// - one frame's Update pass over 1,000 script behaviours (the behaviour manager calling each one's
//   managed Update through the bridge) against 1,000 C++ behaviours whose virtual Update runs the same
//   body, called by a behaviour manager in the same way;
// - GetComponent<T> of a script class among a game object's 8 components (the managed generic
//   helper, its internal call and the query by managed type) against a C++ scan of the same list
//   with the same class test.
// - Transform.position read and written through its managed wrapper and internal calls against a
//   direct C++ call of the same two native functions;
// - a 1,000-quad mesh filled through the managed Mesh wrapper (managed arrays, the setters' internal
//   calls, bounds) against the same arrays handed to the mesh's native entry points.
// The two sides of each pair run alternately in every iteration.
#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Bench/BenchDataBuild.h"
#include "Bench/BenchRatio.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/Behaviours/BehaviourManager.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GameScene.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"

namespace fs = std::filesystem;

namespace
{
// Both sides must hold the same number of behaviours: each pass of the set-up loop adds one Worker
// and one NativeWorker, so the two totals divide into a per-behaviour ratio.
constexpr int32_t kBehaviours = 1000;
constexpr int32_t kWorkSteps = 16;

// The body both sides run: a short recurrence on the object's own state.
inline float Work(float value)
{
    // From 0 the steps give 0.5, then 0.9995, and about 7.94 after all 16. The recurrence closes
    // in on 500, where value * 0.999 + 0.5 equals value, so it can run for any number of frames
    // without overflowing.
    for (int32_t i = 0; i < kWorkSteps; ++i)
        value = value * 0.999f + 0.5f;
    return value;
}

// The script half of the Update pair. Its Update is bound by name through the ClassBuilder in
// GetWorld and must keep the same body as NativeWorker::Update, or the ratio would measure
// different work.
struct Worker : VexelEngine::CodeBehaviour
{
    float m_Value;
    void Update() { m_Value = Work(m_Value); }
};

// Seven distinct script classes in front of the one asked for.
template <int N> struct Filler : VexelEngine::CodeBehaviour
{
};
// A class of its own with no link to the fillers, so a lookup for it cannot be satisfied by an
// earlier component on the holder.
struct Wanted : VexelEngine::CodeBehaviour
{
};

// The C++ side: an engine behaviour with the same body, called by a behaviour manager of its own
// through the same virtual Update the script behaviours are called through.
class NativeWorker : public Behaviour
{
public:
    // The node is given its owner here and is handed by reference to the manager, so a
    // NativeWorker has to stay at one address while it is listed.
    explicit NativeWorker(MemoryLabel label) : Behaviour(label), m_Node(this) {}
    void Update() override { m_Value = Work(m_Value); }
    // Empty on purpose in both directions: GetWorld lists the node in world.nativeManager by hand.
    // Joining the engine's own manager here would put native work into the pass that times the
    // scripts.
    void AddToManager() override {}
    void RemoveFromManager() override {}
    BehaviourListNode m_Node;
    float m_Value = 0.0f;
};

// The class number is a template argument, so each filler needs its own instantiation and its own
// call.
template <int N> void RegisterFiller(zeptoc::Image* image)
{
    // The builder gets a heap copy of the name because the std::string dies when this function
    // returns. The copy is not freed, so it stays valid for as long as the class may refer to it.
    const std::string name = "Filler" + std::to_string(N);
    zeptoc::ClassBuilder<Filler<N>, VexelEngine::CodeBehaviour>(image, "Bench", strdup(name.c_str()));
}

// State shared by all four benchmarks. The raw managed pointers (holder, transform, managedMesh)
// are each retained by GetWorld, and nothing here may be used unless ready is true.
struct World
{
    bool ready = false;
    std::vector<NativeWorker*> natives;
    BehaviourManager nativeManager;
    VexelEngine::GameObject* holder = nullptr;
    ScriptingClassPtr wanted = nullptr;
    GameObject* holderNative = nullptr;
    VexelEngine::Transform* transform = nullptr;
    // Index 0 is the mesh behind managedMesh and index 1 is filled natively, so the two sides
    // never write into the same mesh.
    Mesh* meshes[2] = {};
    VexelEngine::Mesh* managedMesh = nullptr;
};

// Starts the player once for the process and returns the same World afterwards. Every early return
// leaves ready false, which each benchmark turns into a skip with an error.
World& GetWorld()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    // Set before any work, so a failed start is not tried again by the next benchmark on a
    // half-started player.
    tried = true;
    // A writable array rather than a pointer to a literal, because mkdtemp replaces the six X
    // characters in place.
    char folder[] = "/tmp/vexel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return world;
    PlayerRuntimeInit();
    const fs::path root(folder);
    const fs::path source = fs::path(BuildPaths::kSourceDir) / "Assets";
    // Creates Assets as well as Data, which the copies below need as existing parents. A failing
    // copy throws, as these filesystem overloads take no error code.
    fs::create_directories(root / "Assets" / "Data");
    // The built-in resources draw with the built-in shaders.
    fs::copy(source / "Shaders", root / "Assets" / "Shaders");
    for (const char* name : {"mainData.txt", "sharedassets0.txt", "defaultresources.txt"})
        fs::copy(source / "Data" / name, root / "Assets" / "Data" / name);
    // The managers only: the game's scene needs the game's data and is not what is measured.
    {
        std::ifstream in(root / "Assets" / "Data" / "mainData.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The whole text is in memory by now. The file is closed before the next statement
        // truncates the same path, and that temporary stream is flushed and closed at the end of
        // its statement, before the data build reads the file.
        in.close();
        std::ofstream(root / "Assets" / "Data" / "mainData.txt", std::ios::binary | std::ios::trunc)
            << WithoutGameScene(text.str());
    }
    const fs::path data = root / "App" / "Data";
    // Builds from the trimmed temporary copy, not from the source tree, and writes the data folder
    // that the scripting runtime and the player are pointed at next.
    if (!BuildBenchDataFolder(root / "Assets", data))
        return world;
    const std::string managed = (data / "Managed").string();
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
        return world;
    if (!PlayerInitEngineNoGraphics(data.c_str(), (root / "App").c_str()))
        return world;
    // The managers bind with the graphics half of start-up; a recording device stands in.
    static RecordingGfxDevice device;
    // The device must be in place before the graphics half runs. It is static because only its
    // address is handed over and the player goes on using it after this function returns.
    SetGfxDevice(&device);
    if (!PlayerInitEngineGraphics())
        return world;
    LoadFirstScene();

    zeptoc::Image* image = zeptoc::CreateImage("Bench.dll");
    // Of the classes registered here only Worker binds a method. The fillers and Wanted have no
    // Update, so they exist for the component lookup alone.
    zeptoc::ClassBuilder<Worker, VexelEngine::CodeBehaviour>(image, "Bench", "Worker")
        .Method<&Worker::Update>("Update");
    RegisterFiller<0>(image);
    RegisterFiller<1>(image);
    RegisterFiller<2>(image);
    RegisterFiller<3>(image);
    RegisterFiller<4>(image);
    RegisterFiller<5>(image);
    RegisterFiller<6>(image);
    zeptoc::ClassBuilder<Wanted, VexelEngine::CodeBehaviour>(image, "Bench", "Wanted");

    // Takes the same route as a managed AddComponent by type: the class is turned into its
    // System.Type object first. The result is null when the component could not be added.
    auto add = [](GameObject* go, const zeptoc::Class* klass)
    { return AddComponentByManagedType(go, ToScripting(zeptoc::GetSystemTypeObject(klass))); };
    for (int32_t i = 0; i < kBehaviours; ++i)
    {
        // One failed add abandons the set-up, since fewer scripts than native workers would make
        // the ratio meaningless.
        if (add(CreateGameObjectWithName("Worker"), zeptoc::ClassOf<Worker>::s_Class) == nullptr)
            return world;
        // The first label says where the object is allocated and the second is the constructor's
        // argument. The vector holds pointers, so its growth moves no worker and the listed nodes
        // stay valid.
        world.natives.push_back(VexelNew<NativeWorker>(kMemBaseObject, kMemBaseObject));
        world.nativeManager.AddBehaviour(world.natives.back()->m_Node, 0);
    }
    // Transform first, seven other scripts, the wanted one last: eight components.
    GameObject* holder = CreateGameObjectWithName("Holder");
    const zeptoc::Class* fillers[] = {
        zeptoc::ClassOf<Filler<0>>::s_Class, zeptoc::ClassOf<Filler<1>>::s_Class,
        zeptoc::ClassOf<Filler<2>>::s_Class, zeptoc::ClassOf<Filler<3>>::s_Class,
        zeptoc::ClassOf<Filler<4>>::s_Class, zeptoc::ClassOf<Filler<5>>::s_Class};
    for (const zeptoc::Class* filler : fillers)
        add(holder, filler);
    add(holder, zeptoc::ClassOf<Wanted>::s_Class);
    // The expected 8 are the Transform the object starts with, the six fillers added above and
    // Wanted. The results of those adds are not looked at one by one, so this count is what
    // catches a failure.
    if (holder->GetComponentCount() != 8)
    {
        fprintf(stderr, "the holder has %d components\n", holder->GetComponentCount());
        return world;
    }
    world.holderNative = holder;
    world.holder = reinterpret_cast<VexelEngine::GameObject*>(Scripting::GetManagedWrapper(holder));
    // World keeps a plain pointer, which holds no reference by itself, so one is taken explicitly.
    // The transform and the mesh wrapper below are handled in the same way.
    zeptoc::Retain(world.holder);
    world.wanted = zeptoc::ClassOf<Wanted>::s_Class;
    // Get() pulls a raw pointer out of a temporary Ref that is gone at the end of this statement,
    // hence the separate Retain that follows.
    world.transform = world.holder->GetComponent<VexelEngine::Transform>().Get();
    zeptoc::Retain(world.transform);
    // The loop variable is a reference to the pointer, so each new mesh is stored straight into
    // world.meshes.
    for (Mesh*& mesh : world.meshes)
    {
        mesh = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
        Object::AllocateAndRegisterInstanceID(mesh);
        mesh->Reset();
        mesh->PostLoadAwake(0);
    }
    world.managedMesh = reinterpret_cast<VexelEngine::Mesh*>(Scripting::GetManagedWrapper(world.meshes[0]));
    if (world.transform == nullptr || world.managedMesh == nullptr)
        return world;
    zeptoc::Retain(world.managedMesh);
    // Must stay the last step, because the benchmarks read it as a promise that every pointer
    // above is set.
    world.ready = true;
    return world;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return BenchSecondsSince(start);
}

// Times one frame's Update pass on each side per iteration. Only the script side is reported as
// the iteration time, while both sides are summed for the ratio.
void BM_ScriptUpdateVersusVirtualCalls(benchmark::State& state)
{
    World& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the player did not start");
        return;
    }
    BehaviourManager& manager = GetBehaviourManager();
    // The library may call this function several times while it settles on an iteration count.
    // These totals are locals, so each call yields a ratio of its own, while the player behind
    // GetWorld is started only once.
    double engine = 0.0, baseline = 0.0;
    // The sides take turns at going first, so neither always finds the caches the other left.
    bool scriptsFirst = true;
    for (auto _ : state)
    {
        double engineSeconds = 0.0, baselineSeconds = 0.0;
        for (int side = 0; side < 2; ++side)
        {
            const auto start = std::chrono::steady_clock::now();
            // With scriptsFirst true, side 0 runs the scripts and side 1 the native workers. With
            // it false, side 0 compares unequal and goes native, and side 1 runs the scripts.
            if ((side == 0) == scriptsFirst)
            {
                // Runs whatever is listed in the engine's manager, not just the workers. That is
                // why the game scene was taken out of mainData: its behaviours would be counted
                // here too.
                manager.Update();
                // Makes the compiler treat the stored values as read, so the writes are finished
                // before the clock is read.
                benchmark::ClobberMemory();
                engineSeconds = Seconds(start);
            }
            else
            {
                world.nativeManager.Update();
                benchmark::ClobberMemory();
                baselineSeconds = Seconds(start);
            }
        }
        scriptsFirst = !scriptsFirst;
        engine += engineSeconds;
        baseline += baselineSeconds;
        state.SetIterationTime(engineSeconds);
    }
    // Both totals cover the same iterations, so their quotient is the cost ratio of one pass.
    RecordBenchRatio("script Update x1000 / C++ virtual x1000", engine / baseline, {1.3, true});
}
// Manual time makes the library use SetIterationTime instead of its own clock. Otherwise the
// reported figure would include the baseline pass.
BENCHMARK(BM_ScriptUpdateVersusVirtualCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The C++ side: the same component list, the same class test, the same wrapper handed back.
ScriptingObjectPtr ScanForScriptClass(GameObject& gameObject, ScriptingClassPtr klass)
{
    // On the holder this walks past the Transform and the six fillers and matches the eighth
    // component, the longest successful search the list allows.
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        // This test has to come before the cast below, which is only valid for a CodeBehaviour. It
        // also drops the Transform without touching any managed class.
        if (component->GetCachedClassID() != ClassID::CodeBehaviour)
            continue;
        // May be null for a behaviour without a managed class, and such a component is passed over
        // rather than compared.
        ScriptingClassPtr own = static_cast<CodeBehaviour*>(component)->GetManagedClass();
        if (own != nullptr && zeptoc::IsSubclassOf(own, klass))
            return component->GetCachedScriptingObject();
    }
    return nullptr;
}

// Times 1,000 managed lookups and then 1,000 scans in each iteration, since a single lookup is too
// short for the clock. Both look for Wanted on the same holder.
void BM_GetComponentVersusLinearScan(benchmark::State& state)
{
    World& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the player did not start");
        return;
    }
    constexpr int32_t kLookups = 1000;
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kLookups; ++i)
            benchmark::DoNotOptimize(world.holder->GetComponent<Wanted>());
        const double engineSeconds = Seconds(start);
        start = std::chrono::steady_clock::now();
        // The result is wrapped in a Ref so that the scan also pays for the reference that the
        // managed GetComponent returns.
        for (int32_t i = 0; i < kLookups; ++i)
            benchmark::DoNotOptimize(zeptoc::Ref<zeptoc::Object>(
                ToManaged(ScanForScriptClass(*world.holderNative, world.wanted))));
        const double baselineSeconds = Seconds(start);
        engine += engineSeconds;
        baseline += baselineSeconds;
        state.SetIterationTime(engineSeconds);
    }
    RecordBenchRatio("GetComponent<script> of 8 / C++ scan", engine / baseline, {1.5, true});
}
BENCHMARK(BM_GetComponentVersusLinearScan)->UseManualTime()->Unit(benchmark::kMicrosecond);

using TransformGetFunction = void (*)(zeptoc::Object*, Vector3f*);
using TransformSetFunction = void (*)(zeptoc::Object*, const Vector3f*);

// Both sides read the position, move x by 0.001 and write it back on the same transform, so the
// difference is the wrapper and the internal call stub. One side's 1,000 calls move x by about 1
// while x is small.
void BM_TransformPositionVersusDirectCall(benchmark::State& state)
{
    World& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the player did not start");
        return;
    }
    // The natives the stubs resolve to, called straight from C++ on the same wrapper.
    const auto get = reinterpret_cast<TransformGetFunction>(
        LookupInternalCall("VexelEngine.Transform::INTERNAL_get_position(VexelEngine.Vector3&)"));
    const auto set = reinterpret_cast<TransformSetFunction>(
        LookupInternalCall("VexelEngine.Transform::INTERNAL_set_position(VexelEngine.Vector3&)"));
    // The lookup is by exact signature text, so a changed name or parameter leaves a null pointer.
    // It must be caught before the loops call through it.
    if (get == nullptr || set == nullptr)
    {
        state.SkipWithError("the transform's position calls are not registered");
        return;
    }
    constexpr int32_t kCalls = 1000;
    VexelEngine::Transform* transform = world.transform;
    // Converted once outside the timed loops, because the native functions take the wrapper as a
    // plain object.
    zeptoc::Object* self = transform;
    double engine = 0.0, baseline = 0.0;
    bool managedFirst = true;
    for (auto _ : state)
    {
        double engineSeconds = 0.0;
        for (int side = 0; side < 2; ++side)
        {
            // The same alternation as in the Update benchmark: true for side 0 when managedFirst
            // is set, and for side 1 when it is not.
            const bool managed = (side == 0) == managedFirst;
            const auto start = std::chrono::steady_clock::now();
            if (managed)
                for (int32_t i = 0; i < kCalls; ++i)
                {
                    VexelEngine::Vector3 p = transform->get_position();
                    p.x += 0.001f;
                    transform->set_position(p);
                }
            else
                for (int32_t i = 0; i < kCalls; ++i)
                {
                    Vector3f p;
                    get(self, &p);
                    p.x += 0.001f;
                    set(self, &p);
                }
            benchmark::ClobberMemory();
            // Read once into a local, so the bookkeeping below falls outside the measured span.
            const double seconds = Seconds(start);
            (managed ? engine : baseline) += seconds;
            if (managed)
                engineSeconds = seconds;
        }
        managedFirst = !managedFirst;
        state.SetIterationTime(engineSeconds);
    }
    RecordBenchRatio("Transform.position get+set / direct native call", engine / baseline, {3.0, true});
}
BENCHMARK(BM_TransformPositionVersusDirectCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Sets every array size: 4 * 1000 = 4000 vertices and 6 * 1000 = 6000 indices. The bounds in both
// fill functions are written out for this count, so they must change along with it.
constexpr int32_t kQuads = 1000;

// One quad's four corners, texture corners and colour; both sides write the same values.
template <class V3, class V2, class C, class I>
void FillQuads(V3* vertices, V2* uv, C* colors, I* triangles, float shift)
{
    for (int32_t q = 0; q < kQuads; ++q)
    {
        // Lays the quads out in rows of 40, which gives 25 rows. Quad 41 lands at x = 1 + shift, y
        // = 1.
        const float x = (float)(q % 40) + shift, y = (float)(q / 40);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int32_t c = 0; c < 4; ++c)
        {
            // Corners are halved, so each quad covers 0.5 by 0.5 of its unit cell, while the
            // texture corners below keep the full 0 to 1 range.
            vertices[q * 4 + c] = V3(x + corners[c][0] * 0.5f, y + corners[c][1] * 0.5f, 0.0f);
            uv[q * 4 + c] = V2(corners[c][0], corners[c][1]);
            colors[q * 4 + c] = C{1.0f, 0.5f, 0.25f, 1.0f};
        }
        // Two triangles sharing the diagonal from corner 0 to corner 2. Quad 2 starts at vertex 8
        // and gets 8, 9, 10 and 8, 10, 11.
        const int32_t order[6] = {0, 1, 2, 0, 2, 3};
        for (int32_t t = 0; t < 6; ++t)
            triangles[q * 6 + t] = q * 4 + order[t];
    }
}

// The cast takes the element type on trust, so the caller must pass the class that belongs to E.
template <class E> zeptoc::Ref<zeptoc::TypedArray<E>> NewArrayOf(const zeptoc::Class* element, int64_t length)
{
    return zeptoc::StaticRefCast<zeptoc::TypedArray<E>>(zeptoc::NewArray(element, length));
}

// Allocates new managed arrays on every call, as FillNative does with its vectors, so both sides
// pay for their allocations inside the timed span. The steps must stay the same as in FillNative.
void FillManaged(VexelEngine::Mesh& mesh, float shift)
{
    auto vertices =
        NewArrayOf<VexelEngine::Vector3>(zeptoc::ClassOf<VexelEngine::Vector3>::s_Class, kQuads * 4);
    auto uv = NewArrayOf<VexelEngine::Vector2>(zeptoc::ClassOf<VexelEngine::Vector2>::s_Class, kQuads * 4);
    auto colors = NewArrayOf<VexelEngine::Color>(zeptoc::ClassOf<VexelEngine::Color>::s_Class, kQuads * 4);
    auto triangles = NewArrayOf<int32_t>(zeptoc::GetCoreClasses().int32, kQuads * 6);
    FillQuads(vertices->Data(), uv->Data(), colors->Data(), triangles->Data(), shift);
    // Old contents go first, and the vertices are set before the triangles that index them.
    mesh.Clear();
    mesh.set_vertices(vertices);
    mesh.set_uv(uv);
    mesh.set_colors(colors);
    mesh.set_triangles(triangles);
    mesh.set_bounds(VexelEngine::Bounds(VexelEngine::Vector3(20.0f + shift, 12.5f, 0.0f),
                                        VexelEngine::Vector3(40.0f, 25.0f, 0.0f)));
}

void FillNative(Mesh& mesh, float shift)
{
    std::vector<Vector3f> vertices(kQuads * 4);
    std::vector<Vector2f> uv(kQuads * 4);
    std::vector<ColorRGBA> colors(kQuads * 4);
    std::vector<int32_t> triangles(kQuads * 6);
    FillQuads(vertices.data(), uv.data(), colors.data(), triangles.data(), shift);
    mesh.Clear(true);
    mesh.ScriptSetVertices(vertices.data(), (uint32_t)vertices.size());
    // The data is passed as floats but the count is in elements: 4000 texture corners, not 8000
    // floats. This relies on Vector2f being two packed floats, and the colours below likewise on
    // four.
    mesh.ScriptSetUv(reinterpret_cast<const float*>(uv.data()), (uint32_t)uv.size());
    mesh.ScriptSetColors(reinterpret_cast<const float*>(colors.data()), (uint32_t)colors.size());
    mesh.ScriptSetTriangles(triangles.data(), (uint32_t)triangles.size());
    // The same box as on the managed side. Bounds is given the full size, 40 by 25, while AABB is
    // given half of it, 20 by 12.5, around the same centre.
    mesh.SetBounds(AABB(Vector3f(20.0f + shift, 12.5f, 0.0f), Vector3f(20.0f, 12.5f, 0.0f)));
}

void BM_ManagedMeshFillVersusNativeEntryPoints(benchmark::State& state)
{
    World& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the player did not start");
        return;
    }
    // Both sides must make the same mesh.
    FillManaged(*world.managedMesh, 0.0f);
    FillNative(*world.meshes[1], 0.0f);
    // Compares vertex counts only: both must be 4000. It runs before the timed loop, so a setter
    // that rejects its input stops the benchmark instead of producing a fast but empty result.
    if (world.meshes[0]->GetVertexCount() != world.meshes[1]->GetVertexCount() ||
        world.meshes[0]->GetVertexCount() != (uint32_t)kQuads * 4)
    {
        state.SkipWithError("the managed and native fills disagree");
        return;
    }
    double engine = 0.0, baseline = 0.0;
    bool managedFirst = true;
    float shift = 0.0f;
    for (auto _ : state)
    {
        // Moves the vertices a little each iteration, so the data is never identical to the last
        // fill. Both sides get the same shift.
        shift += 0.001f;
        double engineSeconds = 0.0;
        for (int side = 0; side < 2; ++side)
        {
            const bool managed = (side == 0) == managedFirst;
            const auto start = std::chrono::steady_clock::now();
            if (managed)
                FillManaged(*world.managedMesh, shift);
            else
                FillNative(*world.meshes[1], shift);
            benchmark::ClobberMemory();
            const double seconds = Seconds(start);
            (managed ? engine : baseline) += seconds;
            if (managed)
                engineSeconds = seconds;
        }
        managedFirst = !managedFirst;
        state.SetIterationTime(engineSeconds);
    }
    RecordBenchRatio("1000-quad mesh fill managed / native entry points", engine / baseline, {1.3, true});
}
BENCHMARK(BM_ManagedMeshFillVersusNativeEntryPoints)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace

// Written out instead of BENCHMARK_MAIN because the ratios are recorded while the benchmarks run
// and can only be printed afterwards.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
