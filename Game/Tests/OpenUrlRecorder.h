#pragma once
// The system's address opener answered in process: every address handed to it is recorded. One
// native for every test of the binary, since the engine's call stubs keep the first one they resolve.
#include <string>
#include <vector>

#include "Game/Tests/FakeGameService.h"
#include "Runtime/Scripting/InternalCalls.h"

namespace OpenUrlRecorder
{
inline std::vector<std::string> gOpened;

inline void OpenURL(zeptoc::Object* url)
{
    gOpened.push_back(FakeGameService::Plain(url));
}

inline void Register()
{
    gOpened.clear();
    RegisterInternalCall("VexelEngine.Application::OpenURL", &OpenURL);
}
} // namespace OpenUrlRecorder
