#include "Runtime/Mesh/MeshUserList.h"

void MeshUserList::Register(MeshUserNode& node)
{
    if (node.IsInList() || m_First == &node)
        Unlink(node);
    node.previous = m_Last;
    node.next = nullptr;
    if (m_Last != nullptr)
        m_Last->next = &node;
    else
        m_First = &node;
    m_Last = &node;
}

void MeshUserList::Unlink(MeshUserNode& node)
{
    if (m_First != &node && node.previous == nullptr)
        return;
    if (node.previous != nullptr)
        node.previous->next = node.next;
    else
        m_First = node.next;
    if (node.next != nullptr)
        node.next->previous = node.previous;
    else
        m_Last = node.previous;
    node.previous = node.next = nullptr;
}

void MeshUserList::UnlinkAll()
{
    MeshUserNode* node = m_First;
    while (node != nullptr)
    {
        MeshUserNode* next = node->next;
        node->previous = node->next = nullptr;
        node = next;
    }
    m_First = m_Last = nullptr;
}

void MeshUserList::Notify(int32_t kind)
{
    MeshUserNode* node = m_First;
    while (node != nullptr)
    {
        MeshUserNode* next = node->next;
        MeshUserCallback callback = kind == kMeshUserUnload ? node->onUnload : node->onChanged;
        if (callback != nullptr)
            callback(*node);
        node = next;
    }
}
