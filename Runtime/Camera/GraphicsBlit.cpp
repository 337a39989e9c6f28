#include "Runtime/Camera/GraphicsBlit.h"

void GraphicsBlit(Texture*, RenderTexture*, Vexel::Material*, int32_t, bool, int32_t) {}
Vexel::Material* GetBlitCopyMaterial() { return nullptr; }
void BlitToDestination(Texture*, RenderTexture*) {}
void SetBlitTarget(RenderTexture*, uint32_t, int32_t) {}
bool GetBlitTargetSurfaces(RenderTexture*, RenderSurfaceBase**, RenderSurfaceBase**) { return false; }
