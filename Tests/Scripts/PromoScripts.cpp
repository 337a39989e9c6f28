// The test player's promotion script: PromoShowcase asks the game's promotion overlay to show its
// test image for 300 frames out of every 600 (a tap may close it sooner) and writes one line the
// first time the overlay holds the game's input and one when it lets go again.
#include <cstdio>

#include "Game/Core/PromoOverlay.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
struct PromoShowcase : VexelEngine::CodeBehaviour
{
    VexelEngine::Ref<VexelEngine::Texture> testImage;
    int32_t m_Phase;

    void Update()
    {
        TimeManager* time = GetTimeManagerPtr();
        const int32_t frame = time != nullptr ? time->GetFrameCount() : 0;
        if (frame % 600 == 100)
        {
            Game::PromoOverlay::image = testImage;
            Game::PromoOverlay::showRequested = true;
        }
        else if (frame % 600 == 400)
            Game::PromoOverlay::showRequested = false;
        if (m_Phase == 0 && Game::PromoOverlay::inputCaptured)
        {
            m_Phase = 1;
            printf("script: the overlay holds the game's input\n");
        }
        else if (m_Phase == 1 && !Game::PromoOverlay::inputCaptured)
        {
            m_Phase = 2;
            printf("script: the overlay let the game's input go\n");
        }
        fflush(stdout);
    }
};

void RegisterPromoTestScriptClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<PromoShowcase, VexelEngine::CodeBehaviour>(image, "Tests", "PromoShowcase")
        .Field("testImage", &PromoShowcase::testImage)
        .Field("m_Phase", &PromoShowcase::m_Phase, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Method<&PromoShowcase::Update>("Update");
}
} // namespace TestScripts
