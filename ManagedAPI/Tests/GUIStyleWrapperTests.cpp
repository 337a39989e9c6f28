// Managed styles, contents and skins over the GUI module's natives: cached state and offset
// wrappers that borrow the style's record, the shared text content, and a skin's style table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>

#include "ManagedAPI/GUI/GUIStyles.h"
#include "ManagedAPI/Tests/ManagedLogStandIn.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/IMGUI/IMGUIBindings.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldValues.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GUIStyleWrapperTesting
{
namespace
{
using MContent = VexelEngine::GUIContent;
using VexelEngine::GUISkin;
using VexelEngine::GUIStyle;
using VexelEngine::Ref;

zeptoc::Object* SkinName(zeptoc::Object*)
{
    return InternalCalls::NewString("TestSkin");
}

// NewSkin gives its skin only an int as native object, so the name has to come from here; the
// missing-style warning quotes it as 'TestSkin'.
const InternalCallEntry kStandIns[] = {MakeInternalCallEntry("VexelEngine.Object::get_name", &SkinName)};

const zeptoc::AssemblyRegistration kStyleAssemblies[] = {
    {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly}};

Ref<zeptoc::String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

// Null gets a text of its own, so a comparison with "" fails for a null string and passes only for
// an empty one.
std::string Utf8(const zeptoc::String* text)
{
    return text != nullptr ? std::string(zeptoc::StringToUtf8(text).c_str()) : std::string("<null>");
}

class GUIStyleWrapperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        // The option holds a bare pointer into m_Managed, which is a member so that the characters
        // outlive this function.
        options.managedFolder = m_Managed.c_str();
        options.assemblies = kStyleAssemblies;
        options.assemblyCount = 1;
        ASSERT_TRUE(zeptoc::Initialize(options));
        RegisterIMGUIBindings();
        RegisterInternalCalls(kStandIns);
        RegisterManagedLogStandIn();
        // Cleared last, so that messages from an earlier test or from the startup above cannot
        // satisfy or spoil a check.
        gManagedLog.clear();
    }
    void TearDown() override { zeptoc::Shutdown(); }

    // A skin as the serializer makes it: no constructor, a live native object.
    Ref<GUISkin> NewSkin()
    {
        // NewObject runs no constructor, so the fields the tests need are set by hand and the
        // slots stay unset until Apply or a first lookup builds them.
        Ref<GUISkin> skin =
            zeptoc::StaticRefCast<GUISkin>(zeptoc::NewObject(zeptoc::ClassOf<GUISkin>::s_Class));
        skin->m_InstanceID = 77;
        // A non-null pointer is what makes the skin count as live; the last step of the
        // missing-styles test clears it and gets the destroyed error.
        skin->m_CachedPtr = &m_NativeStandIn;
        // The single element starts as null. Apply has to accept such a gap without a message,
        // which the empty-log check on a new skin confirms.
        skin->m_CustomStyles = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<GUIStyle>>>(
            zeptoc::NewArray(zeptoc::ClassOf<GUIStyle>::s_Class, 1));
        return skin;
    }

    TempFolder m_Folder;
    std::string m_Managed;
    int m_NativeStandIn = 0;
};
} // namespace

TEST_F(GUIStyleWrapperTest, StateAndOffsetWrappersAreMadeOnceAndWriteTheStylesRecord)
{
    Ref<GUIStyle> style = GUIStyle::New();
    Ref<VexelEngine::GUIStyleState> normal = style->GetNormalState();
    EXPECT_EQ(style->GetNormalState().Get(), normal.Get());
    EXPECT_EQ(normal->m_SourceStyle.Get(), style.Get());
    normal->set_textColor(VexelEngine::Color(0.25f, 0.5f, 0.75f, 1.0f));
    // This is the native record itself, so the checks below fail if a wrapper writes to a copy of
    // its own.
    const ScriptGUIStyle& record = *static_cast<const ScriptGUIStyle*>(style->m_Ptr);
    EXPECT_EQ(record.m_Normal.m_TextColor.r, 0.25f);
    EXPECT_EQ(record.m_Normal.m_TextColor.b, 0.75f);

    Ref<VexelEngine::RectOffset> margin = style->get_margin(), padding = style->get_padding();
    EXPECT_EQ(style->get_margin().Get(), margin.Get());
    EXPECT_NE(margin.Get(), padding.Get());
    margin->set_left(3);
    padding->set_top(5);
    padding->set_bottom(2);
    EXPECT_EQ(record.m_Margin.m_Left, 3);
    EXPECT_EQ(record.m_Padding.m_Top, 5);
    // The sum of top 5 and bottom 2. The horizontal margin below is 3 because only left was set
    // and right is still 0.
    EXPECT_EQ(padding->get_vertical(), 7);
    EXPECT_EQ(margin->get_horizontal(), 3);
}

TEST_F(GUIStyleWrapperTest, AReadStyleMakesItsWrappersAgainFromTheRecord)
{
    Ref<GUIStyle> style = GUIStyle::New();
    Ref<VexelEngine::GUIStyleState> before = style->GetNormalState();
    Ref<VexelEngine::RectOffset> margin = style->get_margin();
    // Drops the cached wrappers but keeps the record: the new state wrapper is another object with
    // the same m_Ptr. The old wrappers are still referenced here, so a new one cannot reuse their
    // address and pass for them.
    style->InternalOnAfterDeserialize();
    Ref<VexelEngine::GUIStyleState> after = style->GetNormalState();
    EXPECT_NE(after.Get(), before.Get());
    EXPECT_EQ(after->m_Ptr, before->m_Ptr);
    EXPECT_NE(style->get_margin().Get(), margin.Get());
}

