#pragma once
// The native-order reader; see BinaryReader.h.
#include "Runtime/Serialize/TransferFunctions/BinaryReader.h"
