#pragma once
// TextAsset: an asset holding a byte text (not necessarily UTF-8) and a path text. Script assets and
// shaders keep their source in it.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class TextAsset : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::TextAsset;

    explicit TextAsset(MemoryLabel label);
    ~TextAsset() override;
    int32_t GetClassID() const override { return kClassID; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Stores the text; true.
    virtual bool AssignScriptText(const core::string& text);
    // Stores the text; derived assets also act on it (a shader parses it).
    virtual bool SetScriptText(const core::string& text) { return AssignScriptText(text); }
    // The name that identifies the asset's content; empty for plain text assets.
    virtual const core::string& GetIdentifyingName() const;

    const core::string& GetScriptText() const { return m_Script; }
    const core::string& GetPathName() const { return m_PathName; }
    void SetPathName(const core::string& path) { m_PathName = path; }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    core::string m_Script;
    core::string m_PathName;
};

// Both strings are aligned to 4 after their bytes.
template <class TransferFunction> void TextAsset::Transfer(TransferFunction& transfer)
{
    constexpr int32_t kScriptMetaFlags = 0x4000001;
    constexpr int32_t kPathMetaFlags = 1;
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Script, "m_Script", kScriptMetaFlags);
    transfer.Align();
    transfer.Transfer(m_PathName, "m_PathName", kPathMetaFlags);
    transfer.Align();
}
