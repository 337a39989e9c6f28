#pragma once
// The flow's pieces the core includes at once (rig, audio, trackers, stores, director, records),
// and the registration of what remains of the flow's stand-ins in Flow.cpp.
#include <cmath>
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Flow/AchievementTracker.h"
#include "Game/Flow/CameraRig.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Flow/UnlockStore.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Score.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace Game
{

void RegisterFlow(zeptoc::Image* image);
} // namespace Game
