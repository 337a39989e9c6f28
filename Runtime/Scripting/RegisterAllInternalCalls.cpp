// The start-up list of the engine's internal-call registration functions. Each binding file adds
// its registration function here, in a fixed order; each registers its calls with
// RegisterInternalCall. No bindings exist yet, so the list is empty.
#include <array>

#include "Runtime/Scripting/CodeManager.h"

namespace
{
using InternalCallRegistration = void (*)();

const std::array<InternalCallRegistration, 0> kRegistrations = {};
} // namespace

void RegisterAllInternalCalls()
{
    for (InternalCallRegistration registration : kRegistrations)
        registration();
}
