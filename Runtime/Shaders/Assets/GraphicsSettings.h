#pragma once
// GraphicsSettings: the global manager naming the shaders of the built-in lighting paths, the shaders
// every build carries and the variant collections warmed up at graphics start-up.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/Assets/ShaderVariantCollection.h"

struct BuiltinShaderSettings
{
    PPtr<Shader> m_Shader;
    // Stored and kept; only the shader is read.
    int32_t m_Mode = 1;

    static const char* GetTypeString() { return "BuiltinShaderSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Mode, "m_Mode");
        transfer.Transfer(m_Shader, "m_Shader");
    }
};

class GraphicsSettings : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::GraphicsSettings;

    explicit GraphicsSettings(MemoryLabel label);
    ~GraphicsSettings() override;
    int32_t GetClassID() const override { return kClassID; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        GlobalGameManager::Transfer(transfer);
        transfer.SetVersion(4);
        transfer.Transfer(m_Deferred, "m_Deferred");
        transfer.Transfer(m_DeferredReflections, "m_DeferredReflections");
        transfer.Transfer(m_LegacyDeferred, "m_LegacyDeferred");
        transfer.Transfer(m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders");
        transfer.Transfer(m_PreloadedShaders, "m_PreloadedShaders");
    }
    void PostLoadAwake(int32_t awakeMode) override;
    void ResetFromContext() override;

    BuiltinShaderSettings m_Deferred;
    BuiltinShaderSettings m_DeferredReflections;
    BuiltinShaderSettings m_LegacyDeferred;
    dynamic_array<PPtr<Shader>> m_AlwaysIncludedShaders;
    dynamic_array<PPtr<ShaderVariantCollection>> m_PreloadedShaders;

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);
};

// The slot-6 manager, or null before the global managers are loaded.
GraphicsSettings* GetGraphicsSettings();
// Loads every always-included shader that resolves, so that its first use does not read it from
// disk mid-frame; missing entries are skipped.
void PreloadAlwaysIncludedShaders(GraphicsSettings& settings);
// Warms up every preloaded collection that resolves; missing entries are skipped.
void WarmupPreloadedShaders(GraphicsSettings& settings);
