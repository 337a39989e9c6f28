// State synchronisation of a view that observes a rigid body: its pose and velocities go out through
// the physics module's state calls and come back in through them. The body here is a stand-in of
// the rigid body's class, and the physics module one that keeps each body's state in it.
#include "Runtime/Network/Tests/NetworkTestFixture.h"

#include <cstring>

#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Network/StatePacker.h"

namespace NetworkStateSyncTests
{
using NetKit::BitStream;
using NetKit::SystemAddress;
using NetworkTests::NetworkFixture;

// Registered under the rigid body's class ID and the name "Rigidbody", so creating a component by
// that name gives this type, and the view can observe it as if it were the real body.
class StandInBody : public Component
{
public:
    static constexpr int32_t kClassID = 54; // the rigid body's
    explicit StandInBody(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<StandInBody>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Component::kClassID, "Rigidbody", (int32_t)sizeof(StandInBody), &Produce,
                          false);
    }
    RigidbodyState state{};
    // Counts the states set through the physics module. The client test waits on this number, so
    // it knows that a state arrived even before it compares values.
    int sets = 0;
};

class StandInPhysics : public IPhysics
{
public:
    void SetRigidbodyState(Rigidbody& body, const RigidbodyState& state) override
    {
        // The whole state is replaced, so a delta must already have been completed from its
        // baseline when it gets here.
        Of(body).state = state;
        ++Of(body).sets;
    }
    void GetRigidbodyState(Rigidbody& body, RigidbodyState& state) override { state = Of(body).state; }
    Vector3f GetRigidbodyVelocity(Rigidbody& body) override { return Of(body).state.velocity; }
    Vector3f GetGravity() override { return Vector3f(0, -9.81f, 0); }
    void SetCapsuleColliderHeight(Collider&, float) override {}
    ScriptingObject* ConvertCollisionToManaged(const Collision&) override { return nullptr; }
    int32_t GetColliderMaterialInstanceID(Collider&) override { return 0; }
    int32_t GetMeshColliderMeshInstanceID(Collider&) override { return 0; }
    void* CreateCollisionMeshFromMesh(Mesh&, bool, const Matrix4x4f&, int32_t) override { return nullptr; }
    void CookCollisionMesh(Mesh&, bool, int32_t, dynamic_array<uint8_t>&) override {}
    void UpdateClothFromSkinnedMesh(Component&, const void*, const Vector3f*, const Vector3f*, int32_t, int32_t,
                                    bool) override
    {
    }
    void ReleaseKitObject(void*) override {}
    void* CreateHeightField(const PhysicsKit::HeightFieldDesc&) override { return nullptr; }
    void ReleaseTriangleMesh(void*) override {}
    void ReleaseConvexMesh(void*) override {}
    void* CreateCookedMesh(bool, const void*, uint32_t) override { return nullptr; }
    void FreeBuffer(void*) override {}

private:
    // The network view hands the body over as the rigid body it observes.
    static StandInBody& Of(Rigidbody& body) { return *reinterpret_cast<StandInBody*>(&body); }
};

// A float that differs from the baseline by no more than its threshold is packed as one
// "unchanged" bit. Both velocities use the position threshold as well.
constexpr float kPositionThreshold = 0.00001f;
constexpr float kRotationThreshold = 0.0001f;

// The observed state in the order it is packed, through a packer of either direction.
void SerializeBody(StatePacker& packer, RigidbodyState& state)
{
    // The stream carries no field names, so reader and writer must make the same calls in the same
    // order. That is 3 + 4 + 3 + 3 = 13 floats, or 52 bytes of baseline. Passing the address of x
    // relies on the components lying next to each other.
    packer.SerializeVector3(&state.position.x, kPositionThreshold);
    packer.SerializeQuaternion(&state.rotation.x, kRotationThreshold);
    packer.SerializeVector3(&state.velocity.x, kPositionThreshold);
    packer.SerializeVector3(&state.angularVelocity.x, kPositionThreshold);
}

