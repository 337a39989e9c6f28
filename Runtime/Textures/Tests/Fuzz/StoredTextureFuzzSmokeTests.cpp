// Stored Texture2D records from our own writer, mutated with a fixed seed and read back by both
// stream readers into a fresh texture: every input is read or refused without a fault, and a
// texture that keeps data has the sizes its data holds.
#include <gtest/gtest.h>

#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Serialize/Tests/Fuzz/FuzzMutator.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Adds one kind of change to those of FuzzMutator: a 32-bit word near the start of the record is
// overwritten, which reaches the size checks more often than random byte changes would.
class RecordMutator : public FuzzMutator
{
public:
    explicit RecordMutator(uint64_t seed) : FuzzMutator(seed, 0, true) {}

protected:
    void MutateOther(std::vector<uint8_t>& input) override
    {
        // a small signed value in one of the size fields at the start of the record
        const size_t at = 4 + Below(8) * 4;
        // With the offset at 4 plus 0 to 7 words, the write starts between bytes 4 and 32. The
        // count passed to Below in the next line has to match the length of this list.
        const int32_t values[] = {-1, 0, 1, 2, 3, 16384, 16385, 62, 30};
        const int32_t value = values[Below(9)];
        // An input too short for the chosen word stays as it is; the last offset, 32, needs 36
        // bytes.
        if (at + 4 <= input.size())
            std::memcpy(input.data() + at, &value, 4);
    }
};

using StoredTextureFuzzSmoke = TextureFixture;

TEST_F(StoredTextureFuzzSmoke, MutatedRecordsReadWithoutFault)
{
    std::vector<std::vector<uint8_t>> corpus;
    // The shapes mix plain, 16-bit, float and block-compressed formats. 5 x 3 and 3 x 1 have odd
    // sides, so rounding in rows and mip levels is covered too.
    const struct
    {
        int32_t w, h;
        TextureFormat format;
        int32_t flags;
    } shapes[] = {{4, 4, kTexFormatRGBA32, 1},    {5, 3, kTexFormatRGB24, 0},
                  {8, 8, kTexFormatDXT1, 1},      {8, 8, kTexFormatPVRTC_RGB4, 0},
                  {2, 2, kTexFormatRGBAFloat, 1}, {3, 1, kTexFormatRGB565, 1}};
    for (const auto& shape : shapes)
    {
        Texture2D* texture = MakeTexture();
        ASSERT_TRUE(texture->InitTexture(shape.w, shape.h, shape.format, shape.flags, 1, -1, 0));
        // The record is a copy of bytes, so the texture can be deleted before the fuzz runs begin.
        corpus.push_back(TransferTest::WriteObject(*texture));
        DeleteObject(texture);
    }
    LogCapture log;
    // The fixed seed gives the same inputs in the same order each time, so a failing run can be
    // repeated.
    RecordMutator mutator(0x5851f42d4c957f2dull);
    for (int run = 0; run < 3000; ++run)
    {
        // Starts again from an untouched seed record, which keeps changes from piling up across
        // runs.
        std::vector<uint8_t> input = corpus[(size_t)run % corpus.size()];
        // One to three mutations are stacked; run 5 gets 1 + 5 % 3 = 3.
        for (int depth = 0, n = 1 + run % 3; depth < n; ++depth)
            input = mutator.Mutate(input);
        Texture2D* texture = MakeTexture();
        if (run % 2 == 0)
            TransferTest::ReadObject<SequentialBinaryReader>(*texture, input);
        else
            TransferTest::ReadObject<SwappedBinaryReader>(*texture, input);
        // Null means that the read left no data, which is an accepted outcome.
        if (const SharedTextureData* data = texture->GetSharedData())
        {
            // The cast comes before the multiplication, so the product is formed in size_t and
            // cannot wrap in 32 bits first.
            ASSERT_EQ(data->GetDataSize(), (size_t)data->GetImageSize() * data->GetImageCount() +
                                               GetPixelPaddingBytes(data->GetFormat()));
            // Recomputed from the texture's own fields: a 4 x 4 RGBA32 chain of three levels takes
            // 64 + 16 + 4 = 84 bytes.
            ASSERT_EQ(data->GetImageSize(), ComputeMipChainSize(data->GetWidth(), data->GetHeight(),
                                                                data->GetFormat(), data->GetMipCount()));
            PackedColorRGBA pixel;
            // Pixel (0, 0) exists in every level, and the last level lies deepest in the chain, so
            // this read exercises the largest level offset. The value itself does not matter.
            texture->GetPixels32(0, 0, 1, 1, data->GetMipCount() - 1, &pixel);
        }
        DeleteObject(texture);
        log.Clear();
    }
}

