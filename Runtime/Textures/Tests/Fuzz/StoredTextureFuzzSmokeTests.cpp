// Stored Texture2D records from our own writer, mutated with a fixed seed and read back by both
// stream readers into a fresh texture: every input is read or refused without a fault, and a
// texture that keeps data has the sizes its data holds.
#include <gtest/gtest.h>

#include "Runtime/Serialize/Tests/Fuzz/FuzzMutator.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class RecordMutator : public FuzzMutator
{
public:
    explicit RecordMutator(uint64_t seed) : FuzzMutator(seed, 0, true) {}

protected:
    void MutateOther(std::vector<uint8_t>& input) override
    {
        // a small signed value in one of the size fields at the start of the record
        const size_t at = 4 + Below(8) * 4;
        const int32_t values[] = {-1, 0, 1, 2, 3, 16384, 16385, 62, 30};
        const int32_t value = values[Below(9)];
        if (at + 4 <= input.size())
            std::memcpy(input.data() + at, &value, 4);
    }
};

using StoredTextureFuzzSmoke = TextureFixture;

TEST_F(StoredTextureFuzzSmoke, MutatedRecordsReadWithoutFault)
{
    std::vector<std::vector<uint8_t>> corpus;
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
        corpus.push_back(TransferTest::WriteObject(*texture));
        DeleteObject(texture);
    }
    LogCapture log;
    RecordMutator mutator(0x5851f42d4c957f2dull);
    for (int run = 0; run < 3000; ++run)
    {
        std::vector<uint8_t> input = corpus[(size_t)run % corpus.size()];
        for (int depth = 0, n = 1 + run % 3; depth < n; ++depth)
            input = mutator.Mutate(input);
        Texture2D* texture = MakeTexture();
        if (run % 2 == 0)
            TransferTest::ReadObject<SequentialBinaryReader>(*texture, input);
        else
            TransferTest::ReadObject<SwappedBinaryReader>(*texture, input);
        if (const SharedTextureData* data = texture->GetSharedData())
        {
            ASSERT_EQ(data->GetDataSize(), (size_t)data->GetImageSize() * data->GetImageCount() +
                                               GetPixelPaddingBytes(data->GetFormat()));
            ASSERT_EQ(data->GetImageSize(), ComputeMipChainSize(data->GetWidth(), data->GetHeight(),
                                                                data->GetFormat(), data->GetMipCount()));
            PackedColorRGBA pixel;
            texture->GetPixels32(0, 0, 1, 1, data->GetMipCount() - 1, &pixel);
        }
        DeleteObject(texture);
        log.Clear();
    }
}
} // namespace
