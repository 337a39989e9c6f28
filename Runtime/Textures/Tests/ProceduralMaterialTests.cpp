// Procedural materials in process: the system with its worker over the texture kit, a recording
// device that keeps every upload, packages compiled from graph text here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "Platform/TextureKit/TextureKit.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/PVRTCDecompressor.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"
#include "Runtime/Textures/Procedural/SubstanceSystem.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Watchdog.h"

namespace
{
// The $outputsize values are base-2 logarithms: 4 4 asks for 16 x 16 pixels and the 3 3 of Tint
// for 8 x 8. The tests refer to inputs and outputs by UID literals, and those are numbered through
// the whole text, so adding an input or output to one prototype moves the UIDs of everything after
// it.
const char* kGraphs = R"(prototype Bricks
input mortar float4 0.85 0.85 0.8 1
input $outputsize int2 4 4
input $randomseed int 3
node brick color 0.62 0.22 0.12 1
node mortarColour color @mortar
node mask bricks 4 8 0.3
node grain fbm 4 3
node rough levels grain 0 1 0.6 1
node wall blend mortarColour brick rough
node walls blend wall mortarColour mask
output diffuse 0 walls
prototype Plain
input tint float4 1 0 0 1
node c color @tint
output diffuse 0 c
prototype Tint
input picture image
input $outputsize int2 3 3
node source image @picture
output diffuse 0 source
)";
// UIDs over the file: Bricks inputs 1-3, output 4; Plain input 5, output 6; Tint inputs 7-8, output 9.

std::vector<uint8_t> CompiledPackage(const char* text = kGraphs)
{
    // A failed compile is recorded with its first message, but it does not stop the helper:
    // whatever the package holds is still written. The check for an empty list keeps the message
    // itself from indexing past the end.
    TextureKit::Package package;
    std::vector<std::string> errors;
    EXPECT_TRUE(TextureKit::CompileGraphText(text, "test.graph", package, errors)) << (errors.empty() ? "" : errors[0]);
    return TextureKit::WritePackage(package);
}

// Builds one stored input by hand. Numbers fill value.scalar from index 0 and places past the list
// keep their defaults, so {3} sets only the first. The list may not be longer than scalar. Only
// internalType, the kit's type, is set here; a test that needs another engine-side type assigns
// input.type afterwards.
SubstanceInput Input(const char* name, int32_t kitType, uint32_t uid, std::initializer_list<float> value,
                     std::vector<uint32_t> altered)
{
    SubstanceInput input;
    input.name = name;
    input.internalType = kitType;
    input.internalIdentifier = uid;
    int i = 0;
    for (float v : value)
        input.value.scalar[i++] = v;
    input.alteredTexturesUID = altered;
    return input;
}

std::vector<SubstanceInput> BricksInputs(float red = 0.85f)
{
    // The values repeat the defaults of the Bricks prototype, with UIDs 1 to 3 and output 4. The
    // order is part of the contract: tests index [0] for mortar, [1] for $outputsize and [2] for
    // $randomseed.
    return {Input("mortar", 3, 1, {red, 0.85f, 0.8f, 1}, {4}), Input("$outputsize", 8, 2, {4, 4}, {4}),
            Input("$randomseed", 4, 3, {3}, {4})};
}

class ProceduralFixture : public TextureFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first and the system last. The three classes have to be
        // registered before InitializeClasses, and ProduceObject can make them only after that.
        TextureFixture::SetUp();
        RegisterClassCallbacks(ClassID::SubstanceArchive, &SubstanceArchive::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::ProceduralTexture, &ProceduralTexture::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::ProceduralMaterial, &ProceduralMaterial::RegisterClass, nullptr, nullptr,
                               nullptr);
        InitializeClasses();
        ASSERT_TRUE(CreateSubstanceSystem(false));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the system goes down while what the base fixture set up still
        // exists. A test that destroys the system itself creates a new one before it ends, so that
        // this call finds one.
        DestroySubstanceSystem();
        TextureFixture::TearDown();
    }
    SubstanceSystem& System() { return *GetSubstanceSystem(); }

    // Takes arbitrary bytes. A package that cannot be read is not reported here but when
    // PackSubstances pushes it, which is what the garbage and truncated cases rely on.
    SubstanceArchive* MakeArchive(const std::vector<uint8_t>& bytes)
    {
        SubstanceArchive* archive = static_cast<SubstanceArchive*>(
            ProduceObject(ClassID::SubstanceArchive, 0, kMemBaseObject, kCreateObjectDefault));
        archive->SetPackageBytes(bytes);
        return archive;
    }
    // Makes an output texture that is not yet awake, so a test can still give it baked pixels.
    // Format 1 is the raw format that ExtractImage accepts; format 0 makes it warn.
    ProceduralTexture* MakeOutput(uint32_t packageUID, int32_t format = 1)
    {
        ProceduralTexture* texture = static_cast<ProceduralTexture*>(
            ProduceObject(ClassID::ProceduralTexture, 0, kMemTexture, kCreateObjectDefault));
        // The UID goes into both 32-bit halves, so 4 becomes 0x0000000400000004. The cast has to
        // come before the shift, since shifting a 32-bit value by 32 is undefined.
        texture->GetDescription().textureUID = (uint64_t)packageUID << 32 | packageUID;
        texture->GetDescription().format = format;
        texture->GetDescription().alphaSourceIsGrayscale = false;
        return texture;
    }
    // A loaded material: awake with the system present queues its first generation.
    ProceduralMaterial* MakeMaterial(SubstanceArchive* archive, const char* prototype, std::vector<SubstanceInput> inputs,
                                     std::vector<ProceduralTexture*> textures, uint32_t flags = 0,
                                     int32_t loadingBehavior = 1, bool awake = true)
    {
        ProceduralMaterial* material = static_cast<ProceduralMaterial*>(
            ProduceObject(ClassID::ProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        // One string serves as object name and prototype name. The object name is the one that
        // appears in log messages such as Material(Fan), while the prototype name picks the graph
        // inside the package.
        material->SetName(prototype);
        material->SetPackage(archive);
        material->GetRecord().prototypeName = prototype;
        material->GetInputs() = inputs;
        for (ProceduralTexture* texture : textures)
        {
            material->GetTextures().push_back(texture);
            // The link back to the material is set before the texture wakes. ExtractImage depends
            // on it as well: its warnings name the material and follow the material's readable
            // flag.
            texture->SetMaterialID(material->GetInstanceID());
            texture->PostLoadAwake(kDidLoadFromCode);
        }
        // Flags and loading behaviour must be in place before the material wakes, because waking
        // is what queues the first generation. With behaviour 0 nothing is generated. With awake
        // false nothing is queued either, and the packing tests fill the record and call
        // PackSubstances themselves.
        material->SetFlags(flags);
        material->SetLoadingBehavior(loadingBehavior);
        if (awake)
            material->PostLoadAwake(kDidLoadFromCode);
        return material;
    }
    // The last level-0 upload of the texture, as RGBA bytes.
    std::vector<uint8_t> LastUpload(const ProceduralTexture& texture)
    {
        // Walks from the newest upload to the oldest; the test before the decrement lets the
        // unsigned index stop at 0. Uploads one pixel wide are passed over because the placeholder
        // is 1 x 1, so a texture that has shown nothing else gives an empty vector.
        for (size_t i = m_Device.uploads.size(); i-- > 0;)
            if (m_Device.uploads[i].textureID == (int32_t)texture.GetTextureID() && m_Device.uploads[i].width > 1)
                return m_Device.uploads[i].bytes;
        return {};
    }
    void Settle()
    {
        // The guard is constructed before the wait and lives until the function returns, so the
        // whole wait runs under its limit of 60 seconds.
        Watchdog guard(60.0);
        System().WaitUntilIdle(nullptr);
    }
};

// The kit's output of one prototype's first output at 2^log2 a side, straight from its graph.
std::vector<uint8_t> KitOutput(const char* prototype, int32_t log2, const std::vector<SubstanceInput>& inputs)
{
    // The reference picture bypasses the package, the linker and the system: the same graph text
    // is compiled again and evaluated directly. A test that compares it with an upload therefore
    // checks the whole path between them.
    TextureKit::Package package;
    std::vector<std::string> errors;
    TextureKit::CompileGraphText(kGraphs, "test.graph", package, errors);
    for (TextureKit::Prototype& graph : package.prototypes)
        if (graph.name == prototype)
        {
            // Overrides are matched by name, not by UID, and a name the prototype lacks is
            // ignored. Each match copies 16 bytes, which is all four floats, so unused places must
            // hold the same values as they would in the kit.
            for (const SubstanceInput& input : inputs)
                for (TextureKit::Input& in : graph.inputs)
                    if (in.name == input.name.c_str())
                        std::memcpy(in.value, input.value.scalar, 16);
            std::vector<uint8_t> rgba;
            EXPECT_TRUE(TextureKit::EvaluateOutput(graph, 0, log2, log2, 1, nullptr, rgba));
            return rgba;
        }
    return {};
}
} // namespace

