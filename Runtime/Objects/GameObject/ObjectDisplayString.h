#pragma once
// The text scripts see for an engine object: "Name (VexelEngine.Class)", or "null".
#include "Runtime/Core/Containers/String.h"

class Object;

core::string ToDisplayString(const Object* object);
