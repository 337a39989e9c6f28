/*
 * Runs the start-up registry on demand for the tests that ask for it, and undoes it through a
 * global test environment only if it ran.
 */
#include "Runtime/Camera/Tests/CameraTestEnvironment.h"

#include <gtest/gtest.h>

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

namespace
{
bool gStartUpRan = false;

class StartUpRegistryEnvironment : public testing::Environment
{
public:
    void TearDown() override
    {
        if (!gStartUpRan)
            return;
        gStartUpRan = false;
        StaticInitCleanupRegistry::RunCleanup();
    }
};

// Registered during static initialisation; googletest owns and deletes it.
testing::Environment* const gStartUpEnvironment =
    testing::AddGlobalTestEnvironment(new StartUpRegistryEnvironment);
} // namespace

void CameraTests::EnsureStartUpRegistry()
{
    if (gStartUpRan)
        return;
    gStartUpRan = true;
    StaticInitCleanupRegistry::RunInitialize();
}