// ---- PVRTC output against the engine's decoder ----

TEST(ProceduralKitPVRTCTest, EncodedImagesDecodeCloseToTheirSource)
{
    // PVRTC spreads each block's colours over its neighbours with wrapping, so the pictures tile, as
    // the kit's noise does.
    struct Case
    {
        const char* what;
        int32_t width, height;
        bool flat;
        float amplitude; // a whole wave over each side: the smaller the side, the gentler the wave
    };
    // The last two cases are smaller than the encoder's smallest grid. They are flat because so
    // few pixels leave no room for a wave, and they are held to a tighter error limit below.
    const Case cases[] = {{"64 x 64 smooth", 64, 64, false, 100},
                          {"32 x 16 smooth", 32, 16, false, 30},
                          {"4 x 4 (below the two-block grid), flat", 4, 4, true, 0},
                          {"1 x 1", 1, 1, true, 0}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> source((size_t)c.width * c.height * 4);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
            {
                uint8_t* p = &source[((size_t)y * c.width + x) * 4];
                // Sampling at pixel centres makes the step from the last pixel back to the first
                // equal to every other step. At width 64, u runs from about 0.049 to 6.234, which
                // leaves one step of 0.098 across the seam.
                const float u = 6.2831853f * (x + 0.5f) / c.width, v = 6.2831853f * (y + 0.5f) / c.height;
                // The amplitudes keep the sums inside a byte, so the casts cannot overflow: 128
                // plus or minus 100 gives 28 to 228, and blue with 0.6 of that stays within 68 to
                // 188.
                p[0] = (uint8_t)(c.flat ? 200 : 128 + c.amplitude * std::sin(u));
                p[1] = (uint8_t)(c.flat ? 90 : 128 + c.amplitude * std::cos(v));
                p[2] = (uint8_t)(c.flat ? 30 : 128 + 0.6f * c.amplitude * std::sin(u + v));
                p[3] = 255;
            }
        std::vector<uint8_t> encoded((size_t)TextureKit::PVRTC4LevelBytes(c.width, c.height));
        // The kit and the engine each compute the size of a level. They must agree before the
        // decoder is given the buffer, since it is passed no length.
        ASSERT_EQ((int64_t)encoded.size(), ComputeTextureSize64(c.width, c.height, kTexFormatPVRTC_RGBA4)) << c.what;
        ASSERT_TRUE(TextureKit::EncodePVRTC4(source.data(), c.width, c.height, encoded.data())) << c.what;
        std::vector<uint8_t> decoded(source.size());
        ASSERT_TRUE(DecompressPVRTC(kTexFormatPVRTC_RGBA4, c.width, c.height, encoded.data(), c.width, decoded.data()))
            << c.what;
        double sum = 0;
        for (size_t i = 0; i < source.size(); ++i)
            sum += std::abs((int)source[i] - (int)decoded[i]);
        // The limit is on the mean absolute error per byte, with the alpha bytes included. For 64
        // x 64 there are 16384 bytes, so a limit of 8 allows a sum of 131072.
        EXPECT_LE(sum / (double)source.size(), c.flat ? 4.0 : 8.0) << c.what;

    }
    // Sides that are no power of two are refused.
    std::vector<uint8_t> some(12 * 8 * 4), out(1024);
    // Only the width breaks the rule here, as 8 is a power of two, so one bad side has to be
    // enough for the refusal.
    EXPECT_FALSE(TextureKit::EncodePVRTC4(some.data(), 12, 8, out.data()));
}

// ---- cache files ----

TEST(ProceduralCacheNamesTest, FolderNamesAndChainSizes)
{
    struct Name
    {
        std::vector<int> bytes;
        const char* expected;
    };
    // Each of the 16 bytes is printed in decimal without padding, so the length varies from 16 to
    // 48 characters. For 1, 0, 255 and thirteen zero bytes the name is "1", "0", "255" and
    // thirteen "0", 18 characters in all.
    const Name names[] = {{{1, 0, 255}, "102550000000000000"},
                          {{}, "0000000000000000"},
                          {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
                           "255255255255255255255255255255255255255255255255"}};
    for (const Name& name : names)
    {
        // The short lists rely on a new hash starting with every byte zero; the empty list checks
        // just that.
        Hash128 hash;
        for (size_t i = 0; i < name.bytes.size(); ++i)
            hash.m_Bytes[i] = (uint8_t)name.bytes[i];
        EXPECT_EQ(std::string(SubstanceCacheFolderName(hash).c_str()), name.expected);
    }
    struct Size
    {
        int32_t width, height, mips, format;
        int64_t expected;
    };
    // Format 4 takes four bytes a pixel and format 33 half a byte, so one 64 x 64 level is 16384
    // or 2048 bytes. The full chain has seven levels with 5461 pixels, or 21844 bytes. The 4 x 4
    // PVRTC level would need 8 bytes by that rate but is raised to 32. Bad arguments give -1.
    const Size sizes[] = {
        {64, 64, 0, 4, 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1)}, // 0: the full chain
        {64, 64, 1, 4, 16384},
        {64, 64, 7, 4, 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1)},
        {64, 64, 8, 4, -1}, // mips past the chain
        {0, 64, 1, 4, -1},  // a side of 0
        {64, 64, 1, 33, 2048},
        {4, 4, 1, 33, 32}, // PVRTC's two-block minimum
        {64, 64, 1, 99, -1},
        {8192, 8, 1, 4, -1}, // past the kit's largest side
    };
    for (const Size& s : sizes)
        EXPECT_EQ(SubstanceOutputBytes(s.width, s.height, s.mips, s.format), s.expected)
            << s.width << " x " << s.height << " mips " << s.mips << " format " << s.format;
}

// ---- generation ----

TEST_F(ProceduralFixture, AMaterialGeneratesItsOutputAndAColourInputChangesIt)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    ProceduralTexture* texture = MakeOutput(4);
    // The readable flag is there for the ExtractImage calls further down; the generation and the
    // upload do not need it, as other tests here show.
    ProceduralMaterial* material = MakeMaterial(archive, "Bricks", BricksInputs(), {texture}, kSubstanceReadable);
    Settle();
    ASSERT_EQ(material->GetFlags() & kSubstanceBroken, 0u);
    // The upload states these tests tell apart are 1 for the placeholder, 3 for baked pixels and 4
    // for a generated output.
    EXPECT_EQ(texture->GetDescription().uploadState, 4);
    const std::vector<uint8_t> first = LastUpload(*texture);
    EXPECT_EQ(first, KitOutput("Bricks", 4, BricksInputs()));

    // ExtractImage of a raw, readable output gives the generated pixels, into another format too.
    ImageBuffer image(16, 16, kTexFormatRGBA32);
    ASSERT_TRUE(texture->ExtractImage(image, 0));
    EXPECT_EQ(std::memcmp(image.GetPixels(), first.data(), first.size()), 0);
    ImageBuffer argb(16, 16, kTexFormatARGB32);
    ASSERT_TRUE(texture->ExtractImage(argb, 0));
    EXPECT_EQ(argb.GetPixels()[1], first[0]); // red after alpha

    const float red[4] = {0.1f, 0.85f, 0.8f, 1};
    ASSERT_TRUE(material->SetInputByName("mortar", red));
    // Setting the input and rebuilding are separate steps, and the rebuild finishes on the worker.
    // Without Settle the last upload could still be the first picture.
    material->RebuildTextures();
    Settle();
    const std::vector<uint8_t> second = LastUpload(*texture);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, KitOutput("Bricks", 4, BricksInputs(0.1f)));
}

