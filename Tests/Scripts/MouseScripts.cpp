// The test player's mouse-message script: MouseProbe, on an object with a collider, writes one line
// per message it receives ("script: [f<frame>] <object> <message>"). On frame 14 it reports that a
// GUI control used the mouse event, so the next frame's dispatch finds no object.
#include <cstdio>
#include <string>

#include "ManagedAPI/Events/SendMouseEvents.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace
{
int32_t MouseFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : -1;
}
} // namespace

struct MouseProbe : VexelEngine::CodeBehaviour
{
    void Log(const char* message)
    {
        const std::string name = zeptoc::StringToUtf8(get_name().Get()).c_str();
        printf("script: [f%d] %s %s\n", MouseFrame(), name.c_str(), message);
        fflush(stdout);
    }
    void Update()
    {
        if (MouseFrame() == 14)
        {
            Log("marks the mouse as used");
            VexelEngine::SendMouseEvents::SetMouseMoved();
        }
    }
    void OnEnter() { Log("enter"); }
    void OnOver() { Log("over"); }
    void OnExit() { Log("exit"); }
    void OnDown() { Log("down"); }
    void OnDrag() { Log("drag"); }
    void OnUpAsButton() { Log("up-as-button"); }
    void OnUp() { Log("up"); }
};

void RegisterMouseTestScriptClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<MouseProbe, VexelEngine::CodeBehaviour>(image, "Tests", "MouseProbe")
        .Method<&MouseProbe::Update>("Update")
        .Method<&MouseProbe::OnEnter>(VexelEngine::kMouseEnterMessage)
        .Method<&MouseProbe::OnOver>(VexelEngine::kMouseOverMessage)
        .Method<&MouseProbe::OnExit>(VexelEngine::kMouseExitMessage)
        .Method<&MouseProbe::OnDown>(VexelEngine::kMouseDownMessage)
        .Method<&MouseProbe::OnDrag>(VexelEngine::kMouseDragMessage)
        .Method<&MouseProbe::OnUpAsButton>(VexelEngine::kMouseUpAsButtonMessage)
        .Method<&MouseProbe::OnUp>(VexelEngine::kMouseUpMessage);
}
} // namespace TestScripts