// The other stored texture classes: cube faces, volumes and render-texture parameters. A volume that
// keeps data holds at least what its shape needs; a render texture comes out of awake with formats
// inside its tables and creates without fault.
TEST_F(StoredTextureFuzzSmoke, MutatedCubeVolumeAndRenderTextureRecordsReadWithoutFault)
{
    GetGraphicsCaps().hasRenderTextures = true;
    GetGraphicsCaps().has3DTextures = true;
    GetGraphicsCaps().maxRenderTextureSize = 256;
    // The class is kept beside the bytes because ProduceObject needs it to make a matching empty
    // object for each run.
    struct Seed
    {
        int32_t classID;
        std::vector<uint8_t> bytes;
    };
    std::vector<Seed> corpus;
    Cubemap* cube =
        static_cast<Cubemap*>(ProduceObject(ClassID::Cubemap, 0, kMemTexture, kCreateObjectDefault));
    ASSERT_TRUE(cube->InitTexture(4, 4, kTexFormatRGBA32, Texture2D::kInitMipMaps, 6, -1, 0));
    corpus.push_back({ClassID::Cubemap, TransferTest::WriteObject(*cube)});
    Texture3D* volume =
        static_cast<Texture3D*>(ProduceObject(ClassID::Texture3D, 0, kMemTexture, kCreateObjectDefault));
    ASSERT_TRUE(volume->InitTexture(4, 2, 8, kTexFormatAlpha8, true));
    corpus.push_back({ClassID::Texture3D, TransferTest::WriteObject(*volume)});
    RenderTexture* target = static_cast<RenderTexture*>(
        ProduceObject(ClassID::RenderTexture, 0, kMemTexture, kCreateObjectDefault));
    target->SetWidth(64);
    target->SetHeight(32);
    corpus.push_back({ClassID::RenderTexture, TransferTest::WriteObject(*target)});
    DeleteObject(cube);
    DeleteObject(volume);
    DeleteObject(target);

    LogCapture log;
    RecordMutator mutator(0x14057b7ef767814full);
    for (int run = 0; run < 1500; ++run)
    {
        const Seed& seed = corpus[(size_t)run % corpus.size()];
        std::vector<uint8_t> input = seed.bytes;
        for (int depth = 0, n = 1 + run % 3; depth < n; ++depth)
            input = mutator.Mutate(input);
        Object* object = ProduceObject(seed.classID, 0, kMemTexture, kCreateObjectDefault);
        if (run % 2 == 0)
            TransferTest::ReadObject<SequentialBinaryReader>(*object, input);
        else
            TransferTest::ReadObject<SwappedBinaryReader>(*object, input);
        if (Cubemap* readCube = dynamic_pptr_cast<Cubemap>(object))
        {
            if (const SharedTextureData* data = readCube->GetSharedData())
            {
                // Checked before the next two calls, which work on the faces.
                ASSERT_EQ(6, data->GetImageCount());
                readCube->RebuildMipMap();
                readCube->UploadTexture(true);
            }
        }
        else if (Texture3D* readVolume = dynamic_pptr_cast<Texture3D>(object))
        {
            if (readVolume->GetImageDataPointer() != nullptr)
            {
                // A lower bound only: a volume may keep more bytes than its shape needs, but not
                // fewer.
                ASSERT_GE((int64_t)readVolume->GetDataSize(), readVolume->GetExpectedDataSize());
                readVolume->UpdateImageData(true);
                // Sides of zero or less are raised to 1 so that the buffer always has a valid
                // size.
                ImageBuffer slice(std::max(readVolume->GetDataWidth(), 1),
                                  std::max(readVolume->GetDataHeight(), 1), kTexFormatRGBA32);
                readVolume->ExtractImage(slice, 0);
            }
        }
        else if (RenderTexture* readTarget = dynamic_pptr_cast<RenderTexture>(object))
        {
            // Awake has to run before the format checks, and those before Create, which then works
            // with formats inside the ranges.
            readTarget->PostLoadAwake(0);
            ASSERT_GE(readTarget->GetColorFormat(), 0);
            ASSERT_LT(readTarget->GetColorFormat(), kRTFormatCount);
            ASSERT_GE(readTarget->GetDepthFormat(), 0);
            ASSERT_LT(readTarget->GetDepthFormat(), kDepthFormatCount);
            // The result is ignored, since refusing to create is as good as succeeding here.
            readTarget->Create();
            readTarget->GetMemoryFootprint();
        }
        DeleteObject(object);
        log.Clear();
    }
}
} // namespace
