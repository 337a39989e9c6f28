/*
 * Rebuilds the object system, the message registry and the renderer scene around each test, so a
 * test starts with an empty scene and an empty message list. SetUp cleans up first and then builds
 * in order: messages, scene, class callbacks, class initialisation, handlers. Tests make their
 * objects through MakeRenderer, and the listener's handlers append to the shared list that tests
 * read back through Messages(). TearDown removes the objects while their classes are still
 * registered, then leaves a new scene and object system standing.
 */
#pragma once
// A fresh object system with GameObjects, transforms, the renderer base and two test classes: a box
// renderer and a listener component that records the renderer messages its GameObject receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/ComponentRequirement.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace RendererTests
{
inline std::vector<std::string>& Messages()
{
    // One list for the whole program, since the function is inline. It grows across the steps of a
    // test until SetUp or the test itself clears it.
    static std::vector<std::string> messages;
    return messages;
}

// A renderer of a unit box (half size 0.5) around its transform's origin.
class TestBoxRenderer : public Renderer
{
public:
    // Callbacks and RTTI are registered under this number, so it must differ from that of every
    // other registered class, including the listener's 311.
    static constexpr int32_t kClassID = 310;
    explicit TestBoxRenderer(MemoryLabel label) : Renderer(kRendererMesh, label) {}
    int32_t GetClassID() const override { return kClassID; }
    void Render(int32_t, uint32_t) override {}
    // The base turns these local bounds into world bounds: with the transform at (0, 5, 0) the
    // culling record has centre (0, 5, 0) and extent 0.5.
    void UpdateLocalAABB() override { m_LocalBounds = localBox; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<TestBoxRenderer>(label, label);
    }
    static void RegisterClass()
    {
        // The next call names Renderer as the parent, so its RTTI has to exist by then. The null
        // test keeps it from being registered twice.
        if (GetClassRTTI(Renderer::kClassID) == nullptr)
            Renderer::RegisterClass();
        RegisterClassRTTI(kClassID, Renderer::kClassID, "TestBoxRenderer", (int32_t)sizeof(TestBoxRenderer),
                          &Produce, false);
    }
    // Queues another renderer from inside the pending-update walk.
    void UpdateSceneRegistration() override
    {
        // The base goes first, so this renderer's own registration is done before another one is
        // queued.
        Renderer::UpdateSceneRegistration();
        if (queueOnRegistration != nullptr)
        {
            queueOnRegistration->SetPendingUpdate(true);
            // Works once: without the reset, each later registration of this renderer would queue
            // the other one again.
            queueOnRegistration = nullptr;
        }
    }
    AABB localBox{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f)};
    // Not owned. Null, the default, means registration queues nothing; a test that sets it must
    // keep the target alive until the walk.
    Renderer* queueOnRegistration = nullptr;
};

// A native component whose message mask has the will-render bit, as a script with the handler has.
class RendererMessageListener : public Component
{
public:
    static constexpr int32_t kClassID = 311;
    explicit RendererMessageListener(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return kClassID; }
    int32_t GetSupportedMessageMask() override { return Renderer::kWillRenderMessageBit; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<RendererMessageListener>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Component::kClassID, "RendererMessageListener",
                          (int32_t)sizeof(RendererMessageListener), &Produce, false);
    }
    // The message is a template argument, so each instantiation is a plain function that knows its
    // own name and can be stored as a handler. It writes the message name, a space and the
    // object's name, as in "OnBecameVisible b". The cast holds because these handlers are
    // registered for the listener class alone.
    template <const MessageIdentifier* Message> static void Record(Object* receiver, int32_t, MessageData&)
    {
        Messages().push_back(std::string(Message->m_Name) + " " +
                             static_cast<Component*>(receiver)->GetName());
    }
    static void RegisterHandlers()
    {
        RegisterMessageHandler(kClassID, kOnBecameVisible, &Record<&kOnBecameVisible>, 0);
        RegisterMessageHandler(kClassID, kOnBecameInvisible, &Record<&kOnBecameInvisible>, 0);
        RegisterMessageHandler(kClassID, kOnWillRenderObject, &Record<&kOnWillRenderObject>, 0);
        RegisterMessageHandler(kClassID, kOnPreCull, &Record<&kOnPreCull>, 0);
    }
};

