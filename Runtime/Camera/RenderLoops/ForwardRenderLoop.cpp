#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"

#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"

uint32_t MakeForwardPassFlags(int32_t passIndex, int32_t lightMode)
{
    const uint32_t index = (uint32_t)(passIndex < 0 ? 0 : passIndex > 0xFF ? 0xFF : passIndex);
    const uint32_t mode = (uint32_t)(lightMode < 0 ? 0 : lightMode > 0xFF ? 0xFF : lightMode);
    return index | (mode << 8);
}

void RenderForward(CameraRenderLoop&, dynamic_array<RenderObjectEntry>&, bool, bool, const dynamic_array<ActiveLight>*,
                   bool)
{
}

bool IsForwardPassUsable(uint32_t, uint32_t, int32_t, bool, bool, bool, bool)
{
    return false;
}

void SortForwardPassesOpaque(ForwardPassEntry*, int32_t, const RenderObjectEntry*, bool) {}

void SortForwardPassesTransparent(ForwardPassEntry*, int32_t, const RenderObjectEntry*, bool) {}

bool CompareForwardPassesOpaque(const ForwardPassEntry&, const ForwardPassEntry&, const RenderObjectEntry*, bool)
{
    return false;
}

bool CompareForwardPassesTransparent(const ForwardPassEntry&, const ForwardPassEntry&, const RenderObjectEntry*, bool)
{
    return false;
}

void ApplySHParams(DrawBatchQueue&, const float*) {}
