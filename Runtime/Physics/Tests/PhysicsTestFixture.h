/*
 * Builds a small physics world for each test and records the messages it sends. SetUp resets the
 * global registries, registers the classes and message handlers, then creates the manager;
 * TearDown takes this apart and leaves an empty object system. Tests create boxes through the
 * helpers, advance time with Step and read the outcome from the bodies or from Log().
 * PhysicsListener connects the two halves: its handlers append to the shared log, which Count and
 * First search. The log and the listener mask are global, so SetUp clears both.
 */
#pragma once
// A fresh object system with the physics classes (the rigid-body record too, which the player does
// not register), the kit started through the manager's class hooks, the manager in its slot, and a
// listener component that records the physics messages its GameObject receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/GameObject/ComponentRequirement.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Misc/CollisionSupport.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

namespace PhysicsTests
{
// One delivered message, stored by value together with the name of the GameObject that received
// it; other stays null for collision messages.
struct Received
{
    std::string message;
    std::string receiver;
    // Trigger messages: the other collider.
    Collider* other = nullptr;
    // Collision messages: what the receiving side sees.
    CollisionView view;
};

// A static inside an inline function is one object for the whole program, so the handlers and the
// tests in different source files share this log.
inline std::vector<Received>& Log()
{
    static std::vector<Received> log;
    return log;
}

// Returned by reference so that a test can assign to it; SetUp puts it back to 0.
inline int32_t& ListenerMask()
{
    static int32_t mask = 0;
    return mask;
}

// Stands in for a script with the physics handlers; its mask is the fixture's choice.
class PhysicsListener : public Component
{
public:
    // The same id keys the class callbacks, the type registration and the message handlers, so all
    // of them must use this constant.
    static constexpr int32_t kClassID = 312;
    explicit PhysicsListener(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return kClassID; }
    // Reads the shared mask on each call, so one setting applies to all listeners in the scene.
    int32_t GetSupportedMessageMask() override { return ListenerMask(); }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        // The first label is for the allocation, the second is the constructor's argument.
        return VexelNew<PhysicsListener>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Component::kClassID, "PhysicsListener", (int32_t)sizeof(PhysicsListener),
                          &Produce, false);
    }
    // The handler's arguments are not used to find out which message arrived, so the identifier is
    // a template argument and each message gets its own instance.
    template <const MessageIdentifier* Message>
    static void Trigger(Object* receiver, int32_t, MessageData& data)
    {
        Received entry;
        entry.message = Message->m_Name;
        entry.receiver = static_cast<Component*>(receiver)->GetName();
        entry.other = data.GetData<Collider*>();
        Log().push_back(entry);
    }
    // The counterpart for collisions: it builds the view during the callback, from the receiving
    // side, so tests can read the contacts later without the Collision.
    template <const MessageIdentifier* Message>
    static void Contact(Object* receiver, int32_t, MessageData& data)
    {
        Received entry;
        entry.message = Message->m_Name;
        entry.receiver = static_cast<Component*>(receiver)->GetName();
        BuildCollisionView(*data.GetData<Collision*>(), entry.view);
        Log().push_back(entry);
    }
    // The last argument names the parameter type and has to agree with what the handler reads: a
    // Collider for Trigger, a Collision for Contact. It runs after the handler registry is created
    // and before it is finalised.
    static void RegisterHandlers()
    {
        RegisterMessageHandler(kClassID, kOnTriggerEnter, &Trigger<&kOnTriggerEnter>, ClassID::Collider);
        RegisterMessageHandler(kClassID, kOnTriggerStay, &Trigger<&kOnTriggerStay>, ClassID::Collider);
        RegisterMessageHandler(kClassID, kOnTriggerExit, &Trigger<&kOnTriggerExit>, ClassID::Collider);
        RegisterMessageHandler(kClassID, kOnCollisionEnter, &Contact<&kOnCollisionEnter>,
                               kMessageParameterCollision);
        RegisterMessageHandler(kClassID, kOnCollisionStay, &Contact<&kOnCollisionStay>,
                               kMessageParameterCollision);
        RegisterMessageHandler(kClassID, kOnCollisionExit, &Contact<&kOnCollisionExit>,
                               kMessageParameterCollision);
    }
};

// An empty receiver counts the message for all receivers: three stays on Box and three on Floor
// give 6 without a name and 3 with one.
inline int Count(const std::string& message, const std::string& receiver = "")
{
    int count = 0;
    for (const Received& entry : Log())
        count += entry.message == message && (receiver.empty() || entry.receiver == receiver) ? 1 : 0;
    return count;
}

// Returns the oldest match, or null. The pointer leads into the log's vector, so a later message
// or a clear can invalidate it.
inline const Received* First(const std::string& message, const std::string& receiver)
{
    for (const Received& entry : Log())
        if (entry.message == message && entry.receiver == receiver)
            return &entry;
    return nullptr;
}

