/*
 * Registers the MeshRenderer class, which needs its parent Renderer registered first.
 */
#include "ManagedAPI/Rendering/MeshRendererClass.h"

namespace VexelEngine
{
void RegisterMeshRendererClass(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<MeshRenderer, Renderer>(image, "VexelEngine", "MeshRenderer");
}
} // namespace VexelEngine