TEST_F(ProceduralFixture, ARelinkedRandomSeedChangesThePicture)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    ProceduralTexture* texture = MakeOutput(4);
    // With kSubstanceConstants the output size and the seed are folded into the linked data
    // instead of staying inputs, which is what makes the later change of seed a special case.
    ProceduralMaterial* material = MakeMaterial(archive, "Bricks", BricksInputs(), {texture}, kSubstanceConstants);
    Settle();
    ASSERT_EQ(material->GetFlags() & kSubstanceBroken, 0u);
    const std::vector<uint8_t> first = LastUpload(*texture);
    ASSERT_EQ(first, KitOutput("Bricks", 4, BricksInputs()));
    // The seed was a constant of the linked data: changing it links the material again without them.
    const float seed[4] = {11, 0, 0, 0};
    ASSERT_TRUE(material->SetInputByName("$randomseed", seed));
    // The flag is already gone when SetInputByName returns, before the rebuild. The next link
    // therefore keeps the seed as an input that can take the value 11.
    EXPECT_EQ(material->GetFlags() & kSubstanceConstants, 0u);
    material->RebuildTextures();
    Settle();
    std::vector<SubstanceInput> expected = BricksInputs();
    expected[2].value.scalar[0] = 11;
    const std::vector<uint8_t> second = LastUpload(*texture);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, KitOutput("Bricks", 4, expected));
}

TEST_F(ProceduralFixture, ExtractImageOfANonRawOrUnreadableOutputWarns)
{
    struct Case
    {
        int32_t format;
        uint32_t flags;
        const char* warning;
    };
    // Each case breaks one condition and meets the other: a readable output that is not raw, then
    // a raw output that is not readable. That way each warning is tied to its own cause.
    const Case cases[] = {
        {0, kSubstanceReadable, "Substance Bricks should be set to RAW in order to use GetPixels32 on its texture outputs."},
        {1, 0, "The isReadable property of Substance Bricks should be set to true in order to use GetPixels32 on its "
               "texture outputs."},
    };
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    for (const Case& c : cases)
    {
        ProceduralTexture* texture = MakeOutput(4, c.format);
        MakeMaterial(archive, "Bricks", BricksInputs(), {texture}, c.flags);
        Settle();
        // The capture opens after Settle, so the messages it finds come from ExtractImage and not
        // from the generation.
        LogCapture log;
        ImageBuffer image(16, 16, kTexFormatRGBA32);
        EXPECT_FALSE(texture->ExtractImage(image, 0));
        EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
        EXPECT_TRUE(log.Contains("Texture data not accessible.")) << log.Text();
    }
}

// ---- packing ----

TEST_F(ProceduralFixture, PackingPushesAPackageOncePerPrototypeAndRenamesASecondCopy)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    struct Case
    {
        const char* what;
        const char* second;
        bool renamed;
    };
    const Case cases[] = {{"two prototypes of one package", "Plain", false},
                          {"one prototype twice", "Bricks", true}};
    for (const Case& c : cases)
    {
        // Both materials stay asleep, so the system does not queue them and the test alone decides
        // what goes into the pass.
        ProceduralMaterial* a = MakeMaterial(archive, "Bricks", BricksInputs(), {MakeOutput(4)}, 0, 1, false);
        const bool plain = std::string(c.second) == "Plain";
        ProceduralMaterial* b =
            MakeMaterial(archive, c.second, plain ? std::vector<SubstanceInput>{Input("tint", 3, 5, {0, 1, 0, 1}, {6})}
                                                  : BricksInputs(),
                         {MakeOutput(plain ? 6 : 4)}, 0, 1, false);
        for (ProceduralMaterial* m : {a, b})
        {
            // The record does not yet know its material, and its outputs are not built, because
            // nothing has queued it. PackSubstances gets both from the record, so they are filled
            // in by hand.
            m->GetRecord().material = m->GetInstanceID();
            m->SetupOutputs();
        }
        // The pass works on copies of the records, and its results, the flags, handle and linked
        // UIDs, are read from these copies below.
        SubstanceGenerationRecord first = a->GetRecord(), second = b->GetRecord();
        std::vector<SubstanceGenerationRecord*> batch{&first, &second};
        PackSubstances(batch);
        ASSERT_EQ(first.flags & kSubstanceBroken, 0u) << c.what;
        ASSERT_EQ(second.flags & kSubstanceBroken, 0u) << c.what;
        ASSERT_NE(first.handle, nullptr);
        EXPECT_EQ(first.handle, second.handle) << c.what << ": one linked block for the pass";
        // The first user of a prototype keeps the package's UIDs. A second copy of Bricks would
        // bring UIDs 1 to 4 into the same linked block again, so it gets new ones. Plain uses 5
        // and 6, which clash with nothing, and keeps them.
        EXPECT_EQ(first.inputs[0].linkedUID, first.inputs[0].internalIdentifier) << c.what;
        EXPECT_EQ(second.inputs[0].linkedUID != second.inputs[0].internalIdentifier, c.renamed) << c.what;
        EXPECT_EQ(second.outputs[0].preShuffleUID != (int32_t)second.outputs[0].PackageUID(), c.renamed) << c.what;
        // The package's notes of the pass are gone.
        EXPECT_FALSE(archive->GetSharedData()->pushed);
        // Both cases share this archive, so a name left over from one pass would still be there at
        // the start of the next.
        EXPECT_TRUE(archive->GetSharedData()->pushedNames.empty());
    }
}

TEST_F(ProceduralFixture, AFailingMaterialLeavesTheOthersOfItsPassLinked)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    SubstanceArchive* garbage = MakeArchive({1, 2, 3, 4, 5});
    const std::vector<uint8_t> good = CompiledPackage();
    // The first half of a valid package: unlike the five garbage bytes it begins correctly, so the
    // failure has to be found further in.
    SubstanceArchive* truncated = MakeArchive(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    struct Case
    {
        const char* what;
        SubstanceArchive* package;
        std::vector<SubstanceInput> inputs;
        uint32_t output, flags;
        const char* message; // empty: linked
    };
    std::vector<SubstanceInput> missing = BricksInputs();
    // No input in the graph text has UID 99, so the package itself links and the failure comes
    // when the inputs are looked up in the linked data.
    missing[0].internalIdentifier = 99;
    std::vector<SubstanceInput> constants = BricksInputs();
    const Case cases[] = {
        {"an input the linked data lacks", archive, missing, 4, 0, "Failed to pack substances (SubstanceInputDesc)"},
        {"constants folded under 0x20", archive, constants, 4, kSubstanceConstants, ""},
        {"an output the package lacks", archive, BricksInputs(), 77, 0, "Failed to pack substance (ShuffleOutputs, 4)"},
        {"garbage package bytes", garbage, BricksInputs(), 4, 0,
         "Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)"},
        {"truncated package bytes", truncated, BricksInputs(), 4, 0,
         "Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)"},
    };
    for (const Case& c : cases)
    {
        // The failing material goes into the batch ahead of the healthy one, so the pass has to
        // carry on after a failure to link the second. In four of the five cases something fails;
        // the constants case must link.
        ProceduralMaterial* bad = MakeMaterial(c.package, "Bricks", c.inputs, {MakeOutput(c.output)}, c.flags, 1, false);
        ProceduralMaterial* other = MakeMaterial(archive, "Plain", {Input("tint", 3, 5, {0, 1, 0, 1}, {6})},
                                                 {MakeOutput(6)}, 0, 1, false);
        for (ProceduralMaterial* m : {bad, other})
        {
            m->GetRecord().material = m->GetInstanceID();
            m->SetupOutputs();
        }
        SubstanceGenerationRecord first = bad->GetRecord(), second = other->GetRecord();
        std::vector<SubstanceGenerationRecord*> batch{&first, &second};
        LogCapture log;
        PackSubstances(batch);
        EXPECT_EQ(second.flags & kSubstanceBroken, 0u) << c.what;
        EXPECT_NE(second.handle, nullptr) << c.what;
        if (c.message[0] == 0)
        {
            EXPECT_EQ(first.flags & kSubstanceBroken, 0u) << c.what << "\n" << log.Text();
            // "$outputsize" and "$randomseed" left the linked inputs.
            EXPECT_EQ(first.inputs[1].internalIndex, 0xFFFFFFFFu) << c.what;
            EXPECT_EQ(first.inputs[2].internalIndex, 0xFFFFFFFFu) << c.what;
        }
        else
        {
            EXPECT_NE(first.flags & kSubstanceBroken, 0u) << c.what;
            EXPECT_TRUE(log.Contains(c.message)) << c.what << "\n" << log.Text();
        }
    }
}

