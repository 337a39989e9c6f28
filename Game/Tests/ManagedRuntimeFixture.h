#pragma once
// A running managed runtime (the class library only) for each test of game code that makes
// managed objects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Zeptoc/Zeptoc.h"
#include "Tests/Support/TempFolder.h"

class ManagedFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string managed = m_Folder.Join("Managed");
        mkdir(managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        options.managedFolder = managed.c_str();
        ASSERT_TRUE(zeptoc::Initialize(options));
    }
    void TearDown() override { zeptoc::Shutdown(); }

    TempFolder m_Folder;
};
