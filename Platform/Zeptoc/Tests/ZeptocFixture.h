/*
 * Brings the runtime up before each test and shuts it down after, so a derived test can create
 * managed objects with no setup of its own.
 */
#pragma once
// A running runtime with a fresh "Managed" folder for each test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Zeptoc/Zeptoc.h"
#include "Tests/Support/TempFolder.h"

class ZeptocFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        options.managedFolder = m_Managed.c_str();
        // ASSERT leaves SetUp on failure, so no image is created then.
        ASSERT_TRUE(zeptoc::Initialize(options));
        m_Image = zeptoc::CreateImage("Game.dll");
    }
    void TearDown() override { zeptoc::Shutdown(); }

    TempFolder m_Folder;
    std::string m_Managed;
    zeptoc::Image* m_Image = nullptr;
};
