#include "Game/GameAssembly.h"

#include "Game/Core/GameHost.h"
#include "Game/Flow/GameAudio.h"

namespace Game
{
void RegisterGameAssembly(zeptoc::Image* image)
{
    RegisterGameAudio(image);
    RegisterGameHost(image);
}
} // namespace Game
