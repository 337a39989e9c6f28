#pragma once
// The full-screen blit behind Graphics.Blit, used by image filters and engine code.
#include <cstdint>

class RenderSurfaceBase;
class RenderTexture;
class Texture;
namespace Vexel
{
class Material;
}

// pass -1 draws every pass of the material; source null leaves "_MainTex" alone.
void GraphicsBlit(Texture* source, RenderTexture* destination, Vexel::Material* material, int32_t pass,
                  bool setTarget, int32_t face);
// The engine's own hidden material of that instance ID and hide flags, else null: instance IDs are
// reused once the object system starts again, so a cached ID alone proves nothing.
Vexel::Material* FindCachedMaterial(int32_t instanceID, uint32_t hideFlags);
// The shared material of "Hidden/BlitCopy"; null (logged) when the shader is missing.
Vexel::Material* GetBlitCopyMaterial();
// Copy blit over all passes; with no source, the active target's camera rectangle is copied.
void BlitToDestination(Texture* source, RenderTexture* destination);
// Makes the destination (null = back buffer) the device's single active target.
void SetBlitTarget(RenderTexture* destination, uint32_t flags, int32_t face);
// The colour and depth surfaces a blit into the texture draws to; false when it cannot be created.
bool GetBlitTargetSurfaces(RenderTexture* texture, RenderSurfaceBase** color, RenderSurfaceBase** depth);
