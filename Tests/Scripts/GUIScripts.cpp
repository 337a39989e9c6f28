// The test player's GUI script: GUIProbe draws a box and a repeat button from its GUI method with a
// skin of plain styles it makes itself, and writes one line per press and release answer
// ("script: [f<frame>] <object> <what>"). Its Update calls a GUI control outside any GUI pass on
// frame 3; its GUI method throws on frame 15 and asks to end the pass on frame 17. Its first GUI call
// describes the built-in skin as the player loaded it.
#include <cstdio>
#include <string>

#include "ManagedAPI/GUI/GUIControls.h"
#include "ManagedAPI/GUI/GUILayout.h"
#include "ManagedAPI/GUI/GUIStyles.h"
#include "ManagedAPI/Text/TextClasses.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldValues.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace GUIScripts
{
using VexelEngine::Ref;

namespace
{
int32_t GUIFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : -1;
}

const VexelEngine::Rect kButton(100, 100, 200, 50);

std::string NameOf(int32_t instanceID)
{
    // Loads it when nothing has yet, as the GUI does when it draws the background.
    Object* object = PPtr<Object>(instanceID);
    return object != nullptr ? std::string(object->GetName()) : std::string("-");
}

// "<slot>: <normal>|<hover>|<active>|<focused> text <r g b>, border <l r t b>"
std::string DescribeStyle(const char* slot, const Ref<VexelEngine::GUIStyle>& style)
{
    if (!style || style->m_Ptr == nullptr)
        return std::string(slot) + ": none";
    const ScriptGUIStyle& record = *static_cast<const ScriptGUIStyle*>(style->m_Ptr);
    char text[160];
    snprintf(text, sizeof(text), " text %.2g %.2g %.2g, border %d %d %d %d", record.m_Normal.m_TextColor.r,
             record.m_Normal.m_TextColor.g, record.m_Normal.m_TextColor.b, record.m_Border.m_Left,
             record.m_Border.m_Right, record.m_Border.m_Top, record.m_Border.m_Bottom);
    return std::string(slot) + ": " + NameOf(record.m_Normal.m_Background.instanceID) + "|" +
           NameOf(record.m_Hover.m_Background.instanceID) + "|" +
           NameOf(record.m_Active.m_Background.instanceID) + "|" +
           NameOf(record.m_Focused.m_Background.instanceID) + text;
}
} // namespace

struct GUIProbe : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GUISkin> m_Skin;
    int32_t m_LastAnswerFrame;
    bool m_SkinDescribed;

    void Log(const std::string& what)
    {
        const std::string name = zeptoc::StringToUtf8(get_name().Get()).c_str();
        printf("script: [f%d] %s %s\n", GUIFrame(), name.c_str(), what.c_str());
        fflush(stdout);
    }
    void Start()
    {
        m_Skin = VexelEngine::ScriptableObject::CreateInstance<VexelEngine::GUISkin>();
        m_Skin->Apply();
    }
    void Update()
    {
        const int32_t frame = GUIFrame();
        if (frame == 3)
        {
            Log("calls GUI.Box from Update");
            VexelEngine::GUI::BoxText(VexelEngine::Rect(0, 0, 10, 10), zeptoc::NewStringFromUtf8("outside"));
            Log("was not stopped");
        }
        if (frame == 4 || frame == 16 || frame == 18)
        {
            GUIState* state = GUIState::Get();
            Log(std::string("sees depth ") + std::to_string(VexelEngine::GUIUtility::Internal_GetGUIDepth()) +
                " and " + std::to_string(state != nullptr ? (int)state->m_Clip.GetCount() : -1) +
                " clip entries");
        }
    }
    void OnGUI()
    {
        const int32_t frame = GUIFrame();
        if (!m_SkinDescribed)
        {
            m_SkinDescribed = true;
            Ref<VexelEngine::GUISkin> builtin = VexelEngine::GUIUtility::GetDefaultSkin();
            if (!builtin)
                Log("finds no built-in skin");
            else
            {
                Log("built-in skin font " + NameOf(builtin->m_Font ? builtin->m_Font->GetInstanceID() : 0));
                const char* slots[] = {"box", "button", "label", "textfield"};
                const int32_t indices[] = {0, 1, 3, 4};
                for (int32_t i = 0; i < 4; ++i)
                    Log(DescribeStyle(slots[i], builtin->GetSlot(indices[i])));
            }
        }
        VexelEngine::GUI::SetSkin(m_Skin);
        Ref<VexelEngine::Event> current = VexelEngine::Event::get_current();
        const int32_t type = current->get_type();
        VexelEngine::GUI::BoxText(VexelEngine::Rect(10, 10, 50, 50), zeptoc::NewStringFromUtf8("box"));
        const bool answer = VexelEngine::GUI::RepeatButton(kButton, zeptoc::NewStringFromUtf8("hold"));
        if (type == 0 || type == 1)
            Log(std::string(type == 0 ? "press" : "release") + " answers " + (answer ? "true" : "false") +
                ", hot control held: " + (VexelEngine::GUIUtility::get_hotControl() != 0 ? "yes" : "no"));
        if (type == 7 && answer && m_LastAnswerFrame != frame)
        {
            m_LastAnswerFrame = frame;
            Log("repaint answers true");
        }
        if (frame == 15 && type == 7)
            zeptoc::RaiseArgumentException("GUIProbe fails in its GUI method");
        if (frame == 17 && type == 7)
            zeptoc::Raise(
                zeptoc::NewException(zeptoc::ClassOf<VexelEngine::ExitGUIException>::s_Class, nullptr));
    }
};

