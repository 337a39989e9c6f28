// The Metal device's CPU work for a full-pool game frame (every pooled enemy, shot and pickup drawn as
// its own sprite quad at its own place), recorded into Platform/Metal's command buffer, against a loop
// that writes what the device writes in that frame and nothing more: the same commands and values of
// the layer's record sizes, and the same constant blocks with the same bytes. Each sprite's own
// transform makes the device write a constant block per draw (its model-view-projection matrix
// changes) and bind it; the loop writes the blocks from the same transforms, making each sprite's
// matrix per draw with the two products the device computes (view times world, the projection times
// that). Once at set-up the bench compares the loop's counts and block bytes with the device's frame
// (commands and values from the command buffer, blocks from the constant ring) and skips with the difference
// if they are not equal. Only the recording is timed; each frame is then committed and completed (the
// GL driver's rasterizing included), so the device runs in its steady state.
//
// The layer's queue thread stands in for the GPU and reads every command the device wrote. Where it
// runs on another core, the lines it read stay in that core's cache, and the next frame's writes into
// the same pooled storage must take them back first: on a loaded machine that cost two to three times
// the device's own CPU time, depending on which core the scheduler gave the queue thread. A GPU leaves
// no such copies in a CPU core, so the ratio with the goal runs the queue thread on the recording
// thread's CPU; the frame has completed before either side is timed, so the queue thread is idle
// meanwhile. The same frame with the queue thread on another CPU is printed beside it, as a reference.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"

namespace
{
// 75 enemies, 200 enemy shots, 100 pickups and the ship.
constexpr int kEnemies = 75, kShots = 200, kPickups = 100;
constexpr int kDraws = kEnemies + kShots + kPickups + 1;

// Where the game's pools put their sprites on a 480 x 320 field: enemies in formation rows, shots in
// columns below them, pickups scattered, the ship at the bottom; each sprite quad scaled to its size.
std::vector<Matrix4x4f> SpriteWorlds()
{
    std::vector<Matrix4x4f> worlds;
    auto add = [&worlds](float x, float y, float size)
    {
        Matrix4x4f m;
        m.SetScale(Vector3f(size, size, 1));
        m.SetPosition(Vector3f(x, y, 0));
        worlds.push_back(m);
    };
    for (int i = 0; i < kEnemies; ++i)
        add(-200.0f + 27.0f * (float)(i % 15), 150.0f - 24.0f * (float)(i / 15), 20);
    for (int i = 0; i < kShots; ++i)
        add(-220.0f + 11.0f * (float)(i % 40), 20.0f - 9.5f * (float)(i / 40) + 0.25f * (float)(i % 7), 4);
    for (int i = 0; i < kPickups; ++i)
        add(-230.0f + (float)((i * 97) % 460), -150.0f + (float)((i * 53) % 200), 10);
    add(0, -140, 24);
    return worlds;
}

const char kVertex[] =
    "metal_vs\n#include <metal_stdlib>\nusing namespace metal;\n"
    "struct G { float4x4 glstate_matrix_mvp; float4 _MainTex_ST; };\n"
    "struct I { float4 v [[attribute(0)]]; float4 c [[attribute(2)]]; float4 t [[attribute(3)]]; };\n"
    "struct O { float4 p [[position]]; float4 c; float2 t; };\n"
    "vertex O xlatMtlMain(I input [[stage_in]], constant G& g [[buffer(0)]])\n"
    "{ O out = { g.glstate_matrix_mvp * input.v, input.c, input.t.xy * g._MainTex_ST.xy + g._MainTex_ST.zw };"
    " return out; }\n";
const char kFragment[] =
    "metal_fs\n#include <metal_stdlib>\nusing namespace metal;\n"
    "struct I { float4 p [[position]]; float4 c; float2 t; };\n"
    "struct O { half4 c [[color(0)]]; };\n"
    "fragment O xlatMtlMain(I input [[stage_in]]) { O out = { half4(input.c) }; return out; }\n";

struct Frame
{
    std::unique_ptr<GfxDeviceMetal> device;
    std::unique_ptr<GpuProgramMetal> vp, fp;
    GpuProgramParameterList vpParams, fpParams;
    std::vector<uint8_t> vpValues;
    IndexBuffer* ib = nullptr;
    VertexBuffer* vb = nullptr;
    VertexDeclaration* declaration = nullptr;
    VertexChannelBindings channels;
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* color2 = nullptr;
    RenderSurfaceBase* depth = nullptr;
    // Each sprite's transform, in draw order.
    std::vector<Matrix4x4f> worlds = SpriteWorlds();

