#include "ManagedAPI/VexelEngineAssembly.h"

namespace VexelEngine
{
void RegisterValueTypeClasses(zeptoc::Image*)
{
}
} // namespace VexelEngine