class RendererFixture : public ::testing::Test
{
protected:
    // Runs before InitializeClasses, so classes a derived fixture adds here are initialised with
    // the rest.
    virtual void RegisterExtraClassCallbacks() {}
    // Runs between creating the handler registry and finalizing it, the window in which handlers
    // are added.
    virtual void RegisterHandlers() {}

    void SetUp() override
    {
        // TearDown leaves an initialised object system behind, so it has to be cleaned up before a
        // new one is made.
        CleanupObjectSystem();
        InitializeObjectSystem();
        Messages().clear();
        DestroyComponentRequirementTables();
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
        // Replaces the scene the previous test left, so node indices start at 0 again, which the
        // tests rely on when they expect handle 0.
        DestroyRendererScene();
        CreateRendererScene();

        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass,
                               nullptr, &GameObject::CleanupClass);
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Behaviour, &Behaviour::RegisterClass, &Behaviour::InitializeClass,
                               nullptr, &Behaviour::CleanupClass);
        Renderer::RegisterClassCallbacksEntry();
        RegisterClassCallbacks(TestBoxRenderer::kClassID, &TestBoxRenderer::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(RendererMessageListener::kClassID, &RendererMessageListener::RegisterClass,
                               nullptr, nullptr, nullptr);
        RegisterExtraClassCallbacks();
        // Everything registered above takes part here, so a new class callback belongs before this
        // line.
        InitializeClasses();
        CreateMessageHandlerRegistry();
        CallClassInitCallbacks();
        RendererMessageListener::RegisterHandlers();
        RegisterHandlers();
        FinalizeMessageHandlers();
    }

    void TearDown() override
    {
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        FindObjectsOfType(ClassID::GameObject, gameObjects, true);
        // Components leave their GameObjects while all objects still exist; only after this loop
        // are the objects deleted, and the classes after them.
        for (Object* object : gameObjects)
            static_cast<GameObject*>(object)->Deactivate(Component::kDeactivateDestroyGameObject);
        DeleteAllLiveObjects();
        CleanupClasses();
        DestroyRendererScene();
        CreateRendererScene();
        DestroyComponentRequirementTables();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        CleanupObjectSystem();
        InitializeObjectSystem();
    }

    // An active GameObject with a transform, a box renderer and (optionally) the listener.
    static TestBoxRenderer* MakeRenderer(const char* name, bool listener = false)
    {
        // Components are named by their registered class names, and the null pointer ends the
        // argument list.
        GameObject* go = listener
                             ? CreateGameObjectWithComponents(name, "Transform", "TestBoxRenderer",
                                                              "RendererMessageListener", nullptr)
                             : CreateGameObjectWithComponents(name, "Transform", "TestBoxRenderer", nullptr);
        // An ASSERT would not compile in a function that returns a value, so a failure is recorded
        // and null is returned.
        EXPECT_NE(go, nullptr);
        return go != nullptr ? go->QueryComponent<TestBoxRenderer>() : nullptr;
    }

    // Every live renderer's handle indexes the node that points back at it.
    static void ExpectConsistentHandles(const std::vector<TestBoxRenderer*>& live)
    {
        RendererScene& scene = GetRendererScene();
        for (TestBoxRenderer* renderer : live)
        {
            const SceneHandle handle = renderer->GetSceneHandle();
            // The range is asserted before the handle is used as an index. A failed ASSERT leaves
            // this helper only; the calling test goes on.
            ASSERT_GE(handle, 0);
            ASSERT_LT(handle, scene.GetNodeCount());
            EXPECT_EQ(scene.GetNode(handle).renderer, static_cast<BaseRenderer*>(renderer));
        }
    }
};
} // namespace RendererTests
