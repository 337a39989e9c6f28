/*
 * Builds small transform hierarchies and keeps a log of the messages they send. The listener's
 * handlers append to one shared list, which TakeMessages hands over and empties, so a test calls
 * it once to discard what its preparation caused and again to read the result. Hierarchies are
 * linked directly through AttachTransform, which sends nothing itself.
 */
#pragma once
// The transform tests' fixture: the real object classes with RectTransform, and a listener
// component that records the hierarchy messages its GameObject receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Runtime/Objects/Transform/RectTransform.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace TransformTests
{
using Strings = std::vector<std::string>;

// "<GameObject name> <message>[ <hex int parameter>]", in delivery order.
inline Strings& Messages()
{
    // A static inside an inline function is one object for the whole program, so every source file
    // that includes this header shares the list.
    static Strings messages;
    return messages;
}

// Negative values print as their 32-bit pattern, so -1 gives 0xffffffff. That is the longest
// result and fits the buffer with its terminator.
inline std::string Hex(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", (unsigned)value);
    return text;
}

// A component that listens to every hierarchy message.
class TransformListener : public Component
{
public:
    static constexpr int32_t kClassID = 291;
    explicit TransformListener(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return kClassID; }

    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<TransformListener>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Component::kClassID, "TransformListener",
                          (int32_t)sizeof(TransformListener), &Produce, false);
    }
    // The handler's arguments do not name the message, so the identifier is a template argument
    // and each message gets a function of its own.
    template <const MessageIdentifier* Message>
    static void Record(Object* receiver, int32_t, MessageData& data)
    {
        std::string line = std::string(static_cast<Component*>(receiver)->GetName()) + " " + Message->m_Name;
        // The data is read as an int just for messages that declare one; the others carry no int
        // to read.
        if (Message->m_ParameterType == kMessageParameterInt)
            line += " " + Hex(data.GetData<int32_t>());
        Messages().push_back(line);
    }
    static void RegisterHandlers()
    {
        // This message is registered with an int parameter, matching what Record reads; the others
        // below are registered with 0 for none.
        RegisterMessageHandler(kClassID, kOnTransformChanged, &Record<&kOnTransformChanged>,
                               kMessageParameterInt);
        RegisterMessageHandler(kClassID, kOnTransformParentChanged, &Record<&kOnTransformParentChanged>, 0);
        RegisterMessageHandler(kClassID, kOnBeforeTransformParentChanged,
                               &Record<&kOnBeforeTransformParentChanged>, 0);
        RegisterMessageHandler(kClassID, kOnTransformChildrenChanged, &Record<&kOnTransformChildrenChanged>,
                               0);
        RegisterMessageHandler(kClassID, kOnRectTransformDimensionsChange,
                               &Record<&kOnRectTransformDimensionsChange>, 0);
        RegisterMessageHandler(kClassID, kOnRectTransformRemoved, &Record<&kOnRectTransformRemoved>, 0);
    }
};

class TransformFixture : public GameObjectTests::GameObjectFixture
{
protected:
    // Both classes have to be registered before a test can create their components by class.
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(ClassID::RectTransform, &RectTransform::RegisterClass,
                               &RectTransform::InitializeClass, nullptr, &RectTransform::CleanupClass);
        RegisterClassCallbacks(TransformListener::kClassID, &TransformListener::RegisterClass, nullptr,
                               nullptr, nullptr);
    }
    void RegisterHandlers() override { TransformListener::RegisterHandlers(); }
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        // The list outlives a test, so what the previous test and the base SetUp left in it has to
        // go.
        Messages().clear();
    }

    // A new active GameObject with a Transform, listening to hierarchy messages when asked.
    static Transform* MakeTransform(const char* name, bool listening = false, Transform* parent = nullptr)
    {
        GameObject* go = MakeGameObject(name);
        if (listening)
            Add<TransformListener>(go);
        Transform* transform = go->GetTransform();
        if (parent != nullptr)
            AttachTransform(transform, parent);
        return transform;
    }
    static RectTransform* MakeRectTransform(const char* name, bool listening = false,
                                            Transform* parent = nullptr)
    {
        // The transform class is chosen at creation by naming the component; nullptr ends the
        // argument list. The cast below relies on this choice.
        GameObject* go = CreateGameObjectWithComponents(name, "RectTransform", nullptr);
        if (listening)
            Add<TransformListener>(go);
        RectTransform* transform = static_cast<RectTransform*>(go->GetTransform());
        if (parent != nullptr)
            AttachTransform(transform, parent);
        return transform;
    }
    // Links as a loaded hierarchy is linked: no messages, caches invalidated.
    static void AttachTransform(Transform* child, Transform* parent)
    {
        // Both directions have to be set, the child's father and the father's list. Appending
        // makes the order of the calls the sibling order.
        child->SetParentInternal(parent);
        parent->GetChildrenInternal().push_back(child);
        // Walks the subtree below the child, so it needs a hierarchy without rings there.
        child->InvalidateWorldMatricesInHierarchy();
    }
    // Swapping leaves the shared list empty, so the next call returns just what came after this
    // one.
    static Strings TakeMessages()
    {
        Strings taken;
        taken.swap(Messages());
        return taken;
    }
};
} // namespace TransformTests
