#pragma once
// The reader for data written in the other byte order; see BinaryReader.h.
#include "Runtime/Serialize/TransferFunctions/BinaryReader.h"
