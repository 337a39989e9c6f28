/*
 * Fills one image with the managed library by passing the same pointer to each family's function
 * in turn, with no result checked between them, so the order of the calls is the only dependency
 * expressed here.
 */
#include "ManagedAPI/VexelEngineAssembly.h"

namespace VexelEngine
{
void RegisterVexelEngineAssembly(zeptoc::Image* image)
{
    // Value types first: the object wrappers' fields and methods name them.
    RegisterValueTypeClasses(image);
    RegisterCoreClasses(image);
    RegisterInputClasses(image);
    RegisterRenderingClasses(image);
    RegisterMeshRendererClass(image);
    RegisterApplicationClasses(image);
    RegisterWWWClasses(image);
    RegisterAssetClasses(image);
    RegisterAudioClasses(image);
    RegisterPhysicsClasses(image);
    RegisterNetworkClasses(image);
    RegisterSocialClasses(image);
    RegisterTextClasses(image);
    RegisterEventClasses(image);
    RegisterGUIClasses(image);
}
} // namespace VexelEngine
