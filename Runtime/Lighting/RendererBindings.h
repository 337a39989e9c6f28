#pragma once
// The renderer's native functions of the managed VexelEngine.Renderer class.
#include "Runtime/Scripting/ScriptingTypes.h"

// "VexelEngine.Renderer::get_material": the renderer's own copy of its first material.
ScriptingObjectPtr Renderer_GetMaterial(ScriptingObjectPtr self);
// "VexelEngine.Renderer::set_material": the first slot (made when there is none) takes the material.
void Renderer_SetMaterial(ScriptingObjectPtr self, ScriptingObjectPtr material);

void RegisterRendererInternalCalls();
