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
    // Kind 0 unload, 1 changed, any other kind nothing. A callback may unlink its own node.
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

// A user told through its own operations; its node leaves the list when the user goes.
class MeshUser
{
public:
    MeshUser();
    virtual ~MeshUser();
    MeshUser(const MeshUser&) = delete;
    MeshUser& operator=(const MeshUser&) = delete;

    // After this the user holds no reference to the mesh: the mesh is destroyed next.
    virtual void OnMeshUnloaded() = 0;
    // Whatever the user derived from the mesh's geometry or bounds is out of date.
    virtual void OnMeshChanged() = 0;

    MeshUserNode& GetMeshUserNode() { return m_Node; }

private:
    MeshUserNode m_Node;
};
