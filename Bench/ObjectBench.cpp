// Instance ID -> object look-ups for 100,000 live objects: the engine's instance-ID map against
// std::unordered_map on the same IDs, in the same shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"

namespace
{
constexpr int kObjectCount = 100000;

// Holds the objects, their shuffled IDs and the standard map built from the same ID and pointer
// pairs, so each benchmark looks up the same set.
struct LiveObjects
{
    std::vector<Object*> objects;
    std::vector<int32_t> lookupOrder;
    std::unordered_map<int, Object*> baseline;

    LiveObjects()
    {
        MemoryManager::Get().ThreadInitialize();
        InitializeObjectSystem();
        // The class is registered before InitializeClasses runs, and both come before the first
        // object is produced.
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        InitializeClasses();
        for (int i = 0; i < kObjectCount; ++i)
        {
            Object* object = ProduceObject(ClassID::EditorExtension, 0, kMemBaseObject, kCreateObjectDefault);
            objects.push_back(object);
            lookupOrder.push_back(object->GetInstanceID());
            baseline.emplace(object->GetInstanceID(), object);
        }
        // The fixed seed repeats the same shuffle from run to run with a given standard library.
        std::mt19937 random(12345);
        std::shuffle(lookupOrder.begin(), lookupOrder.end(), random);
    }
};

// Built on the first call and then shared. The benchmarks call it before their timed loops, so the
// setup isn't measured.
LiveObjects& GetLiveObjects()
{
    static LiveObjects live;
    return live;
}

void BM_InstanceIDMapFind(benchmark::State& state)
{
    LiveObjects& live = GetLiveObjects();
    const InstanceIDMap& map = *Object::GetInstanceIDMap();
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.FindObject(live.lookupOrder[next]));
        // Wraps by comparison, which avoids a division in the timed loop: after index 99,999 comes
        // 0.
        next = next + 1 == live.lookupOrder.size() ? 0 : next + 1;
    }
    // One look-up per iteration, so the item rate reads as look-ups per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InstanceIDMapFind);

void BM_PPtrDereference(benchmark::State& state)
{
    LiveObjects& live = GetLiveObjects();
    size_t next = 0;
    for (auto _ : state)
    {
        // The reference is made anew each time, so its construction from an ID is timed along with
        // Get.
        PPtr<Object> reference(live.lookupOrder[next]);
        benchmark::DoNotOptimize(reference.Get());
        next = next + 1 == live.lookupOrder.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PPtrDereference);

void BM_UnorderedMapFind(benchmark::State& state)
{
    LiveObjects& live = GetLiveObjects();
    const std::unordered_map<int, Object*>& map = live.baseline;
    size_t next = 0;
    for (auto _ : state)
    {
        auto found = map.find(live.lookupOrder[next]);
        // The end check yields a plain pointer or null.
        benchmark::DoNotOptimize(found != map.end() ? found->second : nullptr);
        next = next + 1 == live.lookupOrder.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFind);
} // namespace

BENCHMARK_MAIN();
