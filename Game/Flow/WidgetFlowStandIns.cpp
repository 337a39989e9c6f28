#include "Game/Flow/WidgetFlowStandIns.h"

#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"

namespace Game
{
namespace
{
constexpr int32_t kZones = 6;

int32_t ZoneIndexOfWave(int32_t wave)
{
    if (wave <= 30)
        return 0;
    if (wave <= 60)
        return 2;
    if (wave <= 90)
        return 4;
    if (wave <= 100)
        return 5;
    if (wave <= 130)
        return 1;
    return 3;
}

void ReadStatics(GameCore& core)
{
    if (ZoneTitles::normal.Get() != nullptr)
        return;
    ArrayRef<Ref<zeptoc::String>> extras = GameData::TextList("zoneTitleExtras", 4);
    const std::string prefix = zeptoc::StringToUtf8(extras->At(0).Get()).c_str();
    ZoneTitles::normal = NewArray<Ref<zeptoc::String>>(kZones);
    ZoneTitles::hard = NewArray<Ref<zeptoc::String>>(kZones);
    for (int32_t i = 0; i < kZones; i++)
    {
        Ref<zeptoc::String> title = core.zoneTextsB->At(i);
        ZoneTitles::normal->At(i) = title;
        ZoneTitles::hard->At(i) = NewText((prefix + zeptoc::StringToUtf8(title.Get()).c_str()).c_str());
    }
    ZoneTitles::extra = NewArray<Ref<zeptoc::String>>(3);
    for (int32_t i = 0; i < 3; i++)
        ZoneTitles::extra->At(i) = extras->At(1 + i);
}
} // namespace

void ForgetWidgetFlowStatics()
{
    // The objects belonged to a runtime that has gone: drop them without touching them.
    ZoneTitles::normal.Detach();
    ZoneTitles::hard.Detach();
    ZoneTitles::extra.Detach();
}

void GameCore::InitWidgetFields()
{
    extraUpgradeLevels = NewArray<int32_t>(10);
    ReadStatics(*this);
}

int32_t GameCore::ZoneStartWave(int32_t zone)
{
    return zoneStartWaves->At(zone);
}

Ref<zeptoc::String> GameCore::ZoneName(int32_t wave, bool mode)
{
    if (extraMode)
        return ZoneTitles::extra->At(wave <= 170 ? 0 : (wave <= 180 ? 1 : 2));
    const int32_t zone = ZoneIndexOfWave(wave);
    return mode ? ZoneTitles::hard->At(zone) : ZoneTitles::normal->At(zone);
}

int32_t GameCore::WaveInZone(int32_t wave)
{
    // The loop count of an extra stage comes with the flow; until then every loop is the first.
    if (extraMode)
        return wave <= 170 ? wave - 160 : (wave <= 180 ? wave - 170 : wave - 180);
    if (wave <= 30)
        return wave;
    if (wave <= 60)
        return wave - 30;
    if (wave <= 90)
        return wave - 60;
    if (wave <= 100)
        return wave - 90;
    if (wave <= 130)
        return wave - 100;
    return wave - 130;
}

} // namespace Game
