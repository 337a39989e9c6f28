// Network costs against their baselines, in one run: the delta packing of 1,000 transform states
// (a tenth changed) against a plain bit writer writing the same bits one at a time (and, for
// reference, one that writes a vector's unchanged run in one step as the packer does), and 1,000
// reliable 64-byte round trips on loopback through the kit against bare ENet.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <enet/enet.h>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Platform/NetKit/NetKit.h"
#include "Runtime/Network/StatePacker.h"

namespace
{
// This thread's CPU time: on a shared machine the wall clock also counts other processes' turns.
double ThreadSeconds()
{
    // CLOCK_THREAD_CPUTIME_ID has no meaningful zero point for a caller, so only the difference
    // between two calls on the same thread is useful. The nanosecond part is scaled and added: 2 s
    // and 500,000,000 ns give 2.5.
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// Views 0, 10, 20 and so on change, and in each only the first float does: 100 changed floats
// among 10,000.
constexpr int kViews = 1000;
constexpr int kValues = 10; // position 3, rotation 4, scale 3
// The three vectors: first value, count.
constexpr int kGroups[3][2] = {{0, 3}, {3, 4}, {7, 3}};

// The current floats sit in one flat array, while each view has its own baseline as raw bytes, the
// form StatePacker is given.
struct TransformStates
{
    std::vector<float> current;
    std::vector<std::vector<uint8_t>> baselines;
};

TransformStates MakeStates()
{
    TransformStates states;
    states.current.resize((size_t)kViews * kValues);
    states.baselines.resize(kViews);
    for (int v = 0; v < kViews; ++v)
    {
        // View v starts at float v * 10, so view 2 owns floats 20 to 29.
        float* values = &states.current[(size_t)v * kValues];
        for (int i = 0; i < kValues; ++i)
            values[i] = (float)(v + i) * 0.25f;
        // The baseline must be copied before the move below, or no view would differ from it. View
        // 10 starts at 2.5: its baseline keeps 2.5 while the current x becomes 3.5.
        states.baselines[v].resize(kValues * sizeof(float));
        std::memcpy(states.baselines[v].data(), values, kValues * sizeof(float));
        // A tenth of the views moved along x.
        if (v % 10 == 0)
            values[0] += 1.0f;
    }
    return states;
}

// Runs the three writers one after the other in every iteration, each with its own time sum, so a
// slow spell on the machine tends to touch them all. The bits they produced are compared after the
// loop.
void BM_DeltaPackingAgainstPlainBits(benchmark::State& state)
{
    TransformStates states = MakeStates();
    // Declared outside the loop so that the streams still hold the last iteration's bits when they
    // are compared.
    NetKit::BitStream packed, plain, bulk;
    std::vector<uint8_t> output;
    // Room for one view's ten floats, 40 bytes. clear() keeps the capacity, so output up to that
    // size costs no allocation inside the timed part.
    output.reserve(kValues * sizeof(float));
    double engineSeconds = 0, baselineSeconds = 0, bulkSeconds = 0;
    for (auto _ : state)
    {
        double start = ThreadSeconds();
        packed.Reset();
        for (int v = 0; v < kViews; ++v)
        {
            float* values = &states.current[(size_t)v * kValues];
            output.clear();
            StatePacker packer(packed, &states.baselines[v], &output, false);
            // Position, rotation, scale at offsets 0, 3 and 7 is the order in which the other two
            // writers walk the floats. Changing it here alone would make the streams differ.
            packer.SerializeVector3(values, 0.00001f);
            packer.SerializeQuaternion(values + 3, 0.0001f);
            packer.SerializeVector3(values + 7, 0.00001f);
            benchmark::DoNotOptimize(packer.HasWritten());
        }
        engineSeconds += ThreadSeconds() - start;

        start = ThreadSeconds();
        plain.Reset();
        for (int v = 0; v < kViews; ++v)
        {
            const float* values = &states.current[(size_t)v * kValues];
            for (int i = 0; i < kValues; ++i)
            {
                // The flag comes from the indices, not from comparing floats, so this baseline
                // pays for writing only. The condition has to match the one in MakeStates. View 10
                // writes a set flag, its x and nine clear flags; view 11 writes ten clear flags.
                const bool changed = v % 10 == 0 && i == 0;
                plain.Write(changed);
                if (changed)
                    plain.Write(values[i]);
            }
        }
        baselineSeconds += ThreadSeconds() - start;

        // The plain writer again, with the unchanged runs of a vector written as the packer writes
        // them (zero bits in one step): what is left of the ratio is the packer's own bookkeeping.
        start = ThreadSeconds();
        bulk.Reset();
        for (int v = 0; v < kViews; ++v)
        {
            const float* values = &states.current[(size_t)v * kValues];
            for (int g = 0; g < 3; ++g)
            {
                // Only the position group of a changed view goes value by value. View 10 writes
                // three flags and one float, then runs of four and three zero bits; view 11 writes
                // runs of three, four and three.
                const bool anyChanged = v % 10 == 0 && g == 0;
                if (!anyChanged)
                {
                    bulk.WriteZeroBits((size_t)kGroups[g][1]);
                    continue;
                }
                for (int i = kGroups[g][0]; i < kGroups[g][0] + kGroups[g][1]; ++i)
                {
                    const bool changed = i == 0;
                    bulk.Write(changed);
                    if (changed)
                        bulk.Write(values[i]);
                }
            }
        }
        bulkSeconds += ThreadSeconds() - start;
        // Marks the buffers as used, so the compiler can't drop the writes that filled them.
        benchmark::DoNotOptimize(packed.GetData());
        benchmark::DoNotOptimize(plain.GetData());
        benchmark::DoNotOptimize(bulk.GetData());
    }
    // Bit counts are tested before bytes, and || stops at the first difference, so memcmp sees
    // streams of equal length. A ratio means something only if the writers did the same job.
    if (packed.GetNumberOfBitsUsed() != plain.GetNumberOfBitsUsed() ||
        std::memcmp(packed.GetData(), plain.GetData(), packed.GetNumberOfBytesUsed()) != 0 ||
        bulk.GetNumberOfBitsUsed() != plain.GetNumberOfBitsUsed() ||
        std::memcmp(bulk.GetData(), plain.GetData(), plain.GetNumberOfBytesUsed()) != 0)
        state.SkipWithError("the writers wrote different bits");
    // Both sums cover the same iterations, so the count cancels out. Above 1 the packer is the
    // slower one: 13 ms against 10 ms gives 1.3.
    RecordBenchRatio("delta packing / plain bit writer", engineSeconds / baselineSeconds, {1.3, true});
    RecordBenchRatio("delta packing / plain writer, zero runs in one step", engineSeconds / bulkSeconds,
                     {0, true, true});
}
BENCHMARK(BM_DeltaPackingAgainstPlainBits)->Unit(benchmark::kMicrosecond);

constexpr int kRoundTrips = 1000;
constexpr size_t kMessageSize = 64;

// Both ends live in one process and are polled in turn by the calling thread. ready stays false
// when startup, the connect call or the handshake fails.
struct KitPair
{
    NetKit::Peer server, client;
    NetKit::SystemAddress serverAddress, clientAddress;
    bool ready = false;
    KitPair()
    {
        // Started with port 0; the client connects to the port reported in the result.
        const NetKit::StartupResult started = server.Startup(1, 0, true);
        if (!started.ok || !client.Startup(1, 0, true).ok ||
            !client.Connect("127.0.0.1", started.port, nullptr, 0))
            return;
        bool serverUp = false, clientUp = false;
        const uint64_t end = NetKit::GetTimeMS() + 5000;
        // Each side learns of the connection through its own packet, in either order, so both are
        // polled until both flags are set or five seconds have passed.
        while ((!serverUp || !clientUp) && NetKit::GetTimeMS() < end)
        {
            if (NetKit::Packet* p = server.Receive())
            {
                // The first byte tells the kind of message. |= keeps the flag set when later
                // packets of another kind arrive.
                serverUp |= p->data[0] == NetKit::ID_NEW_INCOMING_CONNECTION;
                clientAddress = p->systemAddress;
                server.DeallocatePacket(p);
            }
            if (NetKit::Packet* p = client.Receive())
            {
                clientUp |= p->data[0] == NetKit::ID_CONNECTION_REQUEST_ACCEPTED;
                serverAddress = p->systemAddress;
                client.DeallocatePacket(p);
            }
        }
        ready = serverUp && clientUp;
    }
    // Sends one message, echoes it from the server and returns when the client receives a packet.
    // Call it only when ready is true, since the loop has no time limit.
    void RoundTrip(const uint8_t* message)
    {
        client.Send(message, kMessageSize, NetKit::RELIABLE_ORDERED, serverAddress, false);
        for (;;)
        {
            if (NetKit::Packet* p = server.Receive())
            {
                // The echo reads from p, so it has to be sent before p is released.
                server.Send(p->data, p->length, NetKit::RELIABLE_ORDERED, clientAddress, false);
                server.DeallocatePacket(p);
            }
            if (NetKit::Packet* p = client.Receive())
            {
                client.DeallocatePacket(p);
                return;
            }
        }
    }
};

// The same pairing on bare ENet. It owns both hosts and destroys them at the end.
struct ENetPair
{
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* toServer = nullptr;
    bool ready = false;
    ENetPair()
    {
        ENetAddress address;
        // ENet takes the host in network byte order but the port in the machine's own order. Port
        // 0 lets the system pick a free one.
        address.host = htonl(INADDR_LOOPBACK);
        address.port = 0;
        server = enet_host_create(&address, 2, 2, 0, 0);
        client = enet_host_create(nullptr, 1, 2, 0, 0);
        if (server == nullptr || client == nullptr)
            return;
        // Reads back the port the system picked, then sets the host to loopback again for the
        // client to connect to.
        ENetAddress bound{};
        enet_socket_get_address(server->socket, &bound);
        bound.host = htonl(INADDR_LOOPBACK);
        // This only starts the handshake; it advances as both hosts are serviced below.
        toServer = enet_host_connect(client, &bound, 2, 0);
        bool serverUp = false, clientUp = false;
        ENetEvent event;
        const uint64_t end = NetKit::GetTimeMS() + 5000;
        while ((!serverUp || !clientUp) && NetKit::GetTimeMS() < end)
        {
            // A timeout of 0 makes the call poll and return at once, so one thread can serve both
            // hosts.
            if (enet_host_service(server, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                serverUp = true;
            if (enet_host_service(client, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                clientUp = true;
        }
        ready = serverUp && clientUp;
    }
    ~ENetPair()
    {
        // Either pointer may be null if creating a host failed.
        if (client != nullptr)
            enet_host_destroy(client);
        if (server != nullptr)
            enet_host_destroy(server);
    }
    void RoundTrip(const uint8_t* message)
    {
        // Sending only queues the packet, which ENet then owns; the flush puts it on the wire
        // without waiting for the next service call.
        enet_peer_send(toServer, 0, enet_packet_create(message, kMessageSize, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client);
        ENetEvent event;
        for (;;)
        {
            if (enet_host_service(server, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                // enet_packet_create copies the bytes here, so the received packet, which belongs
                // to the receiver, can be destroyed right after.
                enet_peer_send(event.peer, 0,
                               enet_packet_create(event.packet->data, event.packet->dataLength,
                                                  ENET_PACKET_FLAG_RELIABLE));
                enet_packet_destroy(event.packet);
                enet_host_flush(server);
            }
            if (enet_host_service(client, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                enet_packet_destroy(event.packet);
                return;
            }
        }
    }
};

void BM_ReliableRoundTripsKitAgainstENet(benchmark::State& state)
{
    KitPair kit;
    ENetPair bare;
    // Checked before any round trip, because both RoundTrip loops wait for a reply without a
    // limit.
    if (!kit.ready || !bare.ready)
    {
        state.SkipWithError("loopback peers did not connect");
        return;
    }
    uint8_t message[kMessageSize];
    // Gives bytes 140 to 203 for the 64 positions, so the cast loses nothing.
    for (size_t i = 0; i < kMessageSize; ++i)
        message[i] = (uint8_t)(140 + i % 100);
    double kitSeconds = 0, bareSeconds = 0;
    for (auto _ : state)
    {
        // Elapsed time on a steady clock, which setting the system time can't disturb.
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRoundTrips; ++i)
            kit.RoundTrip(message);
        kitSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRoundTrips; ++i)
            bare.RoundTrip(message);
        bareSeconds += BenchSecondsSince(start);
    }
    RecordBenchRatio("kit round trips / bare ENet", kitSeconds / bareSeconds, {1.2, true});
}
// A fixed count of three iterations makes 3,000 round trips on each side.
BENCHMARK(BM_ReliableRoundTripsKitAgainstENet)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

// Written out instead of BENCHMARK_MAIN so that the ratios are printed after every selected
// benchmark has recorded its own.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
