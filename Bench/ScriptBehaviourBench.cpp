// Script behaviours in a started player against plain C++ doing the same work:
// - one frame's Update pass over 1,000 script behaviours (the behaviour manager calling each one's
//   managed Update through the bridge) against 1,000 C++ behaviours whose virtual Update runs the same
//   body, called by a behaviour manager in the same way;
// - GetComponent<T> of a script class among a game object's 8 components (the managed generic
//   helper, its internal call and the query by managed type) against a C++ scan of the same list
//   with the same class test.
// The two sides of each pair run alternately in every iteration.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Bench/BenchRatio.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/Behaviours/BehaviourManager.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"

namespace fs = std::filesystem;

namespace
{
constexpr int32_t kBehaviours = 1000;
constexpr int32_t kWorkSteps = 16;

// The body both sides run: a short recurrence on the object's own state.
inline float Work(float value)
{
    for (int32_t i = 0; i < kWorkSteps; ++i)
        value = value * 0.999f + 0.5f;
    return value;
}

struct Worker : VexelEngine::CodeBehaviour
{
    float m_Value;
    void Update() { m_Value = Work(m_Value); }
};

// Seven distinct script classes in front of the one asked for.
template <int N> struct Filler : VexelEngine::CodeBehaviour
{
};
struct Wanted : VexelEngine::CodeBehaviour
{
};

// The C++ side: an engine behaviour with the same body, called by a behaviour manager of its own
// through the same virtual Update the script behaviours are called through.
class NativeWorker : public Behaviour
{
public:
    explicit NativeWorker(MemoryLabel label) : Behaviour(label), m_Node(this) {}
    void Update() override { m_Value = Work(m_Value); }
    void AddToManager() override {}
    void RemoveFromManager() override {}
    BehaviourListNode m_Node;
    float m_Value = 0.0f;
};

template <int N> void RegisterFiller(zeptoc::Image* image)
{
    const std::string name = "Filler" + std::to_string(N);
    zeptoc::ClassBuilder<Filler<N>, VexelEngine::CodeBehaviour>(image, "Bench", strdup(name.c_str()));
}

struct World
{
    bool ready = false;
    std::vector<NativeWorker*> natives;
    BehaviourManager nativeManager;
    VexelEngine::GameObject* holder = nullptr;
    ScriptingClassPtr wanted = nullptr;
    GameObject* holderNative = nullptr;
};

World& GetWorld()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    char folder[] = "/tmp/vexel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return world;
    PlayerRuntimeInit();
    const fs::path root(folder);
    const fs::path source = fs::path(VEXEL_SOURCE_DIR) / "Assets";
    fs::create_directories(root / "Assets" / "Data");
    for (const char* name : {"mainData.txt", "sharedassets0.txt", "defaultresources.txt"})
        fs::copy(source / "Data" / name, root / "Assets" / "Data" / name);
    const fs::path data = root / "App" / "Data";
    InitializeDataBuildClasses();
    const DataBuildResult built = BuildDataFolder((root / "Assets").string(), data.string());
    CleanupDataBuildClasses();
    if (!built.succeeded)
        return world;
    fs::create_directories(data / "Managed");
    const std::string managed = (data / "Managed").string();
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
        return world;
    if (!PlayerInitEngineNoGraphics(data.c_str(), (root / "App").c_str()))
        return world;
    // The managers bind with the graphics half of start-up; a recording device stands in.
    static RecordingGfxDevice device;
    SetGfxDevice(&device);
    if (!PlayerInitEngineGraphics())
        return world;
    LoadFirstScene();

    zeptoc::Image* image = zeptoc::CreateImage("Bench.dll");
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

    auto add = [](GameObject* go, const zeptoc::Class* klass)
    { return AddComponentByManagedType(go, ToScripting(zeptoc::GetSystemTypeObject(klass))); };
    for (int32_t i = 0; i < kBehaviours; ++i)
    {
        if (add(CreateGameObjectWithName("Worker"), zeptoc::ClassOf<Worker>::s_Class) == nullptr)
            return world;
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
    if (holder->GetComponentCount() != 8)
    {
        fprintf(stderr, "the holder has %d components\n", holder->GetComponentCount());
        return world;
    }
    world.holderNative = holder;
    world.holder = reinterpret_cast<VexelEngine::GameObject*>(Scripting::GetManagedWrapper(holder));
    zeptoc::Retain(world.holder);
    world.wanted = zeptoc::ClassOf<Wanted>::s_Class;
    world.ready = true;
    return world;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return BenchSecondsSince(start);
}

void BM_ScriptUpdateVersusVirtualCalls(benchmark::State& state)
{
    World& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the player did not start");
        return;
    }
    BehaviourManager& manager = GetBehaviourManager();
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        manager.Update();
        const double engineSeconds = Seconds(start);
        start = std::chrono::steady_clock::now();
        world.nativeManager.Update();
        benchmark::ClobberMemory();
        const double baselineSeconds = Seconds(start);
        engine += engineSeconds;
        baseline += baselineSeconds;
        state.SetIterationTime(engineSeconds);
    }
    RecordBenchRatio("script Update x1000 / C++ virtual x1000", engine / baseline, {1.5, true});
}
BENCHMARK(BM_ScriptUpdateVersusVirtualCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The C++ side: the same component list, the same class test, the same wrapper handed back.
ScriptingObjectPtr ScanForScriptClass(GameObject& gameObject, ScriptingClassPtr klass)
{
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component->GetCachedClassID() != ClassID::CodeBehaviour)
            continue;
        ScriptingClassPtr own = static_cast<CodeBehaviour*>(component)->GetManagedClass();
        if (own != nullptr && zeptoc::IsSubclassOf(own, klass))
            return component->GetCachedScriptingObject();
    }
    return nullptr;
}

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
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
