#pragma once
// Zeptoc: the managed-code runtime of the translated scripts. The scripts are C++ classes that
// follow the managed object model; this runtime gives them what the engine expects of a managed
// runtime: class records registered at start (image, namespace, name, parent, interfaces,
// flags, fields, methods with invokers and method tables), objects with a 16-byte header and
// intrusive reference counts, finalisers and class constructors, UTF-16 strings, bounded
// arrays, boxing, value types holding references, generic instances, delegates, attribute
// instances, managed exceptions carried by C++ exceptions with stack traces from a shadow
// stack, strong handles, thread attachment, a reachability scan, and the class library over
// the C++ standard library (collections, text and formatting, regex, encodings, DateTime, File).
//
// Left out: a tracing garbage collector (reference counts instead; cycles that live for the
// whole run are accepted), loading of assemblies from files (images are registered in code; the
// "Managed" folder must exist but is not read), generic instances made from metadata alone (a
// C++ template instance makes its class), multi-dimensional arrays with lower bounds other
// than 0, multiple application domains, reflection emit, cultures other than the invariant one.
#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/CallGate.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Collections.h"
#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/HandleTable.h"
#include "Platform/Zeptoc/Invoke.h"
#include "Platform/Zeptoc/List.h"
#include "Platform/Zeptoc/Liveness.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/MultiArray.h"
#include "Platform/Zeptoc/Object.h"
#include "Platform/Zeptoc/Ref.h"
#include "Platform/Zeptoc/Reflection.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/ShadowStack.h"
#include "Platform/Zeptoc/String.h"
#include "Platform/Zeptoc/SystemLibrary.h"
#include "Platform/Zeptoc/Text.h"
#include "Platform/Zeptoc/Threads.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Platform/Zeptoc/Unicode.h"
