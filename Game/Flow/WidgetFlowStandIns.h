#pragma once
// Stand-ins of the flow's zone texts that the widgets read, until
// the flow and front end replace them. GameCore's operations of this file are in the .cpp.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
// Zone titles as ZoneName returns them, made once so that drawing a name allocates nothing.
struct ZoneTitles
{
    static inline ArrayRef<Ref<zeptoc::String>> normal;
    static inline ArrayRef<Ref<zeptoc::String>> hard;
    static inline ArrayRef<Ref<zeptoc::String>> extra;
};

void ForgetWidgetFlowStatics();
} // namespace Game