    Frame()
    {
        std::string missing;
        LoadMetalClasses(missing);
        device.reset(new GfxDeviceMetal(mtl::CreateSystemDefaultDevice().get()));
        SetGfxDevice(device.get());
        SetRealGfxDevice(device.get());
        vp.reset(GpuProgramMetal::Create(kVertex));
        fp.reset(GpuProgramMetal::Create(kFragment));
        const int32_t cb = vpParams.AddConstantBuffer("VGlobals", 80, 0);
        vpParams.AddMatrixParam(0, 0, "glstate_matrix_mvp", 4, 4, cb, nullptr);
        vpParams.AddVectorParam(64, 0, 4, "_MainTex_ST", cb, nullptr);
        vpParams.MakeReady();
        vpValues.assign((size_t)vpParams.GetValuesSize(), 0);
        const float st[4] = {1, 1, 0, 0};
        std::memcpy(vpValues.data(), st, 16);
        fpParams.MakeReady();
        VertexChannelsLayout layout;
        layout.channels[0] = {0, 0, 0, 3};
        layout.channels[2] = {0, 12, 2, 4};
        layout.channels[3] = {0, 16, 0, 2};
        declaration = device->GetVertexDeclaration(layout);
        channels.Bind(0, 12);
        channels.Bind(2, 14);
        channels.Bind(3, 15);
        vb = device->CreateVertexBuffer();
        ib = device->CreateIndexBuffer();
        std::vector<uint8_t> vertices(24 * 4 * kDraws, 0);
        std::vector<uint16_t> indices(6 * kDraws);
        for (int q = 0; q < kDraws; ++q)
            for (int k = 0; k < 6; ++k)
                indices[q * 6 + k] = (uint16_t)(q * 4 + (k < 3 ? k : (k - 1) % 4));
        device->UpdateVertexBuffer(vb, 2, 0, (int64_t)vertices.size(), vertices.data(), 0);
        device->UpdateIndexBuffer(ib, 0, 0, (int64_t)indices.size() * 2, indices.data(), 0);
        color = device->CreateRenderColorSurface(0, 64, 64, 1, 1, 2, 7, 0);
        color2 = device->CreateRenderColorSurface(0, 64, 64, 1, 1, 2, 7, 0);
        depth = device->CreateRenderDepthSurface(0, 64, 64, 1, 2, 1, 0);
        // The game's orthographic camera, ten units in front of the field.
        Matrix4x4f projection, view;
        projection.SetOrtho(-240, 240, -160, 160, 0.3f, 100);
        view.SetTranslate(Vector3f(0, 0, -10));
        device->SetProjectionMatrix(projection);
        device->SetViewMatrix(view);
    }

