/*
 * Exercises the lighting library end to end: RGBM encoding, the binary formats, light evaluation
 * and the solver. The fixtures build a tiny scene whose row 0 is a wall and row 1 a floor, so in
 * every per-texel buffer wall texel x sits at index x and floor texel x at w + x. The solver tests
 * add the system to a manager, enqueue its material pointers, add light or sky, call Update and
 * then read the output bytes. The scene owns the buffers behind those pointers, so it is declared
 * before the manager and outlives it. Worker counts and the plain loop are compared byte for byte,
 * while physical results are checked with tolerances.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "Platform/GIKit/GIKit.h"

namespace GIKit::GIKitTesting
{
namespace
{
// A plain thread group: one std::thread per worker, items handed over under a lock.
class TestThreadGroup : public IThreadGroup
{
public:
    // No threads exist until Start, which also sizes m_Items and m_Busy, so Execute must not be
    // called before it.
    explicit TestThreadGroup(int32_t n) : m_Count(n) {}
    ~TestThreadGroup() override { Stop(); }
    // Requires an object made with new; one on the stack is ended with Stop or its destructor
    // instead.
    void Release() override { delete this; }
    void Start() override
    {
        // Joins the workers of an earlier Start before the vectors they index are reassigned. On a
        // fresh group there is nothing to join. Stop leaves m_Quit true, so it has to be cleared
        // before new threads are launched or they would return at once.
        Stop();
        m_Quit = false;
        m_Items.assign((size_t)m_Count, WorkItem());
        m_Busy.assign((size_t)m_Count, false);
        for (int32_t i = 0; i < m_Count; ++i)
            m_Threads.emplace_back([this, i] { Loop(i); });
    }
    void Stop() override
    {
        {
            // The flag is set under the mutex so that a worker which has just found its wait
            // condition false cannot miss the wake-up. The lock is dropped before the joins
            // because each worker must take it again to see the flag and return.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Quit = true;
        }
        m_Wake.notify_all();
        for (auto& t : m_Threads)
            t.join();
        // Joined threads are removed, so a second Stop, such as the one in the destructor after an
        // explicit call, has nothing left to join.
        m_Threads.clear();
    }
    int32_t GetNumThreads() const override { return m_Count; }
    // Hands item i to worker i and blocks until all are finished. The caller's array must hold
    // m_Count entries.
    void Execute(const WorkItem* items) override
    {
        // The lock is held while all slots are filled, so no worker sees a half-written batch. The
        // wait below releases it, which is what lets the workers start.
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (int32_t i = 0; i < m_Count; ++i)
        {
            // Copied into the slot, and copied again by the worker in Loop, so the item is never
            // read while another thread writes it.
            m_Items[(size_t)i] = items[i];
            m_Busy[(size_t)i] = true;
        }
        m_Wake.notify_all();
        // Looks at the busy flags rather than counting notifications, so early wake-ups from the
        // first workers to finish simply go back to waiting.
        m_Done.wait(lock,
                    [this] { return std::none_of(m_Busy.begin(), m_Busy.end(), [](bool b) { return b; }); });
        ++executed;
    }
    int executed = 0;

private:
    void Loop(int32_t i)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            // Testing the flag as well as waiting means a batch posted before this thread first
            // gets here is still picked up.
            m_Wake.wait(lock, [&] { return m_Quit || m_Busy[(size_t)i]; });
            if (m_Quit)
                return;
            WorkItem item = m_Items[(size_t)i];
            // Work runs without the lock; holding it would make the workers run one after another.
            lock.unlock();
            RunWorkItem(item);
            lock.lock();
            // Cleared only after the item has run, since this flag is what Execute takes as
            // completion.
            m_Busy[(size_t)i] = false;
            m_Done.notify_all();
        }
    }
    int32_t m_Count;
    std::vector<std::thread> m_Threads;
    std::vector<WorkItem> m_Items;
    // vector<bool> packs neighbouring flags into shared storage, so even flags of different
    // workers may only be touched under m_Mutex.
    std::vector<bool> m_Busy;
    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Done;
    bool m_Quit = false;
};

// Derives both halves from one number, so different inputs give different identifiers: 3 becomes
// {3, 22}.
GeoGuid Guid(uint64_t a)
{
    return GeoGuid{a, a * 7 + 1};
}

// A wall (x = 0, facing +x) of texels 0..w-1 in row 0 and a floor (y = 0, facing +y) in row 1; every
// floor texel sees every wall texel with weight ff and the reverse.
RadSystemCore TwoSurfaceCore(uint64_t id, int32_t w, float ff)
{
    RadSystemCore core;
    core.guid = Guid(id);
    core.width = w;
    core.height = 2;
    core.patches.resize((size_t)w * 2);
    for (int32_t x = 0; x < w; ++x)
    {
        // Texel centres lie half a unit in from the edges, with wall texels climbing along y and
        // floor texels running out along x from the shared corner.
        core.patches[(size_t)x] = Patch{{0.0f, 0.5f + (float)x, 0.5f}, {1, 0, 0}, 1.0f, 1.0f};
        core.patches[(size_t)(w + x)] = Patch{{0.5f + (float)x, 0.0f, 0.5f}, {0, 1, 0}, 1.0f, 1.0f};
    }
    // Offsets into the flat form factor list: texel t owns the range from entry t up to entry t +
    // 1, so there is one more offset than texels. For w = 2 they are 0, 2, 4, 6, 8.
    core.formFactorStart.push_back(0);
    for (int32_t t = 0; t < w * 2; ++t)
    {
        // Sources come from the opposite surface: wall texels read indices from w upward, floor
        // texels from 0.
        const int32_t other = t < w ? w : 0;
        // The weight shrinks with the source index and is the same for each receiver: ff = 0.2 and
        // w = 4 give 0.2, 0.1, 0.067 and 0.05.
        for (int32_t s = 0; s < w; ++s)
            core.formFactors.push_back(FormFactor{(uint32_t)(other + s), ff / (float)(1 + s)});
        core.formFactorStart.push_back((uint32_t)core.formFactors.size());
    }
    // Six weights per texel, one per environment face, all zero except the floor's face 2. For w =
    // 2 and x = 1 that is index 3 * 6 + 2 = 20.
    core.environmentWeights.assign((size_t)w * 2 * 6, 0.0f);
    for (int32_t x = 0; x < w; ++x)
        core.environmentWeights[(size_t)(w + x) * 6 + 2] = 0.5f; // the floor sees the sky (+Y)
    return core;
}

InputLight RedSpotOnWall()
{
    InputLight light;
    light.type = 1;
    light.position[0] = 2.0f;
    light.position[1] = 1.5f;
    light.position[2] = 0.5f;
    // Equal in all channels, so any red found on the floor has to come from the wall's albedo and
    // not from the light.
    light.color[0] = light.color[1] = light.color[2] = 3.0f;
    light.range = 10.0f;
    return light;
}

struct Scene
{
    RadSystemCore core;
    // Four bytes per texel, wall row first, in the same order as the core's patches.
    std::vector<uint8_t> albedo, emission;
};

// Runs a fresh manager for the given number of updates and returns a copy of the output, so each
// call starts from the same state. A null group is accepted; a non-null one must already be
// started and stays owned by the caller.
std::vector<uint8_t> RunUpdates(Scene& scene, IThreadGroup* group, int updates)
{
    UpdateManagerProperties properties;
    properties.threadGroup = group;
    MultithreadCpuUpdateManager manager(properties);
    BaseSystem* system = manager.AllocateSystem(&scene.core, nullptr, nullptr, 1);
    EXPECT_TRUE(manager.AddSystem(system));
    SystemAlbedoData data;
    data.albedo = scene.albedo.data();
    data.emission = scene.emission.data();
    // The lambda captures the struct by value, but that holds only pointers: the scene's byte
    // vectors must not be resized or freed until the updates are done.
    manager.EnqueueSystemCommand(scene.core.guid, [data](BaseSystem& s) { s.SetAlbedoData(data); });
    manager.AddOrUpdateLight(Guid(99), RedSpotOnWall(), 1, 0, 0, 1);
    for (int i = 0; i < updates; ++i)
        manager.Update();
    const uint8_t* out = system->GetOutputData(0);
    // Copied before the manager is told to release, because out points into the system's own
    // storage.
    std::vector<uint8_t> bytes(out, out + (size_t)scene.core.width * 2 * 4);
    manager.ReleaseBeforeDestruction();
    return bytes;
}

Scene RedWallWhiteFloor(int32_t w)
{
    Scene scene{TwoSurfaceCore(1, w, 0.2f), {}, {}};
    // Starts black everywhere, so only the channels set below reflect anything; green and blue of
    // the wall stay 0.
    scene.albedo.assign((size_t)w * 2 * 4, 0);
    scene.emission.assign((size_t)w * 2 * 4, 0);
    for (int32_t x = 0; x < w; ++x)
    {
        scene.albedo[(size_t)x * 4] = 230; // red wall
        for (int k = 0; k < 3; ++k)
            scene.albedo[(size_t)(w + x) * 4 + (size_t)k] = 230; // white floor
    }
    return scene;
}
} // namespace

TEST(GIKitRGBM, RoundTripsWithinOneStep)
{
    // The 7 exceeds the range of 5 used below and is expected to come back as 5; the all-zero case
    // must survive decoding too.
    const float cases[][3] = {{0, 0, 0}, {1, 0.5f, 0.25f}, {5, 5, 5}, {0.01f, 0.02f, 0.0f}, {7, 1, 0}};
    for (const auto& c : cases)
    {
        uint8_t rgbm[4];
        float back[3];
        EncodeRGBM(c, 5.0f, rgbm);
        DecodeRGBM(rgbm, 5.0f, back);
        // One 8-bit step at range 5 is 5 / 255, about 0.0196; the extra one percent absorbs float
        // rounding.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back[k], std::min(c[k], 5.0f), 5.0f / 255.0f * 1.01f)
                << c[0] << "," << c[1] << "," << c[2];
    }
    // NaN, infinity and negatives must all encode as 0; infinity is not clamped to the maximum.
    // The buffer starts at 1 so that an encoder leaving bytes unwritten would fail.
    const float nan[3] = {NAN, INFINITY, -1.0f};
    uint8_t rgbm[4] = {1, 1, 1, 1};
    EncodeRGBM(nan, 5.0f, rgbm);
    EXPECT_EQ(0u, rgbm[0] | rgbm[1] | rgbm[2] | rgbm[3]);
}

TEST(GIKitFormats, EachObjectRoundTripsAndEveryTruncationIsRefused)
{
    RadSystemCore core = TwoSurfaceCore(3, 4, 0.1f);
    core.directional = 1;
    InputWorkspace input{Guid(3), 4, 2};
    TextureAlbedoWorkspaceMaterialData taw;
    taw.guid = Guid(3);
    taw.renderers.push_back({Guid(40), {0, 1, 2}});
    taw.renderers.push_back({Guid(41), {5}});
    RadProbeSetCore probes;
    probes.guid = Guid(8);
    probes.probeCount = 2;
    probes.systems = {Guid(3)};
    // Offsets again: probe 0 owns entry 0 and probe 1 owns entry 1. The environment weights are 24
    // floats per probe, hence 48 for two.
    probes.entryStart = {0, 1, 2};
    probes.entries = {{0, 1, {1, 0, 0, 0}}, {0, 5, {0.5f, 0.1f, 0.2f, 0.3f}}};
    probes.environmentWeights.assign(48, 0.25f);

    MemoryStream a, b, c, d;
    ASSERT_TRUE(WriteRadSystemCore(a, core));
    ASSERT_TRUE(WriteInputWorkspace(b, input));
    ASSERT_TRUE(WriteAlbedoWorkspace(c, taw));
    ASSERT_TRUE(WriteProbeSetCore(d, probes));
    struct Case
    {
        const MemoryStream* stream;
        std::function<bool(IGeoStream&)> read;
    } cases[] = {
        {&a, [](IGeoStream& s) { return ReadRadSystemCore(s, 0) != nullptr; }},
        {&b, [](IGeoStream& s) { return ReadInputWorkspace(s, 4) != nullptr; }},
        {&c, [](IGeoStream& s) { return ReadAlbedoWorkspace(s, 1) != nullptr; }},
        {&d, [](IGeoStream& s) { return ReadProbeSetCore(s, ~0u) != nullptr; }},
    };
    for (const Case& k : cases)
    {
        const std::vector<uint8_t>& bytes = k.stream->Bytes();
        MemoryStream whole(bytes.data(), bytes.size());
        EXPECT_TRUE(k.read(whole));
        // Tries every shorter length, from empty to one byte missing, so a reader must refuse even
        // when only its last byte is absent.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            MemoryStream part(bytes.data(), cut);
            EXPECT_FALSE(k.read(part)) << "cut at " << cut;
        }
    }
    // A fresh stream over the same bytes, this time keeping the object so its contents can be
    // compared and not just its existence.
    MemoryStream again(a.Bytes().data(), a.Bytes().size());
    auto back = ReadRadSystemCore(again, 0);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(core.formFactors.size(), back->formFactors.size());
    EXPECT_EQ(1, back->directional);
}

TEST(GIKitFormats, DeclaredSizesBeyondTheBytesAreRefused)
{
    RadSystemCore core = TwoSurfaceCore(3, 4, 0.1f);
    MemoryStream a;
    ASSERT_TRUE(WriteRadSystemCore(a, core));
    struct Patchwork
    {
        size_t offset;
        int32_t value;
    } cases[] = {
        {8 + 16, 1 << 30},        // width
        {8 + 20, -2},             // height
        {8 + 48 + 4, -1},         // first block length
        {8 + 48 + 4, 0x7FFFFFFF}, // first block length past the end
    };
    for (const Patchwork& p : cases)
    {
        std::vector<uint8_t> bytes = a.Bytes();
        // Overwrites four bytes in a fresh copy of a valid file, so each case differs from a
        // loadable one in a single field.
        std::memcpy(bytes.data() + p.offset, &p.value, 4);
        MemoryStream s(bytes.data(), bytes.size());
        EXPECT_EQ(nullptr, ReadRadSystemCore(s, 0)) << p.offset << " " << p.value;
    }
    // A form factor naming a texel outside the system.
    core.formFactors[0].source = 1000;
    MemoryStream bad;
    // The writer accepts the out-of-range index (1000 in a system of 8 texels); the check under
    // test belongs to the reader.
    ASSERT_TRUE(WriteRadSystemCore(bad, core));
    MemoryStream s(bad.Bytes().data(), bad.Bytes().size());
    EXPECT_EQ(nullptr, ReadRadSystemCore(s, 0));
    // A block's optional index names one of the 32 bits of the section mask; 33 and up name none.
    RadProbeSetCore probes;
    probes.guid = Guid(8);
    probes.probeCount = 1;
    probes.systems = {Guid(3)};
    probes.entryStart = {0, 1};
    probes.entries = {{0, 1, {1, 0, 0, 0}}};
    probes.environmentWeights.assign(24, 0.25f);
    MemoryStream set;
    ASSERT_TRUE(WriteProbeSetCore(set, probes));
    for (uint16_t optional : {(uint16_t)32, (uint16_t)33, (uint16_t)64, (uint16_t)0xFFFF})
    {
        std::vector<uint8_t> bytes = set.Bytes();
        std::memcpy(bytes.data() + 8 + 128 + 2, &optional, 2);
        MemoryStream s(bytes.data(), bytes.size());
        // Only 32 may load; the other three values must be refused.
        EXPECT_EQ(optional <= 32, ReadProbeSetCore(s, ~0u) != nullptr) << optional;
    }
    // Visibility: a whole number of finite triangles.
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_NE(nullptr, FinishVisibilityData(tri, sizeof(tri)));
    // Nine floats are 36 bytes; dropping one leaves 32, which is not a whole triangle.
    EXPECT_EQ(nullptr, FinishVisibilityData(tri, sizeof(tri) - 4));
}

TEST(GIKitSolve, ALitRedWallColoursTheFloorTheSameForEveryWorkerCount)
{
    Scene scene = RedWallWhiteFloor(4);
    const std::vector<uint8_t> single = RunUpdates(scene, nullptr, 3);
    // Three workers do not divide the 8 texels evenly, so uneven sharing is covered too. Equality
    // is exact, so a result depending on the order in which workers finish would fail.
    for (int32_t workers : {1, 3, 4})
    {
        TestThreadGroup* group = new TestThreadGroup(workers);
        group->Start();
        EXPECT_EQ(single, RunUpdates(scene, group, 3)) << workers << " workers";
        // Comes after RunUpdates has returned, so the manager that used the group is already gone
        // when its threads are joined.
        group->Release();
    }
    // Floor texel next to the wall: red dominant in the decoded output.
    float floor[3];
    // Floor texel 0 is index 4, which starts at byte 16.
    DecodeRGBM(&single[(size_t)(4 + 0) * 4], 5.0f, floor);
    EXPECT_GT(floor[0], 0.05f);
    EXPECT_GT(floor[0], floor[1] + 0.02f);
    EXPECT_GT(floor[0], floor[2] + 0.02f);
}

TEST(GIKitSolve, EmissionLightsTheFloorAndTheEnvironmentReachesWhatSeesIt)
{
    Scene scene = RedWallWhiteFloor(2);
    // Blackens the two wall texels (8 bytes), so the wall can light the floor only through its
    // emission.
    std::fill(scene.albedo.begin(), scene.albedo.begin() + 8, 0);
    const float green[4] = {0, 2, 0, 1};
    TextureAlbedoWorkspaceMaterialData taw;
    // This renderer covers texels 0 and 1, the whole wall when the width is 2.
    taw.renderers.push_back({Guid(50), {0, 1}});
    std::vector<uint8_t> scratch(GetEmissionPatchScratchSize(taw));
    ASSERT_TRUE(PatchRendererEmission(taw, nullptr, scene.emission.data(), 2, 2, Guid(50), green, 97.0f,
                                      scratch.data()));
    // An unknown renderer is refused, as is a NaN colour below. The emission written by the first
    // call is what the solve then uses.
    EXPECT_FALSE(PatchRendererEmission(taw, nullptr, scene.emission.data(), 2, 2, Guid(51), green, 97.0f,
                                       scratch.data()));
    const float bad[4] = {NAN, 0, 0, 1};
    EXPECT_FALSE(PatchRendererEmission(taw, nullptr, scene.emission.data(), 2, 2, Guid(50), bad, 97.0f,
                                       scratch.data()));

    UpdateManagerProperties properties;
    MultithreadCpuUpdateManager manager(properties);
    BaseSystem* system = manager.AllocateSystem(&scene.core, nullptr, nullptr, 1);
    ASSERT_TRUE(manager.AddSystem(system));
    EXPECT_FALSE(manager.AddSystem(system)); // one GUID once
    SystemAlbedoData data;
    data.albedo = scene.albedo.data();
    data.emission = scene.emission.data();
    manager.EnqueueSystemCommand(scene.core.guid, [data](BaseSystem& s) { s.SetAlbedoData(data); });
    // A command for a system that was never added must be dropped; the test fails if its body
    // runs.
    manager.EnqueueSystemCommand(Guid(12345), [](BaseSystem&) { FAIL() << "unknown GUID ran"; });
    manager.Update();
    float floor[3];
    DecodeRGBM(system->GetOutputData(0) + 2 * 4, 5.0f, floor);
    EXPECT_GT(floor[1], 0.1f);
    // Nothing in the scene emits or reflects red onto the floor, so the channel is exactly zero
    // rather than merely small.
    EXPECT_EQ(0.0f, floor[0]);

    // A blue sky: only the floor (which sees +Y) turns blue.
    std::vector<float> faces(6 * 4 * 4, 0.0f);
    // Layout is face, then texel, then four floats. Face 2 with 2 x 2 texels puts the blue values
    // at 34, 38, 42 and 46.
    for (int t = 0; t < 4; ++t)
        faces[(size_t)(2 * 4 + t) * 4 + 2] = 1.0f;
    manager.UpdateEnvironment(Guid(8), 2, faces.data());
    manager.Update();
    float sky[3], wall[3];
    DecodeRGBM(system->GetOutputData(0) + 3 * 4, 5.0f, sky);
    DecodeRGBM(system->GetOutputData(0), 5.0f, wall);
    // Floor weight 0.5 times sky value 1 gives 0.5; the tolerance is a little wider than one RGBM
    // step of about 0.02.
    EXPECT_NEAR(0.5f, sky[2], 0.03f);
    EXPECT_EQ(0.0f, wall[2]);
    manager.RemoveEnvironment(Guid(8));
    EXPECT_FALSE(manager.HasEnvironment());
}

TEST(GIKitSolve, PlainLoopGivesTheUpdateManagersBytes)
{
    Scene scene = RedWallWhiteFloor(4);
    // One update, to match the single pass of the plain solve below. Both sides use default worker
    // properties.
    const std::vector<uint8_t> managed = RunUpdates(scene, nullptr, 1);
    CpuSystem plain(&scene.core, nullptr, nullptr);
    // No manager creates this system, so the test allocates its outputs itself before solving.
    plain.AllocateOutputs();
    SystemAlbedoData data;
    data.albedo = scene.albedo.data();
    data.emission = scene.emission.data();
    plain.SetAlbedoData(data);
    std::vector<BaseSystem*> systems{&plain};
    SolveSystemsPlain(systems, {RedSpotOnWall()}, UpdateManagerWorkerProperties(), nullptr);
    EXPECT_EQ(0, std::memcmp(managed.data(), plain.GetOutputData(0), managed.size()));
}

// The indirect output scale multiplies what a system writes and nothing else: the next bounce and
// the probes see the solution as it is (the engine scales probes when it samples them, so a scaled
// probe output would be scaled twice).
TEST(GIKitSolve, TheIndirectOutputScaleScalesTheSystemOutputOnly)
{
    struct Run
    {
        float floor[3];
        std::vector<float> probe;
    };
    auto run = [](float scale)
    {
        Scene scene = RedWallWhiteFloor(2);
        RadProbeSetCore set;
        set.guid = Guid(70);
        set.probeCount = 1;
        set.systems = {scene.core.guid};
        set.entryStart = {0, 2};
        // One entry reads wall texel 0 and the other floor texel 2, so the probe would notice a
        // change in the solution of either surface.
        set.entries = {{0, 0, {0.5f, -0.5f, 0.0f, 0.0f}}, {0, 2, {0.25f, 0.0f, 0.25f, 0.0f}}};
        set.environmentWeights.assign(24, 0.0f);
        UpdateManagerProperties properties;
        MultithreadCpuUpdateManager manager(properties);
        BaseSystem* system = manager.AllocateSystem(&scene.core, nullptr, nullptr, 1);
        EXPECT_TRUE(manager.AddSystem(system));
        // The manager writes probe results straight into this vector, so it must keep its size
        // until the manager is released. Starting at -1 makes a probe that is never written fail
        // the check on its first value.
        Run result{{0, 0, 0}, std::vector<float>(12, -1.0f)};
        EXPECT_TRUE(
            manager.AddProbeSet(manager.AllocateProbeSet(&set, nullptr, nullptr, 4, result.probe.data())));
        SystemAlbedoData data;
        data.albedo = scene.albedo.data();
        data.emission = scene.emission.data();
        manager.EnqueueSystemCommand(scene.core.guid, [data](BaseSystem& s) { s.SetAlbedoData(data); });
        manager.AddOrUpdateLight(Guid(99), RedSpotOnWall(), 1, 0, 0, 1);
        UpdateManagerWorkerProperties worker;
        worker.indirectOutputScale = scale;
        worker.temporalCoherenceThreshold = 0.0f;
        manager.SetWorkerProperties(worker);
        // Several updates let bounces feed later ones: a scale leaking into the solution would
        // build up, changing the probe and moving the floor ratio away from 2.
        for (int i = 0; i < 4; ++i)
            manager.Update();
        DecodeRGBM(system->GetOutputData(0) + 2 * 4, 5.0f, result.floor);
        manager.ReleaseBeforeDestruction();
        return result;
    };
    const Run one = run(1.0f), two = run(2.0f);
    EXPECT_GT(one.probe[0], 0.01f);
    // Exact equality, since the probe results are floats and the scale must not touch them at all.
    EXPECT_EQ(one.probe, two.probe);
    EXPECT_GT(one.floor[0], 0.05f);
    EXPECT_NEAR(2.0f * one.floor[0], two.floor[0], 0.03f * two.floor[0]);
}

TEST(GIKitSolve, LightEvaluationHonoursRangeConeAndShadows)
{
    float table[16];
    for (int i = 0; i < 16; ++i)
        table[i] = (float)i / 15.0f;
    InputLight spot;
    spot.type = 0;
    spot.position[1] = 2.0f;
    spot.direction[1] = -1.0f;
    spot.color[0] = 1.0f;
    spot.range = 4.0f;
    spot.coneAngle = 0.5f;
    spot.innerConeAngle = 0.3f;
    spot.falloffTable = table;
    const float up[3] = {0, 1, 0};
    float e[3];
    // Each point isolates one rule. The first is on the axis at distance 2. The second is about
    // 3.6 away, inside the range of 4, but about 0.98 radians off axis, so the cone rejects it.
    // The third is on the axis at distance 7, so the range rejects it.
    const float below[3] = {0, 0, 0}, aside[3] = {3, 0, 0}, far[3] = {0, -5, 0};
    EvaluateLight(spot, below, up, e);
    // Distance 2 of 4 falls midway between table entries 7 (0.467) and 8 (0.533), giving 0.5; the
    // light arrives head on, so the surface angle takes nothing away.
    EXPECT_NEAR(0.5f, e[0], 1e-5f);
    EvaluateLight(spot, aside, up, e);
    EXPECT_EQ(0.0f, e[0]);
    EvaluateLight(spot, far, up, e);
    EXPECT_EQ(0.0f, e[0]);
    // One triangle in the plane y = 1. The segment along the y axis crosses it at (0, 1, 0),
    // inside its edges, while the one at x = 5 passes well outside.
    const std::vector<float> blocker = {-1, 1, -1, 1, 1, -1, 0, 1, 2};
    const float from[3] = {0, 0, 0}, to[3] = {0, 2, 0};
    EXPECT_TRUE(RayHitsTriangles(blocker, from, to));
    const float side[3] = {5, 0, 0}, sideTo[3] = {5, 2, 0};
    EXPECT_FALSE(RayHitsTriangles(blocker, side, sideTo));
}

TEST(GIKitThreads, ExecuteReturnsAfterEveryWorkersItem)
{
    TestThreadGroup group(3);
    group.Start();
    std::atomic<int> done{0};
    auto step = [](void* data, void*) -> bool
    {
        // The delay makes an Execute that returns early very likely to be caught with a count
        // below 3.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        static_cast<std::atomic<int>*>(data)->fetch_add(1);
        return false;
    };
    WorkItem items[3] = {
        {step, &done, nullptr, nullptr}, {step, &done, nullptr, nullptr}, {step, &done, nullptr, nullptr}};
    group.Execute(items);
    EXPECT_EQ(3, done.load());
    group.Stop();
}
} // namespace GIKit::GIKitTesting
