#pragma once
// Material: a shader with keywords and property values. The values live twice: as saved properties
// (what is stored) and as a runtime property sheet derived from the shader's defaults and the saved
// values, built on demand. Main thread.
#include <cstdint>
#include <type_traits>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/CollectReferencedObjects.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/GammaConversion.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/Texture.h"

struct VertexChannelBindings;

// A saved texture property: placement and texture (scale, offset, texture in memory).
struct SavedTexEnv
{
    Vector2f scale{1.0f, 1.0f};
    Vector2f offset{0.0f, 0.0f};
    PPtr<Texture> texture;
};

// The stored forms: a property name as its text, and the sorted map entries.
struct SavedPropertyName
{
    core::string name;
    // Cleared by the type-tree reader when the element stored no name.
    bool read = true;

    static const char* GetTypeString() { return "FastPropertyName"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct StoredTexEnv
{
    PPtr<Texture> m_Texture;
    Vector2f m_Scale{1.0f, 1.0f};
    Vector2f m_Offset{0.0f, 0.0f};

    static const char* GetTypeString() { return "VexelTexEnv"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        constexpr uint32_t kVectorMetaFlags = 0x200000;
        transfer.Transfer(m_Texture, "m_Texture");
        transfer.Transfer(m_Scale, "m_Scale", kVectorMetaFlags);
        transfer.Transfer(m_Offset, "m_Offset", kVectorMetaFlags);
    }
};

template <class Second> struct StoredPropertyEntry
{
    SavedPropertyName first;
    Second second{};

    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct StoredTagEntry
{
    core::string first;
    core::string second;

    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first", 1);
        transfer.Align();
        transfer.Transfer(second, "second", 1);
        transfer.Align();
    }
};

// A stored map: an array of pairs, in the order written.
template <class T> struct StoredMap
{
    dynamic_array<T> entries{kMemShader};
    // Whether the last read found the map (the type-tree reader may not).
    bool found = false;
};

template <class T> struct SerializeTraits<StoredMap<T>, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = T;
    static const char* GetTypeString() { return "map"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = true;
    static size_t Size(const StoredMap<T>& data) { return data.entries.size(); }
    static T* Data(StoredMap<T>& data) { return data.entries.data(); }
    // Elements start at their defaults so that fields a stored tree lacks read as defaults.
    static void Resize(StoredMap<T>& data, size_t count, MemoryLabel label)
    {
        data.entries.set_memory_label(label);
        data.entries.resize_initialized(count);
        data.found = true;
    }
};

struct StoredSavedProperties
{
    StoredMap<StoredPropertyEntry<StoredTexEnv>> m_TexEnvs;
    StoredMap<StoredPropertyEntry<float>> m_Floats;
    StoredMap<StoredPropertyEntry<ColorRGBA>> m_Colors;

    static const char* GetTypeString() { return "VexelPropertySheet"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_TexEnvs, "m_TexEnvs");
        transfer.Transfer(m_Floats, "m_Floats");
        transfer.Transfer(m_Colors, "m_Colors");
    }
};

namespace Vexel
{
class Material : public NamedObject, public ShaderDesc::PropertySheetOwner
{
public:
    static constexpr int32_t kClassID = ClassID::Material;

