#include "ManagedAPI/VexelEngineAssembly.h"

namespace VexelEngine
{
void RegisterCoreClasses(zeptoc::Image*)
{
}
} // namespace VexelEngine
