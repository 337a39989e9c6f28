/*
 * Checks how a property sheet stores typed values and keeps the vectors that go with a texture up
 * to date. A sheet has two orders: entries are grouped by type and shift when one is inserted,
 * while value bytes are appended and keep their offsets. Setting a texture fills its texel size
 * and HDR vectors next to its scale and offset, and the texture environment can later rewrite the
 * scale and tell the sheet's owner. The helpers read raw bytes and group boundaries so that the
 * tests can check layout as well as values.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestTexture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PropertySheetTesting
{
using ShaderDesc::PropertySheet;
using ShaderDesc::TexEnv;
using ShaderDesc::TextureProperty;

namespace
{
// Holds a sheet for one scope; the destructor releases it even when an ASSERT leaves the test
// early.
struct SheetHolder
{
    PropertySheet* sheet = VexelNew<PropertySheet>(kMemShader, kMemShader);
    ~SheetHolder() { sheet->Release(); }
    PropertySheet* operator->() { return sheet; }
};

// Copies 16 bytes out, since an offset need not be a multiple of 16: a vector added after one
// float sits at byte 4.
Vector4f VectorAt(const PropertySheet& sheet, int32_t offset)
{
    Vector4f v;
    std::memcpy(&v, sheet.GetValuePtr(offset, 16), 16);
    return v;
}

// Returns the six group boundaries: entries of type t run from begin[t] up to, not including,
// begin[t + 1]. With {0, 2, 3, 3, 3, 3} the floats are entries 0 and 1, the vector is entry 2 and
// the later groups are empty.
std::vector<int32_t> TypeBegin(const PropertySheet& sheet)
{
    return std::vector<int32_t>(sheet.GetTypeBegin(), sheet.GetTypeBegin() + 6);
}

// Counts notifications, so that a test can tell a rewrite that reached the owner from one that did
// not.
class RecordingOwner : public ShaderDesc::PropertySheetOwner
{
public:
    void OnPropertiesChanged() override { ++changes; }
    int changes = 0;
};
} // namespace

TEST(PropertySheet, EntriesAreGroupedByTypeWithStableOffsets)
{
    SheetHolder sheet;
    FastPropertyName a("_SheetFloatA"), v("_SheetVector"), b("_SheetFloatB");
    sheet->SetFloat(a, 0.5f);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 1, 1, 1, 1}), TypeBegin(*sheet.sheet));
    EXPECT_EQ(0, sheet->FindFloat(a));
    sheet->SetVector(v, 1, 2, 3, 4);
    EXPECT_EQ(1, sheet->FindProperty(v));
    EXPECT_EQ(4, sheet->FindVector(v));
    sheet->SetFloat(b, 2.0f);
    // The new float joins the float group at entry 1 and pushes the vector to entry 2.
    EXPECT_EQ(1, sheet->FindProperty(b));
    EXPECT_EQ(2, sheet->FindProperty(v));
    // Its bytes go after the vector's, at 4 + 16 = 20, so the vector's own offset stays 4.
    EXPECT_EQ(20, sheet->FindFloat(b));
    EXPECT_EQ(4, sheet->FindVector(v));
    EXPECT_EQ((std::vector<int32_t>{0, 2, 3, 3, 3, 3}), TypeBegin(*sheet.sheet));
    EXPECT_EQ(Vector4f(1, 2, 3, 4), *sheet->GetVector(v));
    EXPECT_EQ(0.5f, *sheet->GetFloat(a));

    // The same id again overwrites in place.
    sheet->SetFloat(a, 7.0f);
    EXPECT_EQ(3, sheet->GetEntryCount());
    EXPECT_EQ(7.0f, *sheet->GetFloat(a));
    // Absent ids and other types read as absent.
    EXPECT_EQ(-1, sheet->FindMatrix(a));
    EXPECT_EQ(-1, sheet->FindFloat(v));
    EXPECT_EQ(-1, sheet->FindProperty(FastPropertyName("_SheetAbsent")));

    Matrix4x4f m;
    m.m_Data[12] = 5.0f;
    sheet->SetMatrix(FastPropertyName("_SheetMatrix"), m);
    EXPECT_EQ(5.0f, sheet->GetMatrix(FastPropertyName("_SheetMatrix"))->m_Data[12]);
    // The two floats and the vector take 4 + 16 + 4 bytes, so the matrix starts at 24.
    EXPECT_EQ(24, sheet->FindMatrix(FastPropertyName("_SheetMatrix")));
    EXPECT_GT(sheet->GetMemoryFootprint(), sizeof(PropertySheet));
}

TEST(PropertySheet, FirstTextureAddsItsCompanions)
{
    SheetHolder sheet;
    FastPropertyName mainTex("_MainTex");
    sheet->SetTexture(mainTex, nullptr);
    // Three vectors and one texture: the vectors are entries 0 to 2, the matrix group is empty,
    // and the texture is entry 3.
    EXPECT_EQ((std::vector<int32_t>{0, 0, 3, 3, 4, 4}), TypeBegin(*sheet.sheet));
    const char* names[] = {"_MainTex_ST", "_MainTex_TexelSize", "_MainTex_HDR"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(names[i], FastPropertyName::GetName(sheet->GetNames()[i]));
        EXPECT_EQ(ShaderDesc::kPropFlagTextureCompanion, sheet->GetFlags()[i]);
    }
    const TextureProperty* record = sheet->GetTextureProperty(mainTex);
    ASSERT_NE(nullptr, record);
    // The three companions take 16 bytes apiece and come first, so the texture record follows at
    // 48.
    EXPECT_EQ(48, sheet->FindTexture(mainTex));
    EXPECT_EQ(0, record->scaleOffsetOffset);
    EXPECT_EQ(16, record->texelSizeOffset);
    EXPECT_EQ(32, record->hdrOffset);
    EXPECT_EQ(Vector4f(1, 1, 0, 0), VectorAt(*sheet.sheet, 0));
    EXPECT_EQ(Vector4f(1, 1, 1, 1), VectorAt(*sheet.sheet, 16));
    EXPECT_EQ(Vector4f(1.0f, 0.01f, 0, 0), VectorAt(*sheet.sheet, 32));
    EXPECT_EQ(sheet.sheet, record->texEnv->GetOwnerSheet());
    EXPECT_EQ(kTexDimAny, record->texEnv->GetPropertyDimension());
}

TEST(PropertySheet, TextureValuesFollowTheTexture)
{
    SheetHolder sheet;
    FastPropertyName tex("_SheetTex");
    TestTexture texture(42, kTexDim2D, 64, 32);
    texture.m_UsageMode = 4;
    sheet->SetTexture(tex, &texture);
    // The record stays in use to the end of the test; the calls below reuse this id and insert no
    // entry.
    const TextureProperty* record = sheet->GetTextureProperty(tex);
    EXPECT_EQ(42, record->texEnv->GetBoundTextureID());
    // The layout is 1/width, 1/height, width, height.
    EXPECT_EQ(Vector4f(1.0f / 64, 1.0f / 32, 64, 32), VectorAt(*sheet.sheet, record->texelSizeOffset));
    EXPECT_EQ(Vector4f(2.0f, 0.01f, -1.0f, 0), VectorAt(*sheet.sheet, record->hdrOffset));

    sheet->SetTextureScale(tex, 2, 3);
    sheet->SetTextureOffset(tex, 0.25f, 0.5f);
    EXPECT_EQ(Vector4f(2, 3, 0.25f, 0.5f), VectorAt(*sheet.sheet, record->scaleOffsetOffset));

    // Without a texture the texel size resets and the placement stays.
    sheet->SetTexture(tex, nullptr);
    EXPECT_EQ(Vector4f(1, 1, 1, 1), VectorAt(*sheet.sheet, record->texelSizeOffset));
    EXPECT_EQ(Vector4f(2, 3, 0.25f, 0.5f), VectorAt(*sheet.sheet, record->scaleOffsetOffset));
    EXPECT_EQ(0, record->texEnv->GetTextureID());

    sheet->SetTextureWithPlacement(tex, &texture, 4, 4, 0.5f, 0);
    EXPECT_EQ(Vector4f(4, 4, 0.5f, 0), VectorAt(*sheet.sheet, record->scaleOffsetOffset));

    // A raw id with a scale multiplier (render loops' own textures).
    sheet->SetTextureByID(tex, 77, 100, 50, 0.01f, 0.02f, 0.5f, 0.25f);
    EXPECT_EQ(77, record->texEnv->GetBoundTextureID());
    // The scale set above is kept and multiplied: 4 * 0.5 = 2 and 4 * 0.25 = 1. The offset is not
    // multiplied.
    EXPECT_EQ(Vector4f(2, 1, 0.5f, 0), VectorAt(*sheet.sheet, record->scaleOffsetOffset));
    EXPECT_EQ(Vector4f(0.01f, 0.02f, 100, 50), VectorAt(*sheet.sheet, record->texelSizeOffset));
}

TEST(PropertySheet, DimensionMismatchIsLoggedAndTheTextureKept)
{
    SheetHolder sheet;
    FastPropertyName cube("_SheetCubeProperty");
    sheet->AddTexture(cube, VexelNew<TexEnv>(kMemShader, "", (int32_t)kTexDimCube));
    TestTexture flat(9, kTexDim2D, 4, 4);
    LogCapture capture;
    sheet->SetTexture(cube, &flat);
    // The two checks look for different texts: one without the property's name and one with it.
    EXPECT_TRUE(capture.Contains("Error assigning 2D texture to cubemap texture property: Dimensions must match"));
    EXPECT_TRUE(capture.Contains(
        "Error assigning 2D texture to cubemap texture property '_SheetCubeProperty': Dimensions must match"));
    EXPECT_EQ(9, sheet->GetTexEnv(cube)->GetBoundTextureID());
}

TEST(PropertySheet, CopiesOwnTheirTextureEnvironments)
{
    SheetHolder source;
    FastPropertyName tex("_CopiedTex"), f("_CopiedFloat");
    TestTexture texture(5, kTexDim2D, 8, 8);
    source->SetFloat(f, 1.0f);
    source->SetTexture(tex, &texture);
    RecordingOwner owner;
    source->SetOwnerMaterial(&owner);

    // The copy constructor leaves the owner out, while CopyFrom takes it over.
    PropertySheet* copyA = VexelNew<PropertySheet>(kMemShader, kMemShader, *source.sheet);
    SheetHolder copyB;
    copyB->CopyFrom(*source.sheet);
    EXPECT_EQ(nullptr, copyA->GetOwnerMaterial());
    EXPECT_EQ(&owner, copyB->GetOwnerMaterial());
    copyB->SetOwnerMaterial(nullptr);

    TexEnv* envSource = source->GetTexEnv(tex);
    TexEnv* envA = copyA->GetTexEnv(tex);
    TexEnv* envB = copyB->GetTexEnv(tex);
    EXPECT_NE(envSource, envA);
    EXPECT_NE(envSource, envB);
    EXPECT_NE(envA, envB);
    EXPECT_EQ(copyA, envA->GetOwnerSheet());
    EXPECT_EQ(5, envA->GetBoundTextureID());

    copyA->SetTextureScale(tex, 3, 3);
    // The scale set through copyA changes its own environment and bytes; the source keeps 1, 1 in
    // both.
    EXPECT_EQ(Vector2f(1, 1), envSource->GetScale());
    EXPECT_EQ(Vector4f(1, 1, 0, 0), *source->GetVector(FastPropertyName("_CopiedTex_ST")));
    EXPECT_EQ(Vector4f(3, 3, 0, 0), *copyA->GetVector(FastPropertyName("_CopiedTex_ST")));
    EXPECT_EQ(1.0f, *copyA->GetFloat(f));

    // The copy's environment does not write through before a texture is set through the copy.
    envA->SetScaleMultiplier(2, 2);
    // A write-through would have given 3 * 2 = 6 here.
    EXPECT_EQ(Vector4f(3, 3, 0, 0), *copyA->GetVector(FastPropertyName("_CopiedTex_ST")));
    // Still zero: the source got its values before it had an owner, and the writes since then went
    // to the copy.
    EXPECT_EQ(0, owner.changes);
    copyA->SetTexture(tex, &texture);
    envA->SetScaleMultiplier(2, 2);
    // The multiplier replaces the earlier one instead of building on it: 3 * 2 = 6, not 12.
    EXPECT_EQ(Vector4f(6, 6, 0, 0), *copyA->GetVector(FastPropertyName("_CopiedTex_ST")));

    // Through the source, whose owner hears of the rewrite.
    envSource->SetScaleMultiplier(0.5f, 0.5f);
    EXPECT_EQ(1, owner.changes);
    EXPECT_EQ(Vector4f(0.5f, 0.5f, 0, 0), *source->GetVector(FastPropertyName("_CopiedTex_ST")));
    // Locals are destroyed in reverse order, so owner goes before source; the link is cut first to
    // keep the sheet from holding a pointer to a dead object.
    source->SetOwnerMaterial(nullptr);
    copyA->Release();
}

TEST(PropertySheet, SecondAddTextureOfOneIdKeepsTheFirst)
{
    SheetHolder sheet;
    FastPropertyName tex("_TwiceAddedTex");
    sheet->AddTexture(tex, VexelNew<TexEnv>(kMemShader, "", (int32_t)kTexDim2D));
    LogCapture capture;
    sheet->AddTexture(tex, VexelNew<TexEnv>(kMemShader, "", (int32_t)kTexDim3D));
    EXPECT_EQ(kTexDim2D, sheet->GetTexEnv(tex)->GetPropertyDimension());
    // One texture and its three companions; the refused second add left no entry behind.
    EXPECT_EQ(4, sheet->GetEntryCount());
    EXPECT_TRUE(capture.Contains("_TwiceAddedTex"));
}

// Relies on the start-up pass having run before the tests, since nothing here creates the state.
TEST(GlobalShaderState, ExistsAfterStartup)
{
    GlobalShaderState* state = GetGlobalShaderStatePtr();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(0, state->reserved);
    ASSERT_NE(nullptr, state->properties);
    EXPECT_EQ(nullptr, state->properties->GetOwnerMaterial());
}
} // namespace PropertySheetTesting
