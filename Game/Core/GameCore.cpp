#include "Game/Core/GameCore.h"

namespace Game
{
void PackedSettings::Reset()
{
    valueA = 0;
    valueB = 0;
    valueC = 1;
    flag = true;
    valueD = 0;
    valueE = 1;
    valueF = 1;
}
} // namespace Game
