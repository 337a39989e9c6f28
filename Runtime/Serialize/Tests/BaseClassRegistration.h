#pragma once
// The real base classes whose stored fields the tests' objects carry, registered for a fixture that
// lists only the classes it stores (the object library's transfer routines cover every class ID, so
// a stand-in of such an ID must not be produced).
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"

namespace SerializeTests
{
// EditorExtension and NamedObject: the bases of every asset.
inline void RegisterNamedObjectClassCallbacks()
{
    RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
}

// GameManager and GlobalGameManager: the bases of the global managers.
inline void RegisterGlobalGameManagerClassCallbacks()
{
    RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr, nullptr,
                           nullptr);
}
} // namespace SerializeTests
