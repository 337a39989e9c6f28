#pragma once
// ShaderVariantCollection: shader variants (a keyword set and a pass type) to warm up at graphics
// start-up: each listed pass is applied and drawn once with a degenerate triangle before the first
// frame, so that its programs exist. Main thread.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Shaders/Assets/Shader.h"

struct ShaderVariantEntry
{
    // Space-separated keyword names, stored as text; the set is made when the collection loads.
    core::string keywords;
    // Light mode of the pass (0 to 11); others are never drawn.
    int32_t passType = 0;
    ShaderKeywordSet keywordSet;

    static const char* GetTypeString() { return "ShaderVariant"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(keywords, "keywords", 1);
        transfer.Align();
        transfer.Transfer(passType, "passType");
    }
};

struct ShaderVariantsOfShader
{
    PPtr<Shader> first;
    dynamic_array<ShaderVariantEntry> second{kMemShader};

    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

class ShaderVariantCollection : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::ShaderVariantCollection;

    explicit ShaderVariantCollection(MemoryLabel label);
    ~ShaderVariantCollection() override;
    int32_t GetClassID() const override { return kClassID; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Shaders, "m_Shaders");
    }
    void PostLoadAwake(int32_t awakeMode) override;

    void AddVariant(Shader* shader, const char* keywords, int32_t passType);
    // Applies and draws every listed pass once; a second call does nothing.
    void WarmUp();
    bool IsWarmedUp() const { return m_WarmedUp; }

    // In the order stored, one entry per shader.
    const dynamic_array<ShaderVariantsOfShader>& GetShaders() const { return m_Shaders; }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    dynamic_array<ShaderVariantsOfShader> m_Shaders;
    bool m_WarmedUp;
};

// Calls back for every variant that names an ordinary pass of a parsed shader (the first such pass
// of the first subshader within the LOD limit that has one).
typedef void (*ShaderVariantPassCallback)(Shader& shader, int32_t subShaderIndex, ShaderDesc::Pass& pass,
                                          const ShaderVariantEntry& variant, void* userData);
void ForEachShaderVariantPass(const ShaderVariantCollection& collection, ShaderVariantPassCallback callback,
                              void* userData);
