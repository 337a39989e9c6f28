// Loading a generated file of 10,000 small named objects through the persistent manager (opened,
// read as one block and integrated each iteration), against fread of the same file's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/LoadProgress.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
// The writer numbers the objects 1 to 10000 from this count, and the load benchmark multiplies it
// by its iterations for the items processed.
constexpr int kObjectCount = 10000;

// A small asset: a name, a number and a reference to its neighbour.
class BenchAsset : public NamedObject
{
public:
    // The class takes the TextAsset id and type name instead of one of its own, and both
    // registration and ProduceObject use that id.
    static constexpr int32_t kClassID = ClassID::TextAsset;
    explicit BenchAsset(MemoryLabel label) : NamedObject(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<BenchAsset>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, ClassID::NamedObject, "TextAsset", (int32_t)sizeof(BenchAsset), &Produce,
                          false);
    }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Base fields go first, then the value and the reference. The generated file is written
        // and loaded by this one program, so changing the order here changes both sides together.
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Next, "m_Next");
    }

    int32_t m_Value = 0;
    PPtr<BenchAsset> m_Next;
};
} // namespace
IMPLEMENT_OBJECT_TRANSFERS(BenchAsset)

namespace
{

// Construction does the whole set-up: it starts the engine's systems, writes the file and measures
// it. The persistent manager must not be fetched before an instance exists.
struct GeneratedFile
{
    std::string path;
    size_t size = 0;

    GeneratedFile()
    {
        MemoryManager::Get().ThreadInitialize();
        InitializeObjectSystem();
        // Classes are registered from base to derived, and InitializeClasses runs after the last
        // of them, before any object is produced.
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(BenchAsset::kClassID, &BenchAsset::RegisterClass, nullptr, nullptr, nullptr);
        InitializeClasses();
        InstallObjectModelTransferRoutines();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();

        SerializedFileWriter writer(true);
        std::vector<BenchAsset*> made;
        for (int i = 0; i < kObjectCount; ++i)
        {
            BenchAsset* object = static_cast<BenchAsset*>(
                ProduceObject(BenchAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            object->SetName(("object " + std::to_string(i)).c_str());
            object->m_Value = i;
            // Each object refers to the one made before it: object 0 keeps an empty reference,
            // object 5 points to object 4.
            if (!made.empty())
                object->m_Next = made.back();
            // File ids start at 1, so i = 0 is written as 1 and i = 9999 as 10000.
            writer.AddObject(*object, i + 1);
            made.push_back(object);
        }
        path = "/tmp/vexel-serialized-file-load-bench.assets";
        writer.WriteToFile(path.c_str());
        // The writer was handed references to these objects, so they stay alive until WriteToFile
        // has returned. Deleting them leaves the load to create its own.
        for (BenchAsset* object : made)
            DeleteObject(object);
        // The size stays 0 if the file cannot be opened.
        if (FILE* file = std::fopen(path.c_str(), "rb"))
        {
            std::fseek(file, 0, SEEK_END);
            size = (size_t)std::ftell(file);
            std::fclose(file);
        }
    }
};

GeneratedFile& GetFile()
{
    // Built on the first call and shared by both benchmarks, so the set-up runs once and outside
    // the timed loops.
    static GeneratedFile file;
    return file;
}

void BM_PersistentManagerLoadFile(benchmark::State& state)
{
    // This has to come before GetPersistentManager, because building the file is what creates the
    // manager.
    GeneratedFile& generated = GetFile();
    PersistentManager& manager = GetPersistentManager();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (auto _ : state)
    {
        LoadProgress progress;
        // Zero means success; any other result ends the benchmark with an error.
        if (manager.LoadFileCompletelyThreaded(generated.path.c_str(), nullptr, &ids, -1, true, progress) !=
            0)
        {
            state.SkipWithError("the generated file did not load");
            break;
        }
        // Integration is part of the measured time, while the deleting and unloading below are
        // not.
        manager.IntegrateAllThreadedObjects();
        state.PauseTiming();
        // The loaded objects are deleted by the ids the load filled in, so the next iteration does
        // not find them still alive.
        for (int32_t id : ids)
            DeleteObjectByInstanceID(id);
        // Closed again, so every iteration opens the file.
        manager.UnloadStream(generated.path.c_str(), true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * (int64_t)generated.size);
}
BENCHMARK(BM_PersistentManagerLoadFile)->Unit(benchmark::kMillisecond);

void BM_FreadSameFile(benchmark::State& state)
{
    GeneratedFile& generated = GetFile();
    // Allocated once at the file's full size, so the loop times only open, read and close.
    std::vector<char> buffer(generated.size);
    for (auto _ : state)
    {
        FILE* file = std::fopen(generated.path.c_str(), "rb");
        if (file == nullptr)
        {
            state.SkipWithError("the generated file is missing");
            break;
        }
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), file));
        std::fclose(file);
    }
    // The byte count matches the load benchmark's, so the two rates can be compared directly.
    state.SetBytesProcessed(state.iterations() * (int64_t)generated.size);
}
BENCHMARK(BM_FreadSameFile)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
