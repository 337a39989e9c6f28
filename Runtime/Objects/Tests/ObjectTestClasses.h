#pragma once
// Stand-in engine classes for the object-model tests: the real IDs, names and bases of a part of
// the class table, on top of the real Object, EditorExtension, manager and NamedObject classes.
// ObjectSystemFixture gives every test a fresh object system with these classes initialised.
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"

#include <map>
#include <vector>

namespace ObjectTests
{
template <int32_t ID, class Base, bool Abstract> class TestClass : public Base
{
public:
    // Lets templates get the ID from the type alone, without an object; Info and the fixture's
    // Produce both depend on it.
    static constexpr int32_t kClassID = ID;
    explicit TestClass(MemoryLabel label) : Base(label) {}
    int32_t GetClassID() const override { return ID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        // Decided at compile time: an abstract class returns null, and the allocation is not even
        // instantiated for it.
        if constexpr (Abstract)
            return nullptr;
        else
            return VexelNew<TestClass>(label, label);
    }
};

using GameObject = TestClass<ClassID::GameObject, EditorExtension, false>;
using Component = TestClass<ClassID::Component, EditorExtension, false>;
using Transform = TestClass<ClassID::Transform, Component, false>;
using Behaviour = TestClass<ClassID::Behaviour, Component, true>;
using Camera = TestClass<ClassID::Camera, Behaviour, false>;
using Renderer = TestClass<ClassID::Renderer, Component, true>;
using MeshRenderer = TestClass<ClassID::MeshRenderer, Renderer, false>;
using MeshFilter = TestClass<ClassID::MeshFilter, Component, false>;
using Collider = TestClass<ClassID::Collider, Component, true>;
using BoxCollider = TestClass<ClassID::BoxCollider, Collider, false>;
using AudioBehaviour = TestClass<ClassID::AudioBehaviour, Behaviour, true>;
using AudioListener = TestClass<ClassID::AudioListener, AudioBehaviour, false>;
using AudioSource = TestClass<ClassID::AudioSource, AudioBehaviour, false>;
using AudioFilter = TestClass<ClassID::AudioFilter, Behaviour, true>;
using AudioLowPassFilter = TestClass<ClassID::AudioLowPassFilter, AudioFilter, false>;
using GUILayer = TestClass<ClassID::GUILayer, Behaviour, false>;
using CodeBehaviour = TestClass<ClassID::CodeBehaviour, Behaviour, false>;
using RectTransform = TestClass<ClassID::RectTransform, Transform, false>;
using Texture = TestClass<ClassID::Texture, NamedObject, true>;
using Texture2D = TestClass<ClassID::Texture2D, Texture, false>;
using Cubemap = TestClass<ClassID::Cubemap, Texture2D, false>;
using RenderTexture = TestClass<ClassID::RenderTexture, Texture, false>;
// A global manager without fields of its own. It has an ID of no engine class, so the real managers
// (and their transfer routines) keep their IDs in tests that register these stand-ins.
constexpr int32_t kFieldlessGlobalManagerClassID = 318;
using FieldlessGlobalManager = TestClass<kFieldlessGlobalManagerClassID, GlobalGameManager, false>;
using RenderSettings = TestClass<ClassID::RenderSettings, LevelGameManager, false>;

struct TestClassInfo
{
    int32_t classID;
    // May name a real engine class that has no row of its own, such as NamedObject for Texture.
    // RegisterTestClass treats those separately.
    int32_t baseClassID;
    const char* name;
    int32_t size;
    // Set for abstract classes as well; theirs returns null.
    ObjectFactory factory;
    bool isAbstract;
};

// ID, size and factory come from the type and cannot drift from it. The base ID, name and abstract
// flag are written by hand and must match the alias: Camera is declared on Behaviour and not
// abstract, so its row says ClassID::Behaviour and false.
template <class T> constexpr TestClassInfo Info(int32_t baseClassID, const char* name, bool isAbstract)
{
    return TestClassInfo{T::kClassID, baseClassID, name, (int32_t)sizeof(T), &T::Produce, isAbstract};
}

inline const TestClassInfo kTestClasses[] = {
    Info<GameObject>(ClassID::EditorExtension, "GameObject", false),
    Info<Component>(ClassID::EditorExtension, "Component", false),
    Info<Transform>(ClassID::Component, "Transform", false),
    Info<Behaviour>(ClassID::Component, "Behaviour", true),
    Info<Camera>(ClassID::Behaviour, "Camera", false),
    Info<Renderer>(ClassID::Component, "Renderer", true),
    Info<MeshRenderer>(ClassID::Renderer, "MeshRenderer", false),
    Info<MeshFilter>(ClassID::Component, "MeshFilter", false),
    Info<Collider>(ClassID::Component, "Collider", true),
    Info<BoxCollider>(ClassID::Collider, "BoxCollider", false),
    Info<AudioBehaviour>(ClassID::Behaviour, "AudioBehaviour", true),
    Info<AudioListener>(ClassID::AudioBehaviour, "AudioListener", false),
    Info<AudioSource>(ClassID::AudioBehaviour, "AudioSource", false),
    Info<AudioFilter>(ClassID::Behaviour, "AudioFilter", true),
    Info<AudioLowPassFilter>(ClassID::AudioFilter, "AudioLowPassFilter", false),
    Info<GUILayer>(ClassID::Behaviour, "GUILayer", false),
    Info<CodeBehaviour>(ClassID::Behaviour, "CodeBehaviour", false),
    Info<RectTransform>(ClassID::Transform, "RectTransform", false),
    Info<Texture>(ClassID::NamedObject, "Texture", true),
    Info<Texture2D>(ClassID::Texture, "Texture2D", false),
    Info<Cubemap>(ClassID::Texture2D, "Cubemap", false),
    Info<RenderTexture>(ClassID::Texture, "RenderTexture", false),
    Info<FieldlessGlobalManager>(ClassID::GlobalGameManager, "FieldlessGlobalManager", false),
    Info<RenderSettings>(ClassID::LevelGameManager, "RenderSettings", false),
};

inline const TestClassInfo* FindTestClass(int32_t classID)
{
    for (const TestClassInfo& info : kTestClasses)
    {
        if (info.classID == classID)
            return &info;
    }
    return nullptr;
}

// The registration function of a stand-in class: its base first, as the engine's classes do.
template <int32_t ID> void RegisterTestClass()
{
    // The ID must have a row, because the result is used without a check. The base may come back
    // null, which means it is a real class.
    const TestClassInfo* info = FindTestClass(ID);
    const TestClassInfo* base = FindTestClass(info->baseClassID);
    // Only the direct base is looked after. If MeshRenderer comes first and Renderer is missing,
    // Renderer is registered from its row with Component as its base ID, but Component itself is
    // not looked up.
    if (GetClassRTTI(info->baseClassID) == nullptr)
    {
        if (base != nullptr)
            RegisterClassRTTI(base->classID, base->baseClassID, base->name, base->size, base->factory,
                              base->isAbstract);
        else if (info->baseClassID == ClassID::EditorExtension)
            EditorExtension::RegisterClass();
        else if (info->baseClassID == ClassID::NamedObject)
            NamedObject::RegisterClass();
        else if (info->baseClassID == ClassID::GlobalGameManager)
            GlobalGameManager::RegisterClass();
        else if (info->baseClassID == ClassID::LevelGameManager)
            LevelGameManager::RegisterClass();
    }
    // Runs whether or not a derived class has already registered this ID as its base. A repeat
    // passes the same values, as both come from the same row.
    RegisterClassRTTI(info->classID, info->baseClassID, info->name, info->size, info->factory,
                      info->isAbstract);
}

inline void RegisterAllTestClassCallbacks()
{
    RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
    // The callback takes no arguments, so the ID is baked in as a template argument. It has to
    // equal the first argument, or one class would be registered under the entry of another.
    RegisterClassCallbacks(ClassID::GameObject, &RegisterTestClass<ClassID::GameObject>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::Component, &RegisterTestClass<ClassID::Component>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::Transform, &RegisterTestClass<ClassID::Transform>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::Behaviour, &RegisterTestClass<ClassID::Behaviour>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::Camera, &RegisterTestClass<ClassID::Camera>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Renderer, &RegisterTestClass<ClassID::Renderer>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::MeshRenderer, &RegisterTestClass<ClassID::MeshRenderer>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::MeshFilter, &RegisterTestClass<ClassID::MeshFilter>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::Collider, &RegisterTestClass<ClassID::Collider>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::BoxCollider, &RegisterTestClass<ClassID::BoxCollider>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::AudioBehaviour, &RegisterTestClass<ClassID::AudioBehaviour>, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(ClassID::AudioListener, &RegisterTestClass<ClassID::AudioListener>, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(ClassID::AudioSource, &RegisterTestClass<ClassID::AudioSource>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::AudioFilter, &RegisterTestClass<ClassID::AudioFilter>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::AudioLowPassFilter, &RegisterTestClass<ClassID::AudioLowPassFilter>,
                           nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GUILayer, &RegisterTestClass<ClassID::GUILayer>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::CodeBehaviour, &RegisterTestClass<ClassID::CodeBehaviour>, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(ClassID::RectTransform, &RegisterTestClass<ClassID::RectTransform>, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Texture, &RegisterTestClass<ClassID::Texture>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Texture2D, &RegisterTestClass<ClassID::Texture2D>, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::Cubemap, &RegisterTestClass<ClassID::Cubemap>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::RenderTexture, &RegisterTestClass<ClassID::RenderTexture>, nullptr,
                           nullptr, nullptr);
    // This ID is a constant of this header rather than a member of ClassID, but it goes through
    // the same table and template.
    RegisterClassCallbacks(kFieldlessGlobalManagerClassID, &RegisterTestClass<kFieldlessGlobalManagerClassID>,
                           nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::RenderSettings, &RegisterTestClass<ClassID::RenderSettings>, nullptr,
                           nullptr, nullptr);
}

// A persistent manager that records what it is asked and answers from a small table.
class FakePersistentManager : public PersistentManagerInterface
{
public:
    // One recorded request. A test can compare the list to see which entry point was used, and in
    // what order.
    struct Call
    {
        // Points to a string literal, so nothing has to be copied or freed.
        const char* what;
        // Holds the file ID instead when the call is LocalIdentifierToInstanceID, which has no
        // instance ID to start from.
        int32_t instanceID;
        // Carries a real value only for MakeObjectUnpersistent; the other calls record 0.
        int32_t mode;
    };

    std::vector<Call> calls;
    // Filled by the test, keyed by instance ID. The fake only hands these pointers out and never
    // deletes the objects.
    std::map<int32_t, Object*> loadable;
    // Kept apart from loadable, so a test can have an object that is loaded but not yet integrated
    // while the normal lookup still finds nothing.
    std::map<int32_t, Object*> notIntegrated;
    // Maps a path ID to an instance ID, for LocalIdentifierToInstanceID.
    std::map<int64_t, int32_t> idsByPath;

    // An ID that is not in the table gives null, like a failed load. The entry stays in the table,
    // so asking again returns the same object.
    Object* FindOrLoadObject(int32_t instanceID) override
    {
        calls.push_back({"FindOrLoadObject", instanceID, 0});
        auto found = loadable.find(instanceID);
        return found != loadable.end() ? found->second : nullptr;
    }
    // Answers from the same table as FindOrLoadObject but is recorded under its own name, so a
    // test can tell which of the two was called.
    Object* FindOrLoadObjectThreadSafe(int32_t instanceID) override
    {
        calls.push_back({"FindOrLoadObjectThreadSafe", instanceID, 0});
        auto found = loadable.find(instanceID);
        return found != loadable.end() ? found->second : nullptr;
    }
    Object* FindLoadedObjectNotIntegrated(int32_t instanceID) override
    {
        calls.push_back({"FindLoadedObjectNotIntegrated", instanceID, 0});
        auto found = notIntegrated.find(instanceID);
        return found != notIntegrated.end() ? found->second : nullptr;
    }
    // Shares the notIntegrated table with FindLoadedObjectNotIntegrated; only the recorded name
    // differs.
    Object* ReadObjectForReader(int32_t instanceID) override
    {
        calls.push_back({"ReadObjectForReader", instanceID, 0});
        auto found = notIntegrated.find(instanceID);
        return found != notIntegrated.end() ? found->second : nullptr;
    }
    // Tells whether an entry exists without handing it out. An ID mapped to a null pointer still
    // counts as loadable here, though looking it up gives null.
    bool HasLoadableObject(int32_t instanceID) override
    {
        calls.push_back({"HasLoadableObject", instanceID, 0});
        return loadable.count(instanceID) != 0;
    }
    // Only records the request. The tables stay as they are, so the object can still be found
    // afterwards.
    void MakeObjectUnpersistent(int32_t instanceID, int32_t mode) override
    {
        calls.push_back({"MakeObjectUnpersistent", instanceID, mode});
    }
    void InstanceIDToLocalIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& out) override
    {
        calls.push_back({"InstanceIDToLocalIdentifier", instanceID, 0});
        // A made-up but predictable answer: file 0 and ten times the instance ID, so instance 7
        // becomes path 70.
        out = LocalSerializedObjectIdentifier{0, instanceID * 10};
    }
    // Not the automatic reverse of the method above. Path 70 leads back to 7 only if the test has
    // put that pair into idsByPath; an unknown path gives 0. The file ID is recorded but plays no
    // part in the lookup.
    void LocalIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier, int32_t& out) override
    {
        calls.push_back({"LocalIdentifierToInstanceID", identifier.fileID, 0});
        auto found = idsByPath.find(identifier.pathID);
        out = found != idsByPath.end() ? found->second : 0;
    }
};

// Installs a fake persistent manager for one scope.
class ScopedPersistentManager
{
public:
    // The current manager is read in the initialiser, before the body replaces it; the other way
    // round, the destructor would put back the fake.
    explicit ScopedPersistentManager(PersistentManagerInterface* manager) : m_Previous(GetPersistentManagerPtr())
    {
        SetPersistentManagerPtr(manager);
    }
    // Nested scopes unwind correctly, since each puts back what it found. The manager is not
    // owned, so it must live at least as long as this scope.
    ~ScopedPersistentManager() { SetPersistentManagerPtr(m_Previous); }

private:
    PersistentManagerInterface* m_Previous;
};

// Fresh object system (empty map, first runtime ID -12, empty class table), optionally with the
// stand-in classes registered and initialised. Everything is torn down again afterwards.
class ObjectSystemFixture : public ::testing::Test
{
protected:
    // A fixture that overrides this to return false starts with the class table empty and
    // registers what it needs itself.
    virtual bool RegistersTestClasses() const { return true; }

    void SetUp() override
    {
        // Cleaning up first removes whatever state was there before, so a test does not depend on
        // what ran ahead of it.
        CleanupObjectSystem();
        InitializeObjectSystem();
        if (RegistersTestClasses())
        {
            // The callbacks must be in place before InitializeClasses, which works from what has
            // been registered.
            RegisterAllTestClassCallbacks();
            InitializeClasses();
        }
    }

    void TearDown() override
    {
        // Objects go first, while the class table they belong to still exists. The system is then
        // initialised again, so code that runs after this fixture finds a working but empty one.
        DeleteAllLiveObjects();
        CleanupObjectSystem();
        InitializeObjectSystem();
    }

    // The cast is not checked; it relies on the class registered under T::kClassID really being T.
    // A null result, as for an abstract class, is passed on as null.
    template <class T> T* Produce(int32_t instanceID = 0, ObjectCreationMode mode = kCreateObjectDefault)
    {
        return static_cast<T*>(ProduceObject(T::kClassID, instanceID, kMemBaseObject, mode));
    }
};
} // namespace ObjectTests
