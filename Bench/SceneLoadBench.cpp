// Loading the first scene of a generated folder of 10,000 game objects (each with its transform,
// half of them children of the one before) through the scene manager: read on the "VexelPreload"
// thread, then registered, bound and awoken on this thread. Items are game objects.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Bench/BenchObjectSystem.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
constexpr int kGameObjectCount = 10000;

struct GeneratedScene
{
    std::string path;
    bool written = false;

    GeneratedScene()
    {
        StartBenchObjectSystem(nullptr, nullptr);
        InstallObjectModelTransferRoutines();
        InitializeManagerContext();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        CreateSceneManager();

        SerializedFileWriter writer(true);
        std::vector<GameObject*> made;
        int64_t pathID = 1;
        for (int i = 0; i < kGameObjectCount; ++i)
        {
            GameObject* go =
                CreateGameObjectWithComponents(("object " + std::to_string(i)).c_str(), "Transform", nullptr);
            if (go == nullptr)
                return;
            if (i % 2 == 1)
            {
                Transform* child = go->GetTransform();
                Transform* parent = made.back()->GetTransform();
                child->SetParentInternal(parent);
                parent->GetChildrenInternal().push_back(child);
            }
            writer.AddObject(*go, pathID++);
            writer.AddObject(*go->GetTransform(), pathID++);
            made.push_back(go);
        }
        path = "/tmp/vexel-scene-load-bench-mainData";
        written = writer.WriteToFile(path.c_str());
        DeleteAll();
    }

    // Every game object and component, inactive first so nothing stays in a manager.
    static void DeleteAll()
    {
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        FindObjectsOfType(ClassID::GameObject, gameObjects, false);
        for (Object* object : gameObjects)
            static_cast<GameObject*>(object)->Deactivate(Component::kDeactivateDestroyGameObject);
        dynamic_array<Object*> components(kMemTempAlloc);
        FindObjectsOfType(ClassID::Component, components, false);
        for (Object* object : components)
            DeleteObject(object);
        for (Object* object : gameObjects)
            DeleteObject(object);
    }
};

GeneratedScene& GetScene()
{
    static GeneratedScene scene;
    return scene;
}

void BM_LoadFirstScene(benchmark::State& state)
{
    GeneratedScene& generated = GetScene();
    if (!generated.written)
    {
        state.SkipWithError("the generated scene could not be written");
        return;
    }
    SceneManager& scenes = GetSceneManager();
    // Processor time of every thread of the process (this one and the preload thread) against the
    // wall time of the same loads: what is left over is waiting.
    double wallSeconds = 0, processorSeconds = 0;
    auto processorNow = []
    {
        timespec now;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
    };
    for (auto _ : state)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const double processorStart = processorNow();
        SceneRecord* record = scenes.LoadScene(generated.path.c_str(), "", 0, kSceneLoadFirstScene);
        processorSeconds += processorNow() - processorStart;
        wallSeconds += BenchSecondsSince(wallStart);
        if (record == nullptr || !record->m_IsLoaded || record->m_Roots.size() != kGameObjectCount / 2)
        {
            state.SkipWithError("the generated scene did not load");
            break;
        }
        state.PauseTiming();
        GeneratedScene::DeleteAll();
        scenes.RemoveLoadedScenes();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kGameObjectCount);
    if (processorSeconds > 0)
    {
        state.counters["wall_ms"] = wallSeconds * 1e3 / (double)state.iterations();
        state.counters["processor_ms"] = processorSeconds * 1e3 / (double)state.iterations();
        state.counters["x_processor"] = wallSeconds / processorSeconds;
        RecordBenchRatio("first scene load wall time / processor time", wallSeconds / processorSeconds,
                         {1.5, true});
    }
}
// Wall time: the reading happens on the preload thread.
BENCHMARK(BM_LoadFirstScene)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    // The preload thread is stopped before static destruction.
    DestroyPreloadManager();
    return 0;
}
