// What remains of the flow's stand-ins.
#include <cstdio>

#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"

namespace Game
{
void GameCore::ApplyPlatformKeyDefaults() {}

// Every flow class registers itself now; the call stays for the assembly's order.
void RegisterFlow(zeptoc::Image*) {}
} // namespace Game
