// Automatic layout: group measuring and placing (margins collapsing between neighbours and passing
// out of style-less groups, stretch, ties-to-even rounding, scroll groups), options, and the passes
// that record entries in the layout event and hand their rectangles back in the later events.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ManagedAPI/GUI/GUIControls.h"
#include "ManagedAPI/GUI/GUILayout.h"
#include "ManagedAPI/Tests/ManagedLogStandIn.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/IMGUIBindings.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldValues.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace GUILayoutTesting
{
namespace
{
using VexelEngine::Event;
using VexelEngine::GUI;
using VexelEngine::GUIContent;
using VexelEngine::GUILayout;
using VexelEngine::GUILayoutCache;
using VexelEngine::GUILayoutEntry;
using VexelEngine::GUILayoutGroup;
using VexelEngine::GUILayoutOption;
using VexelEngine::GUILayoutOptions;
using VexelEngine::GUILayoutUtility;
using VexelEngine::GUIScrollGroup;
using VexelEngine::GUISkin;
using VexelEngine::GUIStyle;
using VexelEngine::GUIUtility;
using VexelEngine::InternalDrawTextureArguments;
using VexelEngine::Rect;
using VexelEngine::RectOffset;
using VexelEngine::Ref;
using VexelEngine::RegisterVexelEngineAssembly;
using VexelEngine::RoundHalfEven;

int32_t gScreenWidth = 1136;
int32_t gScreenHeight = 640;
int32_t ScreenWidth()
{
    return gScreenWidth;
}
int32_t ScreenHeight()
{
    return gScreenHeight;
}
void NoDraw(InternalDrawTextureArguments*) {}

const InternalCallEntry kScreenStandIns[] = {
    MakeInternalCallEntry("VexelEngine.Screen::get_width", &ScreenWidth),
    MakeInternalCallEntry("VexelEngine.Screen::get_height", &ScreenHeight),
    MakeInternalCallEntry("VexelEngine.Graphics::DrawTexture", &NoDraw)};

const zeptoc::AssemblyRegistration kLayoutAssemblies[] = {
    {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly}};

struct Margins
{
    int32_t left, right, top, bottom;
};

class GUILayoutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        options.managedFolder = m_Managed.c_str();
        options.assemblies = kLayoutAssemblies;
        options.assemblyCount = 1;
        ASSERT_TRUE(zeptoc::Initialize(options));
        RegisterIMGUIBindings();
        RegisterManagedLogStandIn();
        RegisterInternalCalls(kScreenStandIns);
        GUIState::Set(&m_State);
        gScreenWidth = 1136;
        gScreenHeight = 640;
    }
    void TearDown() override
    {
        zeptoc::Shutdown();
        GUIState::Set(nullptr);
    }

    void EnterPass(int32_t type)
    {
        m_State.m_GUIDepth = 1;
        Event::Internal_MakeMasterEventCurrent();
        SetType(type);
    }
    void SetType(int32_t type) { Event::get_current()->set_type(type); }

    static Ref<GUIStyle> Styled(Margins margin, Margins padding = {0, 0, 0, 0})
    {
        Ref<GUIStyle> style = GUIStyle::New();
        RectOffset* m = style->get_margin().Get();
        m->set_left(margin.left);
        m->set_right(margin.right);
        m->set_top(margin.top);
        m->set_bottom(margin.bottom);
        RectOffset* p = style->get_padding().Get();
        p->set_left(padding.left);
        p->set_right(padding.right);
        p->set_top(padding.top);
        p->set_bottom(padding.bottom);
        return style;
    }
    static Ref<GUILayoutEntry> Entry(float minW, float maxW, Ref<GUIStyle> style = nullptr, float h = 10)
    {
        return GUILayoutEntry::New(minW, maxW, h, h, style ? style : GUIStyle::get_none(), nullptr);
    }
    static Ref<GUILayoutGroup> Row(std::initializer_list<Ref<GUILayoutEntry>> entries)
    {
        Ref<GUILayoutGroup> group = GUILayoutGroup::New();
        group->isVertical = false;
        for (const Ref<GUILayoutEntry>& e : entries)
            group->Add(e);
        return group;
    }
    static Ref<GUILayoutOptions> Options(std::initializer_list<Ref<GUILayoutOption>> list)
    {
        Ref<GUILayoutOptions> options = zeptoc::StaticRefCast<GUILayoutOptions>(
            zeptoc::NewArray(zeptoc::ClassOf<GUILayoutOption>::s_Class, (int64_t)list.size()));
        int32_t i = 0;
        for (const Ref<GUILayoutOption>& o : list)
            options->Data()[i++] = o;
        return options;
    }
    template <class F> static bool RaisesArgument(F&& call)
    {
        try
        {
            call();
        }
        catch (const zeptoc::ManagedException& failure)
        {
            return failure.Is(zeptoc::GetCoreClasses().argumentException);
        }
        return false;
    }

    TempFolder m_Folder;
    std::string m_Managed;
    GUIState m_State;
};
} // namespace

