#pragma once
// The immediate-mode GUI module: fills the GUI slot, owns the GUI manager and state, and runs one
// behaviour's GUI method per call with the managed pass opened and closed around it.
#include "Runtime/Core/Misc/ModuleInterfaces.h"

class IMGUIModule : public IIMGUI
{
public:
    bool DoGUI(ObjectGUIState& state, int32_t layoutMode, int32_t skinMode, int32_t instanceID) override;
    void AddGUIBehaviour(BehaviourListNode& node) override;
};

// Called by the engine's module registration list.
void RegisterIMGUIModule();
void CreateIMGUIModule();
void DestroyIMGUIModule();
