// The texture kit on the brick fixture graph at 1024 x 1024, linked once, against the same node
// functions run as plain loops over the same buffers: one processor each (the goal), and four
// (reported). Each round changes "$randomseed" on both sides, so every node is computed again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Platform/TextureKit/TextureKit.h"
#include "Platform/TextureKit/TextureKitEvaluate.h"
#include "Tests/Support/BuildPaths.h"

namespace
{
// Sizes are kept as powers of two: 1 << 10 is 1024 on a side.
constexpr int32_t kLog2 = 10;

// Ends the program on failure, since neither side can be built without a graph. A file that can't
// be opened reaches the compiler as empty text, so a wrong assets path may show up as this same
// message.
TextureKit::Prototype BrickGraph()
{
    std::ifstream file(std::string(BuildPaths::kAssetsDir) + "/Procedural/Bricks.graph");
    std::stringstream text;
    text << file.rdbuf();
    TextureKit::Package package;
    std::vector<std::string> errors;
    if (!TextureKit::CompileGraphText(text.str(), "Bricks.graph", package, errors) || package.prototypes.empty())
    {
        fprintf(stderr, "the brick fixture graph does not compile\n");
        std::exit(1);
    }
    return package.prototypes[0];
}

// Gives the first input with exactly this name, dollar sign included, or -1 if there is none.
int32_t InputIndex(const TextureKit::Prototype& graph, const char* name)
{
    for (size_t i = 0; i < graph.inputs.size(); ++i)
        if (graph.inputs[i].name == name)
            return (int32_t)i;
    return -1;
}

// The alignment argument is ignored, so blocks have what malloc gives. The kit's memory must come
// from malloc, because `KeepOutput` and the destructor of `KitSide` release pixels with free.
void* Malloc(size_t size, size_t)
{
    return std::malloc(size);
}
void Free(void* pointer)
{
    std::free(pointer);
}
// Takes ownership of the pixels and frees the previous result, so one output is held at a time.
// The first call frees a null pointer, which does nothing.
void KeepOutput(void* user, TextureKit::Handle*, uint32_t, uint8_t* pixels, int32_t, int32_t, int32_t, int32_t)
{
    std::free(*(uint8_t**)user);
    *(uint8_t**)user = pixels;
}

// The kit side: the graph linked once with its diffuse output straight, RGBA8 without mipmaps.
struct KitSide
{
    TextureKit::RenderContext* context = nullptr;
    TextureKit::Handle* handle = nullptr;
    std::vector<uint8_t> linked;
    uint32_t output = 0;
    uint32_t seedIndex = 0;
    uint8_t* last = nullptr;

