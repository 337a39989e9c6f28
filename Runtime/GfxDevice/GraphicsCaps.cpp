/*
 * Holds the one process-wide capability record and packs shader levels and quad support into flag
 * bits: glLevel 3 alone sets bits 0 to 2, glLevel 6 alone sets none.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
GraphicsCaps gGraphicsCaps;
}

GraphicsCaps& GetGraphicsCaps()
{
    return gGraphicsCaps;
}

void UpdateGraphicsCapsDerivedFlags(GraphicsCaps& caps)
{
    uint32_t flags = 0;
    if (caps.allowES20Programs || (caps.glLevel >= 1 && caps.glLevel <= 4))
        flags |= 1u << 0;
    if (caps.allowES30Programs || (caps.glLevel >= 2 && caps.glLevel <= 4))
        flags |= 1u << 1;
    if (caps.allowES31Programs || (caps.glLevel >= 3 && caps.glLevel <= 4))
        flags |= 1u << 2;
    if (caps.hasNativeQuads)
        flags |= 1u << 3;
    caps.derivedFlags = flags;
}
