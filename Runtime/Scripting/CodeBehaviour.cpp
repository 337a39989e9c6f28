#include "Runtime/Scripting/CodeBehaviour.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

CodeBehaviour::CodeBehaviour(MemoryLabel label) : Behaviour(label) {}

CodeBehaviour::~CodeBehaviour()
{
    if (m_Instance != 0)
        Scripting::FreeGCHandle(m_Instance);
}

void CodeBehaviour::SetInstance(ScriptingObjectPtr instance)
{
    if (m_Instance != 0)
        Scripting::FreeGCHandle(m_Instance);
    m_Instance = instance != nullptr ? Scripting::NewGCHandle(instance) : 0;
}

ScriptingObjectPtr CodeBehaviour::GetInstance() const
{
    return m_Instance != 0 ? Scripting::GetGCHandleTarget(m_Instance) : nullptr;
}

void CodeBehaviour::RegisterClass()
{
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "CodeBehaviour", (int32_t)sizeof(CodeBehaviour),
                      &CodeBehaviour::Produce, false);
}

Object* CodeBehaviour::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<CodeBehaviour>(label, label);
}

IMPLEMENT_OBJECT_TRANSFERS(CodeBehaviour)