// Compares bytes, not values: 0.0 and -0.0 would count as different. Values therefore have to come
// through the packer bit for bit, not just within a threshold.
void ExpectSame(const RigidbodyState& a, const RigidbodyState& b, const char* what)
{
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << what;
}

class NetworkRigidbodySync : public NetworkFixture
{
protected:
    // The base SetUp calls this just before InitializeClasses, the last point at which a class can
    // still get into the class tables.
    void RegisterMoreClasses() override
    {
        RegisterClassCallbacks(StandInBody::kClassID, &StandInBody::RegisterClass, nullptr, nullptr, nullptr);
    }
    void SetUp() override
    {
        // Runs first because it rebuilds the object system and registers the classes that the
        // object created below is made of.
        NetworkFixture::SetUp();
        // The physics module has to be in place before any frame is pumped, since the view reads
        // and sets the body's state through it.
        SetIPhysics(&physics);
        GameObject* go =
            CreateGameObjectWithComponents("Body", "Transform", "NetworkView", "Rigidbody", nullptr);
        body = go->QueryComponent<StandInBody>();
        view = go->QueryComponent<NetworkView>();
        view->SetObserved(body);
        view->PostLoadAwake(0);
    }
    void TearDown() override
    {
        // The module is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        SetIPhysics(nullptr);
        NetworkFixture::TearDown();
    }

    // Reads the state in a packet for the view (after its header) against `baseline`, which then
    // holds the state read.
    RigidbodyState Read(const NetKit::Packet& packet, std::vector<uint8_t>& baseline)
    {
        BitStream in(packet.data, packet.length);
        // The header is one timestamp byte, eight bytes of time and one identifier byte, 1 + 8 + 1
        // = 10, as Write lays it out.
        in.IgnoreBytes(10);
        NetworkViewID id;
        // Reading the ID also moves the stream to the first bit of the state.
        EXPECT_TRUE(id.Read(in));
        EXPECT_EQ(id, NetworkViewID::Scene(0, 1));
        // The reader overwrites the fields: changed values come from the stream and unchanged ones
        // from the baseline, so this starting copy does not show in the result.
        RigidbodyState state = body->state;
        std::vector<uint8_t> out;
        {
            // The inner scope ends the packer before its output is taken as the next baseline.
            StatePacker reader(in, &baseline, &out, true);
            SerializeBody(reader, state);
            EXPECT_TRUE(reader.NoError());
        }
        // Each delta builds on the state before it, so packets must be read in the order they were
        // sent, with the same vector passed along.
        baseline.swap(out);
        return state;
    }

    // Builds the packet that Read takes apart. The state comes by value because the packer works
    // through non-const pointers in both directions. An empty baseline gives a full state; the
    // swap at the end makes the next call write a delta against this one.
    BitStream Write(uint8_t identifier, RigidbodyState state, std::vector<uint8_t>& baseline)
    {
        BitStream stream;
        stream.Write((uint8_t)NetKit::ID_TIMESTAMP);
        stream.Write(NetKit::GetTimeMS());
        stream.Write(identifier);
        NetworkViewID::Scene(0, 1).Write(stream);
        std::vector<uint8_t> out;
        {
            StatePacker writer(stream, &baseline, &out, false);
            SerializeBody(writer, state);
        }
        baseline.swap(out);
        return stream;
    }

    StandInPhysics physics;
    // Owned by the object system, like the view: the base TearDown deletes both with the other
    // live objects.
    StandInBody* body = nullptr;
    NetworkView* view = nullptr;
};

// The rotation is a unit quaternion, 0.6 * 0.6 + 0.8 * 0.8 = 1. Against an empty baseline the 11
// non-zero floats take 33 bits each and the two zeros one bit each, 365 bits in all.
const RigidbodyState kMoving = {Vector3f(1.0f, 2.0f, 3.0f), Quaternionf(0.0f, 0.6f, 0.0f, 0.8f),
                                Vector3f(4.0f, 5.0f, 6.0f), Vector3f(0.5f, -0.25f, 0.125f)};

