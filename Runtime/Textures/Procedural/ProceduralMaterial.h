#pragma once
// Procedural materials: a material whose textures the texture kit (Platform/TextureKit) computes from a
// compiled package (SubstanceArchive) and the material's inputs; its outputs are ProceduralTexture
// objects. The stored layouts are in ProceduralTransfer.h; generation goes through the
// SubstanceSystem (SubstanceSystem.h), whose worker only ever sees copies of the generation record.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

namespace ClassID
{
enum : int32_t
{
    SubstanceArchive = 184,
    ProceduralMaterial = 185,
    ProceduralTexture = 186,
};
}

struct SubstanceHandleRecord;
class ProceduralMaterial;

// The package's shared data: its compiled bytes and what one packing pass notes on it. Reference
// counted: the archive holds one reference, every generation record (and its copies) one each.
struct SubstancePackageData
{
    std::vector<uint8_t> bytes;
    std::atomic<int32_t> references{1};
    bool pushed = false;
    std::vector<std::string> pushedNames;
    // Linked data stored in the package by prototype name (a material packed alone may reuse it).
    std::map<std::string, std::vector<uint8_t>> linked;

    void Retain() { references.fetch_add(1); }
    void Release();
};

// The compiled package asset: the kit's package bytes.
class SubstanceArchive : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::SubstanceArchive;
    explicit SubstanceArchive(MemoryLabel label);
    ~SubstanceArchive() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    SubstancePackageData* GetSharedData() const { return m_Data; }
    void SetPackageBytes(const std::vector<uint8_t>& bytes) { m_Data->bytes = bytes; }
    const std::vector<uint8_t>& GetPackageBytes() const { return m_Data->bytes; }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    SubstancePackageData* m_Data;
};

