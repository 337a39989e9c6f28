/*
 * Supplies the default behaviour of an attachable object, which leans on its owning GameObject.
 * Name, activity and message calls are forwarded to the owner, with a fallback or no effect while
 * detached. The lifecycle hooks are empty, so derived classes override just those they need.
 */
#include "Runtime/Objects/GameObject/Component.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/GameObject.h"

Component::Component(MemoryLabel label) : EditorExtension(label), m_GameObject(nullptr) {}

Component::~Component() {}

void Component::PostLoadAwake(int32_t) {}

void Component::CheckConsistency()
{
    // Only a one-sided link goes further: the component names an owner whose lookup returns -1 for
    // it. A detached component has nothing to repair.
    if (m_GameObject == nullptr || m_GameObject->GetComponentIndex(this) != -1)
        return;
    ErrorStringObject(
        FormatString("CheckConsistency: GameObject does not reference component %s. Fixing.", GetClassName())
            .c_str(),
        m_GameObject->GetInstanceID());
    m_GameObject->AddComponentInternal(this);
}

const char* Component::GetName() const
{
    if (m_GameObject != nullptr)
        return m_GameObject->GetName();
    return GetClassName();
}

void Component::SetName(const char* name)
{
    if (m_GameObject != nullptr)
        m_GameObject->SetName(name);
}

int32_t Component::GetSupportedMessageMask()
{
    // An empty mask requests no engine callbacks.
    return 0;
}
void Component::SetSupportedMessageMask(int32_t) {}
void Component::WillDestroyComponent() {}
void Component::Deactivate(int32_t) {}

bool Component::IsGameObjectActiveInHierarchy() const
{
    return m_GameObject != nullptr && m_GameObject->IsActiveInHierarchy();
}

void Component::SendMessage(const MessageIdentifier& message, MessageData& data)
{
    if (m_GameObject != nullptr)
        m_GameObject->SendMessage(message, data);
}

void Component::RegisterClass()
{
    // The base is registered on demand, so it is present before this class names it as parent,
    // whichever is registered first.
    if (GetClassRTTI(EditorExtension::kClassID) == nullptr)
        EditorExtension::RegisterClass();
    RegisterClassRTTI(kClassID, EditorExtension::kClassID, "Component", (int32_t)sizeof(Component), &Produce,
                      false);
}

Object* Component::Produce(MemoryLabel label, ObjectCreationMode)
{
    // The first label is for the allocation, the second is the constructor's argument.
    return VexelNew<Component>(label, label);
}
