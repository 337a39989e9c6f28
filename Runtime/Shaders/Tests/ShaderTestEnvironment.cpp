// The shader tests run with the engine's start-up entries done: the property-name table, the
// keyword and tag registries, the global shader state and the log-once set exist.
#include <gtest/gtest.h>

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"

// Declared before start-up: queued, then resolved by the table's creation.
FastPropertyName gNameDeclaredBeforeStartup("_DeclaredBeforeStartup");
int32_t gNameIdBeforeStartup = 0;

namespace
{
class ShaderTestEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        gNameIdBeforeStartup = gNameDeclaredBeforeStartup.index;
        StaticInitCleanupRegistry::RunInitialize();
    }
    void TearDown() override { StaticInitCleanupRegistry::RunCleanup(); }
};

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new ShaderTestEnvironment);
} // namespace