TEST_F(GUILayoutTest, RoundingBreaksTiesToTheEvenInteger)
{
    const struct
    {
        float in, out;
    } cases[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {0.5f, 0}, {1.5f, 2}, {2.4f, 2}, {2.6f, 3}, {-0.4f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST_F(GUILayoutTest, MarginsCollapseBetweenNeighboursAndPassOutOfStylelessGroups)
{
    // Two entries in a row: the gap between them is the larger margin (6), not the sum.
    Ref<GUILayoutEntry> a = Entry(10, 10, Styled({3, 4, 0, 0}));
    Ref<GUILayoutEntry> b = Entry(10, 10, Styled({6, 5, 0, 0}));
    Ref<GUILayoutGroup> row = Row({a, b});
    row->CalcWidth();
    EXPECT_EQ(row->minWidth, 26.0f);
    EXPECT_EQ(row->margin->get_left(), 3) << "the first child's left margin goes outward";
    EXPECT_EQ(row->margin->get_right(), 5) << "the last child's right margin goes outward";
    row->SetHorizontal(0, 26);
    EXPECT_EQ(a->rect.x, 0.0f);
    EXPECT_EQ(b->rect.x, 16.0f);

    // A column counts each child with its own margins and subtracts the smallest ones.
    Ref<GUILayoutGroup> column = GUILayoutGroup::New();
    const int32_t lefts[] = {2, 5, 3};
    for (int32_t left : lefts)
        column->Add(Entry(10, 20, Styled({left, 1, 0, 0})));
    column->CalcWidth();
    EXPECT_EQ(column->minWidth, 16.0f - 3.0f); // widest is 10 + 5 + 1, less 2 + 1
    EXPECT_EQ(column->maxWidth, 26.0f - 3.0f);
    EXPECT_EQ(column->margin->get_left(), 2);
    EXPECT_EQ(column->margin->get_right(), 1);
    column->SetHorizontal(2, 13);
    // Each child starts at its own margin from the group's outer edge.
    EXPECT_EQ(column->At(0)->rect.x, 2.0f);
    EXPECT_EQ(column->At(1)->rect.x, 5.0f);
    EXPECT_EQ(column->At(1)->rect.width, 10.0f);

    // A height option keeps the margins inside as padding; the group's own margin stays 0.
    Ref<GUILayoutGroup> held = GUILayoutGroup::New();
    held->ApplyOptions(Options({GUILayoutOption::New(GUILayoutOption::MinHeight, zeptoc::Box(5.0f))}));
    EXPECT_TRUE(held->heightOptionGiven);
    held->Add(Entry(10, 10, Styled({2, 7, 0, 0})));
    held->CalcWidth();
    EXPECT_EQ(held->minWidth, 19.0f);
    EXPECT_EQ(held->margin->get_left(), 0);
    // And a width option does the same for the top and bottom margins.
    Ref<GUILayoutGroup> wide = GUILayoutGroup::New();
    wide->ApplyOptions(Options({GUILayoutOption::New(GUILayoutOption::MaxWidth, zeptoc::Box(50.0f))}));
    wide->Add(Entry(10, 10, Styled({0, 0, 4, 6}), 8));
    wide->CalcHeight();
    EXPECT_EQ(wide->minHeight, 18.0f);
    EXPECT_EQ(wide->margin->get_top(), 0);
}

TEST_F(GUILayoutTest, ARowSharesWidthByScaleThenByStretch)
{
    const struct
    {
        const char* name;
        float width;
        bool stretchSecond;
        float widths[3];
        float xs[3];
    } cases[] = {
        {"between minimum and maximum", 45, false, {15, 15, 15}, {0, 15, 30}},
        {"at the minimum", 30, false, {10, 10, 10}, {0, 10, 20}},
        {"below the minimum", 20, false, {10, 10, 10}, {0, 10, 20}},
        {"beyond the maximum, nothing stretches", 90, false, {20, 20, 20}, {0, 20, 40}},
        {"beyond the maximum, one stretches", 90, true, {20, 50, 20}, {0, 20, 70}},
    };
    for (const auto& c : cases)
    {
        Ref<GUILayoutEntry> e[3] = {Entry(10, 20), Entry(10, 20), Entry(10, 20)};
        // A plain style stretches in width; only the case's entry may here.
        for (int32_t i = 0; i < 3; ++i)
            e[i]->stretchWidth = i == 1 && c.stretchSecond ? 1 : 0;
        Ref<GUILayoutGroup> row = Row({e[0], e[1], e[2]});
        row->CalcWidth();
        EXPECT_EQ(row->stretchableCountX, c.stretchSecond ? 1 : 0) << c.name;
        row->SetHorizontal(0, c.width);
        for (int32_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(e[i]->rect.width, c.widths[i]) << c.name << " entry " << i;
            EXPECT_EQ(e[i]->rect.x, c.xs[i]) << c.name << " entry " << i;
        }
    }
}

TEST_F(GUILayoutTest, PlacementRoundsPositionAndSizeButContinuesUnrounded)
{
    Ref<GUILayoutEntry> a = Entry(2.5f, 2.5f);
    Ref<GUILayoutEntry> b = Entry(1, 1);
    Ref<GUILayoutEntry> c = Entry(4, 4);
    Ref<GUILayoutGroup> row = Row({a, b, c});
    row->CalcWidth();
    row->SetHorizontal(0, 7.5f);
    EXPECT_EQ(a->rect.width, 2.0f); // 2.5 rounds to 2
    EXPECT_EQ(b->rect.x, 2.0f);     // at 2.5
    EXPECT_EQ(c->rect.x, 4.0f);     // at 3.5, the unrounded sum
}

TEST_F(GUILayoutTest, AnEmptyGroupMeasuresAsItsPaddingAndPlacesNothing)
{
    Ref<GUILayoutGroup> group = GUILayoutGroup::New();
    group->set_style(Styled({0, 0, 0, 0}, {3, 5, 7, 9}));
    group->CalcWidth();
    group->CalcHeight();
    EXPECT_EQ(group->minWidth, 8.0f);
    EXPECT_EQ(group->maxWidth, 8.0f);
    EXPECT_EQ(group->minHeight, 16.0f);
    EXPECT_EQ(group->maxHeight, 16.0f);
    group->SetHorizontal(4, 8);
    group->SetVertical(6, 16);
    EXPECT_EQ(group->rect.x, 4.0f);
    EXPECT_EQ(group->rect.height, 16.0f);
}

TEST_F(GUILayoutTest, OptionsSetSizesAndKeepMinimumBelowMaximum)
{
    const auto box = [](float v) { return zeptoc::Box(v); };
    const struct
    {
        const char* name;
        int32_t kind;
        float value;
        float minWidth, maxWidth;
        int32_t stretch;
    } cases[] = {
        {"fixed width", GUILayoutOption::FixedWidth, 30, 30, 30, 0},
        {"max below the minimum lowers it", GUILayoutOption::MaxWidth, 5, 5, 5, 0},
        {"min above the maximum raises it", GUILayoutOption::MinWidth, 50, 50, 50, 1},
        {"min inside keeps the maximum", GUILayoutOption::MinWidth, 12, 12, 20, 1},
        {"an unknown kind does nothing", 11, 99, 10, 20, 1},
    };
    for (const auto& c : cases)
    {
        Ref<GUILayoutEntry> e = Entry(10, 20);
        e->stretchWidth = 1;
        e->ApplyOptions(Options({GUILayoutOption::New(c.kind, box(c.value))}));
        EXPECT_EQ(e->minWidth, c.minWidth) << c.name;
        EXPECT_EQ(e->maxWidth, c.maxWidth) << c.name;
        EXPECT_EQ(e->stretchWidth, c.stretch) << c.name;
    }
    // Spacing reads an int32 value; a float there is the wrong box.
    Ref<GUILayoutGroup> group = GUILayoutGroup::New();
    group->ApplyOptions(Options({GUILayoutOption::New(GUILayoutOption::Spacing, zeptoc::Box<int32_t>(3))}));
    EXPECT_EQ(group->spacing, 3.0f);
    bool invalidCast = false;
    try
    {
        Entry(1, 1)->ApplyOptions(
            Options({GUILayoutOption::New(GUILayoutOption::FixedWidth, zeptoc::Box<int32_t>(3))}));
    }
    catch (const zeptoc::ManagedException& failure)
    {
        invalidCast = failure.Is(zeptoc::GetCoreClasses().invalidCastException);
    }
    EXPECT_TRUE(invalidCast);
}

TEST_F(GUILayoutTest, RectanglesRecordedInLayoutComeBackInOrderInLaterEvents)
{
    m_State.m_PixelsPerPoint = 1;
    EnterPass(8);
    GUIUtility::BeginGUI(0, 42, 1);
    Ref<GUIStyle> style = Styled({0, 0, 0, 0});
    const Rect first = GUILayoutUtility::GetRect(VexelEngine::GUIContent::Temp(nullptr), style,
                                                 Options({GUILayout::Width(40), GUILayout::Height(10)}));
    GUILayoutUtility::GetRect(VexelEngine::GUIContent::Temp(nullptr), style,
                              Options({GUILayout::Width(60), GUILayout::Height(20)}));
    EXPECT_EQ(first.width, 1.0f) << "layout hands out the dummy rectangle";
    GUIUtility::EndGUI(1);

    SetType(7);
    GUIUtility::BeginGUI(0, 42, 1);
    SetType(12);
    EXPECT_EQ(GUILayoutUtility::GetRect(nullptr, style, nullptr).width, 1.0f)
        << "a used event takes no entry";
    SetType(7);
    const Rect a = GUILayoutUtility::GetRect(nullptr, style, nullptr);
    const Rect b = GUILayoutUtility::GetRect(nullptr, style, nullptr);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.width, 40.0f);
    EXPECT_EQ(b.y, 10.0f);
    EXPECT_EQ(b.width, 60.0f);
    EXPECT_EQ(b.height, 20.0f);
    EXPECT_TRUE(RaisesArgument([&] { GUILayoutUtility::GetRect(nullptr, style, nullptr); }))
        << "one more than recorded";
    GUIUtility::EndGUI(1);

    // Another callback keeps a tree of its own; the first keeps its tree across passes.
    SetType(8);
    GUIUtility::BeginGUI(0, 43, 1);
    GUIUtility::EndGUI(1);
    EXPECT_EQ(GUILayoutUtility::SelectIDList(43, false)->topLevel->Count(), 0);
    EXPECT_EQ(GUILayoutUtility::SelectIDList(42, false)->topLevel->Count(), 2);

    // Without the layout flag nothing is built; EndGUI(1) in a repaint does not measure.
    SetType(8);
    GUIUtility::BeginGUI(0, 44, 0);
    GUIUtility::EndGUI(0);
    Ref<GUILayoutCache> fresh = GUILayoutUtility::SelectIDList(44, false);
    EXPECT_EQ(fresh->topLevel->Count(), 0);
    EXPECT_EQ(fresh->topLevel->childMinWidth, 100.0f) << "never measured";
    SetType(7);
    GUIUtility::BeginGUI(0, 44, 1);
    GUIUtility::EndGUI(1);
    EXPECT_EQ(fresh->topLevel->childMinWidth, 100.0f) << "a repaint measured the tree";
}

TEST_F(GUILayoutTest, TheTopLevelIsGivenAtMostTheScreenInPoints)
{
    const struct
    {
        float pixelsPerPoint;
        float labelWidth;
        float given;
    } cases[] = {{2, 1000, 568}, {2, 300, 300}, {1, 1000, 1000}};
    for (const auto& c : cases)
    {
        m_State.m_PixelsPerPoint = c.pixelsPerPoint;
        EnterPass(8);
        GUIUtility::BeginGUI(0, 7, 1);
        GUILayoutUtility::GetRect(nullptr, Styled({0, 0, 0, 0}), Options({GUILayout::Width(c.labelWidth)}));
        GUIUtility::EndGUI(1);
        EXPECT_EQ(GUILayoutUtility::SelectIDList(7, false)->topLevel->rect.width, c.given)
            << c.pixelsPerPoint;
    }
    // No layout controls: an empty top level at the origin.
    EnterPass(8);
    GUIUtility::BeginGUI(0, 8, 1);
    GUIUtility::EndGUI(1);
    GUILayoutGroup* top = GUILayoutUtility::SelectIDList(8, false)->topLevel.Get();
    EXPECT_EQ(top->rect.x, 0.0f);
    EXPECT_EQ(top->rect.width, 0.0f);
    EXPECT_EQ(top->rect.height, 0.0f);
}

TEST_F(GUILayoutTest, ThreeLabelsStackInTheCallbacksColumn)
{
    m_State.m_PixelsPerPoint = 1;
    Ref<GUISkin> skin = zeptoc::StaticRefCast<GUISkin>(zeptoc::NewObject(zeptoc::ClassOf<GUISkin>::s_Class));
    skin->m_CustomStyles = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<GUIStyle>>>(
        zeptoc::NewArray(zeptoc::ClassOf<GUIStyle>::s_Class, 0));
    skin->Apply();
    // The label style: margins 4 all round, a fixed line height so the sizes do not depend on a font.
    Ref<GUIStyle> label = Styled({4, 4, 4, 4});
    skin->SetSlot(3, label);
    const char* texts[] = {"one", "two", "three"};
    std::vector<Rect> rects;
    for (int32_t type : {8, 7})
    {
        EnterPass(type);
        GUIUtility::BeginGUI(0, 9, 1);
        GUI::s_Skin = skin;
        for (int32_t i = 0; i < 3; ++i)
        {
            Ref<GUILayoutOptions> options = i == 1 ? Options({GUILayout::Width(80), GUILayout::Height(12)})
                                                   : Options({GUILayout::Height(12)});
            if (type == 7)
                rects.push_back(GUILayoutUtility::GetRect(nullptr, label, options));
            else
                GUILayout::Label(zeptoc::NewStringFromUtf8(texts[i]), options);
        }
        GUIUtility::EndGUI(1);
    }
    ASSERT_EQ(rects.size(), 3u);
    // The top-level column has no style: its children's outer margins pass out of it, so the
    // first label sits at the origin; between labels the margins collapse to 4.
    const float ys[] = {0, 16, 32};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rects[i].x, 0.0f) << i;
        EXPECT_EQ(rects[i].y, ys[i]) << i;
        EXPECT_EQ(rects[i].height, 12.0f) << i;
    }
    // The fixed width sets the column's; a plain style stretches, so the others fill it.
    EXPECT_EQ(rects[1].width, 80.0f);
    EXPECT_EQ(rects[0].width, 80.0f);
    EXPECT_EQ(rects[2].width, 80.0f);
}

