// World-space queries on a 10-level hierarchy of 10,000 transforms, each pass starting with a move
// of the root (which invalidates every cached world matrix below it). Items are queries.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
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
} // namespace

BENCHMARK_MAIN();