class PhysicsFixture : public ::testing::Test
{
protected:
    // Job workers for the step's tasks; 0 runs them on the main thread.
    virtual int32_t WorkerCount() const { return 0; }
    // A hook for derived fixtures to register further classes; SetUp calls it before
    // InitializeClasses, so they join the same pass.
    virtual void RegisterExtraClassCallbacks() {}

    void SetUp() override
    {
        // Starts by clearing what an earlier test in the same process may have left in the global
        // state.
        CleanupObjectSystem();
        InitializeObjectSystem();
        Log().clear();
        ListenerMask() = 0;
        DestroyComponentRequirementTables();
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
        InitializeManagerContext();
        // With a count of 0 no scheduler is created at all.
        if (WorkerCount() > 0)
            CreateJobScheduler(WorkerCount());

        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass,
                               nullptr, &GameObject::CleanupClass);
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        PhysicsManager::RegisterClassCallbacksEntry();
        Collider::RegisterClassCallbacksEntry();
        RegisterClassCallbacks(BoxCollider::kClassID, &BoxCollider::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(Rigidbody::kClassID, &Rigidbody::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(PhysicsListener::kClassID, &PhysicsListener::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterExtraClassCallbacks();
        InitializeClasses();
        // The order matters from here: the registry comes after the classes, the listener's
        // handlers go into it, and finalising closes the registration.
        CreateMessageHandlerRegistry();
        CallClassInitCallbacks();
        PhysicsListener::RegisterHandlers();
        FinalizeMessageHandlers();

        manager = static_cast<PhysicsManager*>(
            Object::AllocateAndRegisterInstanceID(VexelNew<PhysicsManager>(kMemBaseObject, kMemBaseObject)));
        // The manager is in its slot before it awakes, so code that looks it up through the
        // context finds it.
        SetManagerInContext(kManagerPhysicsManager, manager);
        manager->PostLoadAwake(0);
    }

    void TearDown() override
    {
        // Deactivating every GameObject first lets bodies and colliders leave the scene while the
        // manager still exists; only then are the objects deleted.
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        FindObjectsOfType(ClassID::GameObject, gameObjects, true);
        for (Object* object : gameObjects)
            static_cast<GameObject*>(object)->Deactivate(Component::kDeactivateDestroyGameObject);
        DeleteAllLiveObjects();
        CleanupManagerContext();
        CleanupClasses();
        // Asks whether a scheduler exists instead of trusting WorkerCount(), which a derived
        // fixture can change between calls.
        if (JobSchedulerExists())
            DestroyJobScheduler();
        DestroyComponentRequirementTables();
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        // The built-in messages and the object system are set up again, so that code running after
        // this test finds them initialised.
        InitializeBuiltinMessages();
        CleanupObjectSystem();
        InitializeObjectSystem();
    }

    static GameObject* MakeObject(const char* name, const Vector3f& position, bool listener = false)
    {
        // The component names form a variable argument list, and the nullptr ends it.
        GameObject* go = listener
                             ? CreateGameObjectWithComponents(name, "Transform", "PhysicsListener", nullptr)
                             : CreateGameObjectWithComponents(name, "Transform", nullptr);
        // Placed before any collider or body is added, so these start at the right position.
        go->GetTransform()->SetWorldPosition(position);
        return go;
    }

    static BoxCollider* AddBox(GameObject* go, const Vector3f& size)
    {
        BoxCollider* box = static_cast<BoxCollider*>(
            AddComponentUnchecked(go, BoxCollider::kClassID, nullptr, nullptr, nullptr));
        box->SetSize(size);
        return box;
    }

    // With no Rigidbody on the object, the collider's shape belongs to a static actor.
    static BoxCollider* StaticBox(const char* name, const Vector3f& position, const Vector3f& size,
                                  bool listener = false)
    {
        return AddBox(MakeObject(name, position, listener), size);
    }

    static Rigidbody* DynamicBox(const char* name, const Vector3f& position, const Vector3f& size,
                                 bool listener = false)
    {
        // The body first: the collider then finds it and puts its shape on the body's actor.
        GameObject* go = MakeObject(name, position, listener);
        Rigidbody* body = static_cast<Rigidbody*>(
            AddComponentUnchecked(go, Rigidbody::kClassID, nullptr, nullptr, nullptr));
        // The collider is not returned; tests fetch it with QueryComponent<Collider>().
        AddBox(go, size);
        return body;
    }

    // The step is fixed at 0.02, and expected values in the tests build on it: 100 steps are 2
    // seconds.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            manager->StepSimulationNow(0.02f);
    }

    // Replaced by each SetUp, so a copy kept across a TearDown is no longer valid.
    PhysicsManager* manager = nullptr;
};
} // namespace PhysicsTests
