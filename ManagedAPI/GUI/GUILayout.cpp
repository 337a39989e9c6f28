/*
 * Sizes and places GUI controls in two passes over the same calls. On a layout event GetRect
 * appends an entry for the control to the current top group; Layout or LayoutFullScreen then
 * measures the tree and hands out positions, finishing widths before heights because wrapped text
 * needs its final width. On later events GetRect walks the same group with a cursor and returns
 * the stored rectangles, so controls must be asked for in the same order as at layout. The passes
 * share GUILayoutUtility::s_Current, which SelectIDList points at the tree stored for an id.
 */
#include "ManagedAPI/GUI/GUILayout.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <iterator>
#include <string>

#include "ManagedAPI/GUI/GUIControls.h"
#include "ManagedAPI/GUI/GUIEvent.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace VexelEngine
{
namespace
{
InternalCallStub sGetWindowRect("VexelEngine.GUILayoutUtility::Internal_GetWindowRect(System.Int32)");
InternalCallStub sMoveWindow(
    "VexelEngine.GUILayoutUtility::INTERNAL_CALL_Internal_MoveWindow(System.Int32,VexelEngine.Rect&)");

// These equal EventType::Layout and EventType::Used, kept as integers to compare directly with the
// int32_t from get_type.
constexpr int32_t kLayout = 8;
constexpr int32_t kUsed = 12;

// Allocates from the registered class, so registration must come first. Construct or ConstructCopy
// is a separate step that callers run before they use the object.
template <class T> Ref<T> Make()
{
    return zeptoc::StaticRefCast<T>(zeptoc::NewObject(zeptoc::ClassOf<T>::s_Class));
}

// Raises the managed null reference exception in place of a native crash, and returns the same
// pointer so that the check can sit inside an expression.
template <class T> T* Checked(T* value)
{
    if (value == nullptr)
        zeptoc::RaiseNullReferenceException();
    return value;
}

// The children of a group are reached through their class's method table, as a managed call would.
Ref<RectOffset> MarginOf(GUILayoutEntry* e)
{
    return zeptoc::CallVirtual<&GUILayoutEntry::get_margin>(e);
}
void CalcWidthOf(GUILayoutEntry* e)
{
    zeptoc::CallVirtual<&GUILayoutEntry::CalcWidth>(e);
}
void CalcHeightOf(GUILayoutEntry* e)
{
    zeptoc::CallVirtual<&GUILayoutEntry::CalcHeight>(e);
}
void SetHorizontalOf(GUILayoutEntry* e, float x, float width)
{
    zeptoc::CallVirtual<&GUILayoutEntry::SetHorizontal>(e, x, width);
}
void SetVerticalOf(GUILayoutEntry* e, float y, float height)
{
    zeptoc::CallVirtual<&GUILayoutEntry::SetVertical>(e, y, height);
}

// A margin or padding read once: the wrappers reach the native record through internal calls.
struct Offsets
{
    // A snapshot: later changes to the RectOffset are not seen here. Axis points at these members
    // to choose the leading and trailing side.
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    explicit Offsets(RectOffset* offset)
    {
        Checked(offset);
        left = offset->get_left();
        right = offset->get_right();
        top = offset->get_top();
        bottom = offset->get_bottom();
    }
    int32_t Horizontal() const { return left + right; }
    int32_t Vertical() const { return top + bottom; }
};

// The low bound is tested first and the bounds may cross, which std::clamp doesn't allow: Clamp(5,
// 10, 3) gives 10, while Clamp(20, 10, 3) gives 3.
float Clamp(float v, float lo, float hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

// Because t is clamped, the result stays between a and b; room beyond a child's maximum has to
// come from its stretch weight instead.
float Lerp(float a, float b, float t)
{
    return a + (b - a) * Clamp(t, 0.0f, 1.0f);
}

// Compares identity, not contents: a style that merely equals the none style still counts as a
// real one and gets the padding treatment.
bool IsNone(GUIStyle* style)
{
    return style == GUIStyle::get_none().Get();
}

// Spaces are recognised by the one shared style object, so an entry made with a copy of that style
// would be measured as an ordinary control.
bool IsSpace(GUILayoutEntry* e)
{
    return e->style.Get() == GUILayoutUtility::get_spaceStyle().Get();
}

Ref<zeptoc::String> Text(const std::string& text)
{
    return zeptoc::NewStringFromUtf8(text.c_str());
}

// A null string becomes an empty one, so the text builders below need no checks of their own.
std::string Utf8(zeptoc::String* text)
{
    return text != nullptr ? std::string(zeptoc::StringToUtf8(text).c_str()) : std::string();
}

// Prints six significant digits without trailing zeros: 100 gives "100" and 12.5 gives "12.5".
std::string Number(float value)
{
    char text[32];
    snprintf(text, sizeof(text), "%g", value);
    return text;
}

// One direction of a group's measure: the children's sizes and weights, summed along the group's
// direction with collapsing margins and spacing, or taken as maxima across it.
struct Axis
{
    // Pointers to members let one routine serve both directions: g->*axis.min is minWidth for
    // kWidth and minHeight for kHeight.
    float GUILayoutEntry::*min;
    float GUILayoutEntry::*max;
    int32_t GUILayoutEntry::*stretch;
    // The side where the axis starts, left or top; trail is the side where it ends.
    int32_t Offsets::*lead;
    int32_t Offsets::*trail;
};
// The routines below find out the direction by comparing addresses with &kWidth, so pass these two
// objects themselves: a copy of kWidth would be handled as the height axis.
constexpr Axis kWidth{&GUILayoutEntry::minWidth, &GUILayoutEntry::maxWidth, &GUILayoutEntry::stretchWidth,
                      &Offsets::left, &Offsets::right};
constexpr Axis kHeight{&GUILayoutEntry::minHeight, &GUILayoutEntry::maxHeight, &GUILayoutEntry::stretchHeight,
                       &Offsets::top, &Offsets::bottom};

// What each of the options from FixedWidth to StretchHeight sets, by option type.
enum class SizeBound
{
    Fixed,
    Min,
    Max,
    Stretch,
};
struct SizeOption
{
    const Axis* axis;
    SizeBound bound;
};
// Indexed directly by option type, so the rows must stay in the order of the option numbers.
constexpr SizeOption kSizeOptions[] = {
    {&kWidth, SizeBound::Fixed},   {&kHeight, SizeBound::Fixed},   {&kWidth, SizeBound::Min},
    {&kWidth, SizeBound::Max},     {&kHeight, SizeBound::Min},     {&kHeight, SizeBound::Max},
    {&kWidth, SizeBound::Stretch}, {&kHeight, SizeBound::Stretch},
};
// Checks the number of rows but not their order: two swapped rows would still compile and set the
// wrong bound.
static_assert(std::size(kSizeOptions) == GUILayoutOption::StretchHeight + 1);

// A fixed size also stops stretching, as does a maximum; a bound that crosses the other moves it along.
void ApplySizeBound(GUILayoutEntry& e, const Axis& axis, SizeBound bound, float value)
{
    // With bounds 50 to 100, a minimum of 120 gives 120 to 120, and a maximum of 30 gives 30 to
    // 30.
    float& min = e.*axis.min;
    float& max = e.*axis.max;
    switch (bound)
    {
    case SizeBound::Fixed:
        min = max = value;
        e.*axis.stretch = 0;
        break;
    // An entry that starts at 0 to 0, as a group does, gets its maximum raised too: a minimum of
    // 50 makes it 50 to 50. MeasureGroup then sees a nonzero maximum and treats it as given. The
    // stretch weight is not touched here.
    case SizeBound::Min:
        min = value;
        if (min > max)
            max = min;
        break;
    case SizeBound::Max:
        max = value;
        if (max < min)
            min = max;
        e.*axis.stretch = 0;
        break;
    // Stretch weights are boxed as integers rather than floats, so ApplyOptions stores them
    // itself.
    case SizeBound::Stretch:
        break;
    }
}
} // namespace

// Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
float RoundHalfEven(float value)
{
    // nearbyint follows the rounding mode: pin it to nearest, which breaks ties to even.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const float rounded = std::nearbyint(value);
    // The rounding mode is state of the whole thread, so it is put back for the code that runs
    // next.
    std::fesetround(saved);
    return rounded;
}

// GUILayoutOption

void GUILayoutOption::Construct(int32_t kind, Ref<zeptoc::Object> boxed)
{
    type = kind;
    value = std::move(boxed);
}

// The boxed type must suit the kind, since it is unboxed without conversion: a float for fixed,
// minimum and maximum sizes, an int32_t for stretch and spacing.
Ref<GUILayoutOption> GUILayoutOption::New(int32_t kind, Ref<zeptoc::Object> boxed)
{
    Ref<GUILayoutOption> option = Make<GUILayoutOption>();
    option->Construct(kind, std::move(boxed));
    return option;
}

// GUILayoutEntry

void GUILayoutEntry::Construct(float minW, float maxW, float minH, float maxH, Ref<GUIStyle> entryStyle)
{
    // Gives the entry a valid style before the virtual call below, which may run a derived class's
    // override.
    style = GUIStyle::get_none();
    minWidth = minW;
    maxWidth = maxW;
    minHeight = minH;
    maxHeight = maxH;
    // A null style is replaced by the none style here. ConstructWithOptions makes no such
    // replacement, so a null there raises in ApplyStyleSettings.
    if (!entryStyle)
        entryStyle = GUIStyle::get_none();
    zeptoc::CallVirtual<&GUILayoutEntry::ApplyStyleSettings>(this, entryStyle);
}

void GUILayoutEntry::ConstructWithOptions(float minW, float maxW, float minH, float maxH,
                                          Ref<GUIStyle> entryStyle, Ref<GUILayoutOptions> options)
{
    style = GUIStyle::get_none();
    minWidth = minW;
    maxWidth = maxW;
    minHeight = minH;
    maxHeight = maxH;
    style = entryStyle;
    zeptoc::CallVirtual<&GUILayoutEntry::ApplyStyleSettings>(this, entryStyle);
    // Options come after the style so that they win: a fixed width clears the stretch weight that
    // a stretching style has just set.
    zeptoc::CallVirtual<&GUILayoutEntry::ApplyOptions>(this, options);
}

Ref<GUILayoutEntry> GUILayoutEntry::New(float minW, float maxW, float minH, float maxH,
                                        Ref<GUIStyle> entryStyle, Ref<GUILayoutOptions> options)
{
    Ref<GUILayoutEntry> entry = Make<GUILayoutEntry>();
    entry->ConstructWithOptions(minW, maxW, minH, maxH, std::move(entryStyle), std::move(options));
    return entry;
}

// Derives both stretch weights from the style again and so overwrites any that options had set.
// Set the style first and apply options afterwards, as BeginWindow does.
void GUILayoutEntry::set_style(Ref<GUIStyle> value)
{
    style = value;
    zeptoc::CallVirtual<&GUILayoutEntry::ApplyStyleSettings>(this, value);
}

// A plain entry borrows its style's margin. Groups override this, because their margin can come
// from their children.
Ref<RectOffset> GUILayoutEntry::get_margin()
{
    return Checked(style.Get())->get_margin();
}

void GUILayoutEntry::SetHorizontal(float x, float width)
{
    rect.x = x;
    rect.width = width;
}

void GUILayoutEntry::SetVertical(float y, float height)
{
    rect.y = y;
    rect.height = height;
}

void GUILayoutEntry::ApplyStyleSettings(Ref<GUIStyle> value)
{
    GUIStyle* s = Checked(value.Get());
    // A fixed size in the style beats its stretch flag: with a fixed width of 100 the weight is 0
    // even if the style asks to stretch.
    stretchWidth = s->get_fixedWidth() == 0.0f && s->get_stretchWidth() ? 1 : 0;
    stretchHeight = s->get_fixedHeight() == 0.0f && s->get_stretchHeight() ? 1 : 0;
    style = value;
}

void GUILayoutEntry::ApplyOptions(Ref<GUILayoutOptions> options)
{
    // A null array simply means that no options were given; a null element inside an array raises.
    if (!options)
        return;
    const int64_t count = options->GetLength();
    // Options take effect in array order, so a later one can undo an earlier one: a fixed width of
    // 100 followed by a maximum of 60 ends at 60 to 60, while the reverse order ends at 100 to
    // 100.
    for (int64_t i = 0; i < count; ++i)
    {
        GUILayoutOption* option = Checked(options->Data()[i].Get());
        zeptoc::Object* boxed = option->value.Get();
        // Types outside the table are skipped without an error. Spacing is read by
        // GUILayoutGroup::ApplyOptions in a pass of its own.
        if (option->type < GUILayoutOption::FixedWidth || option->type > GUILayoutOption::StretchHeight)
            continue;
        const SizeOption& size = kSizeOptions[option->type];
        if (size.bound == SizeBound::Stretch)
            this->*size.axis->stretch = zeptoc::Unbox<int32_t>(boxed);
        else
            ApplySizeBound(*this, *size.axis, size.bound, zeptoc::Unbox<float>(boxed));
    }
    // A maximum of 0 means that none is set and must stay 0, because MeasureGroup and
    // GUIWordWrapEntry::CalcWidth test for 0 before they fill in a measured value.
    if (maxWidth != 0.0f && maxWidth < minWidth)
        maxWidth = minWidth;
    if (maxHeight != 0.0f && maxHeight < minHeight)
        maxHeight = minHeight;
}

Ref<zeptoc::String> GUILayoutEntry::ToStringImpl()
{
    // The indent is shared by all entries, and a group raises it by 4 while it prints its
    // children, so nested entries line up under their group.
    std::string text(std::max(s_Indent, 0), ' ');
    const std::string styleName = style ? Utf8(style->get_name().Get()) : std::string("(no style)");
    // Gives the rectangle as start and end, then the bounds, with a plus sign for a stretching
    // direction, as in "[box GUILayoutEntry 0-50, 0-20] w 50-50+, h 20-20".
    text += "[" + styleName + " " + m_Class->m_Name.c_str() + " " + Number(rect.x) + "-" +
            Number(rect.x + rect.width) + ", " + Number(rect.y) + "-" + Number(rect.y + rect.height) +
            "] w " + Number(minWidth) + "-" + Number(maxWidth) + (stretchWidth != 0 ? "+" : "") + ", h " +
            Number(minHeight) + "-" + Number(maxHeight) + (stretchHeight != 0 ? "+" : "");
    return Text(text);
}

// GUILayoutGroup

void GUILayoutGroup::Construct()
{
    entries = zeptoc::List<Ref<GUILayoutEntry>>::New();
    isVertical = true;
    resetCoords = false;
    spacing = 0.0f;
    sameSize = true;
    isWindow = false;
    // Layout takes -1 to mean that this top group is not a window's.
    windowID = -1;
    cursor = 0;
    // The hundreds here and below are starting values. MeasureGroup replaces them once the group
    // has children and leaves them alone while it is empty.
    stretchableCountX = stretchableCountY = 100;
    heightOptionGiven = widthOptionGiven = false;
    childMinWidth = childMaxWidth = childMinHeight = childMaxHeight = 100.0f;
    // The margin must exist before the base Construct runs, because that calls ApplyStyleSettings
    // virtually and the group's override writes into this object.
    margin = Make<RectOffset>();
    margin->Construct();
    GUILayoutEntry::Construct(0, 0, 0, 0, GUIStyle::get_none());
}

Ref<GUILayoutGroup> GUILayoutGroup::New()
{
    Ref<GUILayoutGroup> group = Make<GUILayoutGroup>();
    group->Construct();
    return group;
}

void GUILayoutGroup::ApplyOptions(Ref<GUILayoutOptions> options)
{
    if (!options)
        return;
    // The base pass sets the bounds and stretch weights; the loop below goes over the same options
    // again for what concerns groups alone.
    GUILayoutEntry::ApplyOptions(options);
    const int64_t count = options->GetLength();
    for (int64_t i = 0; i < count; ++i)
    {
        GUILayoutOption* option = Checked(options->Data()[i].Get());
        switch (option->type)
        {
        case GUILayoutOption::FixedWidth:
        case GUILayoutOption::MinWidth:
        case GUILayoutOption::MaxWidth:
            // Read while measuring heights: CalcHeight passes it as otherOptionGiven, just as
            // CalcWidth passes heightOptionGiven.
            widthOptionGiven = true;
            break;
        case GUILayoutOption::FixedHeight:
        case GUILayoutOption::MinHeight:
        case GUILayoutOption::MaxHeight:
            heightOptionGiven = true;
            break;
        case GUILayoutOption::Spacing:
            // Spacing is boxed as an integer, unlike the sizes, so a boxed float doesn't fit here.
            spacing = (float)zeptoc::Unbox<int32_t>(option->value.Get());
            break;
        default:
            break;
        }
    }
}

// Copies the four margin values instead of sharing the style's RectOffset. MeasureGroup may
// overwrite the group's margin, and in a shared object that would change the margin of everything
// else using the style.
void GUILayoutGroup::ApplyStyleSettings(Ref<GUIStyle> value)
{
    GUILayoutEntry::ApplyStyleSettings(value);
    const Offsets m(value->get_margin().Get());
    RectOffset* own = Checked(margin.Get());
    own->set_left(m.left);
    own->set_right(m.right);
    own->set_top(m.top);
    own->set_bottom(m.bottom);
}

namespace
{
// Measures a child along the axis; returns its margin.
Offsets MeasureChild(GUILayoutEntry* e, const Axis& axis)
{
    if (&axis == &kWidth)
        CalcWidthOf(e);
    else
        CalcHeightOf(e);
    // The margin is read after the child is measured because a nested group without a style works
    // out its margin during that measure; read earlier, it would be out of date.
    return Offsets(MarginOf(e).Get());
}

// Rules 3 and 4 of the group measure, for one axis. `along` is true when the group sums its
// children in this direction (a row for widths, a column for heights).
void MeasureGroup(GUILayoutGroup* g, const Axis& axis, bool along, bool acrossUsesMargins, float& childMin,
                  float& childMax, int32_t& stretchableCount, bool otherOptionGiven, float fixedSize,
                  bool styleStretch, int32_t Offsets::*padLead, int32_t Offsets::*padTrail)
{
    GUIStyle* style = Checked(g->style.Get());
    const Offsets padding(style->get_padding().Get());
    const int32_t count = g->Count();
    // An empty group measures as its padding alone, so a padding of 4 and 6 gives 10. It returns
    // before bounds from options or the style's fixed size are looked at.
    if (count == 0)
    {
        g->*axis.min = g->*axis.max = (float)(padding.*padLead + padding.*padTrail);
        return;
    }
    // The totals live in the group and are built up below, so they must start at zero each time; a
    // scroll group can measure its height twice in one layout.
    childMin = childMax = 0.0f;
    stretchableCount = 0;
    int32_t leadMin = 0, trailMin = 0;
    // Across the group's direction the largest child decides. The smallest leading and trailing
    // margins, shared by all the children, are set apart, to become the group's padding or its own
    // margin.
    if (!along)
    {
        bool first = true;
        for (int32_t i = 0; i < count; ++i)
        {
            GUILayoutEntry* e = g->At(i);
            const Offsets m = MeasureChild(e, axis);
            // A space has no extent across the group, so it affects neither the maxima nor the
            // shared margins, though its stretch weight still counts.
            if (!IsSpace(e))
            {
                if (first)
                {
                    leadMin = m.*axis.lead;
                    trailMin = m.*axis.trail;
                    first = false;
                }
                else
                {
                    leadMin = std::min(m.*axis.lead, leadMin);
                    trailMin = std::min(m.*axis.trail, trailMin);
                }
                const float extent = acrossUsesMargins ? (float)(m.*axis.lead + m.*axis.trail) : 0.0f;
                childMin = std::max(e->*axis.min + extent, childMin);
                childMax = std::max(e->*axis.max + extent, childMax);
            }
            stretchableCount += e->*axis.stretch;
        }
        // Takes the shared margins back out, since they are added around the content later.
        // Children 50 wide with margins 4 and 4, and 60 wide with margins 10 and 2, need 58 and
        // 72; the shared margins are 4 and 2, which leaves 72 - 6 = 66.
        if (acrossUsesMargins)
        {
            childMin -= (float)(leadMin + trailMin);
            childMax -= (float)(leadMin + trailMin);
        }
    }
    else
    {
        int32_t lastMargin = 0;
        bool first = true;
        for (int32_t i = 0; i < count; ++i)
        {
            GUILayoutEntry* e = g->At(i);
            const Offsets m = MeasureChild(e, axis);
            if (!IsSpace(e))
            {
                // Neighbouring margins collapse to the larger one: a trailing 4 before a leading
                // 10 leaves a gap of 10, not 14. The first child's leading margin is left out here
                // and kept in leadMin.
                const int32_t gap = first ? 0 : std::max(lastMargin, m.*axis.lead);
                first = false;
                childMin += (float)gap + (e->*axis.min + g->spacing);
                childMax += (float)gap + (e->*axis.max + g->spacing);
                lastMargin = m.*axis.trail;
            }
            else
            {
                // A space adds its bare size and leaves lastMargin as it was, so the controls on
                // either side of it still collapse their margins with each other.
                childMin += e->*axis.min;
                childMax += e->*axis.max;
            }
            stretchableCount += e->*axis.stretch;
        }
        // Takes off the spacing counted after the last control. Two controls 50 wide with margins
        // of 4 and a spacing of 5 give 55 + 4 + 55 - 5 = 109.
        childMin -= g->spacing;
        childMax -= g->spacing;
        leadMin = Offsets(MarginOf(g->At(0)).Get()).*axis.lead;
        trailMin = lastMargin;
    }
    float leadPad = 0.0f, trailPad = 0.0f;
    // A styled group keeps the outer margins inside itself, where they collapse with its padding:
    // padding 6 and margin 4 give 6. A group with the none style takes the other branch unless an
    // option was given for the other direction.
    if (!IsNone(style) || otherOptionGiven)
    {
        leadPad = (float)std::max(padding.*padLead, leadMin);
        trailPad = (float)std::max(padding.*padTrail, trailMin);
    }
    else
    {
        // Without a style the children's outer margins become the group's own margin, so they
        // collapse with the group's neighbours as if the group weren't there. The parent reads
        // this margin in MeasureChild, right after the measure.
        RectOffset* own = Checked(g->margin.Get());
        if (&axis == &kWidth)
        {
            own->set_left(leadMin);
            own->set_right(trailMin);
        }
        else
        {
            own->set_top(leadMin);
            own->set_bottom(trailMin);
        }
    }
    // A minimum from options holds as long as the content doesn't need more: with 100 set, content
    // of 80 gives 100 and content of 130 gives 130.
    g->*axis.min = std::max(g->*axis.min, trailPad + (leadPad + childMin));
    // Zero means that no maximum was set, so the content decides it and the children's stretch
    // weights pass up to the group, plus one if the style stretches. Since this stores a nonzero
    // maximum, measuring again without clearing it takes the other branch and ends the stretching;
    // MeasureScrollAxis clears it for that reason.
    if (g->*axis.max == 0.0f)
    {
        g->*axis.stretch += stretchableCount + (styleStretch ? 1 : 0);
        g->*axis.max = trailPad + (leadPad + childMax);
    }
    else
        g->*axis.stretch = 0;
    // Content can push the minimum above a maximum that was given, and then the maximum follows it
    // up.
    g->*axis.max = std::max(g->*axis.max, g->*axis.min);
    // A fixed size in the style comes last and so overrides both the content and the options.
    if (fixedSize != 0.0f)
    {
        g->*axis.min = g->*axis.max = fixedSize;
        g->*axis.stretch = 0;
    }
}

// Rule 5.4 / 6: hands out sizes along the group's direction, collapsing margins and rounding.
void DistributeAlong(GUILayoutGroup* g, const Axis& axis, float position, float size, float childMin,
                     float childMax, int32_t stretchableCount, int32_t Offsets::*padLead,
                     int32_t Offsets::*padTrail)
{
    GUIStyle* style = Checked(g->style.Get());
    const int32_t count = g->Count();
    // With a style, the padding collapses with the outer margins of the first and last child, as
    // it did in the measure. A group with the none style skips this, because those margins already
    // lie outside it as its own margin.
    if (!IsNone(style))
    {
        const Offsets padding(style->get_padding().Get());
        int32_t leadMar = padding.*padLead;
        int32_t trailMar = padding.*padTrail;
        if (count > 0)
        {
            leadMar = std::max(leadMar, Offsets(MarginOf(g->At(0)).Get()).*axis.lead);
            trailMar = std::max(trailMar, Offsets(MarginOf(g->At(count - 1)).Get()).*axis.trail);
        }
        position += (float)leadMar;
        size -= (float)(trailMar + leadMar);
    }
    // One spacing fewer than there are children, since none follows the last.
    const float toDistribute = size - g->spacing * (float)(count - 1);
    // Says how far the children grow from minimum to maximum together. Without spacing, a room of
    // 150 for children needing 100 to 200 gives 0.5, so a child of 40 to 80 gets 60. The test for
    // equal totals avoids a division by zero and leaves the scale at 0.
    float scale = 0.0f;
    if (childMin != childMax)
        scale = Clamp((toDistribute - childMin) / (childMax - childMin), 0.0f, 1.0f);
    // Room beyond all the maxima is shared out by weight: 260 for a maximum of 200 and a total
    // weight of 2 gives 30 for each unit of weight. If nothing stretches, the rest stays empty at
    // the end.
    float perStretch = 0.0f;
    if (toDistribute > childMax && stretchableCount > 0)
        perStretch = (toDistribute - childMax) / (float)stretchableCount;
    int32_t lastMargin = 0;
    bool first = true;
    for (int32_t i = 0; i < count; ++i)
    {
        GUILayoutEntry* e = g->At(i);
        const float w = Lerp(e->*axis.min, e->*axis.max, scale) + perStretch * (float)(e->*axis.stretch);
        if (!IsSpace(e))
        {
            const Offsets m(MarginOf(e).Get());
            // The first control's leading margin is already accounted for, in the leading padding
            // or in the group's own margin, so adding it here would count it twice.
            const int32_t leadMargin = first ? 0 : m.*axis.lead;
            first = false;
            position += (float)std::max(lastMargin, leadMargin);
            lastMargin = m.*axis.trail;
        }
        if (&axis == &kWidth)
            SetHorizontalOf(e, RoundHalfEven(position), RoundHalfEven(w));
        else
            SetVerticalOf(e, RoundHalfEven(position), RoundHalfEven(w));
        // Moves on by the unrounded size so that rounding errors don't add up: children of 33.3
        // start at 0, 33 and 67, where adding rounded sizes would put the third at 66.
        position += w + g->spacing;
    }
}

// Rules 5.2, 5.3 and the row case of 6: every child gets the group's full extent across.
void FillAcross(GUILayoutGroup* g, const Axis& axis, float position, float size, int32_t Offsets::*padLead,
                int32_t Offsets::*padTrail)
{
    GUIStyle* style = Checked(g->style.Get());
    const int32_t count = g->Count();
    if (!IsNone(style))
    {
        const Offsets padding(style->get_padding().Get());
        for (int32_t i = 0; i < count; ++i)
        {
            GUILayoutEntry* e = g->At(i);
            const Offsets m(MarginOf(e).Get());
            // Margin and padding collapse separately for each child. In a size of 200 with padding
            // 6 on both sides, a child with margins 4 and 10 starts at 6 and gets 200 - 10 - 6 =
            // 184.
            const float leadMar = (float)std::max(m.*axis.lead, padding.*padLead);
            const float thisPos = position + leadMar;
            const float thisSize = size - (float)std::max(m.*axis.trail, padding.*padTrail) - leadMar;
            const bool stretches = e->*axis.stretch != 0;
            // A stretching child ignores its bounds and takes all the room. Others are held within
            // them and stay at the leading edge: 184 offered to a child of 50 to 120 gives 120.
            const float given = stretches ? thisSize : Clamp(thisSize, e->*axis.min, e->*axis.max);
            if (&axis == &kWidth)
                SetHorizontalOf(e, thisPos, given);
            else
                SetVerticalOf(e, thisPos, given);
        }
        return;
    }
    // The group's own margin was drawn from its children, so the area is widened by it first and
    // then reduced by each child's margins. For a group 66 wide with margins 4 and 2, a child with
    // margins 10 and 2 starts at -4 + 10 = 6 and gets 72 - 12 = 60.
    const Offsets own(Checked(g->margin.Get()));
    const float basePos = position - (float)(own.*axis.lead);
    const float baseSize = size + (float)(own.*axis.lead + own.*axis.trail);
    for (int32_t i = 0; i < count; ++i)
    {
        GUILayoutEntry* e = g->At(i);
        const Offsets m(MarginOf(e).Get());
        const float w = baseSize - (float)(m.*axis.lead + m.*axis.trail);
        const bool stretches = e->*axis.stretch != 0;
        const float given = stretches ? w : Clamp(w, e->*axis.min, e->*axis.max);
        if (&axis == &kWidth)
            SetHorizontalOf(e, basePos + (float)(m.*axis.lead), given);
        else
            SetVerticalOf(e, basePos + (float)(m.*axis.lead), given);
    }
}
} // namespace

// Must run before SetHorizontal, which shares out the room from the child totals and stretch count
// stored here.
void GUILayoutGroup::CalcWidth()
{
    GUIStyle* s = Checked(style.Get());
    // A row sums its children's widths; a column takes the widest, margins included.
    MeasureGroup(this, kWidth, !isVertical, true, childMinWidth, childMaxWidth, stretchableCountX,
                 heightOptionGiven, s->get_fixedWidth(), s->get_stretchWidth(), &Offsets::left,
                 &Offsets::right);
}

// Must run after SetHorizontal has reached the children, since a wrapping entry works out its
// height from the width in its rectangle.
void GUILayoutGroup::CalcHeight()
{
    GUIStyle* s = Checked(style.Get());
    // Across a row the heights are maxima without margins.
    MeasureGroup(this, kHeight, isVertical, false, childMinHeight, childMaxHeight, stretchableCountY,
                 widthOptionGiven, s->get_fixedHeight(), s->get_stretchHeight(), &Offsets::top,
                 &Offsets::bottom);
}

void GUILayoutGroup::SetHorizontal(float x, float width)
{
    GUILayoutEntry::SetHorizontal(x, width);
    // The group's own rectangle keeps the position its parent gave it; from here on the children
    // are placed relative to the group's origin, so a group at x = 50 has its first child near 0.
    if (resetCoords)
        x = 0.0f;
    if (isVertical)
        FillAcross(this, kWidth, x, width, &Offsets::left, &Offsets::right);
    else
        DistributeAlong(this, kWidth, x, width, childMinWidth, childMaxWidth, stretchableCountX,
                        &Offsets::left, &Offsets::right);
}

void GUILayoutGroup::SetVertical(float y, float height)
{
    GUILayoutEntry::SetVertical(y, height);
    // An empty group still records its own rectangle above, but has nothing to place.
    if (Count() == 0)
        return;
    if (resetCoords)
        y = 0.0f;
    if (isVertical)
        DistributeAlong(this, kHeight, y, height, childMinHeight, childMaxHeight, stretchableCountY,
                        &Offsets::top, &Offsets::bottom);
    else
        FillAcross(this, kHeight, y, height, &Offsets::top, &Offsets::bottom);
}

Ref<zeptoc::String> GUILayoutGroup::ToStringImpl()
{
    std::string text =
        Utf8(GUILayoutEntry::ToStringImpl().Get()) + " child min height " + Number(childMinHeight) + " {\n";
    // Raised just around the children and lowered again before the closing brace, which then lines
    // up with the group's first line.
    s_Indent += 4;
    for (int32_t i = 0; i < Count(); ++i)
        text += Utf8(zeptoc::CallVirtual<&zeptoc::Object::ToString>(At(i)).Get()) + "\n";
    s_Indent -= 4;
    text += std::string(std::max(s_Indent, 0), ' ') + "}";
    return Text(text);
}

void GUILayoutGroup::Add(Ref<GUILayoutEntry> entry)
{
    entries->Add(std::move(entry));
}

// Hands entries back in the order they were added and moves the cursor on, so the calls on a later
// event must match those of the layout event. Asking for more than were added raises an argument
// exception.
Ref<GUILayoutEntry> GUILayoutGroup::GetNext()
{
    if (cursor < Count())
        return entries->Data()[cursor++];
    // There may be no current event; the message then shows -1 as its type.
    Ref<Event> current = Event::get_current();
    const std::string message = "Getting control " + std::to_string(cursor) +
                                "'s position in a group with only " + std::to_string(Count()) +
                                " controls when doing " +
                                std::to_string(current ? current->get_rawType() : -1) +
                                ": a control was added after the layout event.";
    zeptoc::RaiseArgumentException(message.c_str());
}

// GUIScrollGroup

void GUIScrollGroup::Construct()
{
    allowHorizontalScroll = true;
    allowVerticalScroll = true;
    GUILayoutGroup::Construct();
}

namespace
{
// A scrolling axis measures its content with no size of its own, then takes back the size the caller
// set; without one its minimum is at most 32, so the view can shrink and scroll. A set maximum also
// stops it stretching.
void KeepScrollingSize(GUILayoutEntry* e, const Axis& axis, float rememberedMin, float rememberedMax)
{
    // Options win over content. With no minimum set, content needing 300 gives 32, while content
    // needing 20 keeps 20.
    if (rememberedMin != 0.0f)
        e->*axis.min = rememberedMin;
    else if (e->*axis.min > 32.0f)
        e->*axis.min = 32.0f;
    if (rememberedMax != 0.0f)
    {
        e->*axis.max = rememberedMax;
        e->*axis.stretch = 0;
    }
}

// The scroll group's measure of one axis: `measureContent` is the group's own measure, whose result
// is kept as the content's size; `addBar` then adds room for a bar that lies across this axis.
template <class MeasureContent, class AddBar>
void MeasureScrollAxis(GUIScrollGroup* g, const Axis& axis, bool scrolls, float& contentMin,
                       float& contentMax, MeasureContent measureContent, AddBar addBar)
{
    // MeasureGroup would take the caller's bounds for limits on the content, so they are put aside
    // and cleared first. With a maximum of 200 and content of 500, contentMax becomes 500 and the
    // group's own maximum goes back to 200.
    const float rememberedMin = g->*axis.min;
    const float rememberedMax = g->*axis.max;
    if (scrolls)
        g->*axis.min = g->*axis.max = 0.0f;
    measureContent();
    contentMin = g->*axis.min;
    contentMax = g->*axis.max;
    // Runs after the content size has been stored, so the bar's thickness counts for the group's
    // bounds but not as content to scroll.
    addBar();
    if (scrolls)
        KeepScrollingSize(g, axis, rememberedMin, rememberedMax);
}

// Gives the group its content's measure on the axis again, for laying the content out.
void UseContentSize(GUILayoutEntry* e, const Axis& axis, float contentMin, float contentMax)
{
    e->*axis.min = contentMin;
    e->*axis.max = contentMax;
}

// What is left of a size beside a vertical scrollbar (its width and left margin) or under a
// horizontal one (its height and top margin).
float WidthBesideBar(float width, const Ref<GUIStyle>& verticalBar)
{
    // A bar 15 wide with a left margin of 1 leaves 184 of 200.
    GUIStyle* bar = Checked(verticalBar.Get());
    return width - bar->get_fixedWidth() - (float)bar->get_margin()->get_left();
}
float HeightBesideBar(float height, const Ref<GUIStyle>& horizontalBar)
{
    GUIStyle* bar = Checked(horizontalBar.Get());
    return height - bar->get_fixedHeight() - (float)bar->get_margin()->get_top();
}
} // namespace

Ref<GUIScrollGroup> GUIScrollGroup::New()
{
    Ref<GUIScrollGroup> group = Make<GUIScrollGroup>();
    group->Construct();
    return group;
}

// Reserves no room for a vertical bar, hence the empty last step; SetHorizontal takes that room
// out of the width instead.
void GUIScrollGroup::CalcWidth()
{
    MeasureScrollAxis(
        this, kWidth, allowHorizontalScroll, calcMinWidth, calcMaxWidth,
        [this] { GUILayoutGroup::CalcWidth(); }, [] {});
}

void GUIScrollGroup::SetHorizontal(float x, float width)
{
    const float client = needsVerticalScrollbar ? WidthBesideBar(width, verticalScrollbar) : width;
    // Content that can't shrink enough is laid out at its minimum and scrolls. Content needing 300
    // in a view of 200 is placed over 300, clientWidth becomes 300, and the rectangle stays 200
    // wide.
    if (allowHorizontalScroll && client < calcMinWidth)
    {
        needsHorizontalScrollbar = true;
        UseContentSize(this, kWidth, calcMinWidth, calcMaxWidth);
        GUILayoutGroup::SetHorizontal(x, calcMinWidth);
        // The group's SetHorizontal has just stored the content's width in the rectangle, so the
        // visible width is written back.
        rect.width = width;
        clientWidth = calcMinWidth;
        return;
    }
    needsHorizontalScrollbar = false;
    if (allowHorizontalScroll)
        UseContentSize(this, kWidth, calcMinWidth, calcMaxWidth);
    GUILayoutGroup::SetHorizontal(x, client);
    rect.width = width;
    clientWidth = client;
}

// Depends on needsHorizontalScrollbar, which SetHorizontal decides, so the horizontal pass has to
// come first.
void GUIScrollGroup::CalcHeight()
{
    MeasureScrollAxis(
        this, kHeight, allowVerticalScroll, calcMinHeight, calcMaxHeight,
        [this] { GUILayoutGroup::CalcHeight(); },
        [this]
        {
            // With a bar 15 high and a top margin of 1, both bounds grow by 16 while calcMinHeight
            // stays the height of the content.
            if (!needsHorizontalScrollbar)
                return;
            GUIStyle* bar = Checked(horizontalScrollbar.Get());
            const float extra = bar->get_fixedHeight() + (float)bar->get_margin()->get_top();
            minHeight += extra;
            maxHeight += extra;
        });
}

void GUIScrollGroup::SetVertical(float y, float height)
{
    const float actual = needsHorizontalScrollbar ? HeightBesideBar(height, horizontalScrollbar) : height;
    if (allowVerticalScroll && actual < calcMinHeight)
    {
        // The content is too tall and no bar has been allowed for yet, so the horizontal pass is
        // repeated with room for a vertical bar. The heights are then measured again, because
        // wrapped text may need more lines in the narrower space.
        if (!needsHorizontalScrollbar && !needsVerticalScrollbar)
        {
            clientWidth = WidthBesideBar(rect.width, verticalScrollbar);
            // The content isn't squeezed below its measured minimum just to make room for the bar.
            if (clientWidth < calcMinWidth)
                clientWidth = calcMinWidth;
            // SetHorizontal narrows the rectangle to clientWidth, but the view as a whole, bar
            // included, keeps its width.
            const float width = rect.width;
            SetHorizontal(rect.x, clientWidth);
            CalcHeight();
            rect.width = width;
        }
        // The group's measured bounds are kept across the placement and restored, so the content's
        // full height doesn't remain as the group's own.
        const float savedMin = minHeight;
        const float savedMax = maxHeight;
        UseContentSize(this, kHeight, calcMinHeight, calcMaxHeight);
        GUILayoutGroup::SetVertical(y, calcMinHeight);
        minHeight = savedMin;
        maxHeight = savedMax;
        // As with the width, the rectangle gets the visible height back, while clientHeight keeps
        // the full height of the content.
        rect.height = height;
        clientHeight = calcMinHeight;
        return;
    }
    if (allowVerticalScroll)
        UseContentSize(this, kHeight, calcMinHeight, calcMaxHeight);
    GUILayoutGroup::SetVertical(y, actual);
    rect.height = height;
    clientHeight = actual;
}

// GUIWordWrapEntry

void GUIWordWrapEntry::Construct(Ref<GUIStyle> entryStyle, Ref<GUIContent> entryContent,
                                 Ref<GUILayoutOptions> options)
{
    // Zero bounds mean not yet measured. Text size isn't worked out here because the height
    // depends on a width that isn't known until layout.
    GUILayoutEntry::Construct(0, 0, 0, 0, std::move(entryStyle));
    // The entry gets a content object of its own, since the text is measured at layout, after the
    // call that passed entryContent has returned.
    content = Make<GUIContent>();
    content->ConstructCopy(entryContent.Get());
    zeptoc::CallVirtual<&GUILayoutEntry::ApplyOptions>(this, options);
    // Remembers the heights that came from options, because CalcHeight overwrites minHeight and
    // maxHeight. Without these copies a second measure at another width would mistake the first
    // result for a given size.
    forcedMinHeight = minHeight;
    forcedMaxHeight = maxHeight;
}

Ref<GUIWordWrapEntry> GUIWordWrapEntry::New(Ref<GUIStyle> entryStyle, Ref<GUIContent> entryContent,
                                            Ref<GUILayoutOptions> options)
{
    Ref<GUIWordWrapEntry> entry = Make<GUIWordWrapEntry>();
    entry->Construct(std::move(entryStyle), std::move(entryContent), std::move(options));
    return entry;
}

void GUIWordWrapEntry::CalcWidth()
{
    if (minWidth != 0.0f && maxWidth != 0.0f)
        return;
    float low = 0.0f, high = 0.0f;
    Checked(style.Get())->CalcMinMaxWidth(content.Get(), &low, &high);
    // Fills in just the bound that options left at 0, so a maximum of 120 stays while the minimum
    // comes from the text.
    if (minWidth == 0.0f)
        minWidth = low;
    if (maxWidth == 0.0f)
        maxWidth = high;
}

void GUIWordWrapEntry::CalcHeight()
{
    if (forcedMinHeight != 0.0f && forcedMaxHeight != 0.0f)
        return;
    // Uses the width that SetHorizontal stored, so calling this before the horizontal pass would
    // wrap the text at an old or zero width.
    const float h = Checked(style.Get())->CalcHeight(content.Get(), rect.width);
    minHeight = forcedMinHeight != 0.0f ? forcedMinHeight : h;
    maxHeight = forcedMaxHeight != 0.0f ? forcedMaxHeight : h;
}

// GUILayoutCache

void GUILayoutCache::Construct()
{
    topLevel = GUILayoutGroup::New();
    layoutGroups = zeptoc::Stack::New();
    windows = GUILayoutGroup::New();
    // The stack starts out holding the top group, the same state that StartTree restores.
    layoutGroups->Push(Ref<zeptoc::Object>(topLevel));
}

Ref<GUILayoutCache> GUILayoutCache::New()
{
    Ref<GUILayoutCache> cache = Make<GUILayoutCache>();
    cache->Construct();
    return cache;
}

// GUILayoutUtility

void GUILayoutUtility::InitialiseStatics()
{
    // Two maps, because a window and an ordinary layout may have the same id and must not share a
    // tree.
    s_StoredLayouts = CacheMap::New();
    s_StoredWindows = CacheMap::New();
    s_Current = GUILayoutCache::New();
    // The rectangle that GetRect returns while real positions don't exist yet.
    s_DummyRect = Rect(0, 0, 1, 1);
    s_SpaceStyle = nullptr;
}

namespace
{
void PointCurrentAt(GUILayoutCache* cache)
{
    // s_Current stays the same object and takes over the cache's references, so code that reads
    // through it sees the tree of the chosen id.
    GUILayoutCache* current = GUILayoutUtility::s_Current.Get();
    current->topLevel = cache->topLevel;
    current->layoutGroups = cache->layoutGroups;
    current->windows = cache->windows;
}

// A layout event starts the cache's tree afresh.
void StartTree(GUILayoutCache* cache, Ref<GUILayoutGroup> top)
{
    // Expects SelectIDList to have run for this cache, so that both refer to the same stack. The
    // new groups are stored in both places: s_Current serves the calls that follow, and the cache
    // lets later events with this id find the tree again.
    GUILayoutCache* current = GUILayoutUtility::s_Current.Get();
    cache->topLevel = top;
    current->topLevel = top;
    current->layoutGroups->Clear();
    current->layoutGroups->Push(Ref<zeptoc::Object>(top));
    Ref<GUILayoutGroup> windows = GUILayoutGroup::New();
    cache->windows = windows;
    current->windows = windows;
}

// Raises a null reference if there is no current event, so Begin, BeginWindow and GetRect can't be
// used outside event handling.
int32_t CurrentEventType()
{
    Ref<Event> current = Event::get_current();
    return Checked(current.Get())->get_type();
}
} // namespace

Ref<GUILayoutCache> GUILayoutUtility::SelectIDList(int32_t id, bool isWindow)
{
    // Runs the static setup before the maps are read, since they are null until then.
    zeptoc::EnsureInitialized<GUILayoutUtility>();
    CacheMap* stored = (isWindow ? s_StoredWindows : s_StoredLayouts).Get();
    Ref<GUILayoutCache> cache;
    // An id seen for the first time gets an empty cache that is stored at once, so later events
    // with that id reach the same one.
    if (stored->ContainsKey(id))
        cache = stored->get_Item(id);
    else
    {
        cache = GUILayoutCache::New();
        stored->set_Item(id, cache);
    }
    PointCurrentAt(cache.Get());
    return cache;
}

// Only a layout event starts a new tree. Other events keep the one stored for this id, whose
// rectangles they are about to read.
void GUILayoutUtility::Begin(int32_t instanceID)
{
    Ref<GUILayoutCache> cache = SelectIDList(instanceID, false);
    if (CurrentEventType() == kLayout)
        StartTree(cache.Get(), GUILayoutGroup::New());
}

void GUILayoutUtility::BeginWindow(int32_t windowID, Ref<GUIStyle> style, Ref<GUILayoutOptions> options)
{
    Ref<GUILayoutCache> cache = SelectIDList(windowID, true);
    if (CurrentEventType() != kLayout)
        return;
    Ref<GUILayoutGroup> top = GUILayoutGroup::New();
    // The style goes in before the options, as set_style resets the stretch weights that options
    // may change.
    top->set_style(std::move(style));
    // An id other than -1 makes Layout hand this group to LayoutSingleGroup instead of fitting it
    // to the screen.
    top->windowID = windowID;
    if (options)
        zeptoc::CallVirtual<&GUILayoutEntry::ApplyOptions>(top.Get(), options);
    StartTree(cache.Get(), top);
}

namespace
{
// Layout works in points: 1920 pixels at 2 pixels per point are 960.
float ScreenPoints(int32_t pixels)
{
    return (float)pixels / GUIUtility::get_pixelsPerPoint();
}
} // namespace

void GUILayoutUtility::Layout()
{
    zeptoc::EnsureInitialized<GUILayoutUtility>();
    GUILayoutCache* current = s_Current.Get();
    GUILayoutGroup* top = Checked(current->topLevel.Get());
    if (top->windowID == -1)
    {
        CalcWidthOf(top);
        // The top group takes its measured maximum but no more than the screen: a maximum of 300
        // on a screen of 800 points gives 300, and a maximum of 1000 gives 800.
        SetHorizontalOf(top, 0.0f, std::min(ScreenPoints(Screen::get_width()), top->maxWidth));
        CalcHeightOf(top);
        SetVerticalOf(top, 0.0f, std::min(ScreenPoints(Screen::get_height()), top->maxHeight));
    }
    else
        LayoutSingleGroup(current->topLevel);
    // Groups in the windows list are laid out after the main tree and apart from it, so they take
    // no room from it.
    LayoutFreeGroup(current->windows);
}

void GUILayoutUtility::LayoutFullScreen()
{
    zeptoc::EnsureInitialized<GUILayoutUtility>();
    GUILayoutCache* current = s_Current.Get();
    GUILayoutGroup* top = Checked(current->topLevel.Get());
    CalcWidthOf(top);
    // Unlike Layout, this gives the whole screen even when the group's measured maximum is
    // smaller.
    SetHorizontalOf(top, 0.0f, ScreenPoints(Screen::get_width()));
    CalcHeightOf(top);
    SetVerticalOf(top, 0.0f, ScreenPoints(Screen::get_height()));
    LayoutFreeGroup(current->windows);
}

void GUILayoutUtility::LayoutFreeGroup(Ref<GUILayoutGroup> group)
{
    GUILayoutGroup* g = Checked(group.Get());
    // The entries here have to be groups, as the checked cast requires.
    for (int32_t i = 0; i < g->Count(); ++i)
        LayoutSingleGroup(zeptoc::CastChecked<GUILayoutGroup>(Ref<zeptoc::Object>(g->entries->Data()[i])));
    // Puts the cursor back at the start so that the events after layout read these groups from the
    // first one.
    g->ResetCursor();
}

void GUILayoutUtility::LayoutSingleGroup(Ref<GUILayoutGroup> group)
{
    GUILayoutGroup* g = Checked(group.Get());
    if (!g->isWindow)
    {
        // The bounds are read before the measure because CalcWidth overwrites them. A group
        // bounded to 200 with content of 300 measures 300 and is held to 200; reading them
        // afterwards would let it grow to 300. The heights below follow the same order.
        const float minW = g->minWidth, maxW = g->maxWidth;
        CalcWidthOf(g);
        SetHorizontalOf(g, g->rect.x, Clamp(g->maxWidth, minW, maxW));
        const float minH = g->minHeight, maxH = g->maxHeight;
        CalcHeightOf(g);
        SetVerticalOf(g, g->rect.y, Clamp(g->maxHeight, minH, maxH));
        return;
    }
    CalcWidthOf(g);
    const Rect r = Internal_GetWindowRect(g->windowID);
    // A window starts from its present rectangle and changes only as far as the measured bounds
    // demand: a width of 100 with a minimum of 150 becomes 150.
    SetHorizontalOf(g, r.x, Clamp(r.width, g->minWidth, g->maxWidth));
    CalcHeightOf(g);
    SetVerticalOf(g, r.y, Clamp(r.height, g->minHeight, g->maxHeight));
    // Sends the adjusted rectangle back, since the window's position and size are held on the
    // native side.
    Internal_MoveWindow(g->windowID, g->rect);
}

Rect GUILayoutUtility::GetRect(Ref<GUIContent> content, Ref<GUIStyle> style, Ref<GUILayoutOptions> options)
{
    // Checked before anything else, so a call made at the wrong time doesn't change the tree.
    GUIUtility::CheckOnGUI();
    zeptoc::EnsureInitialized<GUILayoutUtility>();
    const int32_t type = CurrentEventType();
    GUILayoutGroup* top = Checked(s_Current->topLevel.Get());
    if (type == kLayout)
    {
        GUIStyle* s = Checked(style.Get());
        // A style whose height depends on its width can't be measured yet, so its entry keeps the
        // content and measures it during layout. Other styles are measured right here.
        if (s->get_isHeightDependantOnWidth())
            top->Add(Ref<GUILayoutEntry>(GUIWordWrapEntry::New(style, content, options)));
        else
        {
            // The measured size serves as minimum and maximum alike, so such a control changes
            // size only through its options or a stretch weight.
            const Vector2 size = s->CalcSize(content.Get());
            top->Add(GUILayoutEntry::New(size.x, size.x, size.y, size.y, style, options));
        }
        return s_DummyRect;
    }
    // Returns before GetNext, so a used event doesn't move the cursor.
    if (type == kUsed)
        return s_DummyRect;
    // Relies on the same calls in the same order as at layout; a control skipped in between would
    // shift the rectangles of those after it.
    return top->GetNext()->rect;
}

Ref<GUIStyle> GUILayoutUtility::get_spaceStyle()
{
    zeptoc::EnsureInitialized<GUILayoutUtility>();
    // Made on first use and then kept, because IsSpace recognises spaces by this very object.
    if (!s_SpaceStyle)
    {
        s_SpaceStyle = GUIStyle::New();
        // Keeps ApplyStyleSettings from giving a space a horizontal stretch weight just because of
        // its style.
        s_SpaceStyle->set_stretchWidth(false);
    }
    return s_SpaceStyle;
}

Rect GUILayoutUtility::Internal_GetWindowRect(int32_t windowID)
{
    return CallInternal<Rect>(sGetWindowRect, windowID);
}

void GUILayoutUtility::Internal_MoveWindow(int32_t windowID, Rect rect)
{
    // The signature takes the rectangle by reference, so the address of the local copy is passed;
    // the caller's rectangle stays as it was.
    CallInternal<void>(sMoveWindow, windowID, &rect);
}

// GUILayout

void GUILayout::Label(Ref<zeptoc::String> text, Ref<GUILayoutOptions> options)
{
    // Wraps the text and picks the skin's label style; DoLabel then runs on layout and later
    // events alike, so the label claims its place in the first and is given its real rectangle in
    // the others.
    Ref<GUIContent> content = GUIContent::Temp(std::move(text));
    Ref<GUISkin> skin = GUI::GetSkin();
    DoLabel(content, Checked(skin.Get())->GetLabelStyle(), std::move(options));
}

void GUILayout::DoLabel(Ref<GUIContent> content, Ref<GUIStyle> style, Ref<GUILayoutOptions> options)
{
    // A null label style fails here, before a rectangle is taken.
    Checked(style.Get());
    const Rect position = GUILayoutUtility::GetRect(content, style, std::move(options));
    GUI::LabelContent(position, content.Get(), style.Get());
}

// Boxed as a float because ApplyOptions unboxes sizes as float. The result bounds the entry to
// this width and stops it stretching.
Ref<GUILayoutOption> GUILayout::Width(float width)
{
    return GUILayoutOption::New(GUILayoutOption::FixedWidth, zeptoc::Box(width));
}

Ref<GUILayoutOption> GUILayout::Height(float height)
{
    return GUILayoutOption::New(GUILayoutOption::FixedHeight, zeptoc::Box(height));
}

void RegisterGUILayoutClasses(zeptoc::Image* image)
{
    const char* ns = "VexelEngine";
    // Statics are set explicitly at registration, so registering again starts without an indent.
    GUILayoutEntry::s_Indent = 0;
    zeptoc::ClassBuilder<GUILayoutOption>(image, ns, "GUILayoutOption")
        .Field("type", &GUILayoutOption::type)
        .Field("value", &GUILayoutOption::value)
        .Method<&GUILayoutOption::Construct>(".ctor");
    using E = GUILayoutEntry;
    // Methods that the layout code reaches through CallVirtual are registered as Virtual here, and
    // derived classes replace them with Override. A new overriding method needs its Override entry
    // as well, or calls through the method table won't reach it.
    zeptoc::ClassBuilder<GUILayoutEntry>(image, ns, "GUILayoutEntry")
        .Field("minWidth", &E::minWidth)
        .Field("maxWidth", &E::maxWidth)
        .Field("minHeight", &E::minHeight)
        .Field("maxHeight", &E::maxHeight)
        .Field("rect", &E::rect)
        .Field("stretchWidth", &E::stretchWidth)
        .Field("stretchHeight", &E::stretchHeight)
        .Field("m_Style", &E::style, zeptoc::kFieldPrivate)
        .StaticField("indent", &E::s_Indent, zeptoc::kFieldPrivate)
        .Method<&E::Construct>(".ctor")
        .Method<&E::ConstructWithOptions>(".ctor")
        .Method<&E::get_style>("get_style")
        .Method<&E::set_style>("set_style")
        .Override<&E::ToStringImpl>("ToString")
        .Virtual<&E::get_margin>("get_margin")
        .Virtual<&E::CalcWidth>("CalcWidth")
        .Virtual<&E::CalcHeight>("CalcHeight")
        .Virtual<&E::SetHorizontal>("SetHorizontal")
        .Virtual<&E::SetVertical>("SetVertical")
        .Virtual<&E::ApplyStyleSettings>("ApplyStyleSettings")
        .Virtual<&E::ApplyOptions>("ApplyOptions");
    using G = GUILayoutGroup;
    // Overrides both the measuring and the placing steps, so a group can stand wherever an entry
    // can and passes each step on to its children.
    zeptoc::ClassBuilder<GUILayoutGroup, GUILayoutEntry>(image, ns, "GUILayoutGroup")
        .Field("entries", &G::entries)
        .Field("isVertical", &G::isVertical)
        .Field("resetCoords", &G::resetCoords)
        .Field("spacing", &G::spacing)
        .Field("sameSize", &G::sameSize)
        .Field("isWindow", &G::isWindow)
        .Field("windowID", &G::windowID)
        .Field("cursor", &G::cursor, zeptoc::kFieldPrivate)
        .Field("stretchableCountX", &G::stretchableCountX, zeptoc::kFieldPrivate)
        .Field("stretchableCountY", &G::stretchableCountY, zeptoc::kFieldPrivate)
        .Field("heightOptionGiven", &G::heightOptionGiven, zeptoc::kFieldPrivate)
        .Field("widthOptionGiven", &G::widthOptionGiven, zeptoc::kFieldPrivate)
        .Field("childMinWidth", &G::childMinWidth, zeptoc::kFieldPrivate)
        .Field("childMaxWidth", &G::childMaxWidth, zeptoc::kFieldPrivate)
        .Field("childMinHeight", &G::childMinHeight, zeptoc::kFieldPrivate)
        .Field("childMaxHeight", &G::childMaxHeight, zeptoc::kFieldPrivate)
        .Field("m_Margin", &G::margin, zeptoc::kFieldPrivate)
        .Method<&G::Construct>(".ctor")
        .Override<&G::get_margin>("get_margin")
        .Override<&G::ApplyOptions>("ApplyOptions")
        .Override<&G::ApplyStyleSettings>("ApplyStyleSettings")
        .Override<&G::CalcWidth>("CalcWidth")
        .Override<&G::CalcHeight>("CalcHeight")
        .Override<&G::SetHorizontal>("SetHorizontal")
        .Override<&G::SetVertical>("SetVertical")
        .Override<&G::ToStringImpl>("ToString")
        .Method<&G::Add>("Add")
        .Method<&G::GetNext>("GetNext")
        .Method<&G::ResetCursor>("ResetCursor");
    using S = GUIScrollGroup;
    // Replaces the four measure and placement steps; options, style and margin handling stay those
    // of GUILayoutGroup.
    zeptoc::ClassBuilder<GUIScrollGroup, GUILayoutGroup>(image, ns, "GUIScrollGroup")
        .Field("calcMinWidth", &S::calcMinWidth)
        .Field("calcMaxWidth", &S::calcMaxWidth)
        .Field("calcMinHeight", &S::calcMinHeight)
        .Field("calcMaxHeight", &S::calcMaxHeight)
        .Field("clientWidth", &S::clientWidth)
        .Field("clientHeight", &S::clientHeight)
        .Field("allowHorizontalScroll", &S::allowHorizontalScroll)
        .Field("allowVerticalScroll", &S::allowVerticalScroll)
        .Field("needsHorizontalScrollbar", &S::needsHorizontalScrollbar)
        .Field("needsVerticalScrollbar", &S::needsVerticalScrollbar)
        .Field("horizontalScrollbar", &S::horizontalScrollbar)
        .Field("verticalScrollbar", &S::verticalScrollbar)
        .Method<&S::Construct>(".ctor")
        .Override<&S::CalcWidth>("CalcWidth")
        .Override<&S::SetHorizontal>("SetHorizontal")
        .Override<&S::CalcHeight>("CalcHeight")
        .Override<&S::SetVertical>("SetVertical");
    using W = GUIWordWrapEntry;
    // Overrides the two measures alone; placement is the plain entry's, which stores the width
    // that CalcHeight then reads.
    zeptoc::ClassBuilder<GUIWordWrapEntry, GUILayoutEntry>(image, ns, "GUIWordWrapEntry")
        .Field("content", &W::content)
        .Field("forcedMinHeight", &W::forcedMinHeight)
        .Field("forcedMaxHeight", &W::forcedMaxHeight)
        .Method<&W::Construct>(".ctor")
        .Override<&W::CalcWidth>("CalcWidth")
        .Override<&W::CalcHeight>("CalcHeight");
    zeptoc::ClassBuilder<GUILayoutCache>(image, ns, "GUILayoutCache")
        .Field("topLevel", &GUILayoutCache::topLevel)
        .Field("layoutGroups", &GUILayoutCache::layoutGroups)
        .Field("windows", &GUILayoutCache::windows)
        .Method<&GUILayoutCache::Construct>(".ctor");
    using U = GUILayoutUtility;
    // Cleared here and filled by InitialiseStatics, the static constructor registered below, which
    // is why methods that touch these fields call EnsureInitialized first.
    U::s_StoredLayouts = nullptr;
    U::s_StoredWindows = nullptr;
    U::s_Current = nullptr;
    U::s_SpaceStyle = nullptr;
    zeptoc::ClassBuilder<GUILayoutUtility>(image, ns, "GUILayoutUtility")
        .StaticField("storedLayouts", &U::s_StoredLayouts, zeptoc::kFieldPrivate)
        .StaticField("storedWindows", &U::s_StoredWindows, zeptoc::kFieldPrivate)
        .StaticField("current", &U::s_Current, zeptoc::kFieldPrivate)
        .StaticField("kDummyRect", &U::s_DummyRect, zeptoc::kFieldPrivate)
        .StaticField("s_SpaceStyle", &U::s_SpaceStyle, zeptoc::kFieldPrivate)
        .StaticConstructor<&U::InitialiseStatics>()
        .Method<&U::SelectIDList>("SelectIDList")
        .Method<&U::Begin>("Begin")
        .Method<&U::BeginWindow>("BeginWindow")
        .Method<&U::Layout>("Layout")
        .Method<&U::LayoutFullScreen>("LayoutFullScreen")
        .Method<&U::LayoutFreeGroup>("LayoutFreeGroup")
        .Method<&U::LayoutSingleGroup>("LayoutSingleGroup")
        .Method<&U::GetRect>("GetRect")
        .Method<&U::get_spaceStyle>("get_spaceStyle")
        .Method<&U::Internal_GetWindowRect>("Internal_GetWindowRect")
        .Method<&U::Internal_MoveWindow>("Internal_MoveWindow");
    zeptoc::ClassBuilder<GUILayout>(image, ns, "GUILayout")
        .Method<&GUILayout::Label>("Label")
        .Method<&GUILayout::DoLabel>("DoLabel")
        .Method<&GUILayout::Width>("Width")
        .Method<&GUILayout::Height>("Height");
}
} // namespace VexelEngine
