/*
 * Runs immediate-mode GUI controls on top of the engine's internal calls. BeginGUI opens a pass by
 * storing the skin mode and instance ID and installing the default skin. Controls called after it
 * look at the type of the current Event and draw, react to the mouse or do nothing, and EndGUI
 * runs the layout step and closes the pass. A GUI method left by an ExitGUIException is closed
 * through EndGUIFromException instead. The controls share the skin in s_Skin, which
 * CallWindowDelegate swaps for a window's body and then puts back.
 */
#include "ManagedAPI/GUI/GUIControls.h"

#include <cmath>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/GUI/GUILayout.h"

namespace VexelEngine
{
namespace
{
// Each text is the managed signature of the engine function behind the stub. The CallInternal
// arguments must follow it in order and type: a parameter with & is passed as an address,
// System.IntPtr as an intptr_t.
InternalCallStub sGetColor("VexelEngine.GUI::INTERNAL_get_color(VexelEngine.Color&)");
InternalCallStub sSetColor("VexelEngine.GUI::INTERNAL_set_color(VexelEngine.Color&)");
InternalCallStub sSetChanged("VexelEngine.GUI::set_changed(System.Boolean)");
InternalCallStub sDoLabel(
    "VexelEngine.GUI::INTERNAL_CALL_DoLabel(VexelEngine.Rect&,VexelEngine.GUIContent,System.IntPtr)");
InternalCallStub sBlendMaterial("VexelEngine.GUI::get_blendMaterial()");
InternalCallStub sBlitMaterial("VexelEngine.GUI::get_blitMaterial()");
InternalCallStub sGetDepth("VexelEngine.GUIUtility::Internal_GetGUIDepth()");
InternalCallStub sGetControlID("VexelEngine.GUIUtility::GetControlID(System.Int32,VexelEngine.FocusType)");
InternalCallStub
    sGetControlIDInRect("VexelEngine.GUIUtility::INTERNAL_CALL_Internal_GetNextControlID2(System.Int32,"
                        "VexelEngine.FocusType,VexelEngine.Rect&)");
InternalCallStub sGetHotControl("VexelEngine.GUIUtility::Internal_GetHotControl()");
InternalCallStub sSetHotControl("VexelEngine.GUIUtility::Internal_SetHotControl(System.Int32)");
InternalCallStub sGetDefaultSkin("VexelEngine.GUIUtility::Internal_GetDefaultSkin(System.Int32)");
InternalCallStub sPixelsPerPoint("VexelEngine.GUIUtility::Internal_GetPixelsPerPoint()");
InternalCallStub sExitGUI("VexelEngine.GUIUtility::Internal_ExitGUI()");

// Both must agree with the event numbering that TypeName in GUIEvent.cpp indexes by, where 7 is
// Repaint and 8 is Layout.
constexpr int32_t kRepaint = 7;
constexpr int32_t kLayout = 8;

Ref<zeptoc::String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

int32_t CurrentEventType()
{
    Ref<Event> current = Event::get_current();
    if (!current)
        zeptoc::RaiseNullReferenceException();
    return current->get_type();
}

template <class T> T* Checked(T* value)
{
    if (value == nullptr)
        zeptoc::RaiseNullReferenceException();
    return value;
}

// Compares the exact class, so a type derived from ExitGUIException does not count. Null is
// allowed, since an exception may have no inner one.
bool IsExitGUI(zeptoc::Object* exception)
{
    return exception != nullptr && exception->m_Class == zeptoc::ClassOf<ExitGUIException>::s_Class;
}
} // namespace

// GUIUtility

int32_t GUIUtility::Internal_GetGUIDepth()
{
    return CallInternal<int32_t>(sGetDepth);
}

void GUIUtility::CheckOnGUI()
{
    if (Internal_GetGUIDepth() <= 0)
        zeptoc::RaiseArgumentException("You can only call GUI functions from inside a GUI method.");
}

int32_t GUIUtility::GetControlID(int32_t hint, int32_t focus)
{
    return CallInternal<int32_t>(sGetControlID, hint, focus);
}

int32_t GUIUtility::GetControlIDInRect(int32_t hint, int32_t focus, Rect position)
{
    return CallInternal<int32_t>(sGetControlIDInRect, hint, focus, &position);
}

int32_t GUIUtility::get_hotControl()
{
    return CallInternal<int32_t>(sGetHotControl);
}

void GUIUtility::set_hotControl(int32_t control)
{
    CallInternal<void>(sSetHotControl, control);
}

Ref<GUISkin> GUIUtility::GetDefaultSkin()
{
    zeptoc::Object* skin = CallInternal<zeptoc::Object*>(sGetDefaultSkin, s_SkinMode);
    // An object of another class counts as no skin, which keeps the static_cast below valid. Null
    // passes through, so callers must cope with an empty result.
    if (skin != nullptr && !zeptoc::IsInstanceOf(skin, zeptoc::ClassOf<GUISkin>::s_Class))
        return nullptr;
    return Ref<GUISkin>(static_cast<GUISkin*>(skin));
}

float GUIUtility::get_pixelsPerPoint()
{
    return CallInternal<float>(sPixelsPerPoint);
}

void GUIUtility::Internal_ExitGUI()
{
    CallInternal<void>(sExitGUI);
}

void GUIUtility::BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useLayout)
{
    // Stored before SetSkin, because the null skin makes DoSetSkin fetch the default one and
    // GetDefaultSkin reads s_SkinMode. SetSkin also checks the depth, so the engine must already
    // count this pass when it calls BeginGUI.
    s_SkinMode = skinMode;
    s_PassInstanceID = instanceID;
    GUI::SetSkin(nullptr);
    if (useLayout != 0)
    {
        GUILayoutUtility::SelectIDList(instanceID, false);
        GUILayoutUtility::Begin(instanceID);
    }
    GUI::set_changed(false);
}

