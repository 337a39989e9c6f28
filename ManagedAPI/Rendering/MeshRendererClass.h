#pragma once
// VexelEngine.MeshRenderer: the renderer a script adds beside a mesh filter. It has no calls of its
// own; the renderer's material calls come from Renderer.
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace VexelEngine
{
struct MeshRenderer : Renderer
{
};

void RegisterMeshRendererClass(zeptoc::Image* image);
} // namespace VexelEngine