TEST_F(ProceduralFixture, BadMaterialsAreBrokenWithoutACrashOrAHang)
{
    struct Case
    {
        const char* what;
        bool package, textures;
        int32_t loadingBehavior;
        bool broken;
    };
    // A material without textures has nothing to generate and is marked broken. One without a
    // package is broken too, except under loading behaviour 3, where it is accepted with its baked
    // pixels.
    const Case cases[] = {{"no textures", true, false, 1, true},
                          {"no package", false, true, 1, true},
                          {"no package, loading behaviour 3", false, true, 3, false}};
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    for (const Case& c : cases)
    {
        std::vector<ProceduralTexture*> textures;
        if (c.textures)
            textures.push_back(MakeOutput(4));
        if (!textures.empty())
        {
            // Baked pixels: a flat 8 x 8 picture.
            TextureParameters p;
            p.width = p.height = 8;
            p.mipLevels = 1;
            p.textureFormat = 4;
            // 8 x 8 pixels at four bytes each are exactly the 256 bytes given, so the pixels are
            // accepted. They must be set before MakeMaterial, which wakes the texture and makes it
            // show them.
            textures[0]->SetBakedData(std::vector<uint8_t>(256, 0x40), p);
        }
        ProceduralMaterial* material =
            MakeMaterial(c.package ? archive : nullptr, "Bricks", BricksInputs(), textures, 0, c.loadingBehavior);
        Settle();
        EXPECT_EQ((material->GetFlags() & kSubstanceBroken) != 0, c.broken) << c.what;
        if (!textures.empty())
        {
            EXPECT_EQ(textures[0]->GetDescription().uploadState, 3) << c.what << ": the baked pixels stay";
        }
    }
}

namespace ProceduralMaterialTesting
{
// The kit's brick pattern ("bricks cols rows mortar") at pixel (x, y) of a w x h output, in whole
// numbers: the pixel's centre is (2x + 1) / 2w across and (2y + 1) / 2h up; every other row of bricks
// is moved half a brick; the mortar takes mortar / 2 of each brick's side on every edge.
bool IsBrick(int64_t x, int64_t y, int64_t w, int64_t h, int64_t cols, int64_t rows, double mortar)
{
    // Doubling the coordinates keeps the pixel centres whole. At 64 x 32 with 5 x 3 bricks and
    // mortar 0.25, pixel (2, 2) has row 15 / 64 = 0, across 25 of 128 and up 15 of 64.
    const int64_t row = (2 * y + 1) * rows / (2 * h);
    const int64_t across = ((2 * x + 1) * cols + (row % 2 == 1 ? w : 0)) % (2 * w); // of 2w a brick
    const int64_t up = (2 * y + 1) * rows % (2 * h);                                // of 2h a brick
    // Continuing that example, edge is 0.125, so a brick spans 16 to 112 across and 8 to 56 up.
    // Pixel (2, 2) at 25 and 15 is brick, while pixel (1, 2) at 15 and 15 is mortar. Across and up
    // are odd there and the bounds even, so the strict comparisons never meet a tie.
    const double edge = mortar / 2;
    return across > edge * 2 * w && across < (1 - edge) * 2 * w && up > edge * 2 * h &&
           up < (1 - edge) * 2 * h;
}

// This process's resident set now or at its highest since the last reset (Linux), in bytes.
uint64_t ResidentBytes(const char* field)
{
    // Returns 0 when the file cannot be opened. The caller passes the field with its colon, such
    // as "VmRSS:"; strtoull then skips the blanks after it and stops before the unit.
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    uint64_t kb = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof(line), status) != nullptr)
        if (std::strncmp(line, field, length) == 0)
            kb = std::strtoull(line + length, nullptr, 10);
    std::fclose(status);
    // The kernel reports these fields in units of 1024 bytes.
    return kb * 1024;
}
bool ResetPeakResidentSet()
{
    // Writing 5 to clear_refs sets the peak resident size back to the current one. Where the file
    // cannot be written this returns false, and the tests then leave out their memory limits.
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr)
        return false;
    const bool written = std::fputs("5", clear) >= 0;
    // The text may sit in the stream's buffer until the close, so a refusal by the kernel can
    // first show in the result of fclose. It is called before written is looked at, so the file is
    // closed in either case.
    return std::fclose(clear) == 0 && written;
}
} // namespace ProceduralMaterialTesting

TEST_F(ProceduralFixture, ABrickPatternOutputMatchesTheBrickFormula)
{
    // 64 x 32, 5 bricks across and 3 rows up: no brick edge falls on a pixel centre.
    const char* graph = R"(prototype Mask
input $outputsize int2 6 5
node mask bricks 5 3 0.25
output diffuse 0 mask
)";
    SubstanceArchive* archive = MakeArchive(CompiledPackage(graph));
    ProceduralTexture* texture = MakeOutput(2);
    // This package holds one prototype only, so its UIDs start afresh: 1 for the size input and 2
    // for the output. The sizes 6 and 5 are logarithms for 64 and 32.
    MakeMaterial(archive, "Mask", {Input("$outputsize", 8, 1, {6, 5}, {2})}, {texture});
    Settle();
    const std::vector<uint8_t> pixels = LastUpload(*texture);
    // The upload may carry smaller levels after level 0, so the size is a lower bound. The loop
    // reads only the first 64 x 32 pixels.
    ASSERT_EQ(pixels.size() >= 64u * 32u * 4u, true);
    int32_t bricks = 0, wrong = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x)
        {
            const bool brick = ProceduralMaterialTesting::IsBrick(x, y, 64, 32, 5, 3, 0.25);
            bricks += brick;
            const uint8_t* p = pixels.data() + ((size_t)y * 64 + x) * 4;
            const uint8_t value = brick ? 255 : 0;
            // A pixel counts as wrong once, however many channels differ. Alpha is 255 for brick
            // and mortar alike.
            wrong += p[0] != value || p[1] != value || p[2] != value || p[3] != 255;
        }
    EXPECT_EQ(wrong, 0);
    // Both kinds are there: the formula is not trivially one colour.
    EXPECT_GT(bricks, 64 * 32 / 2);
    // With a quarter of each side taken by mortar, bricks cover 0.75 x 0.75 = 0.5625 of the
    // picture, about 1152 of 2048 pixels, which lies between the two bounds.
    EXPECT_LT(bricks, 64 * 32);
}

TEST_F(ProceduralFixture, AMaximumSizeOutputIsGeneratedInsideTheKitBudget)
{
    // 4096 x 4096 bricks: each node's whole image takes 256 MiB; the system gives the kit 64 MiB.
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    std::vector<SubstanceInput> inputs = BricksInputs();
    // 2 to the 12th is 4096, the largest side the kit accepts.
    inputs[1].value.scalar[0] = inputs[1].value.scalar[1] = 12;
    ProceduralTexture* texture = MakeOutput(4);
    // The peak is reset and the baseline read before the material exists, so the difference
    // measured later covers the generation and not the package or earlier tests.
    const bool measured = ProceduralMaterialTesting::ResetPeakResidentSet();
    const uint64_t before = ProceduralMaterialTesting::ResidentBytes("VmRSS:");
    LogCapture log;
    ProceduralMaterial* material = MakeMaterial(archive, "Bricks", inputs, {texture});
    Settle();
    ASSERT_EQ(material->GetFlags() & kSubstanceBroken, 0u);
    EXPECT_FALSE(log.Contains("Failed")) << log.Text();
    EXPECT_EQ(texture->GetDescription().uploadState, 4);
    EXPECT_EQ(texture->GetDataWidth(), 4096);
    // The kit's 64 MiB and the output chain (RGBA8 with mips) in the kit, the system and the recording
    // device's copy; before, 2.4 GB.
    const uint64_t chain = (uint64_t)4096 * 4096 * 4 * 4 / 3;
    if (measured)
    {
        // One chain is about 85 MiB, so the limit comes to 64 + 3 x 85 + 32, about 352 MiB. The
        // last 32 MiB are slack for everything else in the process.
        EXPECT_LE(ProceduralMaterialTesting::ResidentBytes("VmHWM:") - before,
                  (64u << 20) + 3 * chain + (32u << 20));
    }
    // The recording device still holds its copy of the large chain; dropping it here keeps it from
    // staying for the rest of the test.
    m_Device.uploads.clear();
}

