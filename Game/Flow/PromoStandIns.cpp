/*
 * Gives the download and both polls empty bodies: nothing is requested.
 */
#include "Game/Flow/PromoStandIns.h"

namespace Game
{
void PromoList::StartDownload(int32_t) {}
void PromoList::PollListDownload(bool) {}
void PromoList::PollImageDownload() {}
} // namespace Game