    explicit Material(MemoryLabel label);
    ~Material() override;
    int32_t GetClassID() const override { return kClassID; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void Reset() override;
    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetMemoryFootprint() const override;
    void OnPropertiesChanged() override { m_PropertiesChanged = true; }

    // Null shader stands for the error shader where a shader is needed.
    static Material* CreateMaterial(Shader* shader, uint32_t hideFlags);
    void ResetWithShader(Shader* shader);
    void CopySettingsFrom(const Material& source);
    // The renderer's own copy of a material (null: the default standard material); a material that
    // already belongs to the renderer is returned as it is. Only the renderer's instance ID is read.
    // Null when there is no renderer or no material to copy.
    static Material* InstantiateForRenderer(Material* material, const Object* renderer, bool allowWhenNotPlaying);
    int32_t GetOwnerRendererID() const { return m_OwnerRendererID; }
    // The copy of a procedural material (class 185) for InstantiateForRenderer; set by that class.
    using CloneHook = Material* (*)(Material& source);
    static void SetProceduralCloneHook(CloneHook hook);
    // The collector's dependency step: the shader and every saved texture are reachable. The class
    // installs it in the unused-asset collector when it registers.
    void MarkDependencies(void (*mark)(int32_t instanceID, void* userData), void* userData) const;
    void MarkDependencies(InstanceIDSet& reachable) const;

    // The material's shader, or the error shader when it has none.
    Shader* GetShader() const;
    void SetShader(Shader* shader);
    int32_t GetShaderInstanceID() const { return m_Shader.GetInstanceID(); }
    int32_t GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    void SetCustomRenderQueue(int32_t queue) { m_CustomRenderQueue = queue; }
    int32_t GetRenderQueue() const;
    int32_t GetPassCount() const;
    int32_t GetTag(int32_t tagName) const;
    void SetTag(int32_t tagName, int32_t tagValue) { m_StringTagMap[tagName] = tagValue; }
    const ShaderTagMap& GetTags() const { return m_StringTagMap; }
    const core::string& GetShaderKeywords() const { return m_ShaderKeywords; }
    // Sets both the stored text and the working set.
    void SetShaderKeywords(const core::string& keywords);
    const ShaderKeywordSet& GetKeywordSet() const { return m_KeywordSet; }
    uint32_t GetLightmapFlags() const { return m_LightmapFlags; }
    // For engine materials that draw with the error shader on purpose: no warning about it.
    void SilenceErrorShaderReport() { m_ReportedErrorShader = true; }
    void SetLightmapFlags(uint32_t flags) { m_LightmapFlags = flags; }

    // Binds one pass; the vertex channels the pass's programs read, or null when nothing was bound.
    const ShaderDesc::VertexChannels* SetPassWithShader(ShaderDesc::Pass* pass, GlobalShaderState* context,
                                                        Shader* shader, int32_t passIndex);
    // Indices out of range are refused with an error and bind nothing.
    const ShaderDesc::VertexChannels* SetPass(int32_t passIndex, GlobalShaderState* context,
                                              int32_t subShaderIndex);

    void SetColor(FastPropertyName name, const ColorRGBA& color);
    ColorRGBA GetColor(FastPropertyName name);
    void SetFloat(FastPropertyName name, float value);
    float GetFloat(FastPropertyName name);
    void SetTexture(FastPropertyName name, Texture* texture);
    Texture* GetTexture(FastPropertyName name);
    void SetTextureOffset(FastPropertyName name, float x, float y);
    void SetTextureScale(FastPropertyName name, float x, float y);
    bool HasProperty(FastPropertyName name);

    void BuildPropertySheet();
    void ReleasePropertySheet();
    void UpdateStateHashes();
    // The shader's passes were rebuilt: the hashes and the passes' state sets are made again at the
    // next pass binding.
    void MarkStateHashesDirty() { m_HashesDirty = true; }
    void NotePropertyChanged(FastPropertyName name);
    uint32_t ComputeHash() const;
    // Completes the saved properties from a shader's defaults; true when anything was added.
    bool AddMissingSavedProperties(const ShaderDesc::PropertySheet& defaults);

    const ShaderDesc::PropertySheet* GetPropertySheet() const { return m_PropertySheet; }
    int32_t GetStateHash() const { return m_StateHash; }
    int32_t GetShadowCasterHash() const { return m_ShadowCasterHash; }

    // The saved properties by property id.
    core::map<int32_t, SavedTexEnv, kMemShader> m_TexEnvs;
    core::map<int32_t, float, kMemShader> m_Floats;
    core::map<int32_t, ColorRGBA, kMemShader> m_Colors;

    static void RegisterClass();
    static void CleanupClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    void ApplySavedPropertiesToSheet(ShaderDesc::PropertySheet& sheet);
    void FillStored(StoredMap<StoredTagEntry>& tags, StoredSavedProperties& saved) const;
    void TakeStoredTags(const StoredMap<StoredTagEntry>& tags);
    void TakeStoredProperties(StoredSavedProperties& saved);

    PPtr<Shader> m_Shader;
    ShaderDesc::PropertySheet* m_PropertySheet;
    bool m_PropertiesChanged;
    int32_t m_CustomRenderQueue;
    int32_t m_OwnerRendererID;
    core::string m_ShaderKeywords;
    ShaderKeywordSet m_KeywordSet;
    int32_t m_ShadowCasterHash;
    int32_t m_StateHash;
    uint32_t m_LightmapFlags;
    bool m_HashesDirty;
    ShaderTagMap m_StringTagMap;
    // The error-shader stand-in is reported once per material.
    bool m_ReportedErrorShader = false;
};

template <class TransferFunction> void Material::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.SetVersion(6);
    if constexpr (TransferFunction::IsWriting())
    {
        // Written without a sheet: every property of the shader goes with its default.
        if (m_PropertySheet == nullptr)
        {
            Shader* shader = m_Shader.Get();
            ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
            if (parsed != nullptr && parsed->defaultProperties != nullptr)
                AddMissingSavedProperties(*parsed->defaultProperties);
        }
    }
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapper>)
    {
        // The shader, then every texture in id order.
        transfer.Transfer(m_Shader, "m_Shader");
        for (auto& entry : m_TexEnvs)
            transfer.Transfer(entry.second.texture, "m_Texture");
        return;
    }
    transfer.Transfer(m_Shader, "m_Shader");
    transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords", 1);
    transfer.Align();
    transfer.Transfer(m_LightmapFlags, "m_LightmapFlags");
    transfer.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");

    StoredMap<StoredTagEntry> tags;
    StoredSavedProperties saved;
    if constexpr (!TransferFunction::IsReading())
        FillStored(tags, saved);
    transfer.Transfer(tags, "stringTagMap");
    transfer.Transfer(saved, "m_SavedProperties");
    if constexpr (TransferFunction::IsReading())
    {
        TakeStoredTags(tags);
        TakeStoredProperties(saved);
    }
}
} // namespace Vexel

template <class TransferFunction> void SavedPropertyName::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(name, "name", 1);
    if constexpr (requires { transfer.DidReadLastField(); })
        read = transfer.DidReadLastField();
    transfer.Align();
}

// Created on first request; owned by the object system. The scratch material has no shader: it draws
// with the error shader (empty material slots, the deferred lights' stencil marking) without a warning.
Vexel::Material* GetSharedScratchMaterial();
Vexel::Material* GetDefaultStandardMaterial();
Vexel::Material* CreateMaterialFromCode(int32_t awakeMode, MemoryLabel label);
