#pragma once
// The physics classes that descriptions may name: the physics manager and the box collider.
#include "Tools/DataBuild/DataBuildClasses.h"

// Null when the class is not one of these.
const DataBuildClass* FindPhysicsDataBuildClass(int32_t classID);
// Registers the classes' callbacks (the kit is not started); runs before the classes are initialised.
void RegisterPhysicsDataBuildClasses();
