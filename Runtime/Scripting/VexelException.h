#pragma once
// The engine's own managed exception, VexelEngine.VexelException (result code 0x80004003). The
// engine's managed library registers it into its assembly; Scripting::RaiseVexelException finds
// it there.
#include "Platform/Zeptoc/Metadata.h"

zeptoc::Class* RegisterVexelExceptionClass(zeptoc::Image* engineImage);
