/*
 * Creates and frees declarations on behalf of the base cache, both under the same memory label,
 * and counts the frees in one process-wide counter; null is ignored and not counted.
 */
#include "Runtime/GfxDevice/GLES/GLESVertexDeclaration.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace
{
int32_t s_Destroyed = 0;
}

int32_t VertexDeclarationCacheGLES::GetDestroyedCount()
{
    return s_Destroyed;
}

VertexDeclaration* VertexDeclarationCacheGLES::CreateVertexDeclaration(const VertexChannelsLayout& layout)
{
    return VexelNew<VertexDeclarationGLES>(kMemGfxDevice, layout);
}

void VertexDeclarationCacheGLES::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    if (declaration == nullptr)
        return;
    ++s_Destroyed;
    VexelDelete(static_cast<VertexDeclarationGLES*>(declaration), kMemGfxDevice);
}
