#pragma once
// What remains of the widgets' flow stand-ins: the fields the widgets read, set up once.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
void ForgetWidgetFlowStatics();
} // namespace Game
