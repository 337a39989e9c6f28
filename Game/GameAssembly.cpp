#include "Game/GameAssembly.h"

#include "Game/Core/Colours.h"
#include "Game/Core/Easing.h"
#include "Game/Core/GameHost.h"

namespace Game
{
void RegisterGameAssembly(zeptoc::Image* image)
{
    RegisterGameHost(image);
    RegisterHsvColour(image);
    RegisterEasing(image);
}
} // namespace Game