    // The graph goes through the whole chain once: written as a package, linked to one block of
    // data, then opened as a handle. None of this is in the measured time.
    KitSide(const TextureKit::Prototype& graph, int32_t processors)
    {
        TextureKit::Package package;
        package.prototypes.push_back(graph);
        const std::vector<uint8_t> bytes = TextureKit::WritePackage(package);
        TextureKit::LinkerContext* linkerContext = nullptr;
        TextureKit::LinkerHandle* linker = nullptr;
        TextureKit::CreateLinkerContext(&linkerContext, 0x10001, 27);
        TextureKit::CreateLinkerHandle(&linker, linkerContext);
        TextureKit::PushAssemblyMemory(linker, bytes.data(), (uint32_t)bytes.size());
        TextureKit::SelectOutputs(linker, 2, 0);
        TextureKit::ShuffleDescription straight;
        // Each channel is taken from the same channel of the graph's first output, so the shuffle
        // changes nothing. The call below fills `output` with the id that `Compute` later selects.
        for (int c = 0; c < 4; ++c)
            straight.channels[c].sourceUID = graph.outputs[0].uid, straight.channels[c].channel = c;
        TextureKit::ShuffleOutput(linker, &output, TextureKit::kFormatRGBA8, 0, 2, straight);
        TextureKit::SelectOutputs(linker, 1, graph.outputs[0].uid);
        const void* data = nullptr;
        uint64_t size = 0;
        TextureKit::Link(linker, &data, &size);
        // The linked data is copied because the linker that produced it is released next. The copy
        // is a member, so it lives as long as the handle made from it.
        linked.assign((const uint8_t*)data, (const uint8_t*)data + size);
        TextureKit::ReleaseLinkerHandle(linker);
        TextureKit::ReleaseLinkerContext(linkerContext);
        TextureKit::RenderCallbacks callbacks;
        callbacks.malloc = &Malloc;
        callbacks.free = &Free;
        callbacks.output = &KeepOutput;
        // The render context keeps the address of a member, so a `KitSide` must not be copied or
        // moved once it is built.
        callbacks.user = &last;
        TextureKit::CreateRenderContext(&context, callbacks);
        if (TextureKit::HandleInit(&handle, context, linked.data(), linked.size(), nullptr) != 0)
        {
            fprintf(stderr, "the linked graph was refused\n");
            std::exit(1);
        }
        // The first `processors` entries get one value and the rest of the 32 the other: with 4
        // processors, bytes 4 to 7 differ from bytes 8 to 35.
        uint8_t block[112] = {};
        for (int32_t i = 0; i < 32; ++i)
            block[4 + i] = i < processors ? 9 : 1;
        TextureKit::SwitchHardwareResources(handle, 0, block, nullptr, 0);
        const int32_t size2[4] = {kLog2, kLog2, 0, 0};
        TextureKit::InputDescription description;
        // Inputs are looked up by name until the kit reports no more. The size is set once here,
        // while the index of the seed is kept because `Compute` sets it in each round.
        for (uint32_t i = 0; TextureKit::GetInputDescription(handle, i, description) == 0; ++i)
        {
            if (description.name == "$outputsize")
                TextureKit::SetInput(handle, 0, i, description.type, size2, nullptr);
            if (description.name == "$randomseed")
                seedIndex = i;
        }
    }
    ~KitSide()
    {
        std::free(last);
        // The handle is released before the context it was created in.
        TextureKit::HandleRelease(handle);
        TextureKit::ReleaseRenderContext(context);
    }
    // The result is not returned: it arrives through `KeepOutput`, and `Compare` reads it from
    // `last` after this call.
    void Compute(int32_t seed)
    {
        const int32_t value[4] = {seed, 0, 0, 0};
        TextureKit::SetInput(handle, 0, seedIndex, TextureKit::kInt1, value, nullptr);
        TextureKit::SelectOutputs(handle, 2, &output, 1, 0);
        TextureKit::StartComputation(handle, 0);
        TextureKit::EndBatch(handle);
    }
};

// The baseline: the node functions over buffers kept between rounds, in dependency order.
struct PlainSide
{
    TextureKit::Prototype graph;
    std::vector<uint32_t> order;
    std::vector<std::vector<float>> buffers;
    std::vector<uint8_t> out;
    int32_t threads;

