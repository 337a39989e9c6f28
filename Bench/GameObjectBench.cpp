// GameObject::SendMessage to a GameObject with 8 components (a Transform and seven others, four of
// whose classes handle the message): one bit test per component, a handler call for four.
#include <benchmark/benchmark.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Bench/BenchObjectSystem.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
// Times message dispatch on one shared GameObject, first with a message that some of its component
// classes handle, then with one they do not. BenchScene is built on first use: classes are
// registered, then handlers, then the object and its components are created. Receive adds the
// message's integer to a counter in the component, which lets the first benchmark confirm
// afterwards that the handlers ran. Registration and creation both compute a class ID as
// kFirstBenchClassID plus an index, so the IDs must stay consecutive.
constexpr int32_t kFirstBenchClassID = 301;
// Together with the Transform this makes the 8 components the first benchmark insists on; the name
// table needs one entry for each class.
constexpr int32_t kBenchClassCount = 7;
// The handlers go to the first four IDs, 301 to 304; 305 to 307 are registered without one.
constexpr int32_t kHandlingClassCount = 4;

template <int32_t ID> class BenchComponent : public Component
{
public:
    static constexpr int32_t kClassID = ID;
    explicit BenchComponent(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return ID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<BenchComponent>(label, label);
    }

    int64_t received = 0;
};

template <int32_t ID> void Receive(Object* receiver, int32_t, MessageData& data)
{
    // The cast is unchecked and holds because RegisterBenchHandlers registers each Receive under
    // the ID of its own component class.
    static_cast<BenchComponent<ID>*>(receiver)->received += data.GetData<int32_t>();
}

constexpr const char* kBenchClassNames[kBenchClassCount] = {"BenchA", "BenchB", "BenchC", "BenchD",
                                                            "BenchE", "BenchF", "BenchG"};

// The fold expands the indices 0 to 6 into one registration each, for IDs 301 to 307.
template <int32_t... IDs> void RegisterBenchClasses(std::integer_sequence<int32_t, IDs...>)
{
    (RegisterClassRTTI(kFirstBenchClassID + IDs, ClassID::Component, kBenchClassNames[IDs],
                       (int32_t)sizeof(BenchComponent<kFirstBenchClassID + IDs>),
                       &BenchComponent<kFirstBenchClassID + IDs>::Produce, false),
     ...);
}

template <int32_t... IDs> void RegisterBenchHandlers(std::integer_sequence<int32_t, IDs...>)
{
    (RegisterMessageHandler(kFirstBenchClassID + IDs, kOnTransformChanged, &Receive<kFirstBenchClassID + IDs>,
                            kMessageParameterInt),
     ...);
}

void RegisterAllBenchClasses()
{
    // The bench classes name Component as their base, so it is registered first, unless it already
    // is.
    if (GetClassRTTI(ClassID::Component) == nullptr)
        Component::RegisterClass();
    RegisterBenchClasses(std::make_integer_sequence<int32_t, kBenchClassCount>());
}

struct BenchScene
{
    GameObject* go = nullptr;

    BenchScene()
    {
        // One callback, filed under the first ID, registers all seven classes.
        StartBenchObjectSystem(
            [] { RegisterClassCallbacks(kFirstBenchClassID, &RegisterAllBenchClasses, nullptr, nullptr, nullptr); },
            [] { RegisterBenchHandlers(std::make_integer_sequence<int32_t, kHandlingClassCount>()); });

        go = CreateGameObjectWithComponents("Bench", "Transform", nullptr);
        for (int32_t i = 0; i < kBenchClassCount; ++i)
            AddComponentUnchecked(go, kFirstBenchClassID + i, nullptr, nullptr, nullptr);
    }
};

BenchScene& GetScene()
{
    // Both benchmarks use this one object, and its counters are not reset between runs.
    static BenchScene scene;
    return scene;
}

void BM_GameObjectSendMessage(benchmark::State& state)
{
    GameObject& go = *GetScene().go;
    if (go.GetComponentCount() != 8)
    {
        state.SkipWithError("the bench GameObject does not have 8 components");
        return;
    }
    MessageData data;
    // A value of 1 makes each counter equal the number of messages its component has handled.
    data.SetData<int32_t>(1, kMessageParameterInt);
    for (auto _ : state)
    {
        go.SendMessage(kOnTransformChanged, data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    int64_t received = 0;
    // Starts at 1 because the Transform, created with the object, comes first and has no such
    // counter.
    for (int32_t i = 1; i < go.GetComponentCount(); ++i)
        received += static_cast<BenchComponent<kFirstBenchClassID>*>(go.GetComponentAtIndex(i))->received;
    // Four handling components per message, accumulated over every run of this benchmark.
    if (received < (int64_t)state.iterations() * kHandlingClassCount)
        state.SkipWithError("the message did not reach the handling components");
}
BENCHMARK(BM_GameObjectSendMessage);

// The same GameObject with a message that none of its classes handles: bit tests only.
void BM_GameObjectSendUnhandledMessage(benchmark::State& state)
{
    GameObject& go = *GetScene().go;
    // Left without a value, since no bench handler is registered to read it.
    MessageData data;
    for (auto _ : state)
    {
        go.SendMessage(kOnPreCull, data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameObjectSendUnhandledMessage);
} // namespace

BENCHMARK_MAIN();
