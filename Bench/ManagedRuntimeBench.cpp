// The object model's costs against plain C++: a virtual call from C++ through the managed method
// table against a C++ virtual call, a delegate invoke against a direct call, List<int>.Add of
// 1,000,000 items against std::vector<int>::push_back, and string concatenation in a loop
// (and StringBuilder) against std::u16string appends. The ratio benchmarks time both sides in
// alternating rounds of one run and print RATIO lines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
// Area dispatches on the receiver's class, while each AreaImpl is a plain non-virtual function
// that enters the method table only through the Virtual and Override registrations in Runtime's
// constructor. Calling AreaImpl directly through a Shape pointer would bind statically and give 0.
struct Shape : zeptoc::Object
{
    int32_t m_Size;
    int32_t Area() { return zeptoc::CallVirtual<&Shape::AreaImpl>(this); }
    int32_t AreaImpl() { return 0; }
};
struct Square : Shape
{
    int32_t AreaImpl() { return m_Size * m_Size; }
};
struct Triangle : Shape
{
    int32_t AreaImpl() { return m_Size * m_Size / 2; }
};

struct NativeShape
{
    virtual ~NativeShape() = default;
    virtual int32_t Area() = 0;
    // Runtime gives the managed shapes the same size, so both sides do the same integer
    // arithmetic: 3 * 3 = 9 for a square and 3 * 3 / 2 = 4 for a triangle.
    int32_t m_Size = 3;
};
struct NativeSquare : NativeShape
{
    int32_t Area() override { return m_Size * m_Size; }
};
// A second override keeps the compiler from guessing the target of a call.
struct NativeTriangle : NativeShape
{
    int32_t Area() override { return m_Size * m_Size / 2; }
};

// Adds nothing to DelegateOf; it gives the signature a type of its own for RegisterDelegateType
// and NewDelegate to work with.
struct IntCallback : zeptoc::DelegateOf<int32_t(int32_t)>
{
};
struct Target : zeptoc::Object
{
    int32_t m_Base;
    // Called directly by BM_DirectCall and bound into both delegates. The result depends on the
    // receiver: Add(1) is 2 on target and 3 on otherTarget.
    int32_t Add(int32_t value) { return value + m_Base; }
};

// Starts the runtime once and owns the objects the benchmarks share. The benchmarks hold only raw
// pointers from Get(), so these Refs must outlive every run; the static instance in GetRuntime
// sees to that.
struct Runtime
{
    zeptoc::Ref<Shape> square;
    zeptoc::Ref<Shape> triangle;
    zeptoc::Ref<IntCallback> callback;
    zeptoc::Ref<IntCallback> otherCallback;
    zeptoc::Ref<Target> target;
    zeptoc::Ref<Target> otherTarget;

    Runtime()
    {
        // Whichever thread first calls GetRuntime is recorded as the main thread, since main
        // itself does no engine set-up.
        RecordMainThread();
        MemoryManager::Get().ThreadInitialize();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char folder[] = "/tmp/vexel-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            abort();
        // A named string, so that the pointer put into the options stays valid through Initialize.
        const std::string managed = std::string(folder) + "/Managed";
        mkdir(managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        options.managedFolder = managed.c_str();
        if (!zeptoc::Initialize(options))
            abort();
        // rmdir removes only empty directories, so the inner one goes first. The results are
        // ignored: a folder that has gained files stays behind.
        rmdir(managed.c_str());
        rmdir(folder);
        zeptoc::Image* image = zeptoc::CreateImage("Bench.dll");
        // Shape is registered before the classes that name it as their base, and the overrides
        // below use the same method name, "Area".
        zeptoc::ClassBuilder<Shape>(image, "Bench", "Shape").Field("m_Size", &Shape::m_Size).Virtual<&Shape::AreaImpl>("Area");
        zeptoc::ClassBuilder<Square, Shape> squareClass(image, "Bench", "Square");
        squareClass.Override<&Square::AreaImpl>("Area");
        square = zeptoc::StaticRefCast<Shape>(zeptoc::NewObject(squareClass.Get()));
        // The struct gives m_Size no initial value, so it is set here.
        square->m_Size = 3;
        zeptoc::ClassBuilder<Triangle, Shape> triangleClass(image, "Bench", "Triangle");
        triangleClass.Override<&Triangle::AreaImpl>("Area");
        triangle = zeptoc::StaticRefCast<Shape>(zeptoc::NewObject(triangleClass.Get()));
        triangle->m_Size = 3;
        // The delegate type and Target's Add are both registered before the first NewDelegate that
        // uses them.
        zeptoc::RegisterDelegateType<IntCallback>(image, "Bench", "IntCallback");
        zeptoc::ClassBuilder<Target>(image, "Bench", "Target").Method<&Target::Add>("Add");
        target = zeptoc::StaticRefCast<Target>(zeptoc::NewObject(zeptoc::ClassOf<Target>::s_Class));
        target->m_Base = 1;
        callback = zeptoc::NewDelegate<IntCallback, &Target::Add>(target.Get());
        otherTarget = zeptoc::StaticRefCast<Target>(zeptoc::NewObject(zeptoc::ClassOf<Target>::s_Class));
        otherTarget->m_Base = 2;
        // The same method as callback with another receiver, so an invoke gives value + 2 instead
        // of value + 1.
        otherCallback = zeptoc::NewDelegate<IntCallback, &Target::Add>(otherTarget.Get());
    }
};

// The runtime starts on the first call and is reused afterwards. Benchmarks that need no shared
// object still call this before touching any managed type, purely for the start-up; the plain C++
// ones never trigger it.
Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

NativeShape* MakeNativeShape()
{
    static NativeSquare square;
    return &square;
}
NativeShape* MakeNativeTriangle()
{
    static NativeTriangle triangle;
    return &triangle;
}

void BM_CppVirtualCall(benchmark::State& state)
{
    NativeShape* shape = MakeNativeShape();
    for (auto _ : state)
    {
        // Passing the pointer through here on each pass stops the compiler from assuming it still
        // knows the object, which would let it resolve the call early.
        benchmark::DoNotOptimize(shape);
        benchmark::DoNotOptimize(shape->Area());
    }
}
BENCHMARK(BM_CppVirtualCall);

void BM_ManagedVirtualCall(benchmark::State& state)
{
    // Fetched before the loop, so a first-time runtime start is not timed.
    Shape* shape = GetRuntime().square.Get();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(shape);
        benchmark::DoNotOptimize(shape->Area());
    }
}
BENCHMARK(BM_ManagedVirtualCall);