TEST_F(ProceduralFixture, AGraphWhoseLiveBuffersCannotFitTheBudgetIsRefusedAndShowsThePlaceholder)
{
    // Each step reads the one before straight and moved up by half, a quarter ... of the height: for
    // one output row the first node is needed at 2^11 rows of 4096 (128 MiB), past the 64 MiB budget.
    std::string graph =
        "prototype Fan\ninput $outputsize int2 12 12\nnode t0 noise 8\nnode half color 0.5 0.5 0.5 0.5\n";
    // Each round adds two nodes: o1 is t0 moved by 0.5 and t1 blends t0 with o1, and so on to t11.
    // Every blend doubles the rows needed from the step before it, so eleven rounds need 2048
    // different rows of t0 for one row of output.
    for (int j = 1; j <= 11; ++j)
        graph += "node o" + std::to_string(j) + " offset t" + std::to_string(j - 1) + " 0 " +
                 std::to_string(1.0 / (1 << j)) + "\nnode t" + std::to_string(j) + " blend t" +
                 std::to_string(j - 1) + " o" + std::to_string(j) + " half\n";
    graph += "output diffuse 0 t11\n";
    SubstanceArchive* archive = MakeArchive(CompiledPackage(graph.c_str()));
    ProceduralTexture* texture = MakeOutput(2);
    const bool measured = ProceduralMaterialTesting::ResetPeakResidentSet();
    const uint64_t before = ProceduralMaterialTesting::ResidentBytes("VmRSS:");
    LogCapture log;
    MakeMaterial(archive, "Fan", {Input("$outputsize", 8, 1, {12, 12}, {2})}, {texture});
    Settle();
    // The budget is exceeded when the computation starts, so the failure is reported as a start
    // error with the kit's code 6, and the texture keeps what it showed before.
    EXPECT_TRUE(log.Contains("Failed to start substance computation Material(Fan) Error Code (6)"))
        << log.Text();
    EXPECT_EQ(texture->GetDescription().uploadState, 1); // the placeholder
    EXPECT_TRUE(LastUpload(*texture).empty() || texture->GetDataWidth() != 4096);
    if (measured)
    {
        // The limit is the 64 MiB budget plus 32 MiB of slack. An output chain of about 85 MiB
        // would not fit beside the budget, so the check also shows that no full-size output was
        // allocated and filled in addition to it.
        EXPECT_LE(ProceduralMaterialTesting::ResidentBytes("VmHWM:") - before, 96u << 20);
    }
}

TEST_F(ProceduralFixture, AnOutputSizeOf20IsRefusedAndNothingIsUploaded)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    std::vector<SubstanceInput> inputs = BricksInputs();
    // Only the first side is out of range: 20 would ask for 1048576 pixels across, while the
    // second side stays at 4.
    inputs[1].value.scalar[0] = 20;
    ProceduralTexture* texture = MakeOutput(4);
    // The input is applied once the material is awake, so the capture has to be open before
    // MakeMaterial.
    LogCapture log;
    MakeMaterial(archive, "Bricks", inputs, {texture});
    Settle();
    EXPECT_TRUE(log.Contains("Failed to apply substance input Material(Bricks) Error Code")) << log.Text();
    // Computed at the size the kit kept: never 2^20 a side.
    EXPECT_LE(texture->GetDataWidth(), 4096);
}

TEST_F(ProceduralFixture, StoredBakedPixelsShorterThanTheirChainAreRefused)
{
    struct Case
    {
        const char* what;
        int32_t width, height, mips, format;
        size_t bytes;
    };
    // One level of 8 x 8 needs 256 bytes, so 255 is one short. Four levels need 4 x (64 + 16 + 4 +
    // 1) = 340, so 256 covers only the first. The other cases supply 4096 bytes, so that the
    // description is at fault and not the length.
    const Case cases[] = {{"short of level 0", 8, 8, 1, 4, 255},
                          {"short of the chain", 8, 8, 4, 4, 256},
                          {"mips past the chain", 8, 8, 5, 4, 4096},
                          {"a side of 0", 0, 8, 1, 4, 4096},
                          {"no such format", 8, 8, 1, 99, 4096},
                          {"negative side", -8, 8, 1, 4, 4096}};
    for (const Case& c : cases)
    {
        ProceduralTexture* texture = MakeOutput(4);
        TextureParameters p;
        p.width = c.width, p.height = c.height, p.mipLevels = c.mips, p.textureFormat = c.format;
        texture->SetBakedData(std::vector<uint8_t>(c.bytes, 0x40), p);
        LogCapture log;
        // SetBakedData takes the pixels as they are; they are checked when the texture wakes,
        // which is why the capture opens just before this call.
        texture->PostLoadAwake(kDidLoadFromCode);
        // The placeholder stays.
        EXPECT_EQ(texture->GetDescription().uploadState, 1) << c.what;
        // For a width of 0 only the placeholder is required, not the message. The negative width
        // has to produce both.
        if (c.width != 0)
        {
            EXPECT_TRUE(log.Contains("they are not used")) << c.what << "\n" << log.Text();
        }
    }
}

// ---- the system's queues ----

TEST_F(ProceduralFixture, FortyOneStagedMaterialsUploadFortyThenOneWithTheFenceAfterTheLast)
{
    std::vector<ProceduralMaterial*> materials;
    for (int i = 0; i < 41; ++i)
        materials.push_back(MakeMaterial(nullptr, "Empty", {}, {}, 0, 0));
    Settle();
    for (ProceduralMaterial* material : materials)
    {
        SubstanceOutputPixels pixels;
        // A 2 x 2 picture at four bytes a pixel needs 16 bytes. The buffer comes from the system's
        // own allocator, and the test does not free it once it is staged.
        pixels.pixels = (uint8_t*)SubstanceSystem::OnMalloc(16, 16);
        pixels.width = pixels.height = 2;
        System().StageOutputForTest(material->GetInstanceID(), 0, pixels);
    }
    // Counts the fence commands posted to the worker that are still in its inbox.
    auto fences = [&]
    {
        size_t n = 0;
        for (const SubstanceCommand& command : System().GetWorkerInbox())
            n += command.kind == kSubstanceWaitGpuFence ? 1 : 0;
        return n;
    };
    // One update takes at most 40 staged materials. The fence must stand behind every upload of
    // the batch, so none is posted while the 41st is still staged; the second update uploads that
    // one and posts it.
    System().Update(true);
    EXPECT_EQ(System().GetStagedMaterialCount(), 1u);
    EXPECT_EQ(fences(), 0u);
    EXPECT_EQ(System().GetPendingFences(), 0);
    System().Update(true);
    EXPECT_EQ(System().GetStagedMaterialCount(), 0u);
    EXPECT_EQ(fences(), 1u);
    EXPECT_EQ(System().GetPendingFences(), 1);
    // The pending fence keeps the system busy until the worker has dealt with it, so idleness is
    // checked only after this wait.
    Settle();
    EXPECT_FALSE(System().IsBusy());
}

TEST_F(ProceduralFixture, ASecondGenerateIsDroppedAndLowersThePendingCount)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    // Loading behaviour 0 keeps the material from generating when it wakes, so the requests
    // counted below are the two the test makes.
    ProceduralMaterial* material = MakeMaterial(archive, "Bricks", BricksInputs(), {MakeOutput(4)}, 0, 0);
    Settle();
    // A linked stand-in handle: the worker never sees these requests.
    SubstanceHandleRecord* handle = VexelNew<SubstanceHandleRecord>(kMemSubstance);
    // Counts the reference that the material's record holds from the next line on.
    handle->Retain();
    material->GetRecord().handle = handle;
    // Two pending generations stand for the two requests that follow. The second finds a generate
    // command already queued for this material and is dropped, and since it will never run it has
    // to take its own count back, leaving 1.
    material->PendingGenerations().store(2);
    System().QueueGeneration(*material, false);
    System().QueueGeneration(*material, false);
    size_t generates = 0;
    for (const SubstanceCommand& command : System().GetWorkerInbox())
        generates += command.kind == kSubstanceGenerate ? 1 : 0;
    EXPECT_EQ(generates, 1u);
    EXPECT_EQ(material->PendingGenerations().load(), 1);
}

