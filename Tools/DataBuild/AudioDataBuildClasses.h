#pragma once
// The audio classes that descriptions may name.
#include "Tools/DataBuild/DataBuildClasses.h"

// Null when the class is not one of these.
const DataBuildClass* FindAudioDataBuildClass(int32_t classID);
// Registers the classes' callbacks; runs before the classes are initialised.
void RegisterAudioDataBuildClasses();
