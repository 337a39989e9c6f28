/*
 * Builds a small engine around a network manager and lets tests drive it from one thread. SetUp
 * registers classes and message handlers, then creates the manager and the listener object;
 * TearDown takes it all apart and leaves a new object system behind. In between, Pump runs the
 * manager's frames and moves what the raw peer gets into `received`, where LastWithID looks
 * packets up. Messages to the listener go to the log instead, which Count and Find search. The
 * helpers that connect or ask for initialisation are built on Pump, so they need a finished SetUp.
 */
#pragma once
// A fresh object system with the network classes, the manager in its slot, and a listener
// component that records the network messages its GameObject receives. Remote sides are raw kit
// peers on loopback, on ports the system picks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/GameObject/ComponentRequirement.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Tests/Support/LogCapture.h"

namespace NetworkTests
{
struct Received
{
    std::string message;
    int32_t value;
};

// A static in an inline function is one object for the whole program, so each test file that
// includes this header sees the same log. It outlives the fixture, which is why SetUp clears it.
inline std::vector<Received>& Log()
{
    static std::vector<Received> log;
    return log;
}

inline int Count(const std::string& message)
{
    int count = 0;
    for (const Received& entry : Log())
        count += entry.message == message ? 1 : 0;
    return count;
}

// Gives the oldest entry with that name, or null. The pointer leads into the log's vector, so it
// may dangle once another message is recorded; use it before pumping again.
inline const Received* Find(const std::string& message)
{
    for (const Received& entry : Log())
        if (entry.message == message)
            return &entry;
    return nullptr;
}

// Stands in for a script with the network handlers. It also records how many players the manager
// lists when a message arrives, for "before it leaves the table" checks.
class NetworkListener : public Component
{
public:
    static constexpr int32_t kClassID = 313;
    explicit NetworkListener(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<NetworkListener>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Component::kClassID, "NetworkListener", (int32_t)sizeof(NetworkListener),
                          &Produce, false);
    }
    // Stays -1 until a message is recorded while a manager exists.
    static int32_t& PlayersAtLastMessage()
    {
        static int32_t players = -1;
        return players;
    }
    // A handler is not told which message it was called for, so the message is a template
    // argument: each one gets its own function that knows the name to log.
    template <const MessageIdentifier* Message> static void Record(Object*, int32_t, MessageData& data)
    {
        Log().push_back({Message->m_Name, data.GetData<int32_t>()});
        // Without a manager the count is left as it was.
        if (NetworkManager* manager = GetNetworkManagerPtr())
            PlayersAtLastMessage() = (int32_t)manager->GetPlayers().size();
    }
    // Has to run between CreateMessageHandlerRegistry and FinalizeMessageHandlers, as SetUp does
    // it.
    static void RegisterHandlers()
    {
        RegisterMessageHandler(kClassID, kOnMasterServerEvent, &Record<&kOnMasterServerEvent>,
                               kMessageParameterInt);
        RegisterMessageHandler(kClassID, kOnFailedToConnectToMasterServer,
                               &Record<&kOnFailedToConnectToMasterServer>, kMessageParameterInt);
        RegisterMessageHandler(kClassID, kOnPlayerConnected, &Record<&kOnPlayerConnected>,
                               kMessageParameterInt);
        RegisterMessageHandler(kClassID, kOnPlayerDisconnected, &Record<&kOnPlayerDisconnected>,
                               kMessageParameterInt);
        // Registered with 0 instead of the int parameter type, unlike the other messages here.
        RegisterMessageHandler(kClassID, kOnConnectedToServer, &Record<&kOnConnectedToServer>, 0);
        RegisterMessageHandler(kClassID, kOnDisconnectedFromServer, &Record<&kOnDisconnectedFromServer>,
                               kMessageParameterInt);
        RegisterMessageHandler(kClassID, kOnFailedToConnect, &Record<&kOnFailedToConnect>,
                               kMessageParameterInt);
        RegisterMessageHandler(kClassID, kOnServerInitialized, &Record<&kOnServerInitialized>,
                               kMessageParameterInt);
    }
};

class NetworkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleans up before it initialises, so objects left by an earlier test do not reach this
        // one. The requirement tables, handlers and messages below are cleared for the same
        // reason.
        CleanupObjectSystem();
        InitializeObjectSystem();
        Log().clear();
        DestroyComponentRequirementTables();
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
        InitializeManagerContext();
        // These calls only store the callbacks. InitializeClasses runs them later, in order of
        // class ID and not in the order written here.
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass,
                               nullptr, &GameObject::CleanupClass);
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        NetworkManager::RegisterClassCallbacksEntry();
        RegisterClassCallbacks(NetworkListener::kClassID, &NetworkListener::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterMoreClasses();
        // Runs the stored register callbacks and then works out which class derives from which, so
        // a class registered after this line would be missing from that result.
        InitializeClasses();
        CreateMessageHandlerRegistry();
        CallClassInitCallbacks();
        NetworkListener::RegisterHandlers();
        FinalizeMessageHandlers();

        // The manager is made by hand, not loaded: it gets an instance ID, then its slot in the
        // context, and is woken last.
        manager = static_cast<NetworkManager*>(
            Object::AllocateAndRegisterInstanceID(VexelNew<NetworkManager>(kMemBaseObject, kMemBaseObject)));
        SetManagerInContext(kManagerNetworkManager, manager);
        manager->PostLoadAwake(0);
        manager->SetDebugLevel(0);
        // Needs the finished class tables and handlers, since the object is put together from
        // component names. The null ends the list of names.
        listener = CreateGameObjectWithComponents("Listener", "Transform", "NetworkListener", nullptr);
    }

    // A derived fixture's own classes, registered with the others.
    virtual void RegisterMoreClasses() {}

    void TearDown() override
    {
        // Packets belong to the peer that received them, so they go back to it before it shuts
        // down.
        for (NetKit::Packet* p : received)
            raw.DeallocatePacket(p);
        received.clear();
        raw.Shutdown(0);
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        // The objects are collected into a separate list first, and each is deactivated as part of
        // its destruction before the live objects are deleted.
        FindObjectsOfType(ClassID::GameObject, gameObjects, true);
        for (Object* object : gameObjects)
            static_cast<GameObject*>(object)->Deactivate(Component::kDeactivateDestroyGameObject);
        // The manager and the listener go here too, so both fixture pointers dangle from now on.
        // Objects must be gone before the class data below is cleaned up.
        DeleteAllLiveObjects();
        CleanupManagerContext();
        CleanupClasses();
        DestroyComponentRequirementTables();
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        CleanupObjectSystem();
        InitializeObjectSystem();
    }

    // Runs the manager's frame and drains the raw peer until `pred` holds (or 5 s pass).
    template <class Pred> bool Pump(Pred pred, uint32_t guardMS = 5000)
    {
        // The predicate is checked only after a frame has run. With a guard of 0 the loop is not
        // entered and the result is false without asking it.
        const uint64_t end = NetKit::GetTimeMS() + guardMS;
        while (NetKit::GetTimeMS() < end)
        {
            manager->NetworkUpdate();
            if (MasterServerInterface* master = GetMasterServerInterfacePtr())
                master->NetworkUpdate();
            // Takes all waiting packets in one go. They are kept, not consumed, so a test can look
            // up the same packet more than once.
            while (NetKit::Packet* p = raw.Receive())
                received.push_back(p);
            if (pred())
                return true;
            // Gives the network a moment, so that waiting does not spin at full speed.
            NetKit::SleepMS(1);
        }
        return false;
    }
    // A few frames of quiet: lets anything in flight arrive.
    void Settle(int frames = 30)
    {
        // The predicate never holds, so this runs its full time. The frame count is passed as
        // milliseconds: 30 means 30 ms, with at least 1 ms of sleep per frame.
        Pump([] { return false; }, (uint32_t)frames);
    }

    NetKit::Packet* LastWithID(uint8_t id)
    {
        // Searches from the newest packet back, so a repeated identifier gives its latest packet.
        for (auto it = received.rbegin(); it != received.rend(); ++it)
        {
            NetKit::Packet* p = *it;
            // State packets start with one byte and eight bytes of time, which puts their own
            // identifier at index 9. Other packets have it at index 0.
            const uint8_t first = p->length >= 10 && p->data[0] == 27 ? p->data[9] : p->data[0];
            if (p->length > 0 && first == id)
                return p;
        }
        return nullptr;
    }

    // Starts the manager as a server and connects the raw peer to it; returns the server's address.
    NetKit::SystemAddress StartServerAndConnectRaw(const char* password = "")
    {
        manager->SetIncomingPassword(password);
        // Port 0 lets the system choose. The port actually in use comes back, and 0 means that the
        // server did not start.
        const uint16_t port = manager->InitializeServer(8, 0, true);
        EXPECT_NE(port, 0);
        EXPECT_TRUE(raw.Startup(1, 0, true).ok);
        EXPECT_TRUE(raw.Connect("127.0.0.1", port, password, (int32_t)strlen(password)));
        // Both ends live in this thread, so the manager's frames must run for the raw peer to get
        // its answer.
        EXPECT_TRUE(Pump([&] { return LastWithID(NetKit::ID_CONNECTION_REQUEST_ACCEPTED) != nullptr; }));
        NetKit::SystemAddress server;
        server.FromString("127.0.0.1");
        // The text holds only the host, so the port is set separately.
        server.port = port;
        return server;
    }

    // The raw peer asks to be initialised and waits for the answer.
    NetKit::Packet* RequestInit(const NetKit::SystemAddress& server)
    {
        NetKit::BitStream request;
        request.Write((uint8_t)kClientInitRequest);
        request.Write((int32_t)1);
        EXPECT_TRUE(raw.Send(request, NetKit::RELIABLE_ORDERED, server, false));
        // The result of the wait is not needed: after a timeout the lookup below returns null,
        // which callers check.
        Pump([&] { return LastWithID(kClientInit) != nullptr; });
        return LastWithID(kClientInit);
    }

    void SendRaw(const NetKit::BitStream& stream, const NetKit::SystemAddress& to)
    {
        // ASSERT_TRUE returns from the function, so this helper has to return void. Reliable
        // ordered sending keeps packets in the order of the calls, which deltas depend on.
        ASSERT_TRUE(raw.Send(stream, NetKit::RELIABLE_ORDERED, to, false));
    }

    NetworkManager* manager = nullptr;
    GameObject* listener = nullptr;
    NetKit::Peer raw;
    // Holds each packet until TearDown, so pointers from LastWithID stay valid for the whole test.
    std::vector<NetKit::Packet*> received;
};
} // namespace NetworkTests
