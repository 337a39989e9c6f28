/*
 * Keeps one shared capability record and hands out a writable reference to it.
 */
#include "Runtime/GfxTypes/RenderTextureDeviceCaps.h"

namespace
{
RenderTextureDeviceCaps gRenderTextureCaps;
} // namespace

RenderTextureDeviceCaps& GetRenderTextureDeviceCaps()
{
    return gRenderTextureCaps;
}