    // Records the frame; the command buffer is returned for the caller to commit outside the timing.
    // Out of line, so that a profiler can count the device's side alone.
    [[gnu::noinline]] mtl::Ref<mtl::CommandBuffer> Record()
    {
        StartMetalFrame(nullptr, nullptr);
        device->GetConstantRing().BeginFrame();
        RenderTargetSetup setup;
        // Another target every frame, as a frame start makes one.
        setup.color[0] = (GetMetalFrameNumber() & 1) != 0 ? color : color2;
        setup.colorCount = 1;
        setup.depth = depth;
        device->SetRenderTargets(setup);
        GpuProgram* programs[6] = {nullptr, vp.get(), fp.get(), nullptr, nullptr, nullptr};
        const GpuProgramParameterList* params[6] = {nullptr, &vpParams, &fpParams, nullptr, nullptr, nullptr};
        const uint8_t* values[6] = {nullptr, vpValues.data(), nullptr, nullptr, nullptr, nullptr};
        VertexStreamSource stream;
        stream.buffer = vb;
        stream.stride = 24;
        for (int q = 0; q < kDraws; ++q)
        {
            device->SetShadersThreadable(programs, params, values);
            device->SetWorldMatrixAndType(worlds[(size_t)q], 0);
            DrawBuffersRange range;
            range.firstIndexByte = q * 12;
            range.indexCount = 6;
            range.vertexCount = 4;
            device->DrawBuffers(ib, &stream, 1, &range, 1, declaration, channels);
        }
        device->EndRenderPass();
        return SubmitCurrentMetalCommandBuffer();
    }
};

Frame& TheFrame()
{
    static Frame frame;
    return frame;
}

// What the device writes in the frame, without a device: the pass's values and commands of the layer's
// record sizes, and one constant block per sprite (its model-view-projection matrix, the texture
// scale and offset from the program's values, the block's unused tail) into a ring of the device's
// buffer size. The counts are the device's, read from its frame at set-up (Measure).
struct Baseline
{
    struct Record
    {
        int kind;
        bool indexed;
        void* object;
        uint64_t a, b, c, d, e, minIndex, maxIndex;
    };
    static_assert(sizeof(Record) == mtl::CommandBuffer::kCommandRecordBytes);
    static_assert(sizeof(std::array<double, 6>) == mtl::CommandBuffer::kValueRecordBytes);
    // Where the vertex program's values are in its block.
    static constexpr int32_t kMatrixAt = 0, kScaleOffsetAt = 64, kValuesEnd = 80;

    std::vector<uint8_t> ring = std::vector<uint8_t>(MetalConstantBufferRing::kBufferSize);
    std::vector<Record> records;
    std::vector<std::array<double, 6>> values;
    // The device's counts: commands before the first draw's and per draw, values, blocks and their size.
    size_t passCommands = 0, drawCommands = 0, valueCount = 0;
    int32_t blocks = 0, blockSize = 0;
    // The device's projection and view, and each sprite's world transform: the loop makes each
    // model-view-projection matrix from them per draw, as the device does.
    Matrix4x4f projection, view;
    std::vector<Matrix4x4f> worlds;
    // The bytes the last Run wrote into the ring.
    size_t ringBytes = 0;

