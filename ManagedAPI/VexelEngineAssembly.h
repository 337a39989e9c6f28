#pragma once
// "VexelEngine.dll": the managed engine library. Its classes are registered in families, each by a
// function of its own folder, called here in a fixed order at every runtime start.
namespace zeptoc
{
struct Image;
}

namespace VexelEngine
{
// Registers every class of the library into its image.
void RegisterVexelEngineAssembly(zeptoc::Image* image);

// The families, in registration order.
void RegisterValueTypeClasses(zeptoc::Image* image);   // Math/
void RegisterCoreClasses(zeptoc::Image* image);        // Core/
void RegisterInputClasses(zeptoc::Image* image);       // Input/
void RegisterRenderingClasses(zeptoc::Image* image);   // Rendering/
void RegisterMeshRendererClass(zeptoc::Image* image);  // Rendering/, after the renderer
void RegisterApplicationClasses(zeptoc::Image* image); // Application/
void RegisterWWWClasses(zeptoc::Image* image);         // Application/ (web requests)
void RegisterAssetClasses(zeptoc::Image* image);       // Assets/
void RegisterAudioClasses(zeptoc::Image* image);       // Audio/
void RegisterPhysicsClasses(zeptoc::Image* image);     // Physics/
void RegisterNetworkClasses(zeptoc::Image* image);     // Network/
void RegisterSocialClasses(zeptoc::Image* image);      // Social/
void RegisterTextClasses(zeptoc::Image* image);        // Text/
void RegisterEventClasses(zeptoc::Image* image);       // Events/
void RegisterGUIClasses(zeptoc::Image* image);         // GUI/
} // namespace VexelEngine
