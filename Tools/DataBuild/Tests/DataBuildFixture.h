#pragma once
// The builder's world for tests that load what they build: the managed runtime (a loaded code
// manager opens its assemblies there), the builder's classes, the file system and the persistent
// manager, all torn down in reverse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/DataBuild/DataBuildClasses.h"

class ManagedDataBuildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Temp.Join("Managed");
        std::filesystem::create_directories(m_Managed);
        ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
        InitializeDataBuildClasses();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
    }

    void TearDown() override
    {
        // Loaded objects go while the persistent manager still knows them.
        DeleteAllLiveObjects();
        CleanupPersistentManager();
        DestroyFileSystem();
        CleanupDataBuildClasses();
        SetCommonScriptingClasses(nullptr);
        SetScriptingManagerHooks(nullptr);
        Scripting::StopRuntime();
    }

    TempFolder m_Temp;
    std::string m_Managed;
};