    PlainSide(const TextureKit::Prototype& source, int32_t processors) : graph(source), threads(processors)
    {
        const int32_t size = InputIndex(graph, "$outputsize");
        // The graph is this object's own copy, so setting its size doesn't touch the caller's. It
        // holds the power of two, as on the kit side.
        graph.inputs[size].value[0] = graph.inputs[size].value[1] = (float)kLog2;
        std::vector<uint8_t> seen(graph.nodes.size(), 0);
        Visit(graph.outputs[0].source, seen);
        buffers.resize(graph.nodes.size());
        // 4 << 20 is 4194304 floats, four channels for 1024 x 1024 pixels, or 16 MiB a node. Nodes
        // the output doesn't depend on are not in `order` and keep an empty buffer.
        for (uint32_t node : order)
            buffers[node].resize((size_t)4 << (2 * kLog2));
        out.resize((size_t)4 << (2 * kLog2));
    }
    // A node is added after all its sources, so computing in this order finds the inputs ready. If
    // node 5 uses 2 and 3, and both use 1, the order is 1, 2, 3, 5. Marking a node before going
    // deeper keeps the shared node 1 from being added twice.
    void Visit(uint32_t node, std::vector<uint8_t>& seen)
    {
        if (seen[node] != 0)
            return;
        seen[node] = 1;
        for (uint32_t s : graph.nodes[node].sources)
            Visit(s, seen);
        order.push_back(node);
    }
    struct Job
    {
        const TextureKit::Node* node;
        float params[TextureKit::kMaxNodeParams];
        std::vector<TextureKit::RowWindow> sources;
        TextureKit::EvaluateSize size;
        float* out;
    };
    // The bands of one node share a single `Job` and write to the same buffer; they differ only in
    // their range of rows.
    static void Run(void* user, int32_t y0, int32_t y1)
    {
        Job& job = *(Job*)user;
        TextureKit::EvaluateNodeRows(*job.node, job.params, job.sources, nullptr, job.size, job.out, 0, y0,
                                     y1);
    }
    void Compute(int32_t seed)
    {
        const int32_t side = 1 << kLog2;
        for (uint32_t node : order)
        {
            Job job;
            job.node = &graph.nodes[node];
            TextureKit::ResolveParams(*job.node, graph.inputs, job.params);
            job.size = {side, side, seed};
            for (uint32_t s : job.node->sources)
                job.sources.push_back(TextureKit::WholeImage(buffers[s].data(), job.size));
            job.out = buffers[node].data();
            // The job lives on the stack for one turn and the next node reads this buffer, so the
            // bands must be finished when this call returns.
            TextureKit::ForRowBands(side, threads, &Run, &job);
        }
        TextureKit::Output straight = graph.outputs[0];
        // Clears the flag on a copy, to match the straight channels the kit side was linked with.
        straight.shuffled = 0;
        TextureKit::WriteRGBA8Chain(buffers[straight.source].data(), straight, {}, side, side, false, out.data());
    }
};

void Compare(benchmark::State& state, int32_t processors, const char* name, bool goal)
{
    const TextureKit::Prototype graph = BrickGraph();
    KitSide kit(graph, processors);
    PlainSide plain(graph, processors);
    // A first round with seed 1 on both sides warms them up and gives the images for the check.
    // Equal bytes show that both sides do the same work; without that the ratio would mean
    // nothing.
    kit.Compute(1);
    plain.Compute(1);
    if (kit.last == nullptr || std::memcmp(kit.last, plain.out.data(), plain.out.size()) != 0)
    {
        state.SkipWithError("the kit and the plain loops disagree");
        return;
    }
    double kitSeconds = 0, plainSeconds = 0;
    // Seed 1 was used by the check, so the measured rounds start at 2 and none repeats a seed.
    int32_t seed = 2;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        kit.Compute(seed);
        // One reading of the clock ends the kit's time and starts the plain side's, so no gap lies
        // between them.
        const auto t1 = std::chrono::steady_clock::now();
        plain.Compute(seed);
        const auto t2 = std::chrono::steady_clock::now();
        kitSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++seed;
    }
    state.counters["kit_ms"] = kitSeconds * 1000.0 / (double)state.iterations();
    state.counters["plain_ms"] = plainSeconds * 1000.0 / (double)state.iterations();
    state.counters["ratio"] = kitSeconds / plainSeconds;
    BenchRatioGoal limit{1.2, true};
    // Only the run with one processor is held to the limit; the other is marked as a reference.
    limit.reference = !goal;
    RecordBenchRatio(name, kitSeconds / plainSeconds, limit);
}

void BM_KitAgainstPlainLoopsOneProcessor(benchmark::State& state)
{
    Compare(state, 1, "texture kit time / plain loops, 1 processor", true);
}

void BM_KitAgainstPlainLoopsFourProcessors(benchmark::State& state)
{
    Compare(state, 4, "texture kit time / plain loops, 4 processors", false);
}
} // namespace

BENCHMARK(BM_KitAgainstPlainLoopsOneProcessor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KitAgainstPlainLoopsFourProcessors)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    return RunBenchmarksAndPrintRatios(argc, argv);
}
