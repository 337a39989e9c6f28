// The managed GUI controls over the GUI module's state: every checked control refuses to run
// outside a GUI pass, texture drawing fits the texture by its scale mode and draws nothing for a
// rectangle or aspect it cannot divide by, and the exit-GUI request is recognised.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ManagedAPI/GUI/GUIControls.h"
#include "ManagedAPI/Tests/ManagedLogStandIn.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/IMGUIBindings.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GUIControlTesting
{
namespace
{
using VexelEngine::GUI;
using VexelEngine::Rect;
using VexelEngine::Ref;

// Holds copies of the arguments, so a test can read them after the control has returned.
std::vector<VexelEngine::InternalDrawTextureArguments> gDraws;

// Takes the place of the engine's draw call, so the tests check what a control asked to have drawn
// without rendering anything.
void RecordDrawTexture(VexelEngine::InternalDrawTextureArguments* arguments)
{
    gDraws.push_back(*arguments);
}

const InternalCallEntry kDrawStandIn[] = {
    MakeInternalCallEntry("VexelEngine.Graphics::DrawTexture", &RecordDrawTexture)};

const zeptoc::AssemblyRegistration kControlAssemblies[] = {
    {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly}};

class GUIControlTest : public testing::Test
{
protected:
    // If the runtime fails to start, the ASSERT leaves before anything is registered with it.
    // gtest then skips the test body but still runs TearDown.
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        options.managedFolder = m_Managed.c_str();
        options.assemblies = kControlAssemblies;
        options.assemblyCount = 1;
        ASSERT_TRUE(zeptoc::Initialize(options));
        RegisterIMGUIBindings();
        RegisterManagedLogStandIn();
        RegisterInternalCalls(kDrawStandIn);
        // The module keeps a pointer to this fixture's own state, which is why TearDown has to set
        // it back to null before the fixture is destroyed.
        GUIState::Set(&m_State);
        gDraws.clear();
        gManagedLog.clear();
    }
    void TearDown() override
    {
        // Released before Shutdown: as a member it would otherwise live until the fixture is
        // destroyed, after the runtime that made the object has gone.
        m_Texture = nullptr;
        zeptoc::Shutdown();
        GUIState::Set(nullptr);
    }

    // Inside a pass, with the current event of that type.
    void EnterPass(int32_t type)
    {
        m_State.m_GUIDepth = 1;
        // The master event has to be made current first, because the type is then set on whatever
        // get_current returns. The tests use 7 for a repaint and 8 for a layout event.
        VexelEngine::Event::Internal_MakeMasterEventCurrent();
        VexelEngine::Event::get_current()->set_type(type);
    }

    // A texture wrapper whose native object counts as alive; its aspect is always given.
    Ref<VexelEngine::Texture> LiveTexture()
    {
        m_Texture = zeptoc::StaticRefCast<VexelEngine::Texture>(
            zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::Texture2D>::s_Class));
        m_Texture->m_InstanceID = 5;
        // The pointer leads to a plain int, so it only serves to be non-null. Code that read a
        // texture's size through it would read nonsense, which is why the drawing cases pass an
        // explicit aspect.
        m_Texture->m_CachedPtr = &m_NativeStandIn;
        return m_Texture;
    }

    TempFolder m_Folder;
    std::string m_Managed;
    GUIState m_State;
    Ref<VexelEngine::Texture> m_Texture;
    int m_NativeStandIn = 0;
};

bool Same(Rect a, Rect b)
{
    // Exact comparison works because the expected values, such as 0.25 and 0.5, have exact float
    // forms. A NaN in either rectangle makes this false.
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
} // namespace

TEST_F(GUIControlTest, CheckedControlsRaiseTheArgumentExceptionOutsideAPass)
{
    m_State.m_GUIDepth = 0;
    const Rect r(0, 0, 10, 10);
    // Nearly all the arguments are null on purpose. Inside a pass a null texture only warns and a
    // null skin is a null reference, so getting the argument exception here shows that the pass
    // check comes before any look at the arguments.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"GetSkin", [] { GUI::GetSkin(); }},
        {"SetSkin", [] { GUI::SetSkin(nullptr); }},
        {"DrawTexture", [&] { GUI::DrawTexture(r, nullptr); }},
        {"Box", [&] { GUI::Box(r, nullptr, nullptr); }},
        {"DoRepeatButton", [&] { GUI::DoRepeatButton(r, nullptr, nullptr, 0); }},
        {"LabelContent", [&] { GUI::LabelContent(r, nullptr, nullptr); }},
        {"CheckOnGUI", [] { VexelEngine::GUIUtility::CheckOnGUI(); }},
    };
    for (const auto& [name, call] : calls)
    {
        // Reset for each call, so a control that returns without throwing leaves it false and
        // fails under its own name.
        bool argument = false;
        try
        {
            call();
        }
        catch (const zeptoc::ManagedException& failure)
        {
            argument = failure.Is(zeptoc::GetCoreClasses().argumentException);
        }
        EXPECT_TRUE(argument) << name;
    }
    EXPECT_TRUE(gDraws.empty());
}

