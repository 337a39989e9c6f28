/*
 * Looks a layout up and, on a miss, has the derived class create the declaration, then keeps it,
 * even a null one, until Clear hands each to the destroy hook.
 */
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

VertexDeclaration* VertexDeclarationCache::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    Map::iterator it = m_Map.find(layout);
    if (it != m_Map.end())
        return it->second;
    VertexDeclaration* declaration = CreateVertexDeclaration(layout);
    m_Map.emplace(layout, declaration);
    return declaration;
}

void VertexDeclarationCache::Clear()
{
    for (Map::value_type& entry : m_Map)
        DestroyVertexDeclaration(entry.second);
    m_Map.clear();
}
