#pragma once
// Brings the object system up for a benchmark with game objects and transforms: memory manager,
// object tables, messages and the four scene classes. Extra classes are registered by registerMore
// (may be null) and message handlers added by addHandlers (may be null) before the handler tables
// are finalised.
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"

inline void StartBenchObjectSystem(void (*registerMore)(), void (*addHandlers)())
{
    MemoryManager::Get().ThreadInitialize();
    InitializeObjectSystem();
    InitializeBuiltinMessages();
    RegisterBuiltinMessages();
    RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass, nullptr,
                           &GameObject::CleanupClass);
    RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
    if (registerMore != nullptr)
        registerMore();
    InitializeClasses();
    CreateMessageHandlerRegistry();
    CallClassInitCallbacks();
    if (addHandlers != nullptr)
        addHandlers();
    FinalizeMessageHandlers();
}
