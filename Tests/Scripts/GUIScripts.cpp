// The test player's GUI script: GUIProbe draws a box and a repeat button from its GUI method with a
// skin of plain styles it makes itself, and writes one line per press and release answer
// ("script: [f<frame>] <object> <what>"). Its Update calls a GUI control outside any GUI pass on
// frame 3; its GUI method throws on frame 15 and asks to end the pass on frame 17.
#include <cstdio>
#include <string>

#include "ManagedAPI/GUI/GUIControls.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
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
} // namespace

struct GUIProbe : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GUISkin> m_Skin;
    int32_t m_LastAnswerFrame;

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

void RegisterGUITestScriptClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<GUIProbe, VexelEngine::CodeBehaviour>(image, "Tests", "GUIProbe")
        .Method<&GUIProbe::Start>("Start")
        .Method<&GUIProbe::Update>("Update")
        .Method<&GUIProbe::OnGUI>("OnGUI");
}
} // namespace TestScripts
