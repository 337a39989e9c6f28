/*
 * Forwards managed advertising calls to native code through internal-call stubs, and holds the
 * managed handlers for the events that come back. The outgoing calls pass their arguments on
 * unchanged and keep no state here. The events share one array of combined delegates: adding and
 * removing check the handler's callback type first, because raising casts the stored delegate
 * without looking at its class. Registration empties that array before it describes the types, so
 * it has to run before scripts add their handlers.
 */
#include "ManagedAPI/Physics/Advertisements.h"

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/Managed.h"

namespace VexelEngine
{
namespace Advertisements
{
namespace
{
InternalCallStub sRegisterNative("VexelEngine.Advertisements.VexelAdsInternal::RegisterNative()");
// The text spells out the parameter types, so the arguments that Init passes to CallInternal must
// keep this order and these types.
InternalCallStub
    sInit("VexelEngine.Advertisements.VexelAdsInternal::Init(System.String,System.Boolean,System."
          "Boolean,System.String)");
InternalCallStub
    sShow("VexelEngine.Advertisements.VexelAdsInternal::Show(System.String,System.String,System.String)");
InternalCallStub sCanShowAds("VexelEngine.Advertisements.VexelAdsInternal::CanShowAds(System.String)");
InternalCallStub sSetLogLevel("VexelEngine.Advertisements.VexelAdsInternal::SetLogLevel(System.Int32)");
InternalCallStub
    sSetCampaignDataURL("VexelEngine.Advertisements.VexelAdsInternal::SetCampaignDataURL(System.String)");

const zeptoc::Class* EventClass(int32_t index)
{
    // Indices count from 0, so 4 is event 5, whose callback takes a text and a flag; the other
    // events share the handler type without arguments.
    return index == 4 ? zeptoc::ClassOf<AdsResultEventHandler>::s_Class
                      : zeptoc::ClassOf<AdsEventHandler>::s_Class;
}

// Gives the forwarders the plain object pointer they hand to CallInternal, while the caller's Ref
// goes on holding the string.
zeptoc::Object* Text(const Ref<zeptoc::String>& text)
{
    return static_cast<zeptoc::Object*>(text.Get());
}

// A handler of another callback type is refused before it is combined with the event's.
void CheckHandler(int32_t index, const zeptoc::Delegate* handler)
{
    const zeptoc::Class* expected = EventClass(index);
    // The classes must be identical; a base class is not looked at. A null handler passes, as it
    // has no class to compare.
    if (handler != nullptr && handler->m_Class != expected)
        zeptoc::RaiseCastException(handler->m_Class, expected);
}
} // namespace

Ref<zeptoc::Delegate> VexelAdsInternal::s_Events[VexelAdsInternal::kEventCount];

void VexelAdsInternal::RegisterNative()
{
    CallInternal<void>(sRegisterNative);
}

void VexelAdsInternal::Init(Ref<zeptoc::String> gameId, bool testMode, bool debugMode,
                            Ref<zeptoc::String> version)
{
    CallInternal<void>(sInit, Text(gameId), testMode, debugMode, Text(version));
}

bool VexelAdsInternal::Show(Ref<zeptoc::String> zoneId, Ref<zeptoc::String> rewardKey,
                            Ref<zeptoc::String> options)
{
    return CallInternal<bool>(sShow, Text(zoneId), Text(rewardKey), Text(options));
}

bool VexelAdsInternal::CanShowAds(Ref<zeptoc::String> zoneId)
{
    return CallInternal<bool>(sCanShowAds, Text(zoneId));
}

void VexelAdsInternal::SetLogLevel(int32_t level)
{
    CallInternal<void>(sSetLogLevel, level);
}

void VexelAdsInternal::SetCampaignDataURL(Ref<zeptoc::String> url)
{
    CallInternal<void>(sSetCampaignDataURL, Text(url));
}

// The index must be from 0 to 5, as the template forms supply it. The check comes before the
// store, so a refused handler leaves the event as it was.
void VexelAdsInternal::AddHandler(int32_t index, zeptoc::Delegate* handler)
{
    CheckHandler(index, handler);
    s_Events[index] = zeptoc::CombineDelegates(s_Events[index].Get(), handler);
}

void VexelAdsInternal::RemoveHandler(int32_t index, zeptoc::Delegate* handler)
{
    CheckHandler(index, handler);
    s_Events[index] = zeptoc::RemoveDelegate(s_Events[index].Get(), handler);
}

void VexelAdsInternal::RemoveAllEventHandlers()
{
    // The slots are emptied but stay usable, so handlers can be added again afterwards.
    for (Ref<zeptoc::Delegate>& event : s_Events)
        event = nullptr;
}

void VexelAdsInternal::RaiseEvent(int32_t index)
{
    // Held for the call: a handler may remove itself.
    Ref<zeptoc::Delegate> event = s_Events[index];
    // This cast suits the events without arguments. Index 4 holds a delegate with another
    // signature and is raised through RaiseEvent5 instead.
    if (event)
        static_cast<AdsEventHandler*>(event.Get())->Invoke();
}

void VexelAdsInternal::RaiseEvent5(Ref<zeptoc::String> text, bool flag)
{
    // Held in a local for the same reason as in RaiseEvent: clearing the slot from a handler must
    // not release the delegate being invoked.
    Ref<zeptoc::Delegate> event = s_Events[4];
    if (event)
        static_cast<AdsResultEventHandler*>(event.Get())->Invoke(text.Get(), flag);
}

void RegisterAdvertisementClasses(zeptoc::Image* image)
{
    // A new runtime starts without the handlers of the last one.
    VexelAdsInternal::RemoveAllEventHandlers();
    const char* ns = "VexelEngine.Advertisements";
    zeptoc::RegisterDelegateType<AdsEventHandler>(image, ns, "AdsEventHandler");
    zeptoc::RegisterDelegateType<AdsResultEventHandler>(image, ns, "AdsResultEventHandler");
    using V = VexelAdsInternal;
    zeptoc::ClassBuilder<VexelAdsInternal> ads(image, ns, "VexelAdsInternal");
    // Managed names count from 1 and template indices from 0, so add_Event1 binds index 0 and
    // add_Event6 index 5. Event 5 breaks the pattern: its raise method is RaiseEvent5 itself,
    // because RaiseEventOf takes no arguments to pass on.
    ads.Method<&V::RegisterNative>("RegisterNative")
        .Method<&V::Init>("Init")
        .Method<&V::Show>("Show")
        .Method<&V::CanShowAds>("CanShowAds")
        .Method<&V::SetLogLevel>("SetLogLevel")
        .Method<&V::SetCampaignDataURL>("SetCampaignDataURL")
        .Method<&V::RemoveAllEventHandlers>("RemoveAllEventHandlers")
        .Method<&V::AddHandlerOf<0>>("add_Event1")
        .Method<&V::RemoveHandlerOf<0>>("remove_Event1")
        .Method<&V::RaiseEventOf<0>>("RaiseEvent1")
        .Method<&V::AddHandlerOf<1>>("add_Event2")
        .Method<&V::RemoveHandlerOf<1>>("remove_Event2")
        .Method<&V::RaiseEventOf<1>>("RaiseEvent2")
        .Method<&V::AddHandlerOf<2>>("add_Event3")
        .Method<&V::RemoveHandlerOf<2>>("remove_Event3")
        .Method<&V::RaiseEventOf<2>>("RaiseEvent3")
        .Method<&V::AddHandlerOf<3>>("add_Event4")
        .Method<&V::RemoveHandlerOf<3>>("remove_Event4")
        .Method<&V::RaiseEventOf<3>>("RaiseEvent4")
        .Method<&V::AddHandlerOf<4>>("add_Event5")
        .Method<&V::RemoveHandlerOf<4>>("remove_Event5")
        .Method<&V::RaiseEvent5>("RaiseEvent5")
        .Method<&V::AddHandlerOf<5>>("add_Event6")
        .Method<&V::RemoveHandlerOf<5>>("remove_Event6")
        .Method<&V::RaiseEventOf<5>>("RaiseEvent6");
}
} // namespace Advertisements
} // namespace VexelEngine
