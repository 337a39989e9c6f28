#pragma once
// The natives of the managed rendering and asset classes: meshes and mesh filters, immediate texture
// drawing, the GUI layer's hit test, textures, cameras, culling groups, gradients, materials,
// spherical-harmonics values, resources and text assets.

// The native record of a managed culling group. The renderer scene keeps no culling groups, so it
// holds nothing; Dispose and the finaliser free it.
struct CullingGroupRecord
{
};

void RegisterRenderingBindings();