    void Run(const std::vector<uint8_t>& programValues)
    {
        records.clear();
        values.clear();
        for (size_t v = 0; v < valueCount; ++v)
            values.push_back({0, 0, 64, 64, 0, 1});
        for (size_t r = 0; r < passCommands; ++r)
            records.push_back(Record{(int)r, false, ring.data(), 0, 0, 0, 0, 0, 0, 0});
        size_t offset = 0;
        Matrix4x4f worldView, mvp;
        for (int32_t q = 0; q < blocks; ++q)
        {
            uint8_t* block = ring.data() + offset;
            MultiplyMatrices4x4(&view, &worlds[(size_t)q], &worldView);
            MultiplyMatrices4x4(&projection, &worldView, &mvp);
            std::memcpy(block + kMatrixAt, mvp.m_Data, 64);
            std::memcpy(block + kScaleOffsetAt, programValues.data(), 16);
            std::memset(block + kValuesEnd, 0, (size_t)(blockSize - kValuesEnd));
            for (size_t r = 0; r < drawCommands; ++r)
                records.push_back(Record{(int)r, r + 1 == drawCommands, ring.data(), 0, (uint64_t)q, offset,
                                         6, (uint64_t)q * 12, (uint64_t)q * 4, (uint64_t)q * 4 + 3});
            offset += (size_t)blockSize;
        }
        ringBytes = offset;
        benchmark::DoNotOptimize(records.data());
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(ring.data());
    }
};

// Records a frame, commits it and waits for it, for set-up.
void RunFrame(Frame& frame)
{
    mtl::Ref<mtl::CommandBuffer> recorded = frame.Record();
    if (recorded)
    {
        recorded->commit();
        recorded->waitUntilCompleted();
    }
}

// Takes the device's counts for the loop from a steady-state frame, runs the loop once and compares
// what each wrote: an empty string when they are equal, else what differs.
std::string Measure(Frame& frame, Baseline& baseline)
{
    RunFrame(frame);
    // The transforms the device makes its matrices from: its projection for the target, the view and
    // each sprite's world.
    baseline.projection = frame.device->GetDeviceProjectionMatrix();
    baseline.view = frame.device->GetViewMatrix();
    baseline.worlds = frame.worlds;
    MetalConstantBufferRing& ring = frame.device->GetConstantRing();
    const uint32_t serial = ring.GetBufferSerial();
    mtl::Ref<mtl::CommandBuffer> recorded = frame.Record();
    if (!recorded)
        return "the device recorded no command buffer";
    const mtl::CommandBuffer::RecordedCounts counts = recorded->recordedCounts();
    // The frame's blocks lie in the one buffer the frame start took.
    std::vector<uint8_t> deviceBytes;
    const bool oneBuffer = ring.GetBufferSerial() == serial + 1 && ring.GetCurrentBuffer() != nullptr;
    if (oneBuffer)
    {
        const uint8_t* data = static_cast<const uint8_t*>(ring.GetCurrentBuffer()->contents());
        deviceBytes.assign(data, data + ring.GetWriteOffset() + ring.GetBlockSize());
    }
    baseline.blockSize = ring.GetBlockSize();
    recorded->commit();
    recorded->waitUntilCompleted();
    if (!oneBuffer)
        return "the device's frame did not keep to one constant buffer";
    if (baseline.blockSize < Baseline::kValuesEnd || deviceBytes.size() % (size_t)baseline.blockSize != 0)
        return "the device's constant block of " + std::to_string(baseline.blockSize) +
               " bytes is not the vertex program's";
    baseline.blocks = (int32_t)(deviceBytes.size() / (size_t)baseline.blockSize);
    if (baseline.blocks != kDraws)
        return "the device wrote " + std::to_string(baseline.blocks) + " constant blocks for " +
               std::to_string(kDraws) + " draws";
    baseline.drawCommands = (size_t)(counts.commands / kDraws);
    baseline.passCommands = (size_t)(counts.commands % kDraws);
    baseline.valueCount = (size_t)counts.values;
    baseline.Run(frame.vpValues);
    if (baseline.records.size() != counts.commands || baseline.values.size() != counts.values ||
        baseline.ringBytes != deviceBytes.size())
        return "the loop wrote " + std::to_string(baseline.records.size()) + " commands, " +
               std::to_string(baseline.values.size()) + " values and " + std::to_string(baseline.ringBytes) +
               " constant bytes; the device " + std::to_string(counts.commands) + ", " +
               std::to_string(counts.values) + " and " + std::to_string(deviceBytes.size());
    if (std::memcmp(baseline.ring.data(), deviceBytes.data(), deviceBytes.size()) != 0)
        return "the loop's constant blocks differ from the device's";
    return std::string();
}

// This thread's CPU time: the device's CPU work, without the time other processes of a busy machine
// take from it.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Times of the timed regions: thread CPU and wall, and how often the thread blocked inside them (a
// wait for the queue thread would show here).
struct Timed
{
    double cpu = 0, wall = 0;
    long waits = 0;
    template <typename F> void Run(F&& work)
    {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const double w0 = WallSeconds(), c0 = ThreadSeconds();
        work();
        cpu += ThreadSeconds() - c0;
        wall += WallSeconds() - w0;
        getrusage(RUSAGE_THREAD, &after);
        waits += after.ru_nvcsw - before.ru_nvcsw;
    }
};

// Runs the call on the layer's queue thread: a command buffer's completion handlers run there.
void OnQueueThread(const std::function<void()>& call)
{
    static mtl::Ref<mtl::CommandQueue> queue = mtl::CreateSystemDefaultDevice()->newCommandQueue();
    mtl::Ref<mtl::CommandBuffer> buffer = queue->commandBuffer();
    buffer->addCompletedHandler([&call](mtl::CommandBuffer*) { call(); });
    buffer->commit();
    buffer->waitUntilCompleted();
}

bool PinCallingThread(const cpu_set_t& set)
{
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

cpu_set_t OneCpu(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return set;
}

// The recording thread and the queue thread each on one CPU (both on the same, or on two) for the
// benchmark's run, and back on the process's CPUs afterwards.
class Placement
{
public:
    explicit Placement(bool shared)
    {
        sched_getaffinity(0, sizeof m_Allowed, &m_Allowed);
        const int recording = sched_getcpu();
        int queue = recording;
        if (!shared)
        {
            queue = -1;
            for (int k = 1; k < CPU_SETSIZE && queue < 0; ++k)
                if (CPU_ISSET((recording + k) % CPU_SETSIZE, &m_Allowed))
                    queue = (recording + k) % CPU_SETSIZE;
        }
        if (recording < 0 || queue < 0)
        {
            m_Failure =
                recording < 0 ? "the recording thread's CPU is unknown" : "no other CPU for the queue thread";
            return;
        }
        const cpu_set_t queueSet = OneCpu(queue);
        bool queuePinned = false;
        OnQueueThread([&] { queuePinned = PinCallingThread(queueSet); });
        if (!PinCallingThread(OneCpu(recording)) || !queuePinned)
            m_Failure = "the threads could not be pinned";
    }
    ~Placement()
    {
        PinCallingThread(m_Allowed);
        const cpu_set_t& allowed = m_Allowed;
        OnQueueThread([&allowed] { PinCallingThread(allowed); });
    }
    // Null once both threads are where they should be.
    const char* Failure() const { return m_Failure; }

private:
    cpu_set_t m_Allowed;
    const char* m_Failure = nullptr;
};

void RunFrames(benchmark::State& state, bool queueOnRecordingCpu)
{
    Frame& frame = TheFrame();
    Placement placement(queueOnRecordingCpu);
    if (placement.Failure() != nullptr)
    {
        state.SkipWithError(placement.Failure());
        return;
    }
    Baseline baseline;
    const std::string differs = Measure(frame, baseline);
    if (!differs.empty())
    {
        state.SkipWithError(("the loop does not write what the device does: " + differs).c_str());
        return;
    }
    Timed device, loop;
    bool deviceFirst = true;
    for (auto _ : state)
    {
        // The side that runs right after the untimed execution finds colder caches: the order
        // alternates.
        if (!deviceFirst)
            loop.Run([&] { baseline.Run(frame.vpValues); });
        mtl::Ref<mtl::CommandBuffer> recorded;
        device.Run([&] { recorded = frame.Record(); });
        if (deviceFirst)
            loop.Run([&] { baseline.Run(frame.vpValues); });
        deviceFirst = !deviceFirst;
        // Carried out and completed untimed, as the game's frames are: the constant ring then reuses its
        // buffers as it does in play, instead of making a new one every frame.
        state.PauseTiming();
        if (recorded)
        {
            recorded->commit();
            recorded->waitUntilCompleted();
        }
        recorded = nullptr;
        state.ResumeTiming();
    }
    const double frames = (double)state.iterations();
    state.counters["ratio"] = device.cpu / loop.cpu;
    state.counters["device_us"] = device.cpu * 1e6 / frames;
    state.counters["loop_us"] = loop.cpu * 1e6 / frames;
    state.counters["device_wall_us"] = device.wall * 1e6 / frames;
    state.counters["loop_wall_us"] = loop.wall * 1e6 / frames;
    state.counters["timed_waits"] = (double)(device.waits + loop.waits) / frames;
    // What each side wrote per frame (the device's, checked equal at set-up).
    state.counters["commands"] = (double)baseline.records.size();
    state.counters["constant_bytes"] = (double)baseline.ringBytes;
}

void BM_MetalFrameRecordingRatio(benchmark::State& state)
{
    RunFrames(state, true);
    if (state.iterations() > 0)
        RecordBenchRatio("Metal frame recording / bytes-and-records loop", state.counters["ratio"],
                         {2.5, true});
}

void BM_MetalFrameRecordingQueueOnAnotherCpu(benchmark::State& state)
{
    RunFrames(state, false);
    if (state.iterations() > 0)
        RecordBenchRatio("Metal frame recording, queue on another CPU", state.counters["ratio"],
                         {2.5, true, true});
}
} // namespace

BENCHMARK(BM_MetalFrameRecordingRatio)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MetalFrameRecordingQueueOnAnotherCpu)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // llvmpipe rasterizes on threads of its own after the queue thread's flush, so its work on the
    // untimed frame is still running when the next recording starts, and that overlap (not the
    // device) varied the recording's CPU time two- to threefold from run to run. Rasterizing on the
    // queue thread, the frame is finished when its command buffer completes. A value set outside is kept.
    setenv("LP_NUM_THREADS", "0", 0);
    return RunBenchmarksAndPrintRatios(argc, argv);
}
