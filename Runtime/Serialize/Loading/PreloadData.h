#pragma once
// PreloadData: the object with local ID 1 of a scene's assets file. It lists the assets the scene
// loader reads before the scene's own objects, and the names of the asset bundles they depend on.
#include "Runtime/Core/Containers/SharedString.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class PreloadData : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::PreloadData;

    explicit PreloadData(MemoryLabel label);
    ~PreloadData() override;
    int32_t GetClassID() const override { return kClassID; }
    bool HasClassProperty() const override { return true; }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    // Registers RegisterClass with the class registry, for programs that list their classes.
    static void RegisterClassCallbacks();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

    dynamic_array<PPtr<Object>> m_Assets;
    dynamic_array<SharedString> m_Dependencies;
};

// After the name: the asset references, then the dependency names (each string aligned after).
template <class TransferFunction> void PreloadData::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Assets, "m_Assets");
    transfer.Transfer(m_Dependencies, "m_Dependencies");
}