void GUIUtility::EndGUI(int32_t layoutType)
{
    // Internal_ExitGUI has to run once on either way out: the catch block calls it and rethrows,
    // while the normal path reaches the call after the block.
    try
    {
        if (CurrentEventType() == kLayout)
        {
            if (layoutType == 1)
                GUILayoutUtility::Layout();
            else if (layoutType == 2)
                GUILayoutUtility::LayoutFullScreen();
        }
        // The body may have left another list selected, as CallWindowDelegate does with its
        // window's ID, so the pass's own list is chosen again.
        GUILayoutUtility::SelectIDList(s_PassInstanceID, false);
        GUIContent::ClearStaticCache();
    }
    catch (...)
    {
        Internal_ExitGUI();
        throw;
    }
    Internal_ExitGUI();
}

// Answers whether the exception was just a request to leave the GUI method. On true the pass has
// been closed here; on false nothing was closed and the exception is still the caller's to handle.
bool GUIUtility::EndGUIFromException(zeptoc::Object* exception)
{
    if (exception == nullptr)
        return false;
    // Looks one level down, so an ExitGUIException wrapped in another exception is recognised and
    // one wrapped twice is not.
    zeptoc::Object* inner = nullptr;
    if (zeptoc::IsInstanceOf(exception, zeptoc::GetCoreClasses().exception))
        inner = static_cast<zeptoc::Exception*>(exception)->m_InnerException.Get();
    if (!IsExitGUI(exception) && !IsExitGUI(inner))
        return false;
    Internal_ExitGUI();
    return true;
}

// GUI

void GUI::InitialiseStatics()
{
    s_Skin = nullptr;
    // Text creates a managed string, so the hashes can be made only once the runtime is up; until
    // then the hints are 0.
    s_BoxHint = zeptoc::StringHash(Text("box").Get());
    s_RepeatButtonHint = zeptoc::StringHash(Text("repeatbutton").Get());
}

Ref<GUISkin> GUI::GetSkin()
{
    GUIUtility::CheckOnGUI();
    return s_Skin;
}

void GUI::SetSkin(Ref<GUISkin> skin)
{
    GUIUtility::CheckOnGUI();
    DoSetSkin(std::move(skin));
}

// Does the work of SetSkin without the depth check. The default skin can itself be null; s_Skin is
// then empty, and BoxText and RepeatButton raise.
void GUI::DoSetSkin(Ref<GUISkin> skin)
{
    if (!VexelEngine::Object::Exists(skin.Get()))
        skin = GUIUtility::GetDefaultSkin();
    s_Skin = skin;
    if (s_Skin)
        s_Skin->MakeCurrent();
}

