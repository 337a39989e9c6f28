#pragma once
// Texture3D: a volume texture of one uncompressed format with an optional mip chain, in one buffer the
// texture owns and keeps after upload. Sides are powers of two and uploaded as they are; a device
// without volume textures gets nothing. Reading may run on the loading thread, the rest on the main
// thread.
#include <cstdint>

#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Textures/Texture.h"

class Texture3D : public Texture
{
public:
    static constexpr int32_t kClassID = ClassID::Texture3D;
    static constexpr int32_t kMaxSide = 2048;

    explicit Texture3D(MemoryLabel label);
    ~Texture3D() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void Reset() override;
    int32_t GetMemoryFootprint() const override { return (int32_t)m_DataSize; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int32_t GetDimension() const override { return 3; }
    bool ExtractImage(ImageBuffer& image, int32_t imageIndex) const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override { UploadTexture(true); }

    // Pixels are 0xCD until written. False (texture unchanged) for sides that are not powers of two or
    // above 2048, a format outside 1 to 9, 2 GiB or more of data, or a failed allocation.
    bool InitTexture(int32_t width, int32_t height, int32_t depth, TextureFormat format, bool mipMaps);
    void UpdateImageData(bool rebuildMipmaps);
    void RebuildMipMap();
    void UploadTexture(bool forceFullUpload);

    int32_t GetDepth() const { return m_Depth; }
    TextureFormat GetFormat() const { return m_Format; }
    uint8_t* GetImageDataPointer() { return m_Data; }
    const uint8_t* GetImageDataPointer() const { return m_Data; }
    uint32_t GetDataSize() const { return m_DataSize; }
    bool IsUploaded() const { return m_Uploaded; }
    // Bytes the current shape, format and mip count need.
    int64_t GetExpectedDataSize() const;

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    void FreeData();
    // The stored shape is sound and the data covers it; the reason is logged otherwise.
    bool CheckStoredShape(uint32_t byteCount);

    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Depth;
    TextureFormat m_Format;
    uint8_t* m_Data;
    uint32_t m_DataSize;
    bool m_Uploaded;
};

Texture3D* CreateTexture3DFromCode(int32_t awakeMode, MemoryLabel label);