// GUILayoutProbe draws with the built-in skin: a box, three automatically laid-out labels (the second
// with a fixed width) and a repeat button. On each repaint it writes the rectangles the layout handed
// out ("script: [f<n>] layout <x> <y> <w> <h>; ..."), one line per press and release answer, and
// each key-down it hears, and whether the keyboard focus is on the button before and after a Tab.
struct GUILayoutProbe : VexelEngine::CodeBehaviour
{
    Ref<zeptoc::TypedArray<Ref<VexelEngine::GUILayoutOption>>> m_NoOptions;
    Ref<zeptoc::TypedArray<Ref<VexelEngine::GUILayoutOption>>> m_WidthOption;

    void Log(const std::string& what)
    {
        printf("script: [f%d] %s\n", GUIFrame(), what.c_str());
        fflush(stdout);
    }
    void Start()
    {
        m_NoOptions = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<VexelEngine::GUILayoutOption>>>(
            zeptoc::NewArray(zeptoc::ClassOf<VexelEngine::GUILayoutOption>::s_Class, 0));
        m_WidthOption = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<VexelEngine::GUILayoutOption>>>(
            zeptoc::NewArray(zeptoc::ClassOf<VexelEngine::GUILayoutOption>::s_Class, 1));
        m_WidthOption->Data()[0] = VexelEngine::GUILayout::Width(150);
    }
    void OnGUI()
    {
        const int32_t type = VexelEngine::Event::get_current()->get_type();
        VexelEngine::GUILayout::Label(zeptoc::NewStringFromUtf8("First line"), m_NoOptions);
        VexelEngine::GUILayout::Label(zeptoc::NewStringFromUtf8("Second"), m_WidthOption);
        VexelEngine::GUILayout::Label(zeptoc::NewStringFromUtf8("Third one"), m_NoOptions);
        VexelEngine::GUI::BoxText(VexelEngine::Rect(200, 20, 100, 60), zeptoc::NewStringFromUtf8("box"));
        const bool answer = VexelEngine::GUI::RepeatButton(VexelEngine::Rect(200, 120, 100, 40),
                                                           zeptoc::NewStringFromUtf8("hold"));
        if (type == 0 || type == 1)
            Log(std::string(type == 0 ? "press" : "release") + " answers " + (answer ? "true" : "false") +
                ", hot control held: " + (VexelEngine::GUIUtility::get_hotControl() != 0 ? "yes" : "no"));
        if (type == 4)
            Log("key down " + std::to_string(VexelEngine::Event::get_current()->get_keyCode()) + " char " +
                std::to_string((int)VexelEngine::Event::get_current()->get_character()));
        // The button is the only control that could hold the keyboard focus.
        if (type == 7 && (GUIFrame() == 12 || GUIFrame() == 14))
        {
            GUIState* state = GUIState::Get();
            Log(std::string("keyboard focus on the button: ") +
                (state != nullptr && state->m_KeyboardControl != 0 ? "yes" : "no"));
        }
        if (type == 7 && GUIFrame() == 2)
        {
            VexelEngine::GUILayoutGroup* top = VexelEngine::GUILayoutUtility::s_Current->topLevel.Get();
            std::string line = "layout";
            for (int32_t i = 0; i < top->Count(); ++i)
            {
                const VexelEngine::Rect r = top->At(i)->rect;
                char text[80];
                snprintf(text, sizeof(text), " %g %g %g %g;", r.x, r.y, r.width, r.height);
                line += text;
            }
            Log(line);
        }
    }
};

} // namespace GUIScripts

void RegisterGUITestScriptClasses(zeptoc::Image* image)
{
    using namespace GUIScripts;
    zeptoc::ClassBuilder<GUILayoutProbe, VexelEngine::CodeBehaviour>(image, "Tests", "GUILayoutProbe")
        .Field("m_NoOptions", &GUILayoutProbe::m_NoOptions,
               zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_WidthOption", &GUILayoutProbe::m_WidthOption,
               zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Method<&GUILayoutProbe::Start>("Start")
        .Method<&GUILayoutProbe::OnGUI>("OnGUI");

    zeptoc::ClassBuilder<GUIProbe, VexelEngine::CodeBehaviour>(image, "Tests", "GUIProbe")
        .Method<&GUIProbe::Start>("Start")
        .Method<&GUIProbe::Update>("Update")
        .Method<&GUIProbe::OnGUI>("OnGUI");
}
} // namespace TestScripts
