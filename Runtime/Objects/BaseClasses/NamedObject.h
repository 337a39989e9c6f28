#pragma once
// NamedObject: the base of every asset class. It adds the asset's name, serialized with it.
#include "Runtime/Core/Containers/SharedString.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"

class NamedObject : public EditorExtension
{
public:
    static constexpr int32_t kClassID = ClassID::NamedObject;

    explicit NamedObject(MemoryLabel label);
    ~NamedObject() override;
    const char* GetName() const override { return m_Name.c_str(); }
    // Same text: nothing changes (no reallocation, no relabelling).
    void SetName(const char* name) override;
    int32_t GetClassID() const override { return kClassID; }

    const SharedString& GetNameString() const { return m_Name; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();

private:
    SharedString m_Name;
};

// m_Name is stored as a "string" node with meta flag 1, the stream aligned to 4 after it.
template <class TransferFunction> void NamedObject::Transfer(TransferFunction& transfer)
{
    constexpr int32_t kNameMetaFlags = 1;
    EditorExtension::Transfer(transfer);
    transfer.Transfer(m_Name, "m_Name", kNameMetaFlags);
    transfer.Align();
}