TEST_F(GUIControlTest, TexturesAreFittedByScaleModeAndDegenerateRectanglesDrawNothing)
{
    EnterPass(7);
    Ref<VexelEngine::Texture> texture = LiveTexture();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        Rect position;
        int32_t mode;
        float aspect;
        // When this is false, the two rectangles after it are only placeholders and are not
        // compared.
        bool draws;
        Rect screen;
        Rect source;
    };
    // The square texture has aspect 1 and the 200 by 100 rectangle has aspect 2. Cropping keeps
    // the whole rectangle and shows 1 / 2 = 0.5 of the texture's height, centred from (1 - 0.5) /
    // 2 = 0.25. Fitting keeps the height, so the width is 100 * 1 = 100 and x is (200 - 100) / 2 =
    // 50. With equal aspects both modes give the full rectangle and the full source.
    const Case cases[] = {
        {"stretch", Rect(10, 20, 200, 100), 0, 1.0f, true, Rect(10, 20, 200, 100), Rect(0, 0, 1, 1)},
        {"crop of a square into 2:1", Rect(0, 0, 200, 100), 1, 1.0f, true, Rect(0, 0, 200, 100),
         Rect(0, 0.25f, 1, 0.5f)},
        {"fit of a square into 2:1", Rect(0, 0, 200, 100), 2, 1.0f, true, Rect(50, 0, 100, 100),
         Rect(0, 0, 1, 1)},
        {"crop, equal aspects", Rect(0, 0, 200, 100), 1, 2.0f, true, Rect(0, 0, 200, 100), Rect(0, 0, 1, 1)},
        {"fit, equal aspects", Rect(0, 0, 200, 100), 2, 2.0f, true, Rect(0, 0, 200, 100), Rect(0, 0, 1, 1)},
        {"unknown mode", Rect(0, 0, 200, 100), 3, 1.0f, false, Rect(), Rect()},
        {"zero height", Rect(0, 0, 200, 0), 2, 1.0f, false, Rect(), Rect()},
        {"zero width", Rect(0, 0, 0, 100), 1, 1.0f, false, Rect(), Rect()},
        {"infinite width", Rect(0, 0, inf, 100), 0, 1.0f, false, Rect(), Rect()},
        {"NaN height", Rect(0, 0, 100, nan), 0, 1.0f, false, Rect(), Rect()},
        {"infinite aspect", Rect(0, 0, 100, 100), 2, inf, false, Rect(), Rect()},
        {"NaN aspect", Rect(0, 0, 100, 100), 1, nan, false, Rect(), Rect()},
    };
    for (const Case& c : cases)
    {
        gDraws.clear();
        GUI::DrawTextureFull(c.position, texture, c.mode, true, c.aspect);
        // Fatal on a mismatch, since the checks below read gDraws[0], which must exist.
        ASSERT_EQ(gDraws.size(), c.draws ? 1u : 0u) << c.name;
        if (!c.draws)
            continue;
        EXPECT_TRUE(Same(gDraws[0].screenRect, c.screen)) << c.name;
        EXPECT_TRUE(Same(gDraws[0].sourceRect, c.source)) << c.name;
        EXPECT_EQ(gDraws[0].texture.Get(), texture.Get()) << c.name;
        EXPECT_EQ(gDraws[0].leftBorder + gDraws[0].rightBorder + gDraws[0].topBorder + gDraws[0].bottomBorder,
                  0);
        EXPECT_EQ(gDraws[0].color.r, 255) << c.name; // the pass's white tint
    }
    // The refused cases are silent as well: an unknown mode, a zero size or a number that is not
    // finite logs nothing.
    EXPECT_EQ(gManagedLog, "");
}

TEST_F(GUIControlTest, ANullTextureWarnsOnRepaintOnlyAndNullSkinsAreNullReferences)
{
    // The same call is made in a layout event first, where it must stay silent, and then in a
    // repaint, where it must warn.
    EnterPass(8);
    GUI::DrawTexture(Rect(0, 0, 10, 10), nullptr);
    EXPECT_EQ(gManagedLog, "");
    EnterPass(7);
    GUI::DrawTexture(Rect(0, 0, 10, 10), nullptr);
    EXPECT_NE(gManagedLog.find("1 GUI.DrawTexture: texture is null"), std::string::npos) << gManagedLog;
    EXPECT_TRUE(gDraws.empty());

    // The pass entered above is still open, so BoxText gets past the pass check and the missing
    // skin is what fails. The skin is static, so it is cleared here and not assumed to be null.
    GUI::s_Skin = nullptr;
    bool nullReference = false;
    try
    {
        GUI::BoxText(Rect(0, 0, 10, 10), zeptoc::NewStringFromUtf8("box"));
    }
    catch (const zeptoc::ManagedException& failure)
    {
        nullReference = failure.Is(zeptoc::GetCoreClasses().nullReferenceException);
    }
    EXPECT_TRUE(nullReference);
}

TEST_F(GUIControlTest, OnlyTheExitRequestOrAnExceptionWrappingItEndsThePassQuietly)
{
    auto make = [](const zeptoc::Class* klass, Ref<zeptoc::Exception> inner = nullptr)
    { return zeptoc::NewException(klass, "x", std::move(inner)); };
    const zeptoc::Class* exitClass = zeptoc::ClassOf<VexelEngine::ExitGUIException>::s_Class;
    const zeptoc::Class* other = zeptoc::GetCoreClasses().argumentException;
    Ref<zeptoc::Exception> exitRequest = make(exitClass);
    EXPECT_TRUE(VexelEngine::GUIUtility::EndGUIFromException(exitRequest.Get()));
    // The temporary that make returns lives until the end of the full expression, so the raw
    // pointer from Get() stays valid during the call.
    EXPECT_TRUE(VexelEngine::GUIUtility::EndGUIFromException(make(other, exitRequest).Get()));
    // Only the direct inner exception counts. Here the exit request sits two levels down, so the
    // exception is not taken for one.
    EXPECT_FALSE(VexelEngine::GUIUtility::EndGUIFromException(make(other, make(other, exitRequest)).Get()));
    EXPECT_FALSE(VexelEngine::GUIUtility::EndGUIFromException(make(other).Get()));
    EXPECT_FALSE(VexelEngine::GUIUtility::EndGUIFromException(nullptr));
}
} // namespace GUIControlTesting
