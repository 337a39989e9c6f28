/*
 * Backs the script-side material property of a renderer, working on slot 0 only. Both calls first
 * resolve the managed wrapper to its native renderer. The getter may store a new per-renderer copy
 * in the slot, so reading can change the renderer; the setter stores the given material's instance
 * ID without copying.
 */
#include "Runtime/Lighting/RendererBindings.h"

#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Shaders/Assets/Material.h"

namespace
{
// The native renderer of a wrapper, by instance ID: a wrapper whose object was destroyed is null.
Renderer& RendererOf(ScriptingObjectPtr self)
{
    Renderer* renderer = self != nullptr ? dynamic_pptr_cast<Renderer>(Object::IDToPointer(
                                               Scripting::GetInstanceIDOfManagedObject(self)))
                                         : nullptr;
    // The dereference below relies on this call not returning.
    if (renderer == nullptr)
        Scripting::RaiseNullExceptionForObject(self);
    return *renderer;
}
} // namespace

ScriptingObjectPtr Renderer_GetMaterial(ScriptingObjectPtr self)
{
    Renderer& renderer = RendererOf(self);
    return GetManagedWrapper(renderer.GetInstantiatedMaterial(0, false));
}

void Renderer_SetMaterial(ScriptingObjectPtr self, ScriptingObjectPtr material)
{
    Renderer& renderer = RendererOf(self);
    const int32_t count = renderer.GetMaterialCount();
    // SetMaterialID needs an existing slot, so an empty list grows to 1; a count of 3 stays 3,
    // keeping the other slots.
    renderer.SetMaterialCount(count > 1 ? count : 1);
    renderer.SetMaterialID(Scripting::GetInstanceIDOfManagedObject(material), 0);
}

void RegisterRendererInternalCalls()
{
    RegisterInternalCall("VexelEngine.Renderer::get_material", &Renderer_GetMaterial);
    RegisterInternalCall("VexelEngine.Renderer::set_material", &Renderer_SetMaterial);
}
