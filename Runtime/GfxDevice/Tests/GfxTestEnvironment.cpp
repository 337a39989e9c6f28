// The device tests run with the property-name table and the texture-id map made, as start-up makes them.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
class GfxTestEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        DestroyTextureIdMap();
        CleanupPropertyNameTable();
    }
};

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new GfxTestEnvironment);
} // namespace
