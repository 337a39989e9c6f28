/*
 * Keeps a file-local tally of opener calls that can be read back and zeroed.
 */
#include "Game/Core/PromoStandIns.h"

namespace Game
{
namespace
{
int32_t s_OpenCalls = 0;
} // namespace

void OpenPromotionAddress()
{
    ++s_OpenCalls;
}

int32_t PromotionAddressOpenCount()
{
    return s_OpenCalls;
}

void ResetPromotionAddressOpenCount()
{
    s_OpenCalls = 0;
}
} // namespace Game