TEST_F(ProceduralFixture, AnErrorForADestroyedMaterialNamesItINVALID)
{
    ProceduralMaterial* material = MakeMaterial(nullptr, "Gone", {}, {}, 0, 0);
    // The ID is taken while the object still exists. Afterwards it resolves to nothing, and that
    // is the situation under test.
    const int32_t id = material->GetInstanceID();
    DeleteObject(material);
    LogCapture log;
    // Reporting does not need a live object, only the ID. The text is looked for after Update,
    // once the material's name has been resolved and found missing.
    System().ReportError("Failed to start substance computation", id, 5);
    System().Update(true);
    EXPECT_TRUE(log.Contains("Failed to start substance computation Material(INVALID) Error Code (5)")) << log.Text();
}

TEST_F(ProceduralFixture, ShutdownInATextureInputWaitIsClean)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    Texture2D* picture = MakeFilled(8, 8, kTexFormatRGBA32, 0, [](int32_t x, int32_t, int32_t) { return x * 30; });
    std::vector<SubstanceInput> inputs{Input("picture", 5, 7, {}, {9}), Input("$outputsize", 8, 8, {3, 3}, {9})};
    // Type 8 makes the engine treat the input as a texture, and kit type 5 is the matching image
    // type. The float list is empty because the value is the texture reference on the next line.
    inputs[0].type = 8;
    inputs[0].value.texture = picture;
    MakeMaterial(archive, "Tint", inputs, {MakeOutput(9)});
    // Updates until the worker waits for the image, which no update serves any more.
    Watchdog guard(60.0);
    for (int i = 0; i < 2000 && System().IsBusy(); ++i)
    {
        System().Update(true);
        Thread::SleepSeconds(0.001);
        // The loop ends as soon as a generation is under way. It is also bounded: 2000 rounds of a
        // millisecond are about two seconds.
        if (System().GetGenerationCount() > 0)
            break;
    }
    DestroySubstanceSystem();
    EXPECT_EQ(GetSubstanceSystem(), nullptr);
    ASSERT_TRUE(CreateSubstanceSystem(false)); // for the fixture's tear-down
}

// ---- inputs, animation, uploads ----

TEST_F(ProceduralFixture, SetInputValueRoundsClampsAndRefusesWhatIsNoNumber)
{
    ProceduralMaterial* material = MakeMaterial(nullptr, "Inputs", {}, {}, 0, 0);
    struct Case
    {
        const char* what;
        int32_t type, kitType;
        uint32_t flags;
        float minimum, maximum;
        float given, stored;
        bool changed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Flag 0x10 turns clamping on. With crossed limits 5 and 2 the result is 5. The int case past
    // the range stores 2147483647.0f, which as a float is 2147483648. The enum value 9 falls back
    // to 4, the first item, although 6 is nearer.
    const Case cases[] = {
        {"an int of 2.6, no clamp", 1, 4, 0, 0, 2, 2.6f, 3, true},
        {"an int of 2.6, clamped to [0, 2]", 1, 4, 0x10, 0, 2, 2.6f, 2, true},
        {"crossed limits: the minimum wins", 1, 4, 0x10, 5, 2, 3.0f, 5, true},
        {"a float clamped", 1, 0, 0x10, 0, 1, 1.5f, 1, true},
        {"a float not clamped", 1, 0, 0, 0, 1, 1.5f, 1.5f, true},
        {"an int past the int range", 1, 4, 0, 0, 0, 3e10f, 2147483647.0f, true},
        {"the same value again", 1, 0, 0, 0, 0, 0.0f, 0.0f, false},
        {"NaN is refused", 1, 0, 0, 0, 0, nan, 0.0f, false},
        {"infinity is refused", 1, 0, 0, 0, 0, inf, 0.0f, false},
        {"an enum value not among its items", 7, 4, 0, 0, 0, 9.0f, 4.0f, true},
    };
    for (const Case& c : cases)
    {
        // A new input holds 0, and two kinds of case depend on it: setting 0 again changes
        // nothing, and a refused NaN or infinity leaves 0 in place.
        SubstanceInput input;
        input.name = "value";
        input.type = c.type;
        input.internalType = c.kitType;
        input.flags = c.flags;
        input.minimum = c.minimum;
        input.maximum = c.maximum;
        if (c.type == 7)
            input.enumValues = {{4, "four"}, {6, "six"}};
        LogCapture log;
        const float value[4] = {c.given, 0, 0, 0};
        material->SetInputValue(input, value, 0);
        EXPECT_EQ(input.value.scalar[0], c.stored) << c.what;
        // Bit 2 marks an input as changed. It must stay clear after a refusal or an equal value.
        EXPECT_EQ((input.flags & 2) != 0, c.changed) << c.what;
        EXPECT_EQ(log.Contains("is not a finite number and was refused"), std::isnan(c.given) || std::isinf(c.given))
            << c.what;
    }
    // A texture input is marked changed even when it names the same texture.
    SubstanceInput texture;
    texture.type = 8;
    texture.internalType = 5;
    // The flags are cleared first, so that bit 2 can only come from the call below.
    texture.flags = 0;
    const float none[4] = {0, 0, 0, 0};
    material->SetInputValue(texture, none, 0);
    EXPECT_NE(texture.flags & 2, 0u);
}

TEST_F(ProceduralFixture, ATimeDrivenMaterialRebuildsOnlyOnceItsRateHasPassed)
{
    struct Case
    {
        const char* what;
        int32_t rate;
        std::vector<float> times;
        std::vector<int> rebuilds; // the pending count after each time
    };
    // The rate acts as milliseconds: 42 means 0.042 seconds, so 0.03 is too early and 0.05 is late
    // enough. In the second case 0.05 triggers the first rebuild and the step back to 0.01 the
    // second. The expected counts add up within a case.
    const Case cases[] = {{"rate 42: 0.00, 0.03, 0.05", 42, {0.00f, 0.03f, 0.05f}, {0, 0, 1}},
                          {"an earlier time rebuilds at once", 42, {0.05f, 0.01f}, {1, 2}},
                          {"rate 0 never", 0, {0.5f, 1.0f}, {0, 0}}};
    for (const Case& c : cases)
    {
        ProceduralMaterial* material = MakeMaterial(nullptr, "Animated", {}, {}, kSubstanceAnimated, 0);
        material->SetAnimationUpdateRate(c.rate);
        // Starts the count from a known 0, since each rebuild shows here only as an increase.
        material->PendingGenerations().store(0);
        for (size_t i = 0; i < c.times.size(); ++i)
        {
            material->UpdateAnimation(c.times[i]);
            EXPECT_EQ(material->PendingGenerations().load(), c.rebuilds[i]) << c.what << " at " << c.times[i];
        }
    }
}

TEST_F(ProceduralFixture, AnOutputUploadsInPlaceOnlyWhenNothingChanged)
{
    ProceduralTexture* texture = MakeOutput(4);
    texture->PostLoadAwake(kDidLoadFromCode);
    // Loaded without baked pixels: the 1 x 1 placeholder.
    EXPECT_EQ(texture->GetDescription().uploadState, 1);
    ASSERT_FALSE(m_Device.uploads.empty());
    EXPECT_EQ(m_Device.uploads.back().width, 1);
    struct Case
    {
        const char* what;
        uint16_t width, height;
        uint8_t mips;
        uint32_t flags;
        int32_t levels;
    };
    // The cases build on one another, each compared with the upload before it. Flag 2 goes with a
    // new size or mip count and 0 with an upload in place. A mip count of 0 means the full chain,
    // nine levels for 256 x 128, so asking for 9 next changes nothing.
    const Case cases[] = {{"first output", 256, 128, 0, 2, 9},
                          {"same size, mips and format", 256, 128, 9, 0, 9},
                          {"fewer mips", 256, 128, 1, 2, 1},
                          {"another size", 64, 64, 1, 2, 1},
                          {"the same again", 64, 64, 1, 0, 1}};
    for (const Case& c : cases)
    {
        SubstanceOutputPixels pixels;
        // Eight bytes a pixel is twice what level 0 needs in RGBA. A full chain takes only about a
        // third more than level 0, so the buffer covers every case.
        std::vector<uint8_t> bytes((size_t)c.width * c.height * 8, 7);
        pixels.pixels = bytes.data();
        pixels.width = c.width, pixels.height = c.height, pixels.mipCount = c.mips;
        ASSERT_TRUE(texture->UploadOutput(pixels)) << c.what;
        EXPECT_EQ(m_Device.uploads.back().flags, c.flags) << c.what;
        EXPECT_EQ(m_Device.uploads.back().mipCount, c.levels) << c.what;
        EXPECT_EQ(texture->GetDescription().uploadState, 4) << c.what;
    }
    // A record that is not sound changes nothing.
    SubstanceOutputPixels empty;
    // A default record has no pixels and no size, so it is refused and the texture keeps its last
    // output.
    EXPECT_FALSE(texture->UploadOutput(empty));
}

TEST_F(ProceduralFixture, ACloneSharesItsTexturesUntilItsFirstRebuild)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    ProceduralTexture* texture = MakeOutput(4);
    texture->SetName("BricksDiffuse");
    ProceduralMaterial* material = MakeMaterial(archive, "Bricks", BricksInputs(), {texture});
    Settle();
    ProceduralMaterial* clone = material->CloneForInstance();
    ASSERT_NE(clone, nullptr);
    // Right after cloning both materials refer to the same texture object, and the flag checked
    // next records that. The rebuild has to give the clone its own texture first, or it would draw
    // over the original's picture.
    EXPECT_EQ(clone->GetTextures()[0].GetInstanceID(), texture->GetInstanceID());
    EXPECT_NE(clone->GetFlags() & kSubstanceSharesTextures, 0u);
    clone->RebuildTextures();
    Settle();
    ProceduralTexture* own = clone->GetTextures()[0];
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, texture);
    EXPECT_STREQ(own->GetName(), "BricksDiffuse");
    EXPECT_EQ(own->GetDescription().uploadState, 4);
    // LastUpload selects by texture ID, so these are two separate uploads. They are equal because
    // the clone has the same inputs.
    EXPECT_EQ(LastUpload(*own), LastUpload(*texture));
}

