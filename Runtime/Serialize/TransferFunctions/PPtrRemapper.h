#pragma once
// Visits every object reference of a class's fields and hands it to a GenerateIDFunctor, with the
// meta flags of every field enclosing it; with write-back the answer replaces the reference. Fields
// that cannot hold a reference are skipped without being looked at.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/GenerateIDFunctor.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class PPtrRemapper : public TransferBase
{
public:
    PPtrRemapper(uint32_t flags, bool writeBack);

    void SetGenerateIDFunctor(GenerateIDFunctor* functor) { m_Functor = functor; }
    GenerateIDFunctor* GetGenerateIDFunctor() const { return m_Functor; }
    bool IsWritingBack() const { return m_WriteBack; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    void SetVersion(int) {}
    // Stored versions are told apart only by the matching reader.
    bool IsCurrentVersion() const { return true; }
    bool IsStoredVersion(int) const { return false; }
    bool IsStoredVersionAtMost(int) const { return false; }
    void AddMetaFlag(uint32_t) {}
    void Align() {}

    // Flags accumulate from the outer fields to the inner ones.
    void PushMetaFlags(uint32_t metaFlags)
    {
        m_MetaFlags = m_MetaFlagStack.back() | metaFlags;
        m_MetaFlagStack.push_back(m_MetaFlags);
    }
    void PopMetaFlags()
    {
        if (m_MetaFlagStack.size() > 1)
            m_MetaFlagStack.pop_back();
        m_MetaFlags = m_MetaFlagStack.back();
    }
    uint32_t GetMetaFlags() const { return m_MetaFlags; }
    size_t GetMetaFlagDepth() const { return m_MetaFlagStack.size(); }

    template <class T> void TransferRoot(T& data, const char*) { data.Transfer(*this); }

    template <class T> void Transfer(T& data, const char* name, uint32_t metaFlags = 0);

    void TransferPPtr(int32_t& instanceID, int32_t)
    {
        if (m_Functor == nullptr)
            return;
        const int32_t remapped = m_Functor->GenerateInstanceID(instanceID, m_MetaFlags);
        if (m_WriteBack)
            instanceID = remapped;
    }

    void TransferTypeless(uint32_t*, const char*, uint32_t = 0) {}
    void TransferTypelessData(uint32_t, void*) {}

private:
    GenerateIDFunctor* m_Functor;
    dynamic_array<uint32_t> m_MetaFlagStack;
    uint32_t m_MetaFlags;
    bool m_WriteBack;
};

template <class T> void PPtrRemapper::Transfer(T& data, const char*, uint32_t metaFlags)
{
    using Traits = SerializeTraits<T>;
    if constexpr (Traits::kMightContainPPtr)
    {
        if (metaFlags != 0)
            PushMetaFlags(metaFlags);
        if constexpr (Traits::kKind == SerializeKind::Array)
        {
            typename Traits::value_type* elements = Traits::Data(data);
            const size_t count = Traits::Size(data);
            for (size_t i = 0; i < count; ++i)
                Transfer(elements[i], "data");
        }
        else if constexpr (Traits::kKind == SerializeKind::Pair)
        {
            Transfer(data.first, "first");
            Transfer(data.second, "second");
        }
        else
        {
            data.Transfer(*this);
        }
        if (metaFlags != 0)
            PopMetaFlags();
    }
}