TEST_F(NetworkRigidbodySync, AServerSendsTheBodysPoseAndVelocitiesAndThenOnlyWhatChanged)
{
    body->state = kMoving;
    const SystemAddress server = StartServerAndConnectRaw();
    view->SetViewID(NetworkViewID::Scene(0, 1));
    // A high rate, so that a state is due within a few pumped frames.
    manager->SetSendRate(1000.0f);
    ASSERT_NE(RequestInit(server), nullptr);
    ASSERT_TRUE(Pump([&] { return LastWithID(kStateInitial) != nullptr; }));
    std::vector<uint8_t> baseline;
    ExpectSame(Read(*LastWithID(kStateInitial), baseline), kMoving, "the initial state");
    Settle();
    EXPECT_EQ(LastWithID(kStateUpdate), nullptr) << "a body at rest sends nothing more";

    // Only its spin changes: the update carries that, and read against the initial state it gives
    // the whole new state.
    RigidbodyState spun = kMoving;
    // All three components change, so the delta needs 3 * 33 + 10 = 109 bits where the full state
    // took 365. This is why the update must be the shorter packet.
    spun.angularVelocity = Vector3f(3.0f, 0.0f, -1.0f);
    body->state = spun;
    ASSERT_TRUE(Pump([&] { return LastWithID(kStateUpdate) != nullptr; }));
    // The reference stays good across further pumping, because received packets are freed only in
    // TearDown.
    const NetKit::Packet& update = *LastWithID(kStateUpdate);
    EXPECT_LT(update.length, LastWithID(kStateInitial)->length);
    ExpectSame(Read(update, baseline), spun, "the update");
}

TEST_F(NetworkRigidbodySync, AClientSetsTheBodyFromItsServersStates)
{
    // The roles are swapped here: the raw peer listens as the server and the manager connects to
    // it as a client.
    const NetKit::StartupResult started = raw.Startup(4, 0, true);
    ASSERT_TRUE(started.ok);
    ASSERT_EQ(manager->Connect("127.0.0.1", started.port, ""), 0);
    ASSERT_TRUE(Pump([&] { return LastWithID(kClientInitRequest) != nullptr; }));
    // The raw peer learns the client's address from its first request and sends everything after
    // that to it.
    const SystemAddress client = LastWithID(kClientInitRequest)->systemAddress;
    BitStream init;
    // The casts decide how wide each field is written. The stream holds no type information, so
    // widths and order must match what the client reads.
    init.Write((uint8_t)kClientInit);
    init.Write((int32_t)1);
    init.Write((int32_t)0);
    init.Write((int32_t)1);
    init.Write((uint32_t)50);
    init.Write((uint32_t)1);
    init.Write((uint32_t)4);
    SendRaw(init, client);
    // Waiting for the message makes sure the client has handled the answer before any state is
    // sent.
    ASSERT_TRUE(Pump([] { return NetworkTests::Find("OnConnectedToServer") != nullptr; }));
    // Must be the ID that Write puts into its packets, or the states would not be meant for this
    // view.
    view->SetViewID(NetworkViewID::Scene(0, 1));

    std::vector<uint8_t> baseline;
    SendRaw(Write(kStateInitial, kMoving, baseline), client);
    // The count is compared exactly, so a state applied twice between two checks would let the
    // wait run out.
    ASSERT_TRUE(Pump([&] { return body->sets == 1; }));
    ExpectSame(body->state, kMoving, "after the initial state");

    // A delta against it: the new velocity, the rest as it was.
    RigidbodyState faster = kMoving;
    faster.velocity = Vector3f(8.0f, 5.0f, 6.0f);
    // Only velocity.x moves, from 4 to 8: one float in full and 12 single bits, 33 + 12 = 45 bits.
    // Ordered sending keeps this delta behind the state it builds on.
    SendRaw(Write(kStateUpdate, faster, baseline), client);
    ASSERT_TRUE(Pump([&] { return body->sets == 2; }));
    ExpectSame(body->state, faster, "after the update");
}
} // namespace NetworkStateSyncTests
