/*
 * Supplies light component classes and a fixture that runs the class and message start-up sequence
 * around each test. StandIn adds a class ID and a factory to a recording base, and the recording
 * base writes lifecycle calls to one shared event list. The kStandIns table gives the class
 * registry their names and base classes, and RegisterStandIns feeds it in during
 * InitializeClasses. SetUp depends on a fixed order: reset global state, register callbacks,
 * initialize classes, create the message registry, add handlers, finalize.
 */
#pragma once
// The real GameObject, Component, Transform and Behaviour classes with stand-ins for the component
// classes the rule tables and the message tests name (real IDs, names and bases). The stand-ins
// record their awake and deactivate calls. GameObjectFixture gives every test a fresh object
// system, message registry and rule tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/ComponentRequirement.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace GameObjectTests
{
// "Awake <GameObject name>.<class name> <mode>" and "Deactivate <...> <operation>", in call order.
inline std::vector<std::string>& Events()
{
    // A static inside an inline function is one object for the whole program, so each source file
    // that includes this header sees the same list.
    static std::vector<std::string> events;
    return events;
}

// Called from every recording component's Deactivate, when set.
inline std::function<void(Component&)>& DeactivateHook()
{
    // An empty function means no hook. A hook that captures a test's locals has to be reset before
    // the test ends, because TearDown deactivates the remaining objects and only the next SetUp
    // clears the hook.
    static std::function<void(Component&)> hook;
    return hook;
}

// For a Camera on an object named "A", an awake with mode 1 is stored as "Awake A.Camera 1".
inline void RecordEvent(const char* what, const Component& component, int32_t value)
{
    Events().push_back(std::string(what) + " " + component.GetName() + "." + component.GetClassName() + " " +
                       std::to_string(value));
}

// The base class does its work first, so an event means the call has completed, and events caused
// inside the base call come earlier in the list. The hook runs last and sees the component already
// deactivated and recorded.
template <class Base> class RecordingBase : public Base
{
public:
    explicit RecordingBase(MemoryLabel label) : Base(label) {}
    void PostLoadAwake(int32_t mode) override
    {
        Base::PostLoadAwake(mode);
        RecordEvent("Awake", *this, mode);
    }
    void Deactivate(int32_t operation) override
    {
        Base::Deactivate(operation);
        RecordEvent("Deactivate", *this, operation);
        if (DeactivateHook())
            DeactivateHook()(*this);
    }
};

class RecordingComponentBase : public RecordingBase<Component>
{
public:
    using RecordingBase<Component>::RecordingBase;
};

class RecordingBehaviourBase : public RecordingBase<Behaviour>
{
public:
    using RecordingBase<Behaviour>::RecordingBase;
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

template <int32_t ID, class Base, bool Abstract> class StandIn : public Base
{
public:
    static constexpr int32_t kClassID = ID;
    explicit StandIn(MemoryLabel label) : Base(label) {}
    int32_t GetClassID() const override { return ID; }
    // Abstract classes yield null instead of an object. For the others the label is used twice,
    // for the allocation and as the constructor argument. The creation mode is ignored.
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        if constexpr (Abstract)
            return nullptr;
        else
            return VexelNew<StandIn>(label, label);
    }
};

using Camera = StandIn<ClassID::Camera, RecordingBehaviourBase, false>;
using GUILayer = StandIn<ClassID::GUILayer, RecordingBehaviourBase, false>;
using CodeBehaviour = StandIn<ClassID::CodeBehaviour, RecordingBehaviourBase, false>;
using AudioBehaviour = StandIn<ClassID::AudioBehaviour, RecordingBehaviourBase, true>;
using AudioListener = StandIn<ClassID::AudioListener, RecordingBehaviourBase, false>;
using AudioSource = StandIn<ClassID::AudioSource, RecordingBehaviourBase, false>;
using AudioFilter = StandIn<ClassID::AudioFilter, RecordingBehaviourBase, true>;
using AudioLowPassFilter = StandIn<ClassID::AudioLowPassFilter, RecordingBehaviourBase, false>;
using Renderer = StandIn<ClassID::Renderer, RecordingComponentBase, true>;
using MeshRenderer = StandIn<ClassID::MeshRenderer, RecordingComponentBase, false>;
using MeshFilter = StandIn<ClassID::MeshFilter, RecordingComponentBase, false>;
using Collider = StandIn<ClassID::Collider, RecordingComponentBase, true>;
using BoxCollider = StandIn<ClassID::BoxCollider, RecordingComponentBase, false>;

// Bases before derived classes.
inline const ObjectTests::TestClassInfo kStandIns[] = {
    ObjectTests::Info<Camera>(ClassID::Behaviour, "Camera", false),
    ObjectTests::Info<GUILayer>(ClassID::Behaviour, "GUILayer", false),
    ObjectTests::Info<CodeBehaviour>(ClassID::Behaviour, "CodeBehaviour", false),
    ObjectTests::Info<AudioBehaviour>(ClassID::Behaviour, "AudioBehaviour", true),
    ObjectTests::Info<AudioListener>(ClassID::AudioBehaviour, "AudioListener", false),
    ObjectTests::Info<AudioSource>(ClassID::AudioBehaviour, "AudioSource", false),
    ObjectTests::Info<AudioFilter>(ClassID::Behaviour, "AudioFilter", true),
    ObjectTests::Info<AudioLowPassFilter>(ClassID::AudioFilter, "AudioLowPassFilter", false),
    ObjectTests::Info<Renderer>(ClassID::Component, "Renderer", true),
    ObjectTests::Info<MeshRenderer>(ClassID::Renderer, "MeshRenderer", false),
    ObjectTests::Info<MeshFilter>(ClassID::Component, "MeshFilter", false),
    ObjectTests::Info<Collider>(ClassID::Component, "Collider", true),
    ObjectTests::Info<BoxCollider>(ClassID::Collider, "BoxCollider", false),
};

// Rows are registered in table order, so a new row must come after the row of its base class.
inline void RegisterStandIns()
{
    // The rows name Behaviour as a base, so it must exist first. The check avoids registering it
    // twice when its own callback has already run.
    if (GetClassRTTI(ClassID::Behaviour) == nullptr)
        Behaviour::RegisterClass();
    for (const ObjectTests::TestClassInfo& info : kStandIns)
        RegisterClassRTTI(info.classID, info.baseClassID, info.name, info.size, info.factory,
                          info.isAbstract);
}

class GameObjectFixture : public ObjectTests::ObjectSystemFixture
{
protected:
    // Turns off the base fixture's own test classes, since SetUp registers the classes needed
    // here.
    bool RegistersTestClasses() const override { return false; }
    // Called after the class init callbacks, before FinalizeMessageHandlers.
    virtual void RegisterHandlers() {}
    // Further class callbacks, registered before InitializeClasses.
    virtual void RegisterExtraClassCallbacks() {}

    void SetUp() override
    {
        ObjectTests::ObjectSystemFixture::SetUp();
        Events().clear();
        DeactivateHook() = nullptr;
        // These tables and registries are global, so whatever an earlier test left is dropped
        // before the built-in messages are set up again.
        DestroyComponentRequirementTables();
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();

        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass,
                               nullptr, &GameObject::CleanupClass);
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Behaviour, &Behaviour::RegisterClass, &Behaviour::InitializeClass,
                               nullptr, &Behaviour::CleanupClass);
        RegisterClassCallbacks(ClassID::Camera, &RegisterStandIns, nullptr, nullptr, nullptr);
        RegisterExtraClassCallbacks();
        // Runs the registration callbacks collected above, so callbacks added after this point
        // would come too late.
        InitializeClasses();
        // The registry has to exist before the class init callbacks and RegisterHandlers, and
        // finalizing comes after both so that it covers all their handlers.
        CreateMessageHandlerRegistry();
        CallClassInitCallbacks();
        RegisterHandlers();
        FinalizeMessageHandlers();
    }

    void TearDown() override
    {
        // Inactive first, so that no behaviour stays in a manager while objects go.
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        FindObjectsOfType(ClassID::GameObject, gameObjects, true);
        for (Object* object : gameObjects)
            static_cast<GameObject*>(object)->Deactivate(Component::kDeactivateDestroyGameObject);
        // Objects go before CleanupClasses, because deleting them still needs their classes.
        DeleteAllLiveObjects();
        CleanupClasses();
        DestroyComponentRequirementTables();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        ObjectTests::ObjectSystemFixture::TearDown();
    }

    // A new active GameObject with the named components (checked adds).
    static GameObject* MakeGameObject(const char* name)
    {
        return CreateGameObjectWithComponents(name, "Transform", nullptr);
    }
    // Has no Transform, so it cannot be passed to Attach.
    static GameObject* MakeBareGameObject(const char* name)
    {
        return CreateGameObjectWithComponents(name, nullptr);
    }
    // Other components that T requires may be added along with it. A failed add marks the test as
    // failed with the error text but does not stop it, and null is returned. T needs a kClassID
    // that matches its real type, as the cast is unchecked.
    template <class T> static T* Add(GameObject* go)
    {
        core::string error;
        Component* component = AddComponentWithRequirements(go, T::kClassID, nullptr, &error);
        EXPECT_NE(component, nullptr) << error.c_str();
        return static_cast<T*>(component);
    }
    // Makes child a child of parent directly (no messages), as a loaded hierarchy is.
    static void Attach(GameObject* child, GameObject* parent)
    {
        // Both sides of the link are written by hand and must agree: the child's parent pointer
        // and the parent's child list. The child must not have a parent yet, because nothing here
        // removes it from an earlier parent's list.
        Transform* childTransform = child->GetTransform();
        Transform* parentTransform = parent->GetTransform();
        childTransform->SetParentInternal(parentTransform);
        parentTransform->GetChildrenInternal().push_back(childTransform);
    }
    // Names come from the class IDs in component order, so a test can check both which components
    // were added and where.
    static std::vector<std::string> ClassNames(const GameObject* go)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < go->GetComponentCount(); ++i)
            names.push_back(ClassIDToString(go->GetComponentClassIDAtIndex(i)));
        return names;
    }
};
} // namespace GameObjectTests
