/*
 * Registers, creates and resets the graphics settings manager and runs two start-up passes over
 * the objects it references. Both passes work on a copy of a reference list, resolve each entry in
 * turn and pass over those that give no object, so the settings may change while a pass runs.
 */
#include "Runtime/Shaders/Assets/GraphicsSettings.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

GraphicsSettings::GraphicsSettings(MemoryLabel label)
    : GlobalGameManager(label), m_AlwaysIncludedShaders(kMemRenderer), m_PreloadedShaders(kMemRenderer)
{
}

GraphicsSettings::~GraphicsSettings() = default;

IMPLEMENT_OBJECT_TRANSFERS(GraphicsSettings)

void GraphicsSettings::RegisterClass()
{
    // The base class is registered first if no other class has done so, since the entry below
    // names it as parent.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "GraphicsSettings", (int32_t)sizeof(GraphicsSettings),
                      &Produce, false);
}

Object* GraphicsSettings::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<GraphicsSettings>(label, label);
}

void GraphicsSettings::PostLoadAwake(int32_t awakeMode)
{
    // Nothing of its own to prepare; the base still runs.
    GlobalGameManager::PostLoadAwake(awakeMode);
}

void GraphicsSettings::ResetFromContext()
{
    GlobalGameManager::ResetFromContext();
    // The same mode a new BuiltinShaderSettings starts with; the shader references and both lists
    // are not touched here.
    m_Deferred.m_Mode = m_DeferredReflections.m_Mode = m_LegacyDeferred.m_Mode = 1;
}

GraphicsSettings* GetGraphicsSettings()
{
    // An empty slot and a manager of another type both give null.
    return dynamic_cast<GraphicsSettings*>(GetManagerPtrFromContext(kManagerGraphicsSettings));
}

void PreloadAlwaysIncludedShaders(GraphicsSettings& settings)
{
    // Copied: a load may run code that touches the settings.
    const dynamic_array<PPtr<Shader>> shaders(settings.m_AlwaysIncludedShaders);
    for (const PPtr<Shader>& reference : shaders)
        if (Shader* shader = reference.Get())
            shader->ParseIfPending();
}

void WarmupPreloadedShaders(GraphicsSettings& settings)
{
    // Copied: loading a collection may run code that touches the settings.
    const dynamic_array<PPtr<ShaderVariantCollection>> preloaded(settings.m_PreloadedShaders);
    for (const PPtr<ShaderVariantCollection>& reference : preloaded)
        if (ShaderVariantCollection* collection = reference.Get())
            collection->WarmUp();
}
