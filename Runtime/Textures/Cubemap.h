#pragma once
// Cubemap: six square power-of-two faces of one size and format, stored as the six images of one
// SharedTextureData and uploaded as one cube texture. Everything else is Texture2D's.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Textures/Texture2D.h"

class Cubemap : public Texture2D
{
public:
    static constexpr int32_t kClassID = ClassID::Cubemap;

    explicit Cubemap(MemoryLabel label);
    ~Cubemap() override;
    int32_t GetClassID() const override { return kClassID; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int32_t GetDimension() const override { return 4; }
    void UploadTexture(bool forceFullUpload) override;
    // Always six images; the image count given is ignored.
    bool InitTexture(int32_t width, int32_t height, TextureFormat format, int32_t flags, int32_t imageCount,
                     int32_t mipCount, intptr_t nativeTexture) override;
    void RebuildMipMap() override;

    const dynamic_array<PPtr<Texture2D>>& GetSourceTextures() const { return m_SourceTextures; }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

protected:
    int32_t GetStoredImageCount() const override { return 6; }

private:
    dynamic_array<PPtr<Texture2D>> m_SourceTextures;
};

Cubemap* CreateCubemapFromCode(int32_t awakeMode, MemoryLabel label);