Color GUI::get_color()
{
    Color color(0, 0, 0, 0);
    CallInternal<void>(sGetColor, &color);
    return color;
}

void GUI::set_color(Color color)
{
    CallInternal<void>(sSetColor, &color);
}

void GUI::set_changed(bool changed)
{
    CallInternal<void>(sSetChanged, changed);
}

// The shorter overloads fill in one argument each and pass on: StretchToFill, then alpha blending
// on, then an image aspect of 0, which stands for the texture's own.
void GUI::DrawTexture(Rect position, Ref<Texture> texture)
{
    DrawTextureScaled(position, std::move(texture), (int32_t)ScaleMode::StretchToFill);
}

void GUI::DrawTextureScaled(Rect position, Ref<Texture> texture, int32_t scaleMode)
{
    DrawTextureBlended(position, std::move(texture), scaleMode, true);
}

void GUI::DrawTextureBlended(Rect position, Ref<Texture> texture, int32_t scaleMode, bool alphaBlend)
{
    DrawTextureFull(position, std::move(texture), scaleMode, alphaBlend, 0.0f);
}

void GUI::DrawTextureFull(Rect position, Ref<Texture> texture, int32_t scaleMode, bool alphaBlend,
                          float imageAspect)
{
    GUIUtility::CheckOnGUI();
    if (CurrentEventType() != kRepaint)
        return;
    // Tested after the event type, so a missing texture is reported on Repaint and not on the
    // frame's other events as well.
    if (!VexelEngine::Object::Exists(texture.Get()))
    {
        Debug::LogWarningObject(Ref<zeptoc::Object>(Text("GUI.DrawTexture: texture is null")));
        return;
    }
    // A 200 by 100 texture gives 2. A height of 0 gives infinity or NaN in float division, which
    // the test below turns away.
    if (imageAspect == 0.0f)
        imageAspect = (float)texture->get_width() / (float)texture->get_height();
    // Both aspects divide: a degenerate rectangle or texture would spread NaN or infinity into the
    // draw, so it draws nothing.
    if (!(position.width > 0.0f || position.width < 0.0f) ||
        !(position.height > 0.0f || position.height < 0.0f) || !std::isfinite(position.width) ||
        !std::isfinite(position.height) || !std::isfinite(imageAspect) || imageAspect == 0.0f)
        return;
    const float destinationAspect = position.width / position.height;
    InternalDrawTextureArguments arguments{};
    arguments.texture = texture;
    arguments.color = Color32::FromColor(get_color());
    arguments.mat = alphaBlend ? get_blendMaterial() : get_blitMaterial();
    // For positive sizes the branches below use whichever ratio is at most 1, so it works as a
    // share of the width or height. A 200 by 100 target (aspect 2) and a square image (aspect 1)
    // give r = 0.5 and s = 2.
    const float r = imageAspect / destinationAspect;
    const float s = destinationAspect / imageAspect;
    switch (scaleMode)
    {
    case (int32_t)ScaleMode::StretchToFill:
        arguments.screenRect = position;
        arguments.sourceRect = Rect(0, 0, 1, 1);
        break;
    // Fills the target and cuts the image. The square image uses Rect(0, 0.25, 1, 0.5), the middle
    // half of its height. An image of aspect 4 has s = 0.5 and uses Rect(0.25, 0, 0.5, 1), the
    // middle half of its width.
    case (int32_t)ScaleMode::ScaleAndCrop:
        arguments.screenRect = position;
        arguments.sourceRect = imageAspect < destinationAspect ? Rect(0, (1.0f - r) * 0.5f, 1, r)
                                                               : Rect(0.5f - s * 0.5f, 0, s, 1);
        break;
    // Keeps the whole image and shrinks the target around its centre. In the same 200 by 100
    // target the square image lands at x + 50 with width 100, and the image of aspect 4 at y + 25
    // with height 50.
    case (int32_t)ScaleMode::ScaleToFit:
        arguments.sourceRect = Rect(0, 0, 1, 1);
        arguments.screenRect = imageAspect < destinationAspect
                                   ? Rect(position.x + (1.0f - r) * position.width * 0.5f, position.y,
                                          r * position.width, position.height)
                                   : Rect(position.x, position.y + (1.0f - s) * position.height * 0.5f,
                                          position.width, s * position.height);
        break;
    // An unknown mode has no rectangles, so it leaves before the draw.
    default:
        return;
    }
    Graphics::DrawTexture(&arguments);
}

