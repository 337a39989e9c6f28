/*
 * Implements the enabled switch and the bookkeeping that ties a behaviour to its update managers.
 * SetEnabled and PostLoadAwake both go through UpdateManagerRegistration, which compares the
 * wanted state with m_IsAddedToManager and joins or leaves only on a difference. Deactivate leaves
 * directly. The class callbacks create and delete the four managers.
 */
#include "Runtime/Objects/Behaviours/Behaviour.h"

#include "Runtime/Objects/Behaviours/BehaviourManager.h"
#include "Runtime/Objects/Behaviours/FixedBehaviourManager.h"
#include "Runtime/Objects/Behaviours/LateBehaviourManager.h"
#include "Runtime/Objects/Behaviours/UpdateManager.h"
#include "Runtime/Objects/GameObject/GameObject.h"

namespace
{
// Abstract: the registry never makes a plain Behaviour.
Object* ProduceBehaviour(MemoryLabel, ObjectCreationMode)
{
    return nullptr;
}
} // namespace

Behaviour::Behaviour(MemoryLabel label) : Component(label), m_Enabled(1), m_IsAddedToManager(0) {}

Behaviour::~Behaviour() {}

void Behaviour::Update() {}
void Behaviour::FixedUpdate() {}
void Behaviour::LateUpdate() {}

void Behaviour::SetEnabled(bool enabled)
{
    if (enabled == GetEnabled())
        return;
    m_Enabled = enabled ? 1 : 0;
    UpdateManagerRegistration(IsGameObjectActiveInHierarchy());
}

void Behaviour::UpdateManagerRegistration(bool activeInHierarchy)
{
    // Compared as booleans: a byte read from data may hold any value.
    if (activeInHierarchy)
    {
        // In an active hierarchy the wanted state is the enabled flag itself: enabled and not
        // added joins, disabled and added leaves, equal flags need nothing.
        if (GetEnabled() == IsAddedToManager())
            return;
        if (GetEnabled())
        {
            m_IsAddedToManager = 1;
            AddToManager();
        }
        else
        {
            m_IsAddedToManager = 0;
            RemoveFromManager();
        }
    }
    else if (IsAddedToManager())
    {
        m_IsAddedToManager = 0;
        RemoveFromManager();
    }
}

void Behaviour::PostLoadAwake(int32_t awakeMode)
{
    Component::PostLoadAwake(awakeMode);
    UpdateManagerRegistration(IsGameObjectActiveInHierarchy());
}

void Behaviour::Deactivate(int32_t)
{
    // The flag makes a repeated call harmless, since RemoveFromManager runs once per registration.
    if (!IsAddedToManager())
        return;
    m_IsAddedToManager = 0;
    RemoveFromManager();
}

void Behaviour::RegisterClass()
{
    // The parent class is registered first when it has no RTTI yet, so this works whichever of the
    // two is asked for first.
    if (GetClassRTTI(Component::kClassID) == nullptr)
        Component::RegisterClass();
    RegisterClassRTTI(kClassID, Component::kClassID, "Behaviour", (int32_t)sizeof(Behaviour),
                      &ProduceBehaviour, true);
}

void Behaviour::InitializeClass()
{
    CreateBehaviourManager();
    CreateFixedBehaviourManager();
    CreateLateBehaviourManager();
    CreateUpdateManager();
}

void Behaviour::CleanupClass()
{
    DeleteBehaviourManager();
    DeleteFixedBehaviourManager();
    DeleteLateBehaviourManager();
    DeleteUpdateManager();
}
