// The start-up list of the engine's internal-call registration functions. Each binding file adds
// its registration function here, in a fixed order; each registers its calls with
// RegisterInternalCall. The subsystems above scripting add theirs with AddInternalCallRegistration
// (the renderer's material accessors).
#include <array>

#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/CoreObjectBindings.h"
#include "Runtime/Scripting/InternalCalls.h"

namespace
{
const std::array<InternalCallRegistration, 1> kRegistrations = {&RegisterCoreObjectBindings};
} // namespace

void RegisterAllInternalCalls()
{
    for (InternalCallRegistration registration : kRegistrations)
        registration();
    RunAddedInternalCallRegistrations();
}
