#include "Game/GameAssembly.h"

#include "Game/Core/GameHost.h"

namespace Game
{
void RegisterGameAssembly(zeptoc::Image* image)
{
    RegisterGameHost(image);
}
} // namespace Game