struct SubstanceValue
{
    float scalar[4] = {0, 0, 0, 0};
    PPtr<Texture2D> texture;
    static const char* GetTypeString() { return "SubstanceValue"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SubstanceEnumItem
{
    int32_t value = 0;
    core::string text;
    static const char* GetTypeString() { return "SubstanceEnumItem"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct SubstanceInput
{
    core::string name, label, group, visibleIf;
    int32_t type = 1;
    SubstanceValue value;
    int32_t internalType = 0;
    uint32_t internalIndex = 0;
    uint32_t internalIdentifier = 0;
    std::vector<core::string> componentLabels;
    float minimum = -3.4028235e38f;
    float maximum = 3.4028235e38f;
    float step = 0.0f;
    uint32_t flags = 8;
    // An ordered set: kept sorted without repeats.
    std::vector<uint32_t> alteredTexturesUID;
    std::vector<SubstanceEnumItem> enumValues;
    // Never stored: the input's UID in the current linked data.
    uint32_t linkedUID = 0;

    static const char* GetTypeString() { return "SubstanceInput"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct ProceduralOutputDescription
{
    int32_t textureID = 0; // the texture's instance ID
    int32_t type = 0;
    uint32_t flags = 0; // 0x2 uploaded, 0x4 binds itself into the material at the next upload
    int32_t alphaSource = 0;
    int32_t preShuffleUID = 0;
    int32_t textureFormat = 4;
    int32_t format = 0;
    bool alphaSourceIsGrayscale = true;
    bool alphaSourceIsInverted = false;
    int32_t mipmaps = 0;
    uint64_t textureUID = 0; // upper half: UID in the package, lower: UID in the linked data
    uint64_t alphaSourceUID = 0;
    int32_t uploadState = 0; // 0 nothing, 1 placeholder, 3 baked pixels, 4 generated
    int32_t hasSize = 0;
    int32_t previousUsageMode = 0;
    int32_t usageMode = 0; // the texture's m_LightmapFormat, for the shuffle

    uint32_t PackageUID() const { return (uint32_t)(textureUID >> 32); }
    uint32_t CurrentUID() const { return (uint32_t)textureUID; }
    void SetCurrentUID(uint32_t uid) { textureUID = (textureUID & 0xFFFFFFFF00000000ull) | uid; }
};

struct SubstanceOutputPixels
{
    uint8_t* pixels = nullptr; // label Substance
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t extra[2] = {0, 0};
    uint8_t mipCount = 0;
};

struct TextureParameters
{
    int32_t width = 0, height = 0, mipLevels = 0, textureFormat = 62;
    static const char* GetTypeString() { return "TextureParameters"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
        transfer.Transfer(mipLevels, "mipLevels");
        transfer.Transfer(textureFormat, "textureFormat");
    }
};

class ProceduralTexture : public Texture
{
public:
    static constexpr int32_t kClassID = ClassID::ProceduralTexture;
    explicit ProceduralTexture(MemoryLabel label);
    ~ProceduralTexture() override;
    int32_t GetClassID() const override { return kClassID; }
    bool HasClassProperty() const override { return false; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void PostLoadOnLoadingThread() override { DeriveTextureFormat(); }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int32_t GetDimension() const override { return 2; }
    bool ExtractImage(ImageBuffer& image, int32_t imageIndex) const override;
    int32_t GetDataWidth() const override { return m_Uploaded.width; }
    int32_t GetDataHeight() const override { return m_Uploaded.height; }
    bool HasMipMap() const override { return m_Uploaded.mipLevels != 1; }
    int32_t CountMipmaps() const override { return m_Uploaded.mipLevels; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;

    // Generated pixels into the device; false (nothing changed) when the record is not sound. The
    // caller keeps the pixel bytes.
    bool UploadOutput(SubstanceOutputPixels& pixels);
    // A texture of its own for a copied material, replacing `source` in it at its first upload.
    static ProceduralTexture* CreateReplacement(const ProceduralTexture& source,
                                                ProceduralMaterial& material);
    void SetOwner(ProceduralMaterial* material);
    void ResetUploadedParameters() { m_Uploaded = TextureParameters(); }
    void CopyDescription(const ProceduralOutputDescription& description);
    const ProceduralOutputDescription& GetDescription() const { return m_Description; }
    ProceduralOutputDescription& GetDescription() { return m_Description; }
    const TextureParameters& GetUploadedParameters() const { return m_Uploaded; }
    const std::vector<uint8_t>& GetBakedData() const { return m_BakedData; }
    void SetBakedData(const std::vector<uint8_t>& data, const TextureParameters& parameters)
    {
        m_BakedData = data;
        m_BakedParameters = parameters;
    }
    int32_t GetMaterialID() const { return m_SubstanceMaterial.GetInstanceID(); }
    void SetMaterialID(int32_t id) { m_SubstanceMaterial.SetInstanceID(id); }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    void DeriveTextureFormat();
    bool UploadBaked();
    void UploadPlaceholder();
    void UploadPixels(const uint8_t* pixels, int64_t size, int32_t width, int32_t height, int32_t format,
                      int32_t mipCount, uint32_t flags);
    void BindIntoMaterial();

    PPtr<ProceduralMaterial> m_SubstanceMaterial;
    int32_t m_CachedMaterialID = 0;
    TextureParameters m_Uploaded;
    std::vector<uint8_t> m_BakedData;
    TextureParameters m_BakedParameters;
    int32_t m_ReplacedTextureID = 0;
    ProceduralOutputDescription m_Description;
};

struct SubstanceInputImage
{
    int32_t textureID = 0;
    uint8_t* pixels = nullptr; // label Substance, top row first RGBA
    int32_t width = 0, height = 0;
};

// The material's generation state; copies of it are the requests of the SubstanceSystem.
struct SubstanceGenerationRecord
{
    int32_t material = 0;
    SubstanceHandleRecord* handle = nullptr;
    SubstancePackageData* package = nullptr;
    core::string prototypeName;
    uint32_t flags = 0;
    std::vector<SubstanceInput> inputs;
    std::vector<SubstanceInputImage> inputImages;
    std::vector<ProceduralOutputDescription> outputs;
    Hash128 hash;
    int32_t loadingBehavior = 1;

    SubstanceGenerationRecord() = default;
    SubstanceGenerationRecord(const SubstanceGenerationRecord& other) { *this = other; }
    SubstanceGenerationRecord& operator=(const SubstanceGenerationRecord& other);
    ~SubstanceGenerationRecord();
    void FreeInputImages();
};

enum ProceduralMaterialFlags : uint32_t
{
    kSubstanceAnimated = 0x4,
    kSubstanceSharesTextures = 0x8,
    kSubstanceConstants = 0x20,
    kSubstanceGenerateAnyway = 0x40,
    kSubstanceCopy = 0x80,
    kSubstanceReloaded = 0x200,
    kSubstanceBroken = 0x800,
    kSubstanceReadable = 0x1000,
    kSubstanceLinked = 0x8000,
    kSubstanceCacheWritten = 0x10000,
    kSubstanceNoCacheRead = 0x20000,
};

class ProceduralMaterial : public Vexel::Material
{
public:
    static constexpr int32_t kClassID = ClassID::ProceduralMaterial;
    explicit ProceduralMaterial(MemoryLabel label);
    ~ProceduralMaterial() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static ProceduralMaterial* Create(int32_t awakeMode, MemoryLabel label);
    // A renderer's copy: shares the textures and package data until its first rebuild.
    ProceduralMaterial* CloneForInstance();
    void RebuildOwnTextures();
    void SetupOutputs();
    // The rest of the load's awake, once the objects it references are integrated.
    void FinishAwake();
    void RebuildTextures();
    void ReleaseLinkedData();
    static void ReloadAll(bool unload, bool load);
    void UpdateAnimation(float time);
    // False when there is no such input or the material is broken.
    bool SetInputByName(const char* name, const float value[4]);
    void SetInputValue(SubstanceInput& input, const float value[4], int32_t textureID);
    void ApplyGenerationResult(const SubstanceGenerationRecord& request);

    SubstanceGenerationRecord& GetRecord() { return m_Record; }
    const SubstanceGenerationRecord& GetRecord() const { return m_Record; }
    std::atomic<int32_t>& PendingGenerations() { return m_PendingGenerations; }
    uint32_t GetFlags() const { return m_Record.flags; }
    void SetFlags(uint32_t flags) { m_Record.flags = flags; }
    int32_t GetLoadingBehavior() const { return m_Record.loadingBehavior; }
    void SetLoadingBehavior(int32_t behavior) { m_Record.loadingBehavior = behavior; }
    std::vector<PPtr<ProceduralTexture>>& GetTextures() { return m_Textures; }
    std::vector<SubstanceInput>& GetInputs() { return m_Record.inputs; }
    void SetPackage(SubstanceArchive* archive) { m_SubstancePackage = archive; }
    SubstanceArchive* GetPackage() const { return m_SubstancePackage; }
    int32_t GetAnimationUpdateRate() const { return m_AnimationUpdateRate; }
    int32_t GetWidthSetting() const { return m_Width; }
    int32_t GetHeightSetting() const { return m_Height; }
    bool GetGenerateMipmaps() const { return m_GenerateMipmaps; }
    void SetAnimationUpdateRate(int32_t rate) { m_AnimationUpdateRate = rate; }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    std::atomic<int32_t> m_PendingGenerations{0};
    PPtr<SubstanceArchive> m_SubstancePackage;
    int32_t m_Width = 9, m_Height = 9;
    bool m_GenerateMipmaps = true;
    std::vector<PPtr<ProceduralTexture>> m_Textures;
    SubstanceGenerationRecord m_Record;
    int32_t m_AnimationUpdateRate = 42;
    float m_LastAnimationTime = 0.0f;
    bool m_DeferPackage = false;
    bool m_PackagePending = false;
};

// The one conversion of floats from files and callers to int32: NaN gives 0, values past the range the
// nearest end.
int32_t SubstanceFloatToInt(float value);
// All four components finite; otherwise a warning naming `what`, and false.
bool CheckFiniteSubstanceValue(const float value[4], const char* what);
