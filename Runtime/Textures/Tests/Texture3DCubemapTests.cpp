/*
 * Exercises volume textures and cubemaps against a recording device: which shapes are accepted,
 * which calls reach the device, and what survives being stored and read back. The fixture adds a
 * producer for each of the two kinds and switches volume support on; the tests then shape a
 * texture, fill its pixels, upload it and compare recorded calls or pixels. Objects are also
 * written to bytes and read into fresh ones, sometimes with bytes damaged on purpose to provoke a
 * refusal. Refusals are checked by the logged message as well as by the state the texture is left
 * in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Runtime/Textures/Texture3D.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::WriteObject;

class VolumeAndCubeTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: it saves the graphics caps that TearDown restores, so setting
        // has3DTextures earlier would put the change into the saved copy and carry it into later
        // tests.
        TextureFixture::SetUp();
        GetGraphicsCaps().has3DTextures = true;
    }
    // The fixture's TearDown deletes live objects, so a test need not delete what it makes here.
    Texture3D* MakeVolume()
    {
        return static_cast<Texture3D*>(
            ProduceObject(ClassID::Texture3D, 0, kMemTexture, kCreateObjectDefault));
    }
    Cubemap* MakeCube()
    {
        return static_cast<Cubemap*>(ProduceObject(ClassID::Cubemap, 0, kMemTexture, kCreateObjectDefault));
    }
};

TEST_F(VolumeAndCubeTest, VolumeShapesAndTheirSizes)
{
    struct Case
    {
        int32_t width, height, depth;
        TextureFormat format;
        bool mipMaps;
        const char* message; // null: accepted
        int32_t levels;
        // Byte total over the levels, kept in 64 bits. The two rows refused as too large would
        // need 2^33 and 2^32 bytes, and both of these come out as 0 in 32 bits.
        int64_t size;
    };
    // An axis halves per level until it reaches 1 and then stays there. 16 x 16 x 16 gives 4096 +
    // 512 + 64 + 8 + 1 = 4681 texels, times 4 bytes = 18724. 32 x 8 x 2 goes on to 16 x 4 x 1, 8 x
    // 2 x 1, 4 x 1 x 1, 2 x 1 x 1 and 1 x 1 x 1, so the longest axis decides the six levels.
    const Case cases[] = {
        {16, 16, 16, kTexFormatRGBA32, true, nullptr, 5, 18724},
        {32, 8, 2, kTexFormatAlpha8, true, nullptr, 6, 512 + 64 + 16 + 4 + 2 + 1},
        {256, 256, 128, kTexFormatAlpha8, false, nullptr, 1, (int64_t)1 << 23},
        {2048, 2048, 2048, kTexFormatAlpha8, false, "Texture3D is too large", 0, 0},
        {1024, 1024, 1024, kTexFormatRGBA32, false, "Texture3D is too large", 0, 0},
        {12, 16, 16, kTexFormatRGBA32, false, "Texture3D has non-power of two size", 0, 0},
        {16, 16, 16, kTexFormatDXT1, false, "Invalid texture format for Texture3D", 0, 0},
        {16, 16, 16, kTexFormatBGRA32, false, "Invalid texture format for Texture3D", 0, 0},
        {4096, 1, 1, kTexFormatRGBA32, false, "Texture3D has out of range width / height / depth", 0, 0},
    };
    for (const Case& c : cases)
    {
        Texture3D* texture = MakeVolume();
        // Gives the texture a valid shape of 8 bytes first, so that a refused second InitTexture
        // can be seen to leave the width and the data size as they were.
        ASSERT_TRUE(texture->InitTexture(2, 2, 2, kTexFormatAlpha8, false));
        LogCapture log;
        const bool accepted = texture->InitTexture(c.width, c.height, c.depth, c.format, c.mipMaps);
        EXPECT_EQ(c.message == nullptr, accepted) << c.width << " " << c.format;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
            EXPECT_EQ(2, texture->GetDataWidth());
            EXPECT_EQ(8u, texture->GetDataSize());
        }
        else
        {
            EXPECT_EQ(c.levels, texture->CountMipmaps());
            EXPECT_EQ(c.size, (int64_t)texture->GetDataSize());
            // New pixels hold the fill byte 0xCD; finding it at both ends shows that the fill
            // reaches the last byte of the computed size.
            EXPECT_EQ(0xCD, texture->GetImageDataPointer()[0]);
            EXPECT_EQ(0xCD, texture->GetImageDataPointer()[c.size - 1]);
        }
        DeleteObject(texture);
    }
}

TEST_F(VolumeAndCubeTest, VolumesUploadExtractAndRoundTrip)
{
    Texture3D* texture = MakeVolume();
    ASSERT_TRUE(texture->InitTexture(4, 4, 4, kTexFormatRGBA32, true));
    // A slice is 4 x 4 texels of 4 bytes = 64 bytes, so i / 64 * 60 gives the four slices the
    // bases 0, 60, 120 and 180, while i % 7 varies the bytes inside one. The largest value, 186,
    // still fits a byte.
    for (uint32_t i = 0; i < 4 * 4 * 4 * 4; ++i)
        texture->GetImageDataPointer()[i] = (uint8_t)(i / 64 * 60 + i % 7);
    texture->SetName("volume");
    texture->UpdateImageData(true);
    EXPECT_TRUE(texture->IsUploaded());
    // 292 is the whole chain: 256 bytes for 4 x 4 x 4, 32 for 2 x 2 x 2 and 4 for the last texel.
    EXPECT_EQ(1, m_Device.CountCalls("UploadTexture3D(" + std::to_string(texture->GetTextureID()) +
                                     ", 292, 4, 4, 4, 4, 3, 2)"));
    // level 1 holds the averages of 2 x 2 x 2 blocks
    const uint8_t* level1 = texture->GetImageDataPointer() + 256;
    // The level held 0xCD (205) after InitTexture. The filled values end at 186, so an average of
    // them cannot be 205 and a leftover fill byte would be noticed.
    EXPECT_NE(0xCD, level1[0]);

    ImageBuffer slice(4, 4, kTexFormatRGBA32);
    ASSERT_TRUE(texture->ExtractImage(slice, 0));
    // A row is 16 bytes, so row 3 of the first slice starts at byte 48. Both rows matching means
    // that the extracted image is the slice at depth 0 with its rows in stored order.
    EXPECT_EQ(0, std::memcmp(slice.GetRowPtr(0), texture->GetImageDataPointer(), 16));
    EXPECT_EQ(0, std::memcmp(slice.GetRowPtr(3), texture->GetImageDataPointer() + 48, 16));

    const Bytes bytes = WriteObject(*texture);
    Texture3D* read = MakeVolume();
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*read, bytes).failed);
    EXPECT_EQ(4, read->GetDepth());
    EXPECT_EQ(3, read->CountMipmaps());
    ASSERT_EQ(292u, read->GetDataSize());
    EXPECT_EQ(0, std::memcmp(texture->GetImageDataPointer(), read->GetImageDataPointer(), 292));
    TypeTree tree;
    BuildObjectTypeTree(*texture, tree);
    // Reads the same bytes a second time, now with the type tree of the written object to go by,
    // and expects the same data size as the direct read.
    Texture3D* matched = MakeVolume();
    ASSERT_FALSE(ReadObjectMatching(*matched, bytes, tree).failed);
    EXPECT_EQ(292u, matched->GetDataSize());

    texture->UnloadFromGfxDevice(false);
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(1, m_Device.CountCallsNamed("DeleteTexture"));

    // without volume textures nothing is uploaded and nothing unloaded
    GetGraphicsCaps().has3DTextures = false;
    Texture3D* none = MakeVolume();
    ASSERT_TRUE(none->InitTexture(2, 2, 2, kTexFormatAlpha8, false));
    none->UpdateImageData(false);
    EXPECT_FALSE(none->IsUploaded());
    none->UnloadFromGfxDevice(true);
    // Still the one deletion counted above: unloading a texture that was not uploaded must not add
    // another.
    EXPECT_EQ(1, m_Device.CountCallsNamed("DeleteTexture"));
}

TEST_F(VolumeAndCubeTest, StoredVolumesThatDoNotHoldTheirShapeAreRefused)
{
    Texture3D* texture = MakeVolume();
    ASSERT_TRUE(texture->InitTexture(4, 4, 4, kTexFormatAlpha8, false));
    const Bytes bytes = WriteObject(*texture);
    // after the empty name: width, height, depth, format, mip count, data size, settings, byte count
    struct Fault
    {
        size_t offset;
        int32_t value;
        const char* message;
    };
    // The name's 4-byte length comes first, so width is at 4, height at 8, depth at 12, format at
    // 16, mip count at 20, data size at 24, 16 bytes of settings at 28 and the byte count at 44.
    // Depth 8 asks for 4 x 4 x 8 = 128 bytes where 64 are stored. A side of 4 has the levels 4, 2
    // and 1, so a mip count of 4 is out of range.
    const Fault faults[] = {
        {4, 3, "is not made of powers of two"},
        {4, -4, "is not made of powers of two"},
        {12, 8, "it holds 64 bytes of pixels, fewer than the 128 its shape needs"},
        {16, 12, "its format 12 is not a volume texture format"},
        {20, 4, "its mip count 4 is outside 1 to 3"},
        {44, 32, "it holds 32 bytes of pixels, fewer than the 64 its shape needs"},
    };
    for (const Fault& fault : faults)
    {
        // Starts from the intact bytes again, so that a message comes from this row's fault and
        // not from an earlier one.
        Bytes damaged = bytes;
        std::memcpy(damaged.data() + fault.offset, &fault.value, 4);
        LogCapture log;
        Texture3D* read = MakeVolume();
        ReadObject<SequentialBinaryReader>(*read, damaged);
        EXPECT_TRUE(log.Contains("was not read")) << fault.offset << "\n" << log.Text();
        EXPECT_TRUE(log.Contains(fault.message)) << fault.message << "\n" << log.Text();
        // A refused read leaves no pixels, and the upload tried next must accept that and leave
        // the texture marked as not uploaded.
        EXPECT_EQ(nullptr, read->GetImageDataPointer());
        read->UploadTexture(true);
        EXPECT_FALSE(read->IsUploaded());
    }
}

TEST_F(VolumeAndCubeTest, CubeInitialisationInsistsOnSquarePowerOfTwoFaces)
{
    struct Case
    {
        int32_t width, height;
        const char* message;
    };
    // 100 x 50 breaks both rules and so pins their order: the power of two test comes first, and
    // the square message must not appear. The other two rows break one rule each.
    const Case cases[] = {
        {256, 128, "Cubemap faces must be square"},
        {96, 96, "Texture has non-power of two size"},
        {100, 50, "Texture has non-power of two size"},
    };
    for (const Case& c : cases)
    {
        Cubemap* cube = MakeCube();
        LogCapture log;
        EXPECT_FALSE(cube->InitTexture(c.width, c.height, kTexFormatRGBA32, 0, 6, -1, 0));
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        if (c.width == 100)
        {
            EXPECT_FALSE(log.Contains("square"));
        }
        EXPECT_EQ(nullptr, cube->GetSharedData());
    }
    Cubemap* cube = MakeCube();
    // Asks for 1 image and still gets 6, since a cube settles the count itself. Going from 64 down
    // to 1 takes 7 levels.
    ASSERT_TRUE(cube->InitTexture(64, 64, kTexFormatRGBA32, Texture2D::kInitMipMaps, 1, -1, 0));
    EXPECT_EQ(6, cube->GetSharedData()->GetImageCount());
    EXPECT_EQ(4, cube->GetDimension());
    EXPECT_EQ(7, cube->CountMipmaps());
}

TEST_F(VolumeAndCubeTest, CubesUploadAllFacesAndRebuildTheirMips)
{
    Cubemap* cube = MakeCube();
    ASSERT_TRUE(cube->InitTexture(4, 4, kTexFormatRGBA32, Texture2D::kInitMipMaps, 6, -1, 0));
    // A face is filled with one constant, from 0 to 200 in steps of 40. Averaging equal values
    // keeps them, so the 1 x 1 level must still show the face's own number.
    for (int32_t face = 0; face < 6; ++face)
    {
        ImageView view;
        ASSERT_TRUE(cube->GetWritableImage(view, face, 0));
        for (int32_t y = 0; y < 4; ++y)
            std::memset(view.GetRowPtr(y), face * 40, 16);
    }
    // Set to 0 so that the check after the upload can show it turned into 1.
    cube->GetSettings().m_WrapMode = 0;
    cube->UpdateImageData();
    const int32_t faceBytes = cube->GetSharedData()->GetImageSize();
    EXPECT_EQ(64 + 16 + 4, faceBytes);
    // A face takes 64 + 16 + 4 = 84 bytes and six take 504. The next to last argument is 3 for
    // this first upload and 1 for the repeated one below; the rest of the call is the same.
    EXPECT_EQ(1, m_Device.CountCalls("UploadTextureCube(" + std::to_string(cube->GetTextureID()) + ", " +
                                     std::to_string(faceBytes * 6) + ", " + std::to_string(faceBytes) +
                                     ", 4, 4, 3, 3, 0)"));
    EXPECT_EQ(1, cube->GetSettings().m_WrapMode);
    for (int32_t face = 0; face < 6; ++face)
    {
        const uint8_t* smallest = cube->GetSharedData()->GetLevelData(face, 2);
        EXPECT_EQ(face * 40, smallest[0]) << face;
    }
    // a second upload only updates
    cube->UpdateImageDataDontTouchMipmap();
    EXPECT_EQ(1, m_Device.CountCalls("UploadTextureCube(" + std::to_string(cube->GetTextureID()) + ", " +
                                     std::to_string(faceBytes * 6) + ", " + std::to_string(faceBytes) +
                                     ", 4, 4, 3, 1, 0)"));

    // a readable cube keeps its pixels, one that is not gives them up
    EXPECT_NE(nullptr, cube->GetSharedData());
    cube->MarkNoLongerReadable();
    cube->UpdateImageDataDontTouchMipmap();
    EXPECT_EQ(nullptr, cube->GetSharedData());
    // With the pixels gone, rebuilding the mips and uploading have nothing to work on, and both
    // are expected to say so in the log.
    LogCapture log;
    cube->RebuildMipMap();
    EXPECT_TRUE(log.Contains("Cubemap must have 6 faces"));
    cube->UploadTexture(false);
    EXPECT_TRUE(log.Contains("GetGLWidth() != GetGLHeight() || GetImageCount() != 6"));
}

TEST_F(VolumeAndCubeTest, CubesStoreTheirSourceTextures)
{
    Cubemap* cube = MakeCube();
    ASSERT_TRUE(cube->InitTexture(2, 2, kTexFormatAlpha8, 0, 6, -1, 0));
    Texture2D* plain = MakeFilled(2, 2, kTexFormatAlpha8, 0, [](int32_t, int32_t, int32_t) { return 1; });
    // Both textures share size, format and an unset name, so the stored forms differ by what a
    // cube adds: five more images of 4 bytes = 20, a count of 4 bytes and six references of 12
    // bytes = 72, together 96.
    const Bytes cubeBytes = WriteObject(*cube);
    const Bytes plainBytes = WriteObject(*plain);
    // the Texture2D part (with six images of 4 bytes instead of one), then six null references
    ASSERT_EQ(plainBytes.size() + 20 + 4 + 6 * 12, cubeBytes.size());
    int32_t count = 0;
    // The references end the data, so the count is found 4 + 72 bytes before the end, whatever the
    // layout ahead of it.
    std::memcpy(&count, cubeBytes.data() + cubeBytes.size() - 4 - 6 * 12, 4);
    EXPECT_EQ(6, count);
    for (size_t i = cubeBytes.size() - 6 * 12; i < cubeBytes.size(); ++i)
        ASSERT_EQ(0, cubeBytes[i]) << i;

    Cubemap* read = MakeCube();
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*read, cubeBytes).failed);
    ASSERT_NE(nullptr, read->GetSharedData());
    EXPECT_EQ(6, read->GetSharedData()->GetImageCount());
    EXPECT_EQ(6u, read->GetSourceTextures().size());

    // a stored cube with one image is refused
    LogCapture log;
    Cubemap* fromPlain = MakeCube();
    ReadObject<SequentialBinaryReader>(*fromPlain, plainBytes);
    EXPECT_TRUE(log.Contains("its image count 1 is not 6")) << log.Text();
    EXPECT_EQ(nullptr, fromPlain->GetSharedData());
}
} // namespace