void BM_DirectCall(benchmark::State& state)
{
    Target* target = GetRuntime().target.Get();
    int32_t value = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(target);
        // Hides the argument from constant folding. BM_DelegateInvoke does the same, which leaves
        // the kind of call as the difference between the two.
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(target->Add(value));
    }
}
BENCHMARK(BM_DirectCall);

void BM_DelegateInvoke(benchmark::State& state)
{
    IntCallback* callback = GetRuntime().callback.Get();
    int32_t value = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(callback);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(callback->Invoke(value));
    }
}
BENCHMARK(BM_DelegateInvoke);

constexpr int32_t kItems = 1000000;

void BM_VectorPushBack(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Built inside the loop without a reserve, so growth from empty and the final release are
        // part of the time, as they are for the managed list.
        std::vector<int> items;
        for (int32_t i = 0; i < kItems; ++i)
            items.push_back(i);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

void BM_ListIntAdd(benchmark::State& state)
{
    GetRuntime();
    for (auto _ : state)
    {
        zeptoc::Ref<zeptoc::List<int32_t>> items = zeptoc::List<int32_t>::New();
        for (int32_t i = 0; i < kItems; ++i)
            items->Add(i);
        benchmark::DoNotOptimize(items.Get());
    }
}
BENCHMARK(BM_ListIntAdd)->Unit(benchmark::kMillisecond);

constexpr int32_t kPieces = 1000;

void BM_U16StringAppend(benchmark::State& state)
{
    const std::u16string piece = u"piece";
    for (auto _ : state)
    {
        std::u16string text;
        for (int32_t i = 0; i < kPieces; ++i)
            text += piece;
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_U16StringAppend)->Unit(benchmark::kMicrosecond);

void BM_StringConcatLoop(benchmark::State& state)
{
    GetRuntime();
    zeptoc::Ref<zeptoc::String> piece = zeptoc::NewStringFromUtf8("piece");
    for (auto _ : state)
    {
        zeptoc::Ref<zeptoc::String> text = zeptoc::NewStringFromUtf8("");
        // Each pass hands the whole text so far to Concat and replaces the Ref with the result.
        // The text ends at 5 * 1000 = 5000 characters, but the lengths of all the results add up
        // to 5 * (1 + ... + 1000) = 2,502,500.
        for (int32_t i = 0; i < kPieces; ++i)
            text = zeptoc::Concat(text.Get(), piece.Get());
        benchmark::DoNotOptimize(text.Get());
    }
}
BENCHMARK(BM_StringConcatLoop)->Unit(benchmark::kMicrosecond);

void BM_StringBuilderAppend(benchmark::State& state)
{
    GetRuntime();
    zeptoc::Ref<zeptoc::String> piece = zeptoc::NewStringFromUtf8("piece");
    for (auto _ : state)
    {
        zeptoc::Ref<zeptoc::StringBuilder> builder = zeptoc::StringBuilder::New();
        for (int32_t i = 0; i < kPieces; ++i)
            builder->Append(piece.Get());
        // The Ref returned by ToString lives until the end of this statement, so the raw pointer
        // is valid while it is used.
        benchmark::DoNotOptimize(builder->ToString().Get());
    }
}
BENCHMARK(BM_StringBuilderAppend)->Unit(benchmark::kMicrosecond);

// The ratio benchmarks: each iteration runs one round of each side, so both see the same machine
// state; a round is long enough for the clock and short enough to interleave finely.
constexpr int32_t kCallsPerRound = 4096;

// Runs the callable once and returns its wall time. The two clock reads fall on the whole round,
// so a round must hold enough work to make them negligible.
template <class Round> double TimeRound(Round&& round)
{
    const auto start = std::chrono::steady_clock::now();
    round();
    return BenchSecondsSince(start);
}

// Both sides alternate between two objects of two classes, so neither call site has one target.
double NativeVirtualRound(NativeShape* const* shapes)
{
    return TimeRound(
        [&]
        {
            for (int32_t i = 0; i < kCallsPerRound; ++i)
            {
                // The low bit of i alternates the objects, giving each one 2048 of the 4096 calls.
                NativeShape* shape = shapes[i & 1];
                benchmark::DoNotOptimize(shape);
                benchmark::DoNotOptimize(shape->Area());
            }
        });
}

void BM_VirtualCallRatio(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    NativeShape* natives[2] = {MakeNativeShape(), MakeNativeTriangle()};
    Shape* shapes[2] = {runtime.square.Get(), runtime.triangle.Get()};
    // Sums over all iterations, so the result is a ratio of totals and not a mean of ratios:
    // native rounds of 10 and 20 against managed rounds of 30 and 30 give 60 / 30 = 2, where the
    // mean would be 2.25.
    double native = 0, managed = 0;
    for (auto _ : state)
    {
        native += NativeVirtualRound(natives);
        managed += TimeRound(
            [&]
            {
                for (int32_t i = 0; i < kCallsPerRound; ++i)
                {
                    Shape* shape = shapes[i & 1];
                    benchmark::DoNotOptimize(shape);
                    benchmark::DoNotOptimize(shape->Area());
                }
            });
    }
    state.counters["ratio"] = managed / native;
    // The library may call this function several times while settling on an iteration count, so
    // one label can be recorded more than once.
    RecordBenchRatio("managed virtual call / C++ virtual call", managed / native, {4.0, true});
}
BENCHMARK(BM_VirtualCallRatio);

void BM_DelegateInvokeRatio(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    NativeShape* natives[2] = {MakeNativeShape(), MakeNativeTriangle()};
    IntCallback* callbacks[2] = {runtime.callback.Get(), runtime.otherCallback.Get()};
    double native = 0, managed = 0;
    for (auto _ : state)
    {
        // The baseline is the C++ virtual round again, not a direct call, so this ratio and
        // BM_VirtualCallRatio share a denominator.
        native += NativeVirtualRound(natives);
        managed += TimeRound(
            [&]
            {
                for (int32_t i = 0; i < kCallsPerRound; ++i)
                {
                    IntCallback* callback = callbacks[i & 1];
                    benchmark::DoNotOptimize(callback);
                    // Even i reaches target and odd i otherTarget: 4 gives 5, and 5 gives 7.
                    benchmark::DoNotOptimize(callback->Invoke(i));
                }
            });
    }
    state.counters["ratio"] = managed / native;
    RecordBenchRatio("delegate invoke / C++ virtual call", managed / native, {4.0, true});
}
BENCHMARK(BM_DelegateInvokeRatio);

// The same pieces appended to an empty text on both sides; the builder's side also makes its
// managed string at the end.
void BM_StringBuildingRatio(benchmark::State& state)
{
    GetRuntime();
    const std::u16string nativePiece = u"piece";
    // Both pieces are made before the loop; the text and the builder are created and released
    // inside the timed rounds.
    zeptoc::Ref<zeptoc::String> piece = zeptoc::NewStringFromUtf8("piece");
    double native = 0, managed = 0;
    for (auto _ : state)
    {
        native += TimeRound(
            [&]
            {
                std::u16string text;
                for (int32_t i = 0; i < kPieces; ++i)
                    text += nativePiece;
                benchmark::DoNotOptimize(text.data());
            });
        managed += TimeRound(
            [&]
            {
                zeptoc::Ref<zeptoc::StringBuilder> builder = zeptoc::StringBuilder::New();
                for (int32_t i = 0; i < kPieces; ++i)
                    builder->Append(piece.Get());
                benchmark::DoNotOptimize(builder->ToString().Get());
            });
    }
    state.counters["ratio"] = managed / native;
    RecordBenchRatio("StringBuilder appends / std::u16string appends", managed / native, {1.5, true});
}
BENCHMARK(BM_StringBuildingRatio)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    // Used in place of BENCHMARK_MAIN so that the recorded ratios are printed after the runs.
    return RunBenchmarksAndPrintRatios(argc, argv);
}
