/*
 * Makes the download calls do nothing; another linked definition would clash.
 */
#include "Game/Flow/PromoListStandIns.h"

namespace Game
{
void PromoList::StartDownload(int32_t) {}
void PromoList::PollListDownload(bool) {}
void PromoList::PollImageDownload() {}
} // namespace Game