// The local Ref keeps the content alive while Box works with the raw pointer. Slot 0 of the skin
// is the box style; RepeatButton takes slot 1.
void GUI::BoxText(Rect position, Ref<zeptoc::String> text)
{
    Ref<GUIContent> content = GUIContent::Temp(std::move(text));
    GUISkin* skin = Checked(s_Skin.Get());
    Box(position, content.Get(), skin->m_Slots[0].Get());
}

void GUI::Box(Rect position, GUIContent* content, GUIStyle* style)
{
    GUIUtility::CheckOnGUI();
    // The ID is requested before the Repaint test, so the number of requests is the same for every
    // event type.
    const int32_t id = GUIUtility::GetControlID(s_BoxHint, (int32_t)FocusType::Passive);
    if (CurrentEventType() == kRepaint)
        Checked(style)->Draw(position, content, id, false);
}

bool GUI::RepeatButton(Rect position, Ref<zeptoc::String> text)
{
    Ref<GUIContent> content = GUIContent::Temp(std::move(text));
    GUISkin* skin = Checked(s_Skin.Get());
    return DoRepeatButton(position, content.Get(), skin->m_Slots[1].Get(), (int32_t)FocusType::Focusable);
}

// Returns true on each Repaint while the button is held with the pointer on it, and once more on a
// release inside. The hot control links these events: the press (case 0) stores the ID, and later
// events compare with it.
bool GUI::DoRepeatButton(Rect position, GUIContent* content, GUIStyle* style, int32_t focus)
{
    GUIUtility::CheckOnGUI();
    const int32_t id = GUIUtility::GetControlIDInRect(s_RepeatButtonHint, focus, position);
    Ref<Event> current = Event::get_current();
    Checked(current.Get());
    switch (current->GetTypeForControl(id))
    {
    case 0:
        if (position.Contains(current->get_mousePosition()))
        {
            GUIUtility::set_hotControl(id);
            current->Use();
        }
        return false;
    // Only the control that took the press reacts. It gives up the hot control wherever the
    // pointer is, but reports true just for a release inside.
    case 1:
        if (GUIUtility::get_hotControl() == id)
        {
            GUIUtility::set_hotControl(0);
            current->Use();
            return position.Contains(current->get_mousePosition());
        }
        return false;
    case kRepaint:
        Checked(style)->Draw(position, content, id, false);
        return GUIUtility::get_hotControl() == id && position.Contains(current->get_mousePosition());
    default:
        return false;
    }
}

void GUI::LabelContent(Rect position, GUIContent* content, GUIStyle* style)
{
    GUIUtility::CheckOnGUI();
    // The engine receives the style as a native handle, so a null style has to raise here, before
    // m_Ptr is read.
    const intptr_t handle = (intptr_t)Checked(style)->m_Ptr;
    CallInternal<void>(sDoLabel, &position, static_cast<zeptoc::Object*>(content), handle);
}

Ref<Material> GUI::get_blendMaterial()
{
    return Ref<Material>(static_cast<Material*>(CallInternal<zeptoc::Object*>(sBlendMaterial)));
}

Ref<Material> GUI::get_blitMaterial()
{
    return Ref<Material>(static_cast<Material*>(CallInternal<zeptoc::Object*>(sBlitMaterial)));
}

void GUI::CallWindowDelegate(WindowFunction* body, int32_t id, Ref<GUISkin> skin, int32_t forceRect,
                             float width, float height, Ref<GUIStyle> style)
{
    // The window's list is selected first, so that BeginWindow, the body and the closing Layout
    // all work after that choice.
    GUILayoutUtility::SelectIDList(id, true);
    Ref<GUISkin> saved = GetSkin();
    const bool layout = CurrentEventType() == kLayout;
    if (layout)
    {
        Ref<GUILayoutOptions> options;
        if (forceRect != 0)
        {
            options = zeptoc::StaticRefCast<GUILayoutOptions>(
                zeptoc::NewArray(zeptoc::ClassOf<GUILayoutOption>::s_Class, 2));
            options->Data()[0] = GUILayout::Width(width);
            options->Data()[1] = GUILayout::Height(height);
        }
        GUILayoutUtility::BeginWindow(id, std::move(style), options);
    }
    SetSkin(std::move(skin));
    Checked(body)->Invoke(id);
    // The type is read again because the body may have changed it, for example with set_type.
    if (CurrentEventType() == kLayout)
        GUILayoutUtility::Layout();
    SetSkin(saved);
}

