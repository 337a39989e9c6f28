#pragma once
// Intrusive list membership of a behaviour in one update manager. The node lives inside the
// behaviour, so joining and leaving a manager never allocates, and a node can leave whichever
// list it is in without knowing the manager.
#include <cstddef>

class Behaviour;

struct BehaviourListNode
{
    // Null when the node is in no list.
    BehaviourListNode* m_Prev = nullptr;
    BehaviourListNode* m_Next = nullptr;
    // Null for a list head.
    Behaviour* m_Behaviour = nullptr;

    BehaviourListNode() = default;
    explicit BehaviourListNode(Behaviour* owner) : m_Behaviour(owner) {}
    // A node is identity: copying one would corrupt the list it is in.
    BehaviourListNode(const BehaviourListNode&) = delete;
    BehaviourListNode& operator=(const BehaviourListNode&) = delete;

    bool IsInList() const { return m_Prev != nullptr; }

    // Links the neighbours to each other and clears both pointers; nothing when not linked.
    void RemoveFromList()
    {
        if (m_Prev == nullptr)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = nullptr;
        m_Next = nullptr;
    }
};

// A circular doubly linked list through a head node that holds no behaviour.
class BehaviourList
{
public:
    BehaviourList()
    {
        m_Head.m_Prev = &m_Head;
        m_Head.m_Next = &m_Head;
    }
    // The head's address is what the members point at: a list never moves.
    BehaviourList(const BehaviourList&) = delete;
    BehaviourList& operator=(const BehaviourList&) = delete;
    // Members are cut loose, so that unlinking them later touches nothing freed.
    ~BehaviourList() { DetachAll(); }

    bool IsEmpty() const { return m_Head.m_Next == &m_Head; }
    BehaviourListNode* Front() { return IsEmpty() ? nullptr : m_Head.m_Next; }

    // Appends the node; the caller has unlinked it.
    void PushBack(BehaviourListNode& node)
    {
        node.m_Prev = m_Head.m_Prev;
        node.m_Next = &m_Head;
        m_Head.m_Prev->m_Next = &node;
        m_Head.m_Prev = &node;
    }

    // Moves every node of source, in order, to the end of this list; source becomes empty.
    void SpliceBack(BehaviourList& source)
    {
        if (source.IsEmpty() || &source == this)
            return;
        BehaviourListNode* first = source.m_Head.m_Next;
        BehaviourListNode* last = source.m_Head.m_Prev;
        source.m_Head.m_Prev = &source.m_Head;
        source.m_Head.m_Next = &source.m_Head;

        first->m_Prev = m_Head.m_Prev;
        last->m_Next = &m_Head;
        m_Head.m_Prev->m_Next = first;
        m_Head.m_Prev = last;
    }

    void DetachAll()
    {
        while (!IsEmpty())
            m_Head.m_Next->RemoveFromList();
    }

    template <class Visitor> void ForEach(Visitor&& visit) const
    {
        for (const BehaviourListNode* node = m_Head.m_Next; node != &m_Head; node = node->m_Next)
            visit(*node);
    }
    size_t GetSize() const
    {
        size_t count = 0;
        ForEach([&count](const BehaviourListNode&) { ++count; });
        return count;
    }

private:
    BehaviourListNode m_Head;
};

// Walks a list while its members may join or leave lists at any time: the nodes are first moved
// into a list of the iterator's own; each step moves the first of them back to the end of the
// original list and yields it. A node unlinked or re-added meanwhile has left the local list and
// is not yielded.
class SafeListIterator
{
public:
    explicit SafeListIterator(BehaviourList& list) : m_List(list) { m_Waiting.SpliceBack(list); }
    SafeListIterator(const SafeListIterator&) = delete;
    SafeListIterator& operator=(const SafeListIterator&) = delete;
    // Nodes not yet yielded (only when iteration stops early) go back in their order.
    ~SafeListIterator() { m_List.SpliceBack(m_Waiting); }

    // Null when every node was yielded.
    BehaviourListNode* Next()
    {
        BehaviourListNode* node = m_Waiting.Front();
        if (node == nullptr)
            return nullptr;
        node->RemoveFromList();
        m_List.PushBack(*node);
        return node;
    }

private:
    BehaviourList& m_List;
    BehaviourList m_Waiting;
};
