/*
 * Follows Texture2D from initialisation to destruction against a device that records uploads
 * instead of drawing. Tests make textures with the fixture's helpers, mostly filled from Pattern,
 * then upload, edit, store or reload them, and compare the recorded sizes, level counts, flags and
 * bytes with values worked out by hand. Pixels live in a shared, reference-counted block, and much
 * of what is checked concerns when that block is kept, copied, replaced or dropped. Device limits,
 * the master texture limit and the log-once set are global, so tests that change them set them
 * before the texture is made or uploaded. The storage tests patch the written bytes directly and
 * so depend on the order and width of the stored fields.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/Logging/LogOnce.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Texture2DTest = TextureFixture;
using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

// A value that depends on column, row and channel, so misplaced texels show up. It wraps at 256:
// Pattern(5, 7, 1) is 35 + 217 + 64 = 316, stored as 60. Distant texels can therefore share a
// value.
uint8_t Pattern(int32_t x, int32_t y, int32_t c)
{
    return (uint8_t)(x * 7 + y * 31 + c * 64);
}

TEST_F(Texture2DTest, InitTextureRefusesBadShapes)
{
    LogCapture log;
    Texture2D* texture = MakeTexture();
    // One past the largest side of 16384; the next call tries a negative width.
    EXPECT_FALSE(texture->InitTexture(16385, 1, 4, 0, 1, -1, 0));
    EXPECT_FALSE(texture->InitTexture(-1, 1, 4, 0, 1, -1, 0));
    EXPECT_EQ(2u, CountOccurrences(log.Text(), "Texture has out of range width / height"));
    for (TextureFormat format : {23, 25, 0, 62})
        EXPECT_FALSE(texture->InitTexture(4, 4, format, 0, 1, -1, 0)) << format;
    EXPECT_EQ(4u, CountOccurrences(log.Text(), "TextureFormat is invalid!"));
    // 16384 x 16384 RGBAFloat: 4 GB, a size that overflows 32 bits
    EXPECT_FALSE(texture->InitTexture(16384, 16384, kTexFormatRGBAFloat, 0, 1, -1, 0));
    // 16384 x 16384 x 16 bytes is exactly 2 to the power 32, which would wrap to 0 in 32 bits and
    // pass for a tiny image.
    EXPECT_TRUE(log.Contains("is too large"));
    // After nothing but refusals the texture holds no data and its format reads -1.
    EXPECT_EQ(nullptr, texture->GetSharedData());
    EXPECT_EQ(-1, texture->GetTextureFormat());

    ASSERT_TRUE(texture->InitTexture(5, 3, kTexFormatRGB24, 1, 1, -1, 0));
    // Sides halve, rounding down but not below 1: 5 x 3, 2 x 1, 1 x 1.
    EXPECT_EQ(3, texture->CountMipmaps());
    // The last argument is the bytes per pixel of RGB24, not the level count: 45 + 6 + 3 = 54
    // bytes.
    EXPECT_EQ(ComputeFullMipChainSize(5, 3, 3), texture->GetSharedData()->GetImageSize());
    EXPECT_EQ(2, texture->GetDimension());
}

TEST_F(Texture2DTest, UploadHandsTheOwnDataToTheDevice)
{
    Texture2D* texture = MakeFilled(8, 4, kTexFormatRGBA32, 0, Pattern);
    texture->UploadTexture(false);
    ASSERT_EQ(1u, m_Device.uploads.size());
    const RecordedTextureUpload& upload = m_Device.uploads[0];
    EXPECT_EQ((int32_t)texture->GetTextureID(), upload.textureID);
    EXPECT_EQ(8, upload.width);
    EXPECT_EQ(4, upload.height);
    // Bit 2 goes with the first upload of a texture; the repeated upload below comes without it.
    EXPECT_EQ(1u | 2u | 0x10u, upload.flags);
    EXPECT_EQ(0, std::memcmp(upload.bytes.data(), texture->GetSharedData()->GetData(), 8 * 4 * 4));
    // Only the texture holds the block once the upload is over. A reference left behind would make
    // the next write copy the pixels.
    EXPECT_EQ(1, texture->GetSharedData()->GetRefCount());
    EXPECT_FLOAT_EQ(1.0f / 8, texture->GetTexelSizeX());
    texture->UploadTexture(false);
    EXPECT_EQ(1u | 0x10u, m_Device.uploads[1].flags);
    EXPECT_FALSE(texture->IsUnscaledUploaded());
}

TEST_F(Texture2DTest, NonReadableTexturesGiveUpTheirPixels)
{
    Texture2D* texture = MakeFilled(4, 4, kTexFormatRGBA32, 0, Pattern);
    texture->SetName("ship");
    // The second argument gives up the CPU pixels, but only after they have been uploaded, as the
    // recorded upload shows.
    texture->Apply(false, true);
    EXPECT_EQ(nullptr, texture->GetSharedData());
    EXPECT_EQ(1u | 2u, m_Device.uploads.back().flags);
    LogCapture log;
    // the log-once set is made at start-up, which tests do not run
    const bool madeLogOnceSet = !GetLogMessagesStatic().IsCreated();
    GetLogMessagesStatic().GetOrCreate();
    PackedColorRGBA color;
    // Asked twice on purpose: both reads fail, yet the message may appear once.
    EXPECT_FALSE(texture->GetPixels32(0, 0, 1, 1, 0, &color));
    EXPECT_FALSE(texture->GetPixels32(0, 0, 1, 1, 0, &color));
    EXPECT_EQ(1u,
              CountOccurrences(log.Text(), "Texture 'ship' is not readable, the texture memory can not be "
                                           "accessed from scripts."))
        << log.Text();
    if (madeLogOnceSet)
        GetLogMessagesStatic().Destroy();
    ImageBuffer image(4, 4, kTexFormatRGBA32);
    EXPECT_FALSE(texture->ExtractImage(image, 0));
    EXPECT_TRUE(log.Contains("Texture is not accessible."));
    // unreloadable: a plain unload leaves the device copy
    const size_t deletes = CountCalls("DeleteTexture");
    texture->UnloadFromGfxDevice(false);
    EXPECT_EQ(deletes, CountCalls("DeleteTexture"));
    EXPECT_TRUE(texture->IsUploaded());
    // With true the device copy goes too, although there are no pixels left to upload it from
    // again.
    texture->UnloadFromGfxDevice(true);
    EXPECT_FALSE(texture->IsUploaded());
}

TEST_F(Texture2DTest, RestrictedNonPowerOfTwoScalesAndPads)
{
    // With this limit a texture with mip levels needs power-of-two sides, while one without them
    // keeps its size, as the last part of the test shows.
    GetTextureDeviceLimits().npotTextures = 1;
    Texture2D* texture = MakeFilled(100, 60, kTexFormatRGBA32, 1, Pattern);
    EXPECT_EQ(128, texture->GetGLWidth());
    EXPECT_EQ(64, texture->GetGLHeight());
    texture->UploadTexture(false);
    ASSERT_EQ(2u, m_Device.uploads.size());
    const RecordedTextureUpload& main = m_Device.uploads[0];
    const RecordedTextureUpload& padded = m_Device.uploads[1];
    EXPECT_EQ(128, main.width);
    EXPECT_EQ(64, main.height);
    // The longer side sets the count: 128, 64, 32, 16, 8, 4, 2, 1.
    EXPECT_EQ(8, main.mipCount);
    // The second upload goes to a texture ID of its own, so the scaled and the padded copy exist
    // side by side on the device.
    EXPECT_EQ((int32_t)texture->GetUnscaledTextureID(), padded.textureID);
    EXPECT_NE(texture->GetTextureID(), texture->GetUnscaledTextureID());
    // Texel sizes follow the scaled 128 x 64, not the 100 x 60 of the data.
    EXPECT_FLOAT_EQ(1.0f / 128, texture->GetTexelSizeX());
    EXPECT_FLOAT_EQ(1.0f / 64, texture->GetTexelSizeY());
    // the padded copy: the picture at the corner, its last column and row repeated
    auto at = [&](int32_t x, int32_t y, int32_t c) { return padded.bytes[(y * 128 + x) * 4 + c]; };
    EXPECT_EQ(Pattern(5, 7, 1), at(5, 7, 1));
    // Column 120 lies past the last picture column, 99, so it repeats that one; row 63 below
    // repeats row 59 in the same way.
    EXPECT_EQ(Pattern(99, 7, 0), at(120, 7, 0));
    EXPECT_EQ(Pattern(3, 59, 2), at(3, 63, 2));
    EXPECT_EQ(Pattern(99, 59, 0), at(127, 63, 0));
    // the scaled copy keeps the corners
    EXPECT_EQ(Pattern(0, 0, 0), main.bytes[0]);
    // The last texel of level 0. Scaling interpolates, hence the tolerance of 3.
    EXPECT_NEAR(Pattern(99, 59, 0), main.bytes[(63 * 128 + 127) * 4], 3);

    // Without mip levels, 100 x 60 is accepted as it is, and the wrap mode has to be 1.
    Texture2D* flat = MakeFilled(100, 60, kTexFormatRGBA32, 0, Pattern);
    EXPECT_EQ(100, flat->GetGLWidth());
    EXPECT_EQ(1, flat->GetSettings().m_WrapMode);
}

TEST_F(Texture2DTest, BlockFormatsAlignToBlocksAndScaleToRGBA)
{
    GetTextureDeviceLimits().npotTextures = 0;
    Texture2D* texture = MakeTexture();
    ASSERT_TRUE(texture->InitTexture(30, 30, kTexFormatDXT1, 0, 1, -1, 0));
    EXPECT_EQ(32, texture->GetGLWidth());
    texture->UploadTexture(false);
    ASSERT_EQ(2u, m_Device.uploads.size());
    // Compressed blocks cannot be stretched directly, so the scaled copy is RGBA32, while the
    // unscaled one stays DXT1.
    EXPECT_EQ(kTexFormatRGBA32, m_Device.uploads[0].format);
    EXPECT_EQ(32, m_Device.uploads[0].width);
    EXPECT_EQ(kTexFormatDXT1, m_Device.uploads[1].format);
    // 30 rounds up to 32, which is 8 blocks of 4 texels a side, and a DXT1 block takes 8 bytes:
    // 512 in all.
    EXPECT_EQ(8 * 8 * 8, (int32_t)m_Device.uploads[1].bytes.size());
}

TEST_F(Texture2DTest, MasterTextureLimitAndDeviceMaximum)
{
    Texture::SetMasterTextureLimit(2, false);
    const struct
    {
        // With a limit of 2, side 64 drops two levels to 16, whose chain 16, 8, 4, 2, 1 has five.
        // Side 16 would fall to 4 but stops at 8, and side 8 drops nothing, so both upload four
        // levels.
        int32_t side, uploadedSide, uploadedLevels;
    } cases[] = {{64, 16, 5}, {16, 8, 4}, {8, 8, 4}};
    for (const auto& c : cases)
    {
        Texture2D* texture = MakeFilled(c.side, c.side, kTexFormatAlpha8, 1, Pattern);
        texture->UploadTexture(false);
        EXPECT_EQ(c.uploadedSide, m_Device.uploads.back().width) << c.side;
        EXPECT_EQ(c.uploadedLevels, m_Device.uploads.back().mipCount) << c.side;
        EXPECT_EQ((size_t)ComputeFullMipChainSize(c.uploadedSide, c.uploadedSide, 1),
                  m_Device.uploads.back().bytes.size());
    }
    // The limit is static and outlasts this test. It also has to be 0 for the cases below, where
    // only the device's maximum may cause levels to be skipped.
    Texture::SetMasterTextureLimit(0, false);
    // beyond the device's largest size even without levels to skip: the 1 x 1 placeholder
    GetTextureDeviceLimits().maxTextureSize = 64;
    Texture2D* big = MakeFilled(128, 128, kTexFormatAlpha8, 0, Pattern);
    big->UploadTexture(false);
    EXPECT_EQ(1, m_Device.uploads.back().width);
    EXPECT_EQ(kTexFormatARGB32, m_Device.uploads.back().format);
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 0x80, 0x80, 0xFF}), m_Device.uploads.back().bytes);
    // with levels, the too-large ones are skipped
    Texture2D* chain = MakeFilled(128, 128, kTexFormatAlpha8, 1, Pattern);
    // One level is skipped, 128 to 64, which just fits the maximum.
    chain->UploadTexture(false);
    EXPECT_EQ(64, m_Device.uploads.back().width);
}

TEST_F(Texture2DTest, WritesUnshareSharedDataOnce)
{
    Texture2D* texture = MakeFilled(4, 4, kTexFormatRGBA32, 0, Pattern);
    SharedTextureData* data = texture->GetSharedData();
    data->AddRef(); // as the device would hold it
    ImageView view;
    ASSERT_TRUE(texture->GetWritableImage(view, 0, 0));
    SharedTextureData* copy = texture->GetSharedData();
    // Two holders at the time of the write, so the texture moves to a copy, and the other holder's
    // pixels stay as they were.
    EXPECT_NE(data, copy);
    EXPECT_EQ(0, std::memcmp(data->GetData(), copy->GetData(), 64));
    ASSERT_TRUE(texture->GetWritableImage(view, 0, 0));
    // The copy has a single holder, so a second write must not copy again.
    EXPECT_EQ(copy, texture->GetSharedData());
    // Gives back the reference taken above. The texture has already let go of this block, so data
    // must not be used afterwards.
    data->Release();
}

TEST_F(Texture2DTest, PixelAccess)
{
    Texture2D* texture = MakeFilled(4, 4, kTexFormatRGBA32, 1, Pattern);
    PackedColorRGBA colors[16];
    // The arguments are x, y, width, height and level: two texels of row 2, starting at column 1.
    ASSERT_TRUE(texture->GetPixels32(1, 2, 2, 1, 0, colors));
    EXPECT_EQ(PackedColorRGBA(Pattern(1, 2, 0), Pattern(1, 2, 1), Pattern(1, 2, 2), Pattern(1, 2, 3)),
              colors[0]);
    LogCapture log;
    EXPECT_FALSE(texture->GetPixels32(0, 0, 1, 1, 5, colors));
    EXPECT_TRUE(log.Contains("Invalid mip level"));
    // The last argument picks the image. A plain 2D texture has just image 0, so 1 is out of
    // range.
    EXPECT_FALSE(texture->GetPixels32(0, 0, 1, 1, 0, colors, 1));
    EXPECT_TRUE(log.Contains("GetPixels called on an undefined image (valid values are 0 - 0"));
    // An empty block is no error: a width of 0 succeeds.
    EXPECT_TRUE(texture->GetPixels32(0, 0, 0, 1, 0, colors));

    for (int i = 0; i < 16; ++i)
        colors[i] = PackedColorRGBA((uint8_t)i, 0, 0, 255);
    texture->SetPixels32(0, colors, 16);
    // The count has to equal the 16 texels of level 0; if this call wrote anything, the values
    // checked below could differ.
    texture->SetPixels32(0, colors, 15); // wrong count: nothing
    // SetPixels32 changes only the level it is given, so the smaller ones are out of date until
    // this call.
    texture->RebuildMipMap();
    PackedColorRGBA level1[4];
    ASSERT_TRUE(texture->GetPixels32(0, 0, 2, 2, 1, level1));
    // bilinear halving of 0, 1, 4, 5 with truncation at each step: (0, 4) then 2
    EXPECT_EQ(2, level1[0].r);
    ImageBuffer extracted(2, 2, kTexFormatRGBA32);
    ASSERT_TRUE(texture->ExtractImage(extracted, 0));
    // The 2 x 2 buffer holds the value of level 1, which is 2; the corner texel of level 0 is 0.
    EXPECT_EQ(level1[0].r, extracted.GetPixels()[0]);

    Texture2D* dxt = MakeTexture();
    ASSERT_TRUE(dxt->InitTexture(4, 4, kTexFormatDXT5, 1, 1, -1, 0));
    dxt->RebuildMipMap();
    EXPECT_TRUE(log.Contains("Rebuilding mipmaps of compressed textures is not supported"));
    EXPECT_FALSE(dxt->GetPixels32(0, 0, 4, 4, 0, colors));
    EXPECT_TRUE(log.Contains("Unsupported texture format"));
}

TEST_F(Texture2DTest, PendingUploadsSkipDestroyedTextures)
{
    Texture2D* kept = MakeFilled(4, 4, kTexFormatRGBA32, 0, Pattern);
    Texture2D* destroyed = MakeFilled(4, 4, kTexFormatRGBA32, 0, Pattern);
    // Only queues the upload; nothing reaches the device before ProcessPendingUploads.
    kept->PostLoadOnLoadingThread();
    destroyed->PostLoadOnLoadingThread();
    const int32_t keptID = (int32_t)kept->GetTextureID();
    // Destroyed while its upload is still queued, so the queue must not follow a stale pointer.
    DeleteObject(destroyed);
    Texture2D::ProcessPendingUploads();
    ASSERT_EQ(1u, m_Device.uploads.size());
    EXPECT_EQ(keptID, m_Device.uploads[0].textureID);
    // The first pass emptied the queue, so a second one uploads nothing more.
    Texture2D::ProcessPendingUploads();
    EXPECT_EQ(1u, m_Device.uploads.size());
}

TEST_F(Texture2DTest, StoredFormRoundTripsInEveryReader)
{
    Texture2D* texture = MakeFilled(4, 2, kTexFormatRGB565, 1, Pattern);
    texture->SetName("tiles");
    texture->SetFilterMode(2);
    texture->SetUsageMode(3);
    const Bytes bytes = WriteObject(*texture);

    Texture2D* read = MakeTexture();
    const ReadResult result = ReadObject<SequentialBinaryReader>(*read, bytes);
    EXPECT_FALSE(result.failed);
    // Reading has to end exactly at the last byte; otherwise whatever follows in a stream would be
    // read from the wrong place.
    EXPECT_EQ(bytes.size(), result.consumed);
    ASSERT_NE(nullptr, read->GetSharedData());
    EXPECT_EQ(4, read->GetDataWidth());
    EXPECT_EQ(kTexFormatRGB565, read->GetTextureFormat());
    EXPECT_EQ(3, read->CountMipmaps());
    EXPECT_EQ(2, read->GetSettings().m_FilterMode);
    EXPECT_EQ(3, read->GetUsageMode());
    EXPECT_STREQ("tiles", read->GetName());
    EXPECT_EQ(0, std::memcmp(texture->GetSharedData()->GetData(), read->GetSharedData()->GetData(),
                             (size_t)texture->GetSharedData()->GetImageSize()));

    // the other byte order: 16-bit pixels are swapped back
    TypeTree tree;
    // The type tree gives the widths of the stored fields, which SwapStream needs to turn each one
    // round.
    BuildObjectTypeTree(*texture, tree);
    const Bytes swapped = SwapStream(bytes, tree);
    Texture2D* fromSwapped = MakeTexture();
    EXPECT_FALSE(ReadObject<SwappedBinaryReader>(*fromSwapped, swapped).failed);
    ASSERT_NE(nullptr, fromSwapped->GetSharedData());
    const uint8_t* native = texture->GetSharedData()->GetData();
    const uint8_t* other = fromSwapped->GetSharedData()->GetData();
    // Compared crosswise, because an RGB565 pixel is two bytes and they arrive exchanged. The
    // bound i + 1 keeps the last pair inside the data.
    for (int32_t i = 0; i + 1 < texture->GetSharedData()->GetImageSize(); i += 2)
    {
        ASSERT_EQ(native[i], other[i + 1]) << i;
        ASSERT_EQ(native[i + 1], other[i]) << i;
    }
    Texture2D* matched = MakeTexture();
    EXPECT_FALSE(ReadObjectMatching(*matched, bytes, tree).failed);
    EXPECT_EQ(3, matched->CountMipmaps());

    // a texture without data stores zeros and reads back without data
    Texture2D* empty = MakeTexture();
    // Filled beforehand, so that null afterwards proves the read removed the old pixels and did
    // not merely leave an empty texture empty.
    Texture2D* emptyRead = MakeFilled(2, 2, kTexFormatRGBA32, 0, Pattern);
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*emptyRead, WriteObject(*empty)).failed);
    EXPECT_EQ(nullptr, emptyRead->GetSharedData());
}

// Offsets of the stored fields after the name "" (4 bytes): width, height, image size, format, mip count.
struct StoredFault
{
    // Counted from the start of the stream; the four bytes there are overwritten with value, and
    // message is what the log should then contain.
    size_t offset;
    int32_t value;
    const char* message;
};

TEST_F(Texture2DTest, StoredTexturesWithBadSizesAreRefused)
{
    // Levels of 4 x 4, 2 x 2 and 1 x 1 at four bytes a texel: 64 + 16 + 4 = 84 bytes, the number
    // the size faults below contradict.
    Texture2D* texture = MakeFilled(4, 4, kTexFormatRGBA32, 1, Pattern);
    const Bytes bytes = WriteObject(*texture);
    const size_t start = 4; // empty name
    const StoredFault faults[] = {
        {start + 0, 16385, "its size 16385 x 4 is outside 0 to 16384"},
        {start + 4, -2, "is outside 0 to 16384"},
        {start + 12, 9, "its format 9"}, // 9 is valid: then the image size no longer matches
        {start + 12, 25, "its format 25 is invalid"},
        {start + 12, 1000, "its format 1000 is invalid"},
        {start + 16, 0, "its mip count 0 is outside 1 to 3"},
        {start + 16, 4, "its mip count 4 is outside 1 to 3"},
        {start + 8, 64, "its image size 64 does not match"},
        {start + 24, 2, "its image count 2 is not 1"},
        {start + 56, 80, "it holds 80 bytes of pixels instead of 84"},
    };
    for (const StoredFault& fault : faults)
    {
        // Each fault starts from an undamaged copy, so exactly one field is wrong at a time.
        Bytes damaged = bytes;
        std::memcpy(damaged.data() + fault.offset, &fault.value, 4);
        LogCapture log;
        Texture2D* read = MakeTexture();
        ReadObject<SequentialBinaryReader>(*read, damaged);
        EXPECT_TRUE(log.Contains("was not read")) << fault.message << "\n" << log.Text();
        // Format 9 passes the format check and fails at a later one, so only the general refusal
        // is looked for.
        if (std::string(fault.message) != "its format 9")
        {
            EXPECT_TRUE(log.Contains(fault.message)) << fault.message << "\n" << log.Text();
        }
        EXPECT_EQ(nullptr, read->GetSharedData()) << fault.message;
    }
}

TEST_F(Texture2DTest, ImageBytesIntoTexture)
{
    ImageBuffer rgba(6, 3, kTexFormatRGBA32);
    // The values wrap at 256, and alpha varies as well, so a lost or misplaced channel is noticed.
    for (int i = 0; i < 6 * 3 * 4; ++i)
        rgba.GetPixels()[i] = (uint8_t)(i * 5);
    dynamic_array<uint8_t> png(kMemTempAlloc);
    ASSERT_TRUE(EncodeImageToPNG(rgba, png));

    Texture2D* texture = MakeTexture();
    ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGB24, 1, 1, -1, 0));
    ASSERT_TRUE(LoadImageIntoTexture(*texture, png.data(), png.size(), false));
    // Loading replaces the size and the format, here 2 x 2 RGB24 by 6 x 3 ARGB32, but keeps the
    // choice of having mip levels.
    EXPECT_EQ(kTexFormatARGB32, texture->GetTextureFormat());
    EXPECT_EQ(6, texture->GetDataWidth());
    EXPECT_TRUE(texture->HasMipMap());
    ASSERT_FALSE(m_Device.uploads.empty());
    EXPECT_EQ(6, m_Device.uploads.back().width);
    PackedColorRGBA color;
    ASSERT_TRUE(texture->GetPixels32(1, 2, 1, 1, 0, &color));
    // Row 2, four bytes in, is texel (1, 2), the one just read from the texture; equality shows
    // that rows are not flipped on the way.
    const uint8_t* p = rgba.GetRowPtr(2) + 4;
    EXPECT_EQ(PackedColorRGBA(p[0], p[1], p[2], p[3]), color);

    // same size and format: the data block is kept
    const SharedTextureData* block = texture->GetSharedData();
    ASSERT_TRUE(LoadImageBytesIntoTexture(*texture, png.data(), png.size(), false));
    EXPECT_EQ(block, texture->GetSharedData());

    // undecodable bytes: the placeholder, reported as a failure
    LogCapture log;
    // Begins like a PNG file but breaks off, so it is recognised as PNG and then fails to decode.
    const uint8_t junk[] = {137, 'P', 'N', 'G', 0, 0};
    EXPECT_FALSE(LoadImageIntoTexture(*texture, junk, sizeof(junk), true));
    EXPECT_TRUE(log.Contains("Could not decode the PNG image"));
    EXPECT_EQ(8, texture->GetDataWidth());
    EXPECT_EQ(kTexFormatRGB24, texture->GetTextureFormat());
    EXPECT_EQ(8, m_Device.uploads.back().width);
    // The last argument, true, is honoured for the placeholder too: it is uploaded and its pixels
    // are then given up.
    EXPECT_FALSE(texture->IsReadable());
    EXPECT_EQ(nullptr, texture->GetSharedData());
}
} // namespace

namespace
{
TEST_F(Texture2DTest, UploadsNeverAskForMoreLevelsThanTheDataHolds)
{
    // a stored 16 x 16 texture with two levels (a full chain would be five)
    Texture2D* source = MakeTexture();
    ASSERT_TRUE(source->InitTexture(16, 16, kTexFormatAlpha8, Texture2D::kInitMipMaps, 1, -1, 0));
    Bytes bytes = WriteObject(*source);
    // Alpha8 takes one byte a texel: 16 x 16 and 8 x 8 make 320 bytes, where the full chain would
    // need 341.
    const int32_t imageSize = 256 + 64, mipCount = 2;
    // Three fields have to agree or the read is refused: the image size at 8, the mip count at 16
    // and the byte count of the pixels at 56, each after the 4 bytes of the empty name.
    std::memcpy(bytes.data() + 4 + 8, &imageSize, 4);
    std::memcpy(bytes.data() + 4 + 16, &mipCount, 4);
    std::memcpy(bytes.data() + 4 + 56, &imageSize, 4);
    // Cuts off the smaller levels: 4 bytes of name, 60 of fields, 320 of pixels.
    bytes.resize(4 + 60 + 320);
    Texture2D* read = MakeTexture();
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*read, bytes).failed);
    ASSERT_NE(nullptr, read->GetSharedData());
    EXPECT_TRUE(read->HasMipMap());
    read->UploadTexture(false);
    ASSERT_FALSE(m_Device.uploads.empty());
    // Asking for the five levels that the size alone suggests would read past the end of the 320
    // bytes.
    EXPECT_EQ(2, m_Device.uploads.back().mipCount);
    EXPECT_EQ(320u, m_Device.uploads.back().bytes.size());
}
} // namespace