// ---- the stored layout ----

TEST_F(ProceduralFixture, TheStoredMaterialComesBackThroughEveryTransferKindNormalised)
{
    using namespace TransferTest;
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    ProceduralTexture* texture = MakeOutput(4);
    Texture2D* picture = MakeFilled(2, 2, kTexFormatRGBA32, 0, [](int32_t, int32_t, int32_t) { return 9; });
    std::vector<SubstanceInput> inputs = BricksInputs();
    inputs[0].flags = 4 | 0x10; // "send as hint" is run-time state: a reader clears it and sets 8
    inputs[0].alteredTexturesUID = {7, 3, 7}; // stored as given; a reader keeps an ordered set
    inputs[1].value.texture = picture;
    ProceduralMaterial* source = MakeMaterial(archive, "", inputs, {texture}, 0x1 | kSubstanceAnimated | kSubstanceNoCacheRead,
                                              4, false);
    // MakeMaterial left both the object name and the prototype name empty. Naming only the object
    // now lets the test see the writer fill in the prototype name.
    source->SetName("Stored");
    source->SetAnimationUpdateRate(55);
    for (int i = 0; i < 16; ++i)
        source->GetRecord().hash.m_Bytes[i] = (uint8_t)(i * 3);
    const Bytes bytes = WriteObject(*source);
    // The writer clears bit 17 after writing it, and names the empty prototype after the object.
    EXPECT_EQ(source->GetFlags() & kSubstanceNoCacheRead, 0u);
    EXPECT_STREQ(source->GetRecord().prototypeName.c_str(), "Stored");
    TypeTree tree;
    // The tree describes the layout just written. The swapped stream and the matching reader both
    // need it to find the fields in the bytes.
    BuildObjectTypeTree(*source, tree);
    EXPECT_STREQ(TypeTreeIterator(&tree, 0).Type(), "ProceduralMaterial");

    // Shared by the three readers, so each must arrive at the same normalised state. A failed
    // ASSERT in here leaves only this lambda, and the test goes on with the next reader.
    auto check = [&](ProceduralMaterial& read, const char* kind)
    {
        // Bits 0 and 17 leave the flags; the stored m_LoadingBehavior wins over bit 0.
        EXPECT_EQ(read.GetFlags(), (uint32_t)kSubstanceAnimated) << kind;
        EXPECT_EQ(read.GetLoadingBehavior(), 4) << kind;
        EXPECT_STREQ(read.GetRecord().prototypeName.c_str(), "Stored") << kind;
        EXPECT_EQ(read.GetAnimationUpdateRate(), 55) << kind;
        EXPECT_EQ(read.GetPackage(), archive) << kind;
        ASSERT_EQ(read.GetTextures().size(), 1u) << kind;
        EXPECT_EQ(read.GetTextures()[0].GetInstanceID(), texture->GetInstanceID()) << kind;
        ASSERT_EQ(read.GetInputs().size(), 3u) << kind;
        const SubstanceInput& first = read.GetInputs()[0];
        // Stored as 4 and 0x10, read as 8 and 0x10: the clamp bit survives while bit 4 is
        // replaced.
        EXPECT_EQ(first.flags, 8u | 0x10) << kind;
        EXPECT_EQ(first.alteredTexturesUID, (std::vector<uint32_t>{3, 7})) << kind;
        EXPECT_EQ(first.value.scalar[0], 0.85f) << kind;
        EXPECT_EQ(read.GetInputs()[1].value.texture.GetInstanceID(), picture->GetInstanceID()) << kind;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(read.GetRecord().hash.m_Bytes[i], (uint8_t)(i * 3)) << kind;
    };
    auto fresh = [&]
    {
        return static_cast<ProceduralMaterial*>(
            ProduceObject(ClassID::ProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    };
    ProceduralMaterial* sequential = fresh();
    sequential->SetName("Stored");
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*sequential, bytes).failed);
    check(*sequential, "sequential");
    ProceduralMaterial* swapped = fresh();
    swapped->SetName("Stored");
    EXPECT_FALSE(ReadObject<SwappedBinaryReader>(*swapped, SwapStream(bytes, tree)).failed);
    check(*swapped, "swapped");
    ProceduralMaterial* matched = fresh();
    matched->SetName("Stored");
    EXPECT_FALSE(ReadObjectMatching(*matched, bytes, tree).failed);
    check(*matched, "matching");

    // The remapper visits the textures, the package, then each input's texture, in that order, and
    // writes the new IDs back.
    RecordingFunctor functor;
    // Every visited ID comes back raised by 1000, which makes a write-back easy to tell from an ID
    // that was only read.
    functor.offset = 1000;
    PPtrRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    sequential->TransferRemapReferences(remapper);
    std::vector<int32_t> visited;
    for (const RecordingFunctor::Visit& visit : functor.visits)
        visited.push_back(visit.instanceID);
    ASSERT_GE(visited.size(), 5u);
    // Other references may be visited before the material's own, so only the last five are
    // compared: one texture, the package and three inputs. Inputs without a texture appear as 0,
    // so empty references are visited too.
    const std::vector<int32_t> tail(visited.end() - 5, visited.end());
    EXPECT_EQ(tail, (std::vector<int32_t>{texture->GetInstanceID(), archive->GetInstanceID(), 0,
                                          picture->GetInstanceID(), 0}));
    EXPECT_EQ(sequential->GetTextures()[0].GetInstanceID(), texture->GetInstanceID() + 1000);
}

namespace ProceduralMaterialTesting
{
// The material's fields as an older file stores them: version 2 keeps one m_MaximumSize for both
// sides; neither version below stores m_GenerateMipmaps or m_LoadingBehavior.
struct StoredProceduralMaterial
{
    int32_t version = 2;
    std::string name = "Old";
    int32_t maximumSize = 10, width = 0, height = 0;
    bool mipmaps = false, storeMipmaps = false;
    uint32_t flags = 0;
    template <class T> void Transfer(T& transfer)
    {
        // The version has to be set before the first field. The order of the calls below is the
        // order in the stored bytes, and the Align calls after the string and the bool pad the
        // stream to where the next field begins.
        transfer.SetVersion(version);
        transfer.Transfer(name, "m_Name");
        transfer.Align();
        if (version <= 2)
            transfer.Transfer(maximumSize, "m_MaximumSize");
        else
        {
            transfer.Transfer(width, "m_Width");
            transfer.Transfer(height, "m_Height");
        }
        if (storeMipmaps)
        {
            transfer.Transfer(mipmaps, "m_GenerateMipmaps");
            transfer.Align();
        }
        transfer.Transfer(flags, "m_Flags");
    }
};
} // namespace ProceduralMaterialTesting

