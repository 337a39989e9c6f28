/*
 * Keeps the clear function in one file-scope pointer that starts null; installing null again makes
 * GfxClearWithQuad a call without effect.
 */
#include "Runtime/GfxDevice/ClearQuad.h"

namespace
{
GfxClearQuadFunction gClearQuad = nullptr;
} // namespace

void SetGfxClearQuadFunction(GfxClearQuadFunction function)
{
    gClearQuad = function;
}

GfxClearQuadFunction GetGfxClearQuadFunction()
{
    return gClearQuad;
}

void GfxClearWithQuad(uint32_t clearFlags, const float* color, GlobalShaderState* state)
{
    if (gClearQuad != nullptr)
        gClearQuad(clearFlags, color, state);
}