TEST_F(GUIStyleWrapperTest, TheTextTemporaryIsSharedAndClearedAtTheEndOfAPass)
{
    Ref<MContent> first = MContent::Temp(Text("first"));
    // The second call overwrites the text that the first caller still holds, so a temporary is
    // good only until the next Temp.
    Ref<MContent> second = MContent::Temp(Text("second"));
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(Utf8(first->m_Text.Get()), "second");
    EXPECT_EQ(Utf8(first->m_Tooltip.Get()), "");
    MContent::ClearStaticCache();
    // Clearing leaves the text null, not empty.
    EXPECT_FALSE(first->m_Text);

    Ref<MContent> made = MContent::New(Text("made"));
    Ref<MContent> copy =
        zeptoc::StaticRefCast<MContent>(zeptoc::NewObject(zeptoc::ClassOf<MContent>::s_Class));
    // The copy came from NewObject unconstructed, so this call does the constructor's work; a null
    // source raises a managed exception instead of giving an empty content.
    copy->ConstructCopy(made.Get());
    EXPECT_EQ(Utf8(copy->m_Text.Get()), "made");
    EXPECT_THROW(copy->ConstructCopy(nullptr), zeptoc::ManagedException);
}

TEST_F(GUIStyleWrapperTest, ANewSkinAnswersTwentyDistinctNamedStyles)
{
    Ref<GUISkin> skin = NewSkin();
    skin->Apply();
    std::set<GUIStyle*> distinct;
    for (int32_t slot = 0; slot < GUISkin::kSlotCount; ++slot)
    {
        Ref<GUIStyle> style = skin->m_Slots[slot];
        ASSERT_TRUE(style) << slot;
        distinct.insert(style.Get());
        EXPECT_EQ(Utf8(style->get_name().Get()), VexelEngine::kGUISkinSlotNames[slot]);
        // Looking a slot's name up in the table must lead back to the very object in the slot, not
        // to an equal style.
        EXPECT_EQ(skin->FindStyle(Text(VexelEngine::kGUISkinSlotNames[slot])).Get(), style.Get());
    }
    EXPECT_EQ(distinct.size(), 20u);
    EXPECT_EQ(skin->GetLabelStyle().Get(), skin->m_Slots[3].Get());
    // Lookup by name ignores case, so "LABEL" finds the style in slot 3.
    EXPECT_EQ(skin->FindStyle(Text("LABEL")).Get(), skin->m_Slots[3].Get());
    EXPECT_EQ(gManagedLog, "");
}

TEST_F(GUIStyleWrapperTest, ACustomStyleNamedLikeABuiltInOneReplacesItInTheTable)
{
    Ref<GUISkin> skin = NewSkin();
    Ref<GUIStyle> custom = GUIStyle::New();
    custom->set_name(Text("BoX"));
    skin->m_CustomStyles->At(0) = custom;
    skin->Apply();
    // The custom style wins the lookup although its name differs in case, but only in the table:
    // slot 0 keeps its own style, still named "box".
    EXPECT_EQ(skin->FindStyle(Text("box")).Get(), custom.Get());
    ASSERT_TRUE(skin->m_Slots[0]);
    EXPECT_NE(skin->m_Slots[0].Get(), custom.Get());
    EXPECT_EQ(Utf8(skin->m_Slots[0]->get_name().Get()), "box");
}

TEST_F(GUIStyleWrapperTest, MissingStylesAndMissingArraysAreReportedAndAnswered)
{
    Ref<GUISkin> skin = NewSkin();
    // Built on demand, and an unknown name answers the error style with one warning.
    Ref<GUIStyle> missing = skin->GetStyle(Text("nothing"));
    EXPECT_EQ(missing.Get(), GUISkin::get_error().Get());
    EXPECT_TRUE(missing->get_stretchHeight());
    // The digit before a message is its level: 1 for this warning, 2 for the destroyed-skin error
    // below.
    EXPECT_NE(gManagedLog.find("1 Unable to find style 'nothing' in skin 'TestSkin'"), std::string::npos)
        << gManagedLog;
    // A null name answers null here, whereas GetStyle answers an unknown name with the error
    // style.
    EXPECT_FALSE(skin->FindStyle(nullptr));

    gManagedLog.clear();
    // Without the array Apply logs a message and still enters the built-in styles, so "button" is
    // found afterwards.
    skin->m_CustomStyles = nullptr;
    skin->Apply();
    EXPECT_NE(gManagedLog.find("0 The skin has no custom styles array"), std::string::npos) << gManagedLog;
    EXPECT_TRUE(skin->FindStyle(Text("button")));

    // A destroyed skin: an error and null.
    gManagedLog.clear();
    // The table still holds "button" from the Apply above, so the null answer can only come from
    // the cleared pointer.
    skin->m_CachedPtr = nullptr;
    EXPECT_FALSE(skin->FindStyle(Text("button")));
    EXPECT_NE(gManagedLog.find("2 The GUI skin has been destroyed"), std::string::npos) << gManagedLog;
}

TEST_F(GUIStyleWrapperTest, DrawingWithoutContentLogsAndDrawsNothing)
{
    Ref<GUIStyle> style = GUIStyle::New();
    // Null content ends in a level 2 message, not in an exception.
    style->Draw(VexelEngine::Rect(0, 0, 10, 10), nullptr, 0, false);
    EXPECT_NE(gManagedLog.find("2 GUIStyle.Draw was given no content"), std::string::npos) << gManagedLog;
}
} // namespace GUIStyleWrapperTesting