TEST_F(ProceduralFixture, AVersionTwoMaterialReadsBackAtItsMaximumSize)
{
    using namespace TransferTest;
    ProceduralMaterial* material = static_cast<ProceduralMaterial*>(
        ProduceObject(ClassID::ProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    // First a current layout that turns mipmaps off and sets the sides apart.
    ProceduralMaterialTesting::StoredProceduralMaterial current;
    // Version 6 lies above 2, so the layout stores two separate sides. Unequal values show whether
    // width and height are swapped.
    current.version = 6;
    current.width = 12;
    current.height = 7;
    current.storeMipmaps = true;
    current.flags = 1;
    TypeTree currentTree;
    const Bytes currentBytes = StoreLayout(current, currentTree, "ProceduralMaterial");
    EXPECT_FALSE(ReadObjectMatching(*material, currentBytes, currentTree).failed);
    EXPECT_EQ(material->GetWidthSetting(), 12);
    EXPECT_EQ(material->GetHeightSetting(), 7);
    EXPECT_FALSE(material->GetGenerateMipmaps());
    EXPECT_EQ(material->GetLoadingBehavior(), 1); // bit 0 of the flags, m_LoadingBehavior not stored
    EXPECT_EQ(material->GetFlags(), 0u);

    // Then version 2: m_MaximumSize gives both sides, the missing mipmap setting becomes true, and
    // the loading behaviour stays at bit 0 of the stored flags.
    ProceduralMaterialTesting::StoredProceduralMaterial old;
    TypeTree oldTree;
    const Bytes oldBytes = StoreLayout(old, oldTree, "ProceduralMaterial");
    EXPECT_FALSE(ReadObjectMatching(*material, oldBytes, oldTree).failed);
    EXPECT_EQ(material->GetWidthSetting(), 10);
    EXPECT_EQ(material->GetHeightSetting(), 10);
    EXPECT_TRUE(material->GetGenerateMipmaps());
    EXPECT_EQ(material->GetLoadingBehavior(), 0);
    EXPECT_STREQ(material->GetName(), "Old");
    // The old layout has no prototype name, so the reader takes the object's name for it.
    EXPECT_STREQ(material->GetRecord().prototypeName.c_str(), "Old");

    // Written again, it stores the current layout: the sides come back through every reader.
    const Bytes bytes = WriteObject(*material);
    TypeTree tree;
    BuildObjectTypeTree(*material, tree);
    ProceduralMaterial* copy = static_cast<ProceduralMaterial*>(
        ProduceObject(ClassID::ProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_FALSE(ReadObjectMatching(*copy, bytes, tree).failed);
    EXPECT_EQ(copy->GetWidthSetting(), 10);
    EXPECT_EQ(copy->GetHeightSetting(), 10);
    ProceduralMaterial* sequential = static_cast<ProceduralMaterial*>(
        ProduceObject(ClassID::ProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*sequential, bytes).failed);
    EXPECT_EQ(sequential->GetWidthSetting(), 10);
    EXPECT_EQ(sequential->GetHeightSetting(), 10);
}

TEST_F(ProceduralFixture, ShutdownWhileTheWorkerComputesIsClean)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    std::vector<SubstanceInput> inputs = BricksInputs();
    inputs[1].value.scalar[0] = inputs[1].value.scalar[1] = 10; // 1024 x 1024: long enough to be caught
    MakeMaterial(archive, "Bricks", inputs, {MakeOutput(4)});
    Watchdog guard(60.0);
    // Settle would wait until the generation is over, so the test steps the system itself and
    // stops once the worker has begun. The 2000 rounds of half a millisecond bound the loop to
    // about a second.
    for (int i = 0; i < 2000 && System().GetGenerationCount() == 0; ++i)
    {
        System().Update(true);
        Thread::SleepSeconds(0.0005);
    }
    // Confirms that the shutdown below really meets a running generation; without it the test
    // could pass with an idle worker.
    EXPECT_GT(System().GetGenerationCount(), 0);
    DestroySubstanceSystem();
    EXPECT_EQ(GetSubstanceSystem(), nullptr);
    ASSERT_TRUE(CreateSubstanceSystem(false)); // for the fixture's tear-down
}

TEST_F(ProceduralFixture, StoredValuesThatAreNoNumberAreRefusedWhenTheMaterialLoads)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    std::vector<SubstanceInput> inputs = BricksInputs();
    inputs[0].value.scalar[1] = std::numeric_limits<float>::quiet_NaN();
    inputs[0].value.scalar[2] = std::numeric_limits<float>::infinity();
    inputs[0].maximum = std::numeric_limits<float>::quiet_NaN();
    inputs[2].value.scalar[0] = std::numeric_limits<float>::quiet_NaN(); // an int input
    ProceduralTexture* texture = MakeOutput(4);
    // The stored values are checked when the material wakes, inside MakeMaterial, so the capture
    // must already be open.
    LogCapture log;
    ProceduralMaterial* material = MakeMaterial(archive, "Bricks", inputs, {texture});
    Settle();
    EXPECT_TRUE(log.Contains("ProceduralMaterial(Bricks): input mortar holds a value that is not a finite number"))
        << log.Text();
    EXPECT_TRUE(log.Contains("input $randomseed holds a value")) << log.Text();
    const SubstanceInput& mortar = material->GetInputs()[0];
    // Each bad component is replaced by 0 on its own, so the red value of 0.85 beside them stays.
    // A bad maximum becomes the largest float instead, which limits nothing.
    EXPECT_EQ(mortar.value.scalar[1], 0.0f);
    EXPECT_EQ(mortar.value.scalar[2], 0.0f);
    EXPECT_EQ(mortar.maximum, 3.4028235e38f);
    // The generation goes on with what was kept.
    std::vector<SubstanceInput> kept = BricksInputs();
    kept[0].value.scalar[1] = kept[0].value.scalar[2] = 0.0f;
    kept[2].value.scalar[0] = 0.0f;
    EXPECT_EQ(LastUpload(*texture), KitOutput("Bricks", 4, kept));
}

TEST_F(ProceduralFixture, ReloadingAllRegeneratesOnlyMaterialsWhoseTexturesAllShowOutputs)
{
    SubstanceArchive* archive = MakeArchive(CompiledPackage());
    ProceduralTexture* generated = MakeOutput(4);
    ProceduralMaterial* shown = MakeMaterial(archive, "Bricks", BricksInputs(), {generated});
    Settle();
    ASSERT_EQ(generated->GetDescription().uploadState, 4);
    // A material of loading behaviour 0 has generated nothing: its texture shows the placeholder.
    ProceduralTexture* placeholder = MakeOutput(4);
    // The inputs and package are the same as for the other material, so the only difference that
    // matters to the reload is what the texture currently shows.
    ProceduralMaterial* waiting = MakeMaterial(archive, "Bricks", BricksInputs(), {placeholder}, 0, 0);
    Settle();
    ASSERT_EQ(placeholder->GetDescription().uploadState, 1);
    // Remembers where the uploads stood, so the count below covers only those the reload caused.
    const size_t before = m_Device.uploads.size();
    ProceduralMaterial::ReloadAll(true, true);
    // Both materials get the reloaded flag, so it marks that a material was visited and not that
    // it was generated again.
    EXPECT_NE(shown->GetFlags() & kSubstanceReloaded, 0u);
    EXPECT_NE(waiting->GetFlags() & kSubstanceReloaded, 0u);
    // The generated one came back through a new generation; the waiting one was left as it was.
    EXPECT_EQ(generated->GetDescription().uploadState, 4);
    EXPECT_EQ(placeholder->GetDescription().uploadState, 1);
    size_t regenerated = 0, other = 0;
    for (size_t i = before; i < m_Device.uploads.size(); ++i)
    {
        regenerated += m_Device.uploads[i].textureID == (int32_t)generated->GetTextureID() ? 1 : 0;
        other += m_Device.uploads[i].textureID == (int32_t)placeholder->GetTextureID() ? 1 : 0;
    }
    // Exactly one upload is expected, so a reload that queued the same material twice would fail
    // here.
    EXPECT_EQ(regenerated, 1u);
    EXPECT_EQ(other, 0u);
}
