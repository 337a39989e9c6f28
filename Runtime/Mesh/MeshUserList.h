#pragma once
// Users of a mesh that are told when its data changes or it goes away. Each user owns its node; a node
// is in at most one list.
#include <cstdint>

struct MeshUserNode;
class MeshUserList;
typedef void (*MeshUserCallback)(MeshUserNode& node);

struct MeshUserNode
{
    MeshUserNode* previous = nullptr;
    MeshUserNode* next = nullptr;
    void* user = nullptr;
    // Kind 1: the mesh data changed; kind 0: the mesh is going away.
    MeshUserCallback onChanged = nullptr;
    MeshUserCallback onUnload = nullptr;

    // The list holding the node: a node alone in its list has no neighbours but is still in it.
    MeshUserList* list = nullptr;
    bool IsInList() const { return list != nullptr; }
};

class MeshUserList
{
public:
    ~MeshUserList() { UnlinkAll(); }
    // Appends the node; a node already in a list is moved here.
    void Register(MeshUserNode& node);
    void Unlink(MeshUserNode& node);
    void UnlinkAll();
    // Kind 0 unload, 1 changed. A callback may unlink its own node.
    void Notify(int32_t kind);
    bool IsEmpty() const { return m_First == nullptr; }
    MeshUserNode* First() const { return m_First; }

private:
    MeshUserNode* m_First = nullptr;
    MeshUserNode* m_Last = nullptr;
};

enum MeshUserNotification : int32_t
{
    kMeshUserUnload = 0,
    kMeshUserChanged = 1,
};
