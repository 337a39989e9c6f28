// World-space queries on a 10-level hierarchy of 10,000 transforms, each pass starting with a move
// of the root (which invalidates every cached world matrix below it). Items are queries.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
constexpr int kTransformCount = 10000;
constexpr int kLevels = 10;

// One root, then nine levels of 1111 transforms; each hangs below a transform of the level above.
struct Hierarchy
{
    std::vector<Transform*> transforms;
    Transform* root = nullptr;

    Hierarchy()
    {
        MemoryManager::Get().ThreadInitialize();
        InitializeObjectSystem();
        RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
        InitializeClasses();

        root = Make(nullptr, 0);
        std::vector<Transform*> above{root};
        const int perLevel = (kTransformCount - 1) / (kLevels - 1);
        for (int level = 1; level < kLevels; ++level)
        {
            std::vector<Transform*> current;
            for (int i = 0; i < perLevel; ++i)
                current.push_back(Make(above[i % above.size()], i));
            above.swap(current);
        }
    }

    Transform* Make(Transform* father, int index)
    {
        Transform* t = static_cast<Transform*>(
            ProduceObject(ClassID::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        const float angle = 0.01f * (float)(index % 17);
        t->SetLocalTRS(Vector3f(1.0f + 0.001f * (float)index, 0.5f, -0.25f),
                       Quaternionf(0.0f, angle, 0.0f, 1.0f),
                       index % 5 == 0 ? Vector3f(1.5f, 1.5f, 1.5f) : Vector3f::one);
        if (father != nullptr)
        {
            t->SetParentInternal(father);
            father->GetChildrenInternal().push_back(t);
        }
        transforms.push_back(t);
        return t;
    }
};

Hierarchy& GetHierarchy()
{
    static Hierarchy hierarchy;
    return hierarchy;
}

void MoveRoot(Hierarchy& h, int64_t pass)
{
    h.root->SetLocalPosition(Vector3f((float)(pass & 1023), 0.0f, 0.0f));
}

void BM_WorldPositionAfterRootMove(benchmark::State& state)
{
    Hierarchy& h = GetHierarchy();
    int64_t pass = 0;
    for (auto _ : state)
    {
        MoveRoot(h, ++pass);
        for (Transform* t : h.transforms)
            benchmark::DoNotOptimize(t->GetWorldPosition());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)h.transforms.size());
}
BENCHMARK(BM_WorldPositionAfterRootMove)->Unit(benchmark::kMicrosecond);

// The same queries through the world-matrix cache: each transform is computed once per move.
void BM_WorldMatrixAfterRootMove(benchmark::State& state)
{
    Hierarchy& h = GetHierarchy();
    int64_t pass = 0;
    for (auto _ : state)
    {
        MoveRoot(h, ++pass);
        for (Transform* t : h.transforms)
            benchmark::DoNotOptimize(t->GetWorldMatrix().GetPosition());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)h.transforms.size());
}
BENCHMARK(BM_WorldMatrixAfterRootMove)->Unit(benchmark::kMicrosecond);

// The root move alone: the invalidation walk over all 10,000 transforms.
void BM_RootMoveOnly(benchmark::State& state)
{
    Hierarchy& h = GetHierarchy();
    int64_t pass = 0;
    for (auto _ : state)
        MoveRoot(h, ++pass);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RootMoveOnly)->Unit(benchmark::kMicrosecond);

// The loader's check of a chain of N transforms (each the only child of the one before), queued
// deepest first. Two sides of the same work, run in turn at each depth: the queue's check, which
// looks for father rings once for the whole queue, and every transform checking itself, which walks
// its whole father chain (depth squared steps). Items are transforms checked.
struct Chain
{
    std::vector<Transform*> links;

    explicit Chain(int depth)
    {
        GetHierarchy();
        for (int i = 0; i < depth; ++i)
        {
            Transform* t = static_cast<Transform*>(
                ProduceObject(ClassID::Transform, 0, kMemBaseObject, kCreateObjectDefault));
            t->Reset();
            if (!links.empty())
            {
                t->SetParentInternal(links.back());
                links.back()->GetChildrenInternal().push_back(t);
            }
            links.push_back(t);
        }
    }
    ~Chain()
    {
        for (auto it = links.rbegin(); it != links.rend(); ++it)
            DeleteObject(*it);
    }
};

void BM_LoadCheckOfChain_Queue(benchmark::State& state)
{
    Chain chain((int)state.range(0));
    for (auto _ : state)
    {
        PostLoadQueue queue(kMemTempAlloc);
        for (auto it = chain.links.rbegin(); it != chain.links.rend(); ++it)
            queue.Add(**it);
        queue.CheckConsistency();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadCheckOfChain_EachItself(benchmark::State& state)
{
    Chain chain((int)state.range(0));
    for (auto _ : state)
    {
        for (auto it = chain.links.rbegin(); it != chain.links.rend(); ++it)
            (*it)->CheckConsistency();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RegisterChainBenchmarks()
{
    for (int depth : {1000, 10000, 100000})
    {
        benchmark::RegisterBenchmark("BM_LoadCheckOfChain_Queue", &BM_LoadCheckOfChain_Queue)
            ->Arg(depth)
            ->Unit(benchmark::kMillisecond);
        auto* each =
            benchmark::RegisterBenchmark("BM_LoadCheckOfChain_EachItself", &BM_LoadCheckOfChain_EachItself)
                ->Arg(depth)
                ->Unit(benchmark::kMillisecond);
        // Depth squared: one pass is enough to see it.
        if (depth >= 100000)
            each->Iterations(1);
    }
}
} // namespace

int main(int argc, char** argv)
{
    RegisterChainBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
