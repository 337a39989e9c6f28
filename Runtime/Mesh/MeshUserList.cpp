/*
 * Keeps mesh users in a doubly linked list built from nodes that the users own, so linking
 * allocates nothing. Notify walks the list in registration order and calls each node's callback,
 * and MeshUser turns those callbacks into virtual calls. A node's list pointer decides membership,
 * so each link or unlink must keep it in step.
 */
#include "Runtime/Mesh/MeshUserList.h"

void MeshUserList::Register(MeshUserNode& node)
{
    // Unlinking comes before m_Last is read, so registering again in the same list moves the node
    // to the end.
    if (node.list != nullptr)
        node.list->Unlink(node);
    node.previous = m_Last;
    node.next = nullptr;
    node.list = this;
    if (m_Last != nullptr)
        m_Last->next = &node;
    else
        m_First = &node;
    m_Last = &node;
}

void MeshUserList::Unlink(MeshUserNode& node)
{
    // A node of another list (or of none) is left alone.
    if (node.list != this)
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
    node.list = nullptr;
}

void MeshUserList::UnlinkAll()
{
    MeshUserNode* node = m_First;
    while (node != nullptr)
    {
        MeshUserNode* next = node->next;
        node->previous = node->next = nullptr;
        node->list = nullptr;
        node = next;
    }
    m_First = m_Last = nullptr;
}

void MeshUserList::Notify(int32_t kind)
{
    if (kind != kMeshUserUnload && kind != kMeshUserChanged)
        return;
    MeshUserNode* node = m_First;
    while (node != nullptr)
    {
        // Taken before the callback, since unlinking the node clears its next pointer.
        MeshUserNode* next = node->next;
        MeshUserCallback callback = kind == kMeshUserUnload ? node->onUnload : node->onChanged;
        if (callback != nullptr)
            callback(*node);
        node = next;
    }
}

MeshUser::MeshUser()
{
    // The node holds this object's address, which is why a MeshUser cannot be copied.
    m_Node.user = this;
    m_Node.onChanged = [](MeshUserNode& node) { static_cast<MeshUser*>(node.user)->OnMeshChanged(); };
    m_Node.onUnload = [](MeshUserNode& node) { static_cast<MeshUser*>(node.user)->OnMeshUnloaded(); };
}

MeshUser::~MeshUser()
{
    if (m_Node.list != nullptr)
        m_Node.list->Unlink(m_Node);
}
