/*
 * Checks how audio components treat NaN and out-of-range values. For loaded data, an object is
 * written with a recognizable float in the field under test, that float is swapped in the bytes,
 * and a fresh object reads the result and runs CheckConsistency. Resonance set from script and the
 * conversion of cutoff frequencies to curve levels are checked on live components instead.
 */
#include "Runtime/Audio/Tests/AudioTestFixture.h"

#include <cmath>
#include <limits>

#include "Runtime/Serialize/Tests/TransferTestSupport.h"

using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::WriteObject;

namespace
{
// Replaces the one stored float with the given value by the bit pattern it was written with.
bool ReplaceFloat(Bytes& bytes, float stored, float replacement)
{
    unsigned char pattern[4];
    std::memcpy(pattern, &stored, 4);
    // The size stands for "not found yet". No match can start there, because the loop needs four
    // bytes from i on.
    size_t found = bytes.size();
    // Moves by single bytes, so the result does not depend on how the fields are aligned.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    {
        if (std::memcmp(&bytes[i], pattern, 4) != 0)
            continue;
        // A second match would leave open which field gets patched, so the stored value must occur
        // just once in the whole object.
        if (found != bytes.size())
            return false;
        found = i;
    }
    if (found == bytes.size())
        return false;
    std::memcpy(&bytes[found], &replacement, 4);
    return true;
}
} // namespace

class AudioDataTests : public AudioFixture
{
};

