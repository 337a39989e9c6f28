#pragma once
// The two lists of GameObjects that are active in the hierarchy: list 0 holds those with a tag,
// list 1 the untagged ones. Circular, doubly linked through a node inside each GameObject, with a
// sentinel per list. New members are linked right after the sentinel, so walking from the
// sentinel's previous side visits the oldest-linked first.
#include <cstdint>

class GameObject;

struct GameObjectListNode
{
    GameObjectListNode* m_Previous = nullptr;
    GameObjectListNode* m_Next = nullptr;
    // Null for a sentinel.
    GameObject* m_Owner = nullptr;

    bool IsInList() const { return m_Previous != nullptr; }
    // Nothing when not linked.
    void Unlink();
    // Links this node directly after position (unlinking it first).
    void InsertAfter(GameObjectListNode& position);
};

enum ActiveGameObjectListIndex : int32_t
{
    kTaggedActiveGameObjects = 0,
    kUntaggedActiveGameObjects = 1,
    kActiveGameObjectListCount = 2,
};

// The GameObject class's init callback creates the lists, its cleanup frees them.
void CreateActiveGameObjectLists();
void DestroyActiveGameObjectLists();

// The sentinel of a list; null before CreateActiveGameObjectLists, after the cleanup, and for an
// index outside 0-1.
GameObjectListNode* GetActiveGameObjectList(int32_t index);

// Calls visit(GameObject&) for every member, oldest linked first; stops when it returns false.
// The visitor must not unlink the member it is given other than by returning first.
template <class Visitor> void ForEachActiveGameObject(int32_t listIndex, Visitor&& visit)
{
    GameObjectListNode* sentinel = GetActiveGameObjectList(listIndex);
    if (sentinel == nullptr)
        return;
    for (GameObjectListNode* node = sentinel->m_Previous; node != sentinel;)
    {
        GameObjectListNode* previous = node->m_Previous;
        if (!visit(*node->m_Owner))
            return;
        node = previous;
    }
}