void RegisterGUIControlClasses(zeptoc::Image* image)
{
    const char* ns = "VexelEngine";
    GUIUtility::s_SkinMode = 0;
    GUIUtility::s_PassInstanceID = 0;
    zeptoc::ClassBuilder<FocusType>(image, ns, "FocusType")
        .EnumMember("Focusable", FocusType::Focusable)
        .EnumMember("Passive", FocusType::Passive);
    zeptoc::ClassBuilder<ScaleMode>(image, ns, "ScaleMode")
        .EnumMember("StretchToFill", ScaleMode::StretchToFill)
        .EnumMember("ScaleAndCrop", ScaleMode::ScaleAndCrop)
        .EnumMember("ScaleToFit", ScaleMode::ScaleToFit);
    zeptoc::ClassBuilder<ExitGUIException, zeptoc::Exception>(image, ns, "ExitGUIException");
    zeptoc::RegisterDelegateType<WindowFunction>(image, ns, "WindowFunction");
    using U = GUIUtility;
    // Managed callers see the names in quotes, which may differ from the C++ ones:
    // s_PassInstanceID is published as s_OriginalID, and GetControlIDInRect as an overload of
    // GetControlID. A rename in C++ must leave these texts alone.
    zeptoc::ClassBuilder<GUIUtility>(image, ns, "GUIUtility")
        .StaticField("s_SkinMode", &U::s_SkinMode, zeptoc::kFieldPrivate)
        .StaticField("s_OriginalID", &U::s_PassInstanceID, zeptoc::kFieldPrivate)
        .Method<&U::CheckOnGUI>("CheckOnGUI")
        .Method<&U::Internal_GetGUIDepth>("Internal_GetGUIDepth")
        .Method<&U::GetControlID>("GetControlID")
        .Method<&U::GetControlIDInRect>("GetControlID")
        .Method<&U::get_hotControl>("get_hotControl")
        .Method<&U::set_hotControl>("set_hotControl")
        .Method<&U::GetDefaultSkin>("GetDefaultSkin")
        .Method<&U::get_pixelsPerPoint>("get_pixelsPerPoint")
        .Method<&U::Internal_ExitGUI>("Internal_ExitGUI")
        .Method<&U::BeginGUI>("BeginGUI")
        .Method<&U::EndGUI>("EndGUI")
        .Method<&U::EndGUIFromException>("EndGUIFromException");
    GUI::InitialiseStatics();
    zeptoc::ClassBuilder<GUI>(image, ns, "GUI")
        .StaticField("s_Skin", &GUI::s_Skin, zeptoc::kFieldPrivate)
        .StaticField("s_BoxHash", &GUI::s_BoxHint, zeptoc::kFieldPrivate)
        .StaticField("s_RepeatButtonHash", &GUI::s_RepeatButtonHint, zeptoc::kFieldPrivate)
        .Method<&GUI::GetSkin>("GetSkin")
        .Method<&GUI::SetSkin>("SetSkin")
        .Method<&GUI::DoSetSkin>("DoSetSkin")
        .Method<&GUI::get_color>("get_color")
        .Method<&GUI::set_color>("set_color")
        .Method<&GUI::set_changed>("set_changed")
        .Method<&GUI::DrawTexture>("DrawTexture")
        .Method<&GUI::DrawTextureScaled>("DrawTexture")
        .Method<&GUI::DrawTextureBlended>("DrawTexture")
        .Method<&GUI::DrawTextureFull>("DrawTexture")
        .Method<&GUI::BoxText>("Box")
        .Method<&GUI::Box>("Box")
        .Method<&GUI::RepeatButton>("RepeatButton")
        .Method<&GUI::DoRepeatButton>("DoRepeatButton")
        .Method<&GUI::LabelContent>("Label")
        .Method<&GUI::get_blendMaterial>("get_blendMaterial")
        .Method<&GUI::get_blitMaterial>("get_blitMaterial")
        .Method<&GUI::CallWindowDelegate>("CallWindowDelegate");
}
} // namespace VexelEngine