TEST_F(AudioDataTests, NaNFromDataBecomesTheFieldDefault)
{
    struct Case
    {
        const char* field;
        // Has to be the same literal that the setter below receives, and different from every
        // other value in the object, or ReplaceFloat fails.
        float stored;
        float (*read)(const AudioSource&);
        float expected;
    };
    const Case cases[] = {
        {"volume", 0.3125f, [](const AudioSource& s) { return s.GetVolume(); }, 1.0f},
        {"pitch", 2.625f, [](const AudioSource& s) { return s.GetPitch(); }, 1.0f},
        {"doppler", 3.25f, [](const AudioSource& s) { return s.GetDopplerLevel(); }, 1.0f},
        {"min distance", 2.5f, [](const AudioSource& s) { return s.GetMinDistance(); }, 1.0f},
        {"max distance", 77.5f, [](const AudioSource& s) { return s.GetMaxDistance(); }, 500.0f},
        {"pan", -0.40625f, [](const AudioSource& s) { return s.GetPan(); }, 0.0f},
        {"spatial blend", 0.6875f, [](const AudioSource& s) { return s.GetSpatialBlend(); }, 0.0f},
    };
    // Without a game object, so that the read copies claim none.
    AudioSource* written = static_cast<AudioSource*>(
        ProduceObject(AudioSource::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // Fills the fields that have no initializer before the object is written, so the bytes hold
    // defined values apart from the seven set next.
    written->Reset();
    written->SetVolume(0.3125f);
    written->SetPitch(2.625f);
    written->SetDopplerLevel(3.25f);
    written->SetMinDistance(2.5f);
    written->SetMaxDistance(77.5f);
    written->SetPan(-0.40625f);
    written->SetSpatialBlend(0.6875f);
    const Bytes bytes = WriteObject(*written);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        // The two NaNs differ in the sign bit, and both have to be caught.
        for (float poison :
             {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()})
        {
            Bytes patched = bytes;
            ASSERT_TRUE(ReplaceFloat(patched, c.stored, poison));
            AudioSource* read = static_cast<AudioSource*>(
                ProduceObject(AudioSource::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            ReadObject<SequentialBinaryReader>(*read, patched);
            // The read stores the NaN unchanged, so the default can only appear after this step.
            read->CheckConsistency();
            // NaN compares unequal to everything, so a NaN left in the field fails here as well.
            EXPECT_EQ(c.read(*read), c.expected);
            DeleteObject(read);
        }
    }
}

TEST_F(AudioDataTests, LowPassResonanceFromDataIsClampedAndNaNBecomesOne)
{
    struct Case
    {
        float stored;
        float expected;
    };
    // 20 comes down to the upper bound 10, while 0 goes up to the lower bound 1. NaN has no
    // nearest bound and becomes 1, and 4.5 lies inside the range and stays.
    const Case cases[] = {
        {20.0f, 10.0f}, {0.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {4.5f, 4.5f}};
    AudioLowPassFilter* stored = static_cast<AudioLowPassFilter*>(
        ProduceObject(AudioLowPassFilter::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    stored->Reset();
    // Only a marker for ReplaceFloat. It lies inside the range from 1 to 10, so nothing has a
    // reason to change it before it is written.
    stored->SetResonance(7.375f);
    const Bytes bytes = WriteObject(*stored);
    for (const Case& c : cases)
    {
        Bytes patched = bytes;
        ASSERT_TRUE(ReplaceFloat(patched, 7.375f, c.stored));
        AudioLowPassFilter* read = static_cast<AudioLowPassFilter*>(
            ProduceObject(AudioLowPassFilter::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        ReadObject<SequentialBinaryReader>(*read, patched);
        read->CheckConsistency();
        EXPECT_EQ(read->GetResonance(), c.expected) << c.stored;
        DeleteObject(read);
    }
    // From script the value stays as given; the kit's filter clamps it itself.
    GameObject* go =
        CreateGameObjectWithComponents("filter", "Transform", "AudioSource", "AudioLowPassFilter", nullptr);
    AudioLowPassFilter* written = go->QueryComponent<AudioLowPassFilter>();
    audiotest::FakeWrapper wrapper(written->GetInstanceID());
    AudioLowPassFilter_Set_LowpassResonanceQ(wrapper.Get(), 20.0f);
    EXPECT_EQ(written->GetResonance(), 20.0f);
    ASSERT_NE(written->GetDSP(), nullptr);
    float applied = 0.0f;
    written->GetDSP()->getParameter(AudioKit::kLowPassResonance, &applied, nullptr, 0);
    EXPECT_EQ(applied, 10.0f);
    for (float q : {0.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        AudioLowPassFilter_Set_LowpassResonanceQ(wrapper.Get(), q);
        written->GetDSP()->getParameter(AudioKit::kLowPassResonance, &applied, nullptr, 0);
        // Only the lower bound is checked, not an exact value. A NaN would fail too, since any
        // comparison with it is false.
        EXPECT_GE(applied, 1.0f) << q;
    }
}

TEST_F(AudioDataTests, CutoffLevelsAndCurveDefaults)
{
    GameObject* go =
        CreateGameObjectWithComponents("filter", "Transform", "AudioSource", "AudioLowPassFilter", nullptr);
    AudioLowPassFilter* filter = go->QueryComponent<AudioLowPassFilter>();
    // A new filter has a single key, so its curve has the same value at every distance.
    ASSERT_EQ(filter->GetCurve().GetKeyCount(), 1);
    EXPECT_EQ(filter->GetCurve().GetKey(0).value, AudioLowPassFilter::kDefaultLevel);
    struct Case
    {
        float hz;
        float level;
    };
    // The level is (22000 - hz) / 21990 with hz held between 10 and 22000, so a higher cutoff
    // means a lower level. 5000 gives 17000 / 21990, about 0.773. 30000 counts as 22000 and gives
    // 0, and -5 counts as 10 and gives 1.
    const Case cases[] = {{5000.0f, 17000.0f / 21990.0f}, {30000.0f, 0.0f}, {-5.0f, 1.0f}, {10.0f, 1.0f}};
    for (const Case& c : cases)
    {
        filter->SetCutoffFrequency(c.hz);
        EXPECT_FLOAT_EQ(filter->GetCurve().GetKey(0).value, c.level) << c.hz;
    }
    filter->SetCutoffFrequency(5000.0f);
    // Converts the level back: 22000 - 0.773 * 21990 is about 5000. The position 0.3 does not
    // matter on a curve with one key, and the tolerance covers float rounding on the way there and
    // back.
    EXPECT_NEAR(filter->GetCutoffAt(0.3f), 5000.0f, 0.01f);
}
