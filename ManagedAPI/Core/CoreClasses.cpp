/*
 * Registers the image's core managed classes: engine objects first, then stack traces and
 * attribute helpers.
 */
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/VexelEngineAssembly.h"

namespace VexelEngine
{
void RegisterCoreClasses(zeptoc::Image* image)
{
    RegisterCoreObjectClasses(image);
    RegisterStackTraceClasses(image);
    RegisterAttributeHelperClasses(image);
}
} // namespace VexelEngine
