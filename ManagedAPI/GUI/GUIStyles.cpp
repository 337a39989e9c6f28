#include "ManagedAPI/GUI/GUIStyles.h"

#include <cstdio>
#include <string>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/GUI/GUIEvent.h"
#include "ManagedAPI/Text/TextClasses.h"
#include "Platform/Zeptoc/List.h"

namespace VexelEngine
{
const char* const kGUISkinSlotFields[GUISkin::kSlotCount] = {
    "m_Box",          "m_Button",          "m_Toggle",          "m_Label",          "m_TextField",
    "m_TextArea",     "m_Window",          "m_HSlider",         "m_HSliderThumb",   "m_VSlider",
    "m_VSliderThumb", "m_HScrollbar",      "m_HScrollbarThumb", "m_HScrollbarLeft", "m_HScrollbarRight",
    "m_VScrollbar",   "m_VScrollbarThumb", "m_VScrollbarUp",    "m_VScrollbarDown", "m_ScrollView"};
const char* const kGUISkinSlotNames[GUISkin::kSlotCount] = {
    "box",          "button",          "toggle",          "label",          "textfield",
    "textarea",     "window",          "hslider",         "hsliderthumb",   "vslider",
    "vsliderthumb", "hscrollbar",      "hscrollbarthumb", "hscrollbarleft", "hscrollbarright",
    "vscrollbar",   "vscrollbarthumb", "vscrollbarup",    "vscrollbardown", "scrollview"};

namespace
{
InternalCallStub sOffsetInit("VexelEngine.RectOffset::Init()");
InternalCallStub sOffsetCleanup("VexelEngine.RectOffset::Cleanup()");
InternalCallStub sOffsetGetLeft("VexelEngine.RectOffset::get_left()");
InternalCallStub sOffsetSetLeft("VexelEngine.RectOffset::set_left(System.Int32)");
InternalCallStub sOffsetGetRight("VexelEngine.RectOffset::get_right()");
InternalCallStub sOffsetSetRight("VexelEngine.RectOffset::set_right(System.Int32)");
InternalCallStub sOffsetGetTop("VexelEngine.RectOffset::get_top()");
InternalCallStub sOffsetSetTop("VexelEngine.RectOffset::set_top(System.Int32)");
InternalCallStub sOffsetGetBottom("VexelEngine.RectOffset::get_bottom()");
InternalCallStub sOffsetSetBottom("VexelEngine.RectOffset::set_bottom(System.Int32)");
InternalCallStub sOffsetGetHorizontal("VexelEngine.RectOffset::get_horizontal()");
InternalCallStub sOffsetGetVertical("VexelEngine.RectOffset::get_vertical()");
InternalCallStub sStateInit("VexelEngine.GUIStyleState::Init()");
InternalCallStub sStateCleanup("VexelEngine.GUIStyleState::Cleanup()");
InternalCallStub sStateGetBackground("VexelEngine.GUIStyleState::GetBackgroundInternal()");
InternalCallStub sStateSetTextColor("VexelEngine.GUIStyleState::INTERNAL_set_textColor(VexelEngine.Color&)");
InternalCallStub sStyleInit("VexelEngine.GUIStyle::Init()");
InternalCallStub sStyleCleanup("VexelEngine.GUIStyle::Cleanup()");
InternalCallStub sStyleGetName("VexelEngine.GUIStyle::get_name()");
InternalCallStub sStyleSetName("VexelEngine.GUIStyle::set_name(System.String)");
InternalCallStub sStyleStatePtr("VexelEngine.GUIStyle::GetStyleStatePtr(System.Int32)");
InternalCallStub sStyleOffsetPtr("VexelEngine.GUIStyle::GetRectOffsetPtr(System.Int32)");
InternalCallStub sStyleImagePosition("VexelEngine.GUIStyle::get_imagePosition()");
InternalCallStub sStyleWordWrap("VexelEngine.GUIStyle::get_wordWrap()");
InternalCallStub sStyleFixedWidth("VexelEngine.GUIStyle::get_fixedWidth()");
InternalCallStub sStyleFixedHeight("VexelEngine.GUIStyle::get_fixedHeight()");
InternalCallStub sStyleGetStretchWidth("VexelEngine.GUIStyle::get_stretchWidth()");
InternalCallStub sStyleSetStretchWidth("VexelEngine.GUIStyle::set_stretchWidth(System.Boolean)");
InternalCallStub sStyleGetStretchHeight("VexelEngine.GUIStyle::get_stretchHeight()");
InternalCallStub sStyleSetStretchHeight("VexelEngine.GUIStyle::set_stretchHeight(System.Boolean)");
InternalCallStub
    sStyleDraw("VexelEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2(System.IntPtr,VexelEngine.Rect&,"
               "VexelEngine.GUIContent,System.Int32,System.Boolean)");
InternalCallStub sStyleSetDefaultFont("VexelEngine.GUIStyle::SetDefaultFont(VexelEngine.Font)");
InternalCallStub sStyleCalcSize(
    "VexelEngine.GUIStyle::Internal_CalcSize(System.IntPtr,VexelEngine.GUIContent,VexelEngine.Vector2&)");
InternalCallStub sStyleCalcHeight(
    "VexelEngine.GUIStyle::Internal_CalcHeight(System.IntPtr,VexelEngine.GUIContent,System.Single)");
InternalCallStub
    sStyleCalcMinMaxWidth("VexelEngine.GUIStyle::Internal_CalcMinMaxWidth(System.IntPtr,VexelEngine."
                          "GUIContent,System.Single&,System.Single&)");

zeptoc::Object* Self(zeptoc::Object* self)
{
    return self;
}

Ref<zeptoc::String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

Ref<zeptoc::String> Empty()
{
    return zeptoc::NewString(std::u16string_view());
}

std::string StyleUtf8(const zeptoc::String* text)
{
    return text != nullptr ? std::string(zeptoc::StringToUtf8(text).c_str()) : std::string();
}

template <class T> Ref<T> MakeStyleObject()
{
    return zeptoc::StaticRefCast<T>(zeptoc::NewObject(zeptoc::ClassOf<T>::s_Class));
}

// The slot order of the style table: the label before the text field, then the rest.
const int32_t kSlotOrder[GUISkin::kSlotCount] = {0,  1,  2,  3,  6,  4,  5,  7,  8,  9,
                                                 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
} // namespace

// RectOffset

void RectOffset::Construct()
{
    CallInternal<void>(sOffsetInit, Self(this));
}
void RectOffset::ConstructBorrowed(Ref<GUIStyle> source, intptr_t pointer)
{
    m_SourceStyle = std::move(source);
    m_Ptr = reinterpret_cast<void*>(pointer);
}
void RectOffset::Finalize()
{
    if (!m_SourceStyle && m_Ptr != nullptr)
        CallInternal<void>(sOffsetCleanup, Self(this));
}
int32_t RectOffset::get_left()
{
    return CallInternal<int32_t>(sOffsetGetLeft, Self(this));
}
void RectOffset::set_left(int32_t value)
{
    CallInternal<void>(sOffsetSetLeft, Self(this), value);
}
int32_t RectOffset::get_right()
{
    return CallInternal<int32_t>(sOffsetGetRight, Self(this));
}
void RectOffset::set_right(int32_t value)
{
    CallInternal<void>(sOffsetSetRight, Self(this), value);
}
int32_t RectOffset::get_top()
{
    return CallInternal<int32_t>(sOffsetGetTop, Self(this));
}
void RectOffset::set_top(int32_t value)
{
    CallInternal<void>(sOffsetSetTop, Self(this), value);
}
int32_t RectOffset::get_bottom()
{
    return CallInternal<int32_t>(sOffsetGetBottom, Self(this));
}
void RectOffset::set_bottom(int32_t value)
{
    CallInternal<void>(sOffsetSetBottom, Self(this), value);
}
int32_t RectOffset::get_horizontal()
{
    return CallInternal<int32_t>(sOffsetGetHorizontal, Self(this));
}
int32_t RectOffset::get_vertical()
{
    return CallInternal<int32_t>(sOffsetGetVertical, Self(this));
}
Ref<zeptoc::String> RectOffset::ToStringImpl()
{
    char text[96];
    snprintf(text, sizeof(text), "RectOffset (l:%d r:%d t:%d b:%d)", get_left(), get_right(), get_top(),
             get_bottom());
    return Text(text);
}

// GUIStyleState

void GUIStyleState::Construct()
{
    CallInternal<void>(sStateInit, Self(this));
}
void GUIStyleState::ConstructBorrowed(Ref<GUIStyle> source, intptr_t pointer)
{
    m_SourceStyle = std::move(source);
    m_Ptr = reinterpret_cast<void*>(pointer);
    m_Background = GetBackgroundInternal();
}
void GUIStyleState::Finalize()
{
    if (!m_SourceStyle && m_Ptr != nullptr)
        CallInternal<void>(sStateCleanup, Self(this));
}
Ref<Texture> GUIStyleState::GetBackgroundInternal()
{
    return Ref<Texture>(
        static_cast<Texture*>(CallInternal<zeptoc::Object*>(sStateGetBackground, Self(this))));
}
void GUIStyleState::set_textColor(Color color)
{
    CallInternal<void>(sStateSetTextColor, Self(this), &color);
}

// GUIContent

Ref<GUIContent> GUIContent::New(Ref<zeptoc::String> text)
{
    Ref<GUIContent> content = MakeStyleObject<GUIContent>();
    content->ConstructWithText(text ? std::move(text) : Empty());
    return content;
}
void GUIContent::Construct()
{
    m_Text = Empty();
    m_Image = nullptr;
    m_Tooltip = Empty();
}
void GUIContent::ConstructWithText(Ref<zeptoc::String> text)
{
    Construct();
    m_Text = std::move(text);
}
void GUIContent::ConstructCopy(GUIContent* other)
{
    Construct();
    if (other == nullptr)
        zeptoc::RaiseNullReferenceException();
    m_Text = other->m_Text;
    m_Image = other->m_Image;
    m_Tooltip = other->m_Tooltip;
}
void GUIContent::InitialiseStatics()
{
    s_Text = New();
    s_Image = New();
    s_TextImage = New();
    s_None = New();
}
Ref<GUIContent> GUIContent::Temp(Ref<zeptoc::String> text)
{
    if (!s_Text)
        InitialiseStatics();
    s_Text->m_Text = std::move(text);
    // An empty tooltip is kept rather than made again: a control's call allocates nothing.
    if (!s_Text->m_Tooltip || s_Text->m_Tooltip->GetLength() != 0)
        s_Text->m_Tooltip = Empty();
    return s_Text;
}
void GUIContent::ClearStaticCache()
{
    if (!s_Text)
        InitialiseStatics();
    s_Text->m_Text = nullptr;
    s_Text->m_Tooltip = Empty();
    s_Image->m_Image = nullptr;
    s_Image->m_Tooltip = Empty();
    s_TextImage->m_Text = nullptr;
    s_TextImage->m_Image = nullptr;
}

// GUIStyle

Ref<GUIStyle> GUIStyle::New()
{
    Ref<GUIStyle> style = MakeStyleObject<GUIStyle>();
    style->Construct();
    return style;
}
void GUIStyle::Construct()
{
    CallInternal<void>(sStyleInit, Self(this));
}
void GUIStyle::Finalize()
{
    if (m_Ptr != nullptr)
        CallInternal<void>(sStyleCleanup, Self(this));
}
Ref<GUIStyle> GUIStyle::get_none()
{
    if (!s_None)
        s_None = New();
    return s_None;
}
Ref<GUIStyleState> GUIStyle::GetNormalState()
{
    if (!m_Normal)
    {
        const intptr_t pointer = CallInternal<intptr_t>(sStyleStatePtr, Self(this), (int32_t)0);
        Ref<GUIStyleState> state = MakeStyleObject<GUIStyleState>();
        state->ConstructBorrowed(Ref<GUIStyle>(this), pointer);
        m_Normal = std::move(state);
    }
    return m_Normal;
}
Ref<RectOffset> GUIStyle::get_margin()
{
    if (!m_Margin)
    {
        const intptr_t pointer = CallInternal<intptr_t>(sStyleOffsetPtr, Self(this), (int32_t)1);
        Ref<RectOffset> offset = MakeStyleObject<RectOffset>();
        offset->ConstructBorrowed(Ref<GUIStyle>(this), pointer);
        m_Margin = std::move(offset);
    }
    return m_Margin;
}
Ref<RectOffset> GUIStyle::get_padding()
{
    if (!m_Padding)
    {
        const intptr_t pointer = CallInternal<intptr_t>(sStyleOffsetPtr, Self(this), (int32_t)2);
        Ref<RectOffset> offset = MakeStyleObject<RectOffset>();
        offset->ConstructBorrowed(Ref<GUIStyle>(this), pointer);
        m_Padding = std::move(offset);
    }
    return m_Padding;
}
Ref<zeptoc::String> GUIStyle::get_name()
{
    return Ref<zeptoc::String>(
        static_cast<zeptoc::String*>(CallInternal<zeptoc::Object*>(sStyleGetName, Self(this))));
}
void GUIStyle::set_name(Ref<zeptoc::String> name)
{
    CallInternal<void>(sStyleSetName, Self(this), static_cast<zeptoc::Object*>(name.Get()));
}
int32_t GUIStyle::get_imagePosition()
{
    return CallInternal<int32_t>(sStyleImagePosition, Self(this));
}
bool GUIStyle::get_wordWrap()
{
    return CallInternal<bool>(sStyleWordWrap, Self(this));
}
float GUIStyle::get_fixedWidth()
{
    return CallInternal<float>(sStyleFixedWidth, Self(this));
}
float GUIStyle::get_fixedHeight()
{
    return CallInternal<float>(sStyleFixedHeight, Self(this));
}
bool GUIStyle::get_stretchWidth()
{
    return CallInternal<bool>(sStyleGetStretchWidth, Self(this));
}
void GUIStyle::set_stretchWidth(bool value)
{
    CallInternal<void>(sStyleSetStretchWidth, Self(this), value);
}
bool GUIStyle::get_stretchHeight()
{
    return CallInternal<bool>(sStyleGetStretchHeight, Self(this));
}
void GUIStyle::set_stretchHeight(bool value)
{
    CallInternal<void>(sStyleSetStretchHeight, Self(this), value);
}
void GUIStyle::Draw(Rect position, GUIContent* content, int32_t controlID, bool on)
{
    if (content == nullptr)
    {
        Debug::LogErrorObject(
            Ref<zeptoc::Object>(Text("GUIStyle.Draw was given no content: nothing is drawn")));
        return;
    }
    CallInternal<void>(sStyleDraw, (intptr_t)m_Ptr, &position, Self(content), controlID, on);
}
Vector2 GUIStyle::CalcSize(GUIContent* content)
{
    Vector2 size(0, 0);
    CallInternal<void>(sStyleCalcSize, (intptr_t)m_Ptr, Self(content), &size);
    return size;
}
float GUIStyle::CalcHeight(GUIContent* content, float width)
{
    return CallInternal<float>(sStyleCalcHeight, (intptr_t)m_Ptr, Self(content), width);
}
void GUIStyle::CalcMinMaxWidth(GUIContent* content, float* minWidth, float* maxWidth)
{
    CallInternal<void>(sStyleCalcMinMaxWidth, (intptr_t)m_Ptr, Self(content), minWidth, maxWidth);
}
bool GUIStyle::get_isHeightDependantOnWidth()
{
    return get_fixedHeight() == 0.0f && get_wordWrap() && get_imagePosition() != 2;
}
void GUIStyle::SetDefaultFont(Font* font)
{
    CallInternal<void>(sStyleSetDefaultFont, static_cast<zeptoc::Object*>(font));
}
Ref<zeptoc::String> GUIStyle::ToStringImpl()
{
    const std::string text = "GUIStyle '" + StyleUtf8(get_name().Get()) + "'";
    return Text(text.c_str());
}

void GUIStyle::InternalOnAfterDeserialize()
{
    s_AfterDeserializeCalls.fetch_add(1, std::memory_order_relaxed);
    for (Ref<GUIStyleState>* state :
         {&m_Normal, &m_Hover, &m_Active, &m_OnNormal, &m_OnHover, &m_OnActive, &m_Focused, &m_OnFocused})
        *state = nullptr;
    for (Ref<RectOffset>* offset : {&m_Border, &m_Padding, &m_Margin, &m_Overflow})
        *offset = nullptr;
}

// GUISettings

void GUISettings::Construct()
{
    m_DoubleClickSelectsWord = true;
    m_TripleClickSelectsLine = true;
    m_CursorColor = Color(1, 1, 1, 1);
    m_CursorFlashSpeed = -1.0f;
    m_SelectionColor = Color(0.5f, 0.5f, 1.0f, 1.0f);
}

// GUISkin

void GUISkin::Construct()
{
    m_Settings = MakeStyleObject<GUISettings>();
    m_Settings->Construct();
    ScriptableObject::Construct();
    m_CustomStyles = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<GUIStyle>>>(
        zeptoc::NewArray(zeptoc::ClassOf<GUIStyle>::s_Class, 1));
}

void GUISkin::set_font(Ref<Font> font)
{
    m_Font = std::move(font);
    if (Object::CompareBaseObjects(this, s_Current.Get()))
        GUIStyle::SetDefaultFont(m_Font.Get());
    Apply();
}

void GUISkin::SetSlot(int32_t slot, Ref<GUIStyle> style)
{
    if (slot < 0 || slot >= kSlotCount)
        zeptoc::RaiseIndexOutOfRangeException();
    m_Slots[slot] = std::move(style);
    Apply();
}

void GUISkin::set_customStyles(Ref<zeptoc::TypedArray<Ref<GUIStyle>>> styles)
{
    m_CustomStyles = std::move(styles);
    Apply();
}

Ref<GUIStyle> GUISkin::get_error()
{
    if (!s_Error)
        s_Error = GUIStyle::New();
    return s_Error;
}

void GUISkin::Apply()
{
    if (!m_CustomStyles)
        Debug::LogObject(Ref<zeptoc::Object>(
            Text("The skin has no custom styles array; only its built-in styles are used")));
    BuildStyleCache();
}

void GUISkin::BuildStyleCache()
{
    for (int32_t slot : kSlotOrder)
        if (!m_Slots[slot])
            m_Slots[slot] = GUIStyle::New();
    Ref<zeptoc::Dictionary<Ref<zeptoc::String>, Ref<GUIStyle>>> table =
        zeptoc::Dictionary<Ref<zeptoc::String>, Ref<GUIStyle>>::New(
            0, zeptoc::KeyComparison::kOrdinalIgnoreCase);
    for (int32_t slot : kSlotOrder)
    {
        Ref<zeptoc::String> name = Text(kGUISkinSlotNames[slot]);
        table->set_Item(name, m_Slots[slot]);
        m_Slots[slot]->set_name(name);
    }
    if (m_CustomStyles)
    {
        for (uint32_t i = 0; i < m_CustomStyles->GetLength(); ++i)
        {
            Ref<GUIStyle> style = m_CustomStyles->At(i);
            if (style)
                table->set_Item(style->get_name(), style);
        }
    }
    m_Styles = std::move(table);
    Ref<GUIStyle> error = get_error();
    error->set_stretchHeight(true);
    error->GetNormalState()->set_textColor(Color(1, 0, 0, 1));
}

Ref<GUIStyle> GUISkin::FindStyle(Ref<zeptoc::String> name)
{
    if (!Object::Exists(this))
    {
        Debug::LogErrorObject(
            Ref<zeptoc::Object>(Text("The GUI skin has been destroyed: no style can be found in it")));
        return nullptr;
    }
    if (!m_Styles)
        BuildStyleCache();
    Ref<GUIStyle> style;
    if (!name || !m_Styles->TryGetValue(name, &style))
        return nullptr;
    return style;
}

Ref<GUIStyle> GUISkin::GetStyle(Ref<zeptoc::String> name)
{
    Ref<GUIStyle> style = FindStyle(name);
    if (style)
        return style;
    Ref<Event> current = Event::get_current();
    const std::string type = current ? std::to_string(current->get_type()) : std::string("none");
    const std::string warning = "Unable to find style '" + StyleUtf8(name.Get()) + "' in skin '" +
                                StyleUtf8(get_name().Get()) + "' during event " + type;
    Debug::LogWarningObject(Ref<zeptoc::Object>(Text(warning.c_str())));
    return get_error();
}

void GUISkin::MakeCurrent()
{
    s_Current = Ref<GUISkin>(this);
    GUIStyle::SetDefaultFont(m_Font.Get());
    if (s_SkinChanged)
        s_SkinChanged->Invoke();
}

Ref<zeptoc::IEnumerator> GUISkin::GetEnumerator()
{
    if (!m_Styles)
        BuildStyleCache();
    Ref<zeptoc::List<Ref<GUIStyle>>> styles = zeptoc::List<Ref<GUIStyle>>::New();
    m_Styles->ForEach([&](const Ref<zeptoc::String>&, const Ref<GUIStyle>& style) { styles->Add(style); });
    return styles->GetEnumerator();
}

namespace
{
template <int32_t... S>
void AddSlotAccessors(zeptoc::ClassBuilder<GUISkin, ScriptableObject>& skin,
                      std::integer_sequence<int32_t, S...>)
{
    static std::string getters[GUISkin::kSlotCount], setters[GUISkin::kSlotCount];
    ((getters[S] = std::string("get_") + kGUISkinSlotNames[S],
      setters[S] = std::string("set_") + kGUISkinSlotNames[S]),
     ...);
    (skin.template Method<&GUISkin::GetSlotOf<S>>(getters[S].c_str()), ...);
    (skin.template Method<&GUISkin::SetSlotOf<S>>(setters[S].c_str()), ...);
}

} // namespace

void RegisterGUIStyleClasses(zeptoc::Image* image)
{
    const char* ns = "VexelEngine";
    const zeptoc::Class* serializeField = zeptoc::ClassFromName(image, ns, "SerializeField");
    // A new runtime starts without the shared objects of the last one (the runtime released them).
    GUIStyle::s_None = nullptr;
    GUIContent::s_Text = GUIContent::s_Image = GUIContent::s_TextImage = GUIContent::s_None = nullptr;
    GUISkin::s_Error = nullptr;
    GUISkin::s_SkinChanged = nullptr;
    GUISkin::s_Current = nullptr;

    // Made first: the state and offset wrappers hold their source style.
    zeptoc::ClassBuilder<GUIStyle> style(image, ns, "GUIStyle");
    zeptoc::ClassBuilder<RectOffset>(image, ns, "RectOffset")
        .Flags(zeptoc::kTypeSerializable)
        .Field("m_Ptr", &RectOffset::m_Ptr, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_SourceStyle", &RectOffset::m_SourceStyle,
               zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Method<&RectOffset::Construct>(".ctor")
        .Method<&RectOffset::ConstructBorrowed>(".ctor")
        .Finalizer<&RectOffset::Finalize>()
        .Method<&RectOffset::get_left>("get_left")
        .Method<&RectOffset::set_left>("set_left")
        .Method<&RectOffset::get_right>("get_right")
        .Method<&RectOffset::set_right>("set_right")
        .Method<&RectOffset::get_top>("get_top")
        .Method<&RectOffset::set_top>("set_top")
        .Method<&RectOffset::get_bottom>("get_bottom")
        .Method<&RectOffset::set_bottom>("set_bottom")
        .Method<&RectOffset::get_horizontal>("get_horizontal")
        .Method<&RectOffset::get_vertical>("get_vertical")
        .Override<&RectOffset::ToStringImpl>("ToString");
    zeptoc::ClassBuilder<GUIStyleState>(image, ns, "GUIStyleState")
        .Flags(zeptoc::kTypeSerializable)
        .Field("m_Ptr", &GUIStyleState::m_Ptr, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_SourceStyle", &GUIStyleState::m_SourceStyle,
               zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Background", &GUIStyleState::m_Background,
               zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Method<&GUIStyleState::Construct>(".ctor")
        .Method<&GUIStyleState::ConstructBorrowed>(".ctor")
        .Finalizer<&GUIStyleState::Finalize>()
        .Method<&GUIStyleState::GetBackgroundInternal>("GetBackgroundInternal")
        .Method<&GUIStyleState::set_textColor>("set_textColor");
    zeptoc::ClassBuilder<GUIContent>(image, ns, "GUIContent")
        .Flags(zeptoc::kTypeSerializable)
        .Field("m_Text", &GUIContent::m_Text, zeptoc::kFieldPrivate)
        .Field("m_Image", &GUIContent::m_Image, zeptoc::kFieldPrivate)
        .Field("m_Tooltip", &GUIContent::m_Tooltip, zeptoc::kFieldPrivate)
        .StaticField("s_Text", &GUIContent::s_Text, zeptoc::kFieldPrivate)
        .StaticField("s_Image", &GUIContent::s_Image, zeptoc::kFieldPrivate)
        .StaticField("s_TextImage", &GUIContent::s_TextImage, zeptoc::kFieldPrivate)
        .StaticField("none", &GUIContent::s_None)
        .Method<&GUIContent::Construct>(".ctor")
        .Method<&GUIContent::ConstructWithText>(".ctor")
        .Method<&GUIContent::ConstructCopy>(".ctor")
        .Method<&GUIContent::get_text>("get_text")
        .Method<&GUIContent::set_text>("set_text")
        .Method<&GUIContent::Temp>("Temp")
        .Method<&GUIContent::ClearStaticCache>("ClearStaticCache");
    style.Flags(zeptoc::kTypeSerializable | zeptoc::kTypeSealed)
        .Field("m_Ptr", &GUIStyle::m_Ptr, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Normal", &GUIStyle::m_Normal, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Hover", &GUIStyle::m_Hover, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Active", &GUIStyle::m_Active, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_OnNormal", &GUIStyle::m_OnNormal, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_OnHover", &GUIStyle::m_OnHover, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_OnActive", &GUIStyle::m_OnActive, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Focused", &GUIStyle::m_Focused, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_OnFocused", &GUIStyle::m_OnFocused, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Border", &GUIStyle::m_Border, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Padding", &GUIStyle::m_Padding, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Margin", &GUIStyle::m_Margin, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Overflow", &GUIStyle::m_Overflow, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .StaticField("s_None", &GUIStyle::s_None, zeptoc::kFieldPrivate)
        .Method<&GUIStyle::Construct>(".ctor")
        .Finalizer<&GUIStyle::Finalize>()
        .Method<&GUIStyle::get_none>("get_none")
        .Method<&GUIStyle::GetNormalState>("GetNormalState")
        .Method<&GUIStyle::get_margin>("get_margin")
        .Method<&GUIStyle::get_padding>("get_padding")
        .Method<&GUIStyle::get_name>("get_name")
        .Method<&GUIStyle::set_name>("set_name")
        .Method<&GUIStyle::get_imagePosition>("get_imagePosition")
        .Method<&GUIStyle::get_wordWrap>("get_wordWrap")
        .Method<&GUIStyle::get_fixedWidth>("get_fixedWidth")
        .Method<&GUIStyle::get_fixedHeight>("get_fixedHeight")
        .Method<&GUIStyle::get_stretchWidth>("get_stretchWidth")
        .Method<&GUIStyle::set_stretchWidth>("set_stretchWidth")
        .Method<&GUIStyle::get_stretchHeight>("get_stretchHeight")
        .Method<&GUIStyle::set_stretchHeight>("set_stretchHeight")
        .Method<&GUIStyle::Draw>("Draw")
        .Method<&GUIStyle::DrawOff>("Draw")
        .Method<&GUIStyle::CalcSize>("CalcSize")
        .Method<&GUIStyle::CalcHeight>("CalcHeight")
        .Method<&GUIStyle::CalcMinMaxWidth>("CalcMinMaxWidth")
        .Method<&GUIStyle::get_isHeightDependantOnWidth>("get_isHeightDependantOnWidth")
        .Method<&GUIStyle::SetDefaultFont>("SetDefaultFont")
        .Override<&GUIStyle::ToStringImpl>("ToString")
        .Method<&GUIStyle::InternalOnAfterDeserialize>("InternalOnAfterDeserialize");
    zeptoc::ClassBuilder<GUISettings>(image, ns, "GUISettings")
        .Flags(zeptoc::kTypeSerializable | zeptoc::kTypeSealed)
        .Field("m_DoubleClickSelectsWord", &GUISettings::m_DoubleClickSelectsWord, zeptoc::kFieldPrivate)
        .FieldAttribute(serializeField)
        .Field("m_TripleClickSelectsLine", &GUISettings::m_TripleClickSelectsLine, zeptoc::kFieldPrivate)
        .FieldAttribute(serializeField)
        .Field("m_CursorColor", &GUISettings::m_CursorColor, zeptoc::kFieldPrivate)
        .FieldAttribute(serializeField)
        .Field("m_CursorFlashSpeed", &GUISettings::m_CursorFlashSpeed, zeptoc::kFieldPrivate)
        .FieldAttribute(serializeField)
        .Field("m_SelectionColor", &GUISettings::m_SelectionColor, zeptoc::kFieldPrivate)
        .FieldAttribute(serializeField)
        .Method<&GUISettings::Construct>(".ctor");
    zeptoc::RegisterDelegateType<SkinChangedDelegate>(image, ns, "SkinChangedDelegate");

    zeptoc::ClassBuilder<GUISkin, ScriptableObject> skin(image, ns, "GUISkin");
    skin.Flags(zeptoc::kTypeSerializable | zeptoc::kTypeSealed)
        .Field("m_Font", &GUISkin::m_Font, zeptoc::kFieldPrivate)
        .FieldAttribute(serializeField);
    for (int32_t slot = 0; slot < GUISkin::kSlotCount; ++slot)
    {
        const int32_t offset =
            zeptoc::detail::MemberOffset(&GUISkin::m_Slots) + (int32_t)(sizeof(Ref<GUIStyle>) * (size_t)slot);
        zeptoc::AddField(skin.Get(), kGUISkinSlotFields[slot], &zeptoc::ClassOf<GUIStyle>::s_Class->m_Type,
                         offset, zeptoc::kFieldPrivate);
        skin.FieldAttribute(serializeField);
    }
    skin.Field("m_CustomStyles", &GUISkin::m_CustomStyles, zeptoc::kFieldPrivate)
        .FieldAttribute(serializeField)
        .Field("m_Settings", &GUISkin::m_Settings, zeptoc::kFieldPrivate)
        .FieldAttribute(serializeField)
        .Field("m_Styles", &GUISkin::m_Styles, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .StaticField("s_Error", &GUISkin::s_Error, zeptoc::kFieldPrivate)
        .StaticField("m_SkinChanged", &GUISkin::s_SkinChanged, zeptoc::kFieldPrivate)
        .StaticField("current", &GUISkin::s_Current, zeptoc::kFieldPrivate)
        .Method<&GUISkin::Construct>(".ctor")
        .Method<&GUISkin::OnEnable>("OnEnable")
        .Method<&GUISkin::get_font>("get_font")
        .Method<&GUISkin::set_font>("set_font")
        .Method<&GUISkin::GetLabelStyle>("GetLabelStyle")
        .Method<&GUISkin::get_customStyles>("get_customStyles")
        .Method<&GUISkin::set_customStyles>("set_customStyles")
        .Method<&GUISkin::get_settings>("get_settings")
        .Method<&GUISkin::get_error>("get_error")
        .Method<&GUISkin::Apply>("Apply")
        .Method<&GUISkin::BuildStyleCache>("BuildStyleCache")
        .Method<&GUISkin::FindStyle>("FindStyle")
        .Method<&GUISkin::GetStyle>("GetStyle")
        .Method<&GUISkin::MakeCurrent>("MakeCurrent")
        .Method<&GUISkin::GetEnumerator>("GetEnumerator");
    AddSlotAccessors(skin, std::make_integer_sequence<int32_t, GUISkin::kSlotCount>());
}
} // namespace VexelEngine
