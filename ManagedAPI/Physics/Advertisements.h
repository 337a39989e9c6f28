#pragma once
// The managed side of the advertising bridge (VexelEngine.Advertisements.VexelAdsInternal): the
// calls forwarded to the native bridge, and six events that the native bridge raises. Events 1 to 4
// and 6 take no arguments; event 5 passes a text and a flag through.
#include <cstdint>

#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/Zeptoc.h"

namespace VexelEngine
{
namespace Advertisements
{
using zeptoc::Ref;

struct AdsEventHandler : zeptoc::DelegateOf<void()>
{
};
struct AdsResultEventHandler : zeptoc::DelegateOf<void(zeptoc::String*, bool)>
{
};

struct VexelAdsInternal : zeptoc::Object
{
    static constexpr int32_t kEventCount = 6;
    // Index 4 (event 5) holds an AdsResultEventHandler, the others AdsEventHandler.
    static Ref<zeptoc::Delegate> s_Events[kEventCount];

    static void RegisterNative();
    static void Init(Ref<zeptoc::String> gameId, bool testMode, bool debugMode, Ref<zeptoc::String> version);
    static bool Show(Ref<zeptoc::String> zoneId, Ref<zeptoc::String> rewardKey, Ref<zeptoc::String> options);
    static bool CanShowAds(Ref<zeptoc::String> zoneId);
    static void SetLogLevel(int32_t level);
    static void SetCampaignDataURL(Ref<zeptoc::String> url);

    // Combines or removes a handler; the result must be of the event's callback type exactly.
    static void AddHandler(int32_t index, zeptoc::Delegate* handler);
    static void RemoveHandler(int32_t index, zeptoc::Delegate* handler);
    static void RemoveAllEventHandlers();
    // Called by the native bridge; nothing happens while the event has no handler.
    static void RaiseEvent(int32_t index);
    static void RaiseEvent5(Ref<zeptoc::String> text, bool flag);

    // The per-event forms the managed events and the native bridge call.
    template <int32_t I> static void AddHandlerOf(zeptoc::Delegate* handler) { AddHandler(I, handler); }
    template <int32_t I> static void RemoveHandlerOf(zeptoc::Delegate* handler) { RemoveHandler(I, handler); }
    template <int32_t I> static void RaiseEventOf() { RaiseEvent(I); }
};

void RegisterAdvertisementClasses(zeptoc::Image* image);
} // namespace Advertisements
} // namespace VexelEngine
