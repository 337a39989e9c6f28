#pragma once
// Stand-in of the promotion list's address opener for the overlay, until the promotion list
// takes the call: it only counts the calls.
#include <cstdint>

namespace Game
{
void OpenPromotionAddress();
int32_t PromotionAddressOpenCount();
void ResetPromotionAddressOpenCount();
} // namespace Game
