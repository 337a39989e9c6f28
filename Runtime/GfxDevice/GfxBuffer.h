#pragma once
// Index and vertex buffers. Each buffer is a link of its device's list of index or vertex buffers, so
// that a device reset can reach every buffer it made.
#include <cstdint>

struct ListElement
{
    ListElement* m_Next = nullptr;
    ListElement* m_Prev = nullptr;

    bool IsInList() const { return m_Next != nullptr; }
    // Joins the neighbours and clears the link; an unlinked element is left as it is.
    void RemoveFromList()
    {
        if (m_Next == nullptr)
            return;
        m_Next->m_Prev = m_Prev;
        m_Prev->m_Next = m_Next;
        m_Next = nullptr;
        m_Prev = nullptr;
    }
    // Links this right after the given node.
    void InsertAfter(ListElement& node)
    {
        m_Next = node.m_Next;
        m_Prev = &node;
        node.m_Next->m_Prev = this;
        node.m_Next = this;
    }
};

enum GfxBufferUsage : int32_t
{
    kGfxBufferStatic = 0,
    kGfxBufferDynamic = 1,
};

class GfxBuffer : public ListElement
{
public:
    virtual ~GfxBuffer() = default;
    // The Metal buffers replace their native buffer by a fresh one of the stored size; others do nothing.
    virtual void Recreate() {}

    int32_t GetUsage() const { return m_Usage; }
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    int64_t GetBufferSize() const { return m_BufferSize; }
    // Called by the devices' update operations.
    void SetBufferDesc(int32_t usage, int32_t updateMode, int64_t size)
    {
        m_Usage = usage;
        m_UpdateMode = updateMode;
        m_BufferSize = size;
    }

protected:
    int32_t m_Usage = 0;
    int32_t m_UpdateMode = 0;
    int64_t m_BufferSize = 0;
};

class IndexBuffer : public GfxBuffer
{
};

class VertexBuffer : public GfxBuffer
{
};

// The bone matrices of one skinned renderer in the form a device's GPU skinning reads.
class GPUSkinPoseBuffer
{
public:
    virtual ~GPUSkinPoseBuffer() = default;
    // Bones the buffer holds room for.
    virtual uint32_t GetBoneCapacity() const = 0;
};
