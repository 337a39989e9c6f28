#pragma once
// The network classes that descriptions may name: the network manager, the master-server
// interface and network views.
#include "Tools/DataBuild/DataBuildClasses.h"

// Null when the class is not one of these.
const DataBuildClass* FindNetworkDataBuildClass(int32_t classID);
// Registers the classes' callbacks; runs before the classes are initialised.
void RegisterNetworkDataBuildClasses();
