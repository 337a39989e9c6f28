// Reading 10,000 script components of 8 fields each through their cached command lists, against
// reading the same bytes into a native component with the same fields.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Bench/BenchManagedRuntime.h"
#include "Bench/BenchRatio.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"

namespace
{
// Also the number of records in the byte stream. Scripts, natives and records must agree, because
// both readers consume one record per object with no count stored in front.
constexpr int kComponents = 10000;

// The underlying type is fixed to int32_t, which lets NativeEnemy read the same four bytes into a
// plain integer.
enum class Mode : int32_t
{
    Idle,
    Attack,
};
// Registered below as VexelEngine.Vector3. Its three floats line up with the Vector3f in
// NativeEnemy.
struct Vector3Value
{
    float x, y, z;
};
struct Enemy : zeptoc::Object
{
    int32_t m_Health;
    float m_Speed;
    bool m_Alive;
    zeptoc::Ref<zeptoc::String> m_Name;
    Vector3Value m_Position;
    double m_Time;
    Mode m_Mode;
    zeptoc::Ref<zeptoc::TypedArray<int32_t>> m_Ammo;
};

// The same fields as a native component.
struct NativeEnemy
{
    int32_t m_Health = 0;
    float m_Speed = 0;
    bool m_Alive = false;
    core::string m_Name;
    Vector3f m_Position;
    double m_Time = 0;
    int32_t m_Mode = 0;
    dynamic_array<int32_t> m_Ammo{kMemSerialization};

    static const char* GetTypeString() { return "NativeEnemy"; }
    // The order has to match the field registration of Enemy, since the reader takes the bytes
    // strictly in sequence. Swapping two lines would misread everything after them.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Health, "m_Health");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_Alive, "m_Alive");
        // The bool is a single byte: after two 4-byte values it ends at offset 9, and the
        // alignment moves on to 12, where the name's length starts.
        transfer.Align();
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Position, "m_Position");
        transfer.Transfer(m_Time, "m_Time");
        transfer.Transfer(m_Mode, "m_Mode");
        transfer.Transfer(m_Ammo, "m_Ammo");
    }
};

// Builds the managed classes, one byte stream and both sets of objects once, so the benchmark
// itself only reads.
struct Fixture
{
    // A member rather than a local of the constructor, because its address is handed to the
    // scripting layer and must stay valid as long as scripts are transferred.
    WellKnownManagedClasses common;
    ScriptingClassPtr enemyClass = nullptr;
    ScriptClassCache* cache = nullptr;
    std::vector<ScriptingObjectPtr> scripts;
    std::vector<NativeEnemy> natives;
    dynamic_array<uint8_t> bytes{kMemSerialization};

    Fixture()
    {
        StartBenchManagedRuntime();
        zeptoc::Image* engine = zeptoc::CreateImage("VexelEngine.dll");
        zeptoc::Image* game = zeptoc::CreateImage("Game.dll");
        common.m_Vector3 = zeptoc::ClassBuilder<Vector3Value>(engine, "VexelEngine", "Vector3").Get();
        // Vector3 and Mode are registered before Enemy, whose fields use them.
        zeptoc::ClassBuilder<Mode>(game, "Game", "Mode");
        zeptoc::ClassBuilder<Enemy> enemy(game, "Game", "Enemy");
        enemy.Field("m_Health", &Enemy::m_Health)
            .Field("m_Speed", &Enemy::m_Speed)
            .Field("m_Alive", &Enemy::m_Alive)
            .Field("m_Name", &Enemy::m_Name)
            .Field("m_Position", &Enemy::m_Position)
            .Field("m_Time", &Enemy::m_Time)
            .Field("m_Mode", &Enemy::m_Mode)
            .Field("m_Ammo", &Enemy::m_Ammo);
        enemyClass = enemy.Get();
        SetCommonScriptingClasses(&common);
        // Created after all eight fields are registered, then shared by the writes here and by
        // every timed read, so building it is not part of the measurement.
        cache = new ScriptClassCache(enemyClass);

        // Each component's bytes, written from a script instance.
        MemoryCacheWriter writer(bytes);
        SequentialBinaryWriter transfer(0);
        transfer.GetCursor().InitWrite(writer);
        for (int i = 0; i < kComponents; ++i)
        {
            ScriptingObjectPtr object = Scripting::NewObject(enemyClass);
            // The scripts vector holds raw pointers that keep nothing alive. The handle does, and
            // without it the collection in the benchmark could free the objects. It is not stored,
            // as the objects are wanted until the process ends.
            Scripting::NewGCHandle(object);
            Enemy* e = static_cast<Enemy*>(ToManaged(object));
            e->m_Health = i;
            e->m_Speed = 1.5f;
            e->m_Alive = (i & 1) != 0;
            e->m_Name = zeptoc::NewStringFromUtf8("Enemy");
            e->m_Position = Vector3Value{(float)i, 2, 3};
            e->m_Time = i * 0.5;
            e->m_Mode = Mode::Attack;
            e->m_Ammo = zeptoc::StaticRefCast<zeptoc::TypedArray<int32_t>>(
                zeptoc::NewArray(zeptoc::GetCoreClasses().int32, 4));
            // Records are written in the order of the scripts vector, so record i goes back to
            // script i, and to native i, when it is read.
            TransferScriptFields(transfer, object, enemyClass, cache);
            scripts.push_back(object);
        }
        // Finishes the cached output. Until then the size of bytes cannot be relied on as the
        // length of the stream.
        transfer.CompleteWriting();
        // The native objects are constructed here, outside the timed reads.
        natives.resize(kComponents);
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

// Reads the whole stream into the scripts and then into the native objects in each iteration,
// timing each half by itself.
void ScriptComponentsAgainstNative(benchmark::State& state)
{
    Fixture& f = GetFixture();
    MemoryCacheReader cache(f.bytes);
    double script = 0, native = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        {
            // A new reader starts at offset 0 on every pass. The inner scope ends it before the
            // garbage collection, which is still inside the script side's time.
            SequentialBinaryReader reader(0, kMemSerialization);
            reader.GetCursor().InitRead(cache, 0, f.bytes.size());
            for (ScriptingObjectPtr object : f.scripts)
                TransferScriptFields(reader, object, f.enemyClass, f.cache);
            reader.GetCursor().EndRead();
        }
        // The strings the reads made are let go as a frame would.
        Scripting::CollectGarbage();
        // Includes the collection above, as the garbage is a cost of the script reads. The native
        // side has no such step.
        script += BenchSecondsSince(start);

        start = std::chrono::steady_clock::now();
        {
            SequentialBinaryReader reader(0, kMemSerialization);
            reader.GetCursor().InitRead(cache, 0, f.bytes.size());
            for (NativeEnemy& enemy : f.natives)
                enemy.Transfer(reader);
            reader.GetCursor().EndRead();
        }
        benchmark::ClobberMemory();
        native += BenchSecondsSince(start);
    }
    // The two sums run over all iterations, so the component count is scaled to match: 100
    // iterations make 1,000,000 components per side. The speed ratio is native time over script
    // time, so 30 ms against 15 ms gives 0.5.
    const double iterations = (double)state.iterations();
    state.counters["script_components/s"] = kComponents * iterations / script;
    state.counters["native_components/s"] = kComponents * iterations / native;
    // Script read speed relative to the native read of the same bytes.
    RecordBenchRatio("script component read speed / native component", native / script, {0.25, false});
}
// Without manual time the reported duration covers both halves. The two counters are what separate
// them.
BENCHMARK(ScriptComponentsAgainstNative)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Builds the fixture up front, so the set-up cannot fall into the first benchmark run.
    GetFixture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