TEST_F(GUILayoutTest, AForcedWindowGetsFixedSizeOptions)
{
    m_State.m_PixelsPerPoint = 1;
    EnterPass(8);
    GUIUtility::BeginGUI(0, 10, 1);
    // The window's group is begun before its body runs; a null body is then a null reference.
    bool nullBody = false;
    try
    {
        GUI::CallWindowDelegate(nullptr, 3, nullptr, 1, 120, 80, Styled({0, 0, 0, 0}));
    }
    catch (const zeptoc::ManagedException& failure)
    {
        nullBody = failure.Is(zeptoc::GetCoreClasses().nullReferenceException);
    }
    EXPECT_TRUE(nullBody);
    GUILayoutGroup* top = GUILayoutUtility::SelectIDList(3, true)->topLevel.Get();
    EXPECT_EQ(top->windowID, 3);
    EXPECT_EQ(top->minWidth, 120.0f);
    EXPECT_EQ(top->maxHeight, 80.0f);
    EXPECT_TRUE(top->widthOptionGiven && top->heightOptionGiven);
    GUIUtility::EndGUI(1);
}
TEST_F(GUILayoutTest, AScrollGroupShrinksToItsGivenSizeAndLeavesRoomForItsBars)
{
    // Bars of 15 (left margin 3) and 12 (top margin 2) across their direction.
    Ref<GUIStyle> verticalBar = Styled({3, 0, 0, 0});
    static_cast<ScriptGUIStyle*>(verticalBar->m_Ptr)->m_FixedWidth = 15.0f;
    Ref<GUIStyle> horizontalBar = Styled({0, 0, 2, 0});
    static_cast<ScriptGUIStyle*>(horizontalBar->m_Ptr)->m_FixedHeight = 12.0f;
    const auto makeView = [&](float minW, float maxW)
    {
        Ref<GUIScrollGroup> view = GUIScrollGroup::New();
        view->verticalScrollbar = verticalBar;
        view->horizontalScrollbar = horizontalBar;
        view->minWidth = minW;
        view->maxWidth = maxW;
        view->Add(Entry(200, 300, nullptr, 40));
        return view;
    };

    // Without a size of its own the view may shrink to 32 and keeps its content's maximum.
    Ref<GUIScrollGroup> free = makeView(0, 0);
    free->CalcWidth();
    EXPECT_EQ(free->calcMinWidth, 200.0f);
    EXPECT_EQ(free->minWidth, 32.0f);
    EXPECT_EQ(free->maxWidth, 300.0f);
    // Narrower than its content: a horizontal bar, the content at its minimum.
    free->SetHorizontal(0, 100);
    EXPECT_TRUE(free->needsHorizontalScrollbar);
    EXPECT_EQ(free->clientWidth, 200.0f);
    EXPECT_EQ(free->rect.width, 100.0f);
    // The horizontal bar's height joins the measure, then the minimum is capped again.
    free->CalcHeight();
    EXPECT_EQ(free->calcMinHeight, 40.0f);
    EXPECT_EQ(free->minHeight, 32.0f);
    EXPECT_EQ(free->maxHeight, 54.0f);
    // Lower than its content after the bar: the content at its minimum.
    free->SetVertical(0, 50);
    EXPECT_EQ(free->clientHeight, 40.0f);
    EXPECT_EQ(free->rect.height, 50.0f);

    // A vertical bar takes its width and margin from what the content is given.
    free->needsVerticalScrollbar = true;
    free->SetHorizontal(0, 250);
    EXPECT_FALSE(free->needsHorizontalScrollbar);
    EXPECT_EQ(free->clientWidth, 232.0f);

    // The first pass that finds the content too low makes room for a vertical bar.
    Ref<GUIScrollGroup> tall = makeView(0, 0);
    tall->CalcWidth();
    tall->SetHorizontal(0, 250);
    tall->CalcHeight();
    tall->SetVertical(0, 20);
    EXPECT_EQ(tall->clientWidth, 232.0f);
    EXPECT_EQ(tall->rect.width, 250.0f);
    EXPECT_EQ(tall->clientHeight, 40.0f);

    // A given size comes back after the measure, and a given maximum stops the view stretching.
    Ref<GUIScrollGroup> sized = makeView(50, 80);
    sized->CalcWidth();
    EXPECT_EQ(sized->calcMinWidth, 200.0f);
    EXPECT_EQ(sized->minWidth, 50.0f);
    EXPECT_EQ(sized->maxWidth, 80.0f);
    EXPECT_EQ(sized->stretchWidth, 0);
}
} // namespace GUILayoutTesting
