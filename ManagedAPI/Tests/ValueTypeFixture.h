/*
 * Gives the value-type tests a live scripting runtime and strict comparisons for their tables.
 * Before a test the fixture starts the runtime, then creates the engine image and registers the
 * classes into it, and class lookups go to that image; after the test the runtime is stopped. The
 * vector checks rest on the float check, so they share its rules for NaN and signed zero. A
 * separate helper turns a managed exception into a value that a test can inspect.
 */
#pragma once
// A started runtime with the value types registered into a "VexelEngine.dll" image of its own, and
// exact float checks for the tables of the value-type tests.
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Matrix4x4.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/ScalarMath.h"
#include "ManagedAPI/Math/Vectors.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Tests/Support/TempFolder.h"

// The NaN of the value-type tables.
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ValueTypeFixture : public testing::Test
{
protected:
    // A failed start returns from here at once, so no image is created. Google Test then skips the
    // test's body but still calls TearDown.
    void SetUp() override
    {
        // Kept in a member because a test that stops the runtime needs the same path to start it
        // again.
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
        m_Engine = zeptoc::CreateImage("VexelEngine.dll");
        VexelEngine::RegisterValueTypeClasses(m_Engine);
    }
    // One stop for whichever runtime is running at the end: a test that stops the first one itself
    // starts another before it finishes.
    void TearDown() override { Scripting::StopRuntime(); }

    // Searches only the image made in SetUp, which a restart inside a test doesn't replace.
    // Callers check for null before they use a class that may not be registered.
    const zeptoc::Class* EngineClass(const char* name) const
    {
        return zeptoc::ClassFromName(m_Engine, "VexelEngine", name);
    }

    // A member, so the folder lasts until the fixture is destroyed, which is after TearDown has
    // stopped the runtime using it.
    TempFolder m_Folder;
    std::string m_Managed;
    zeptoc::Image* m_Engine = nullptr;
};

// Bit for bit, so that -0 differs from 0; any NaN stands for NaN (the processor picks the pattern of
// a NaN it makes).
inline testing::AssertionResult SameFloat(float got, float expected)
{
    // With == alone, 0x80000000 (-0) would equal 0x00000000 (0), and a NaN would never match. Only
    // a NaN differs from itself, which is what the second condition tests.
    if (std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(expected) ||
        (got != got && expected != expected))
        return testing::AssertionSuccess();
    // std::hex stays in force on the stream, so the second pattern is in hexadecimal too, while
    // the floats still print as decimals. The patterns tell apart neighbours whose rounded
    // decimals look the same.
    return testing::AssertionFailure()
           << got << " (0x" << std::hex << std::bit_cast<uint32_t>(got) << ") is not " << expected << " (0x"
           << std::bit_cast<uint32_t>(expected) << ")";
}

inline testing::AssertionResult SameVector(VexelEngine::Vector2 got, VexelEngine::Vector2 expected)
{
    if (SameFloat(got.x, expected.x) && SameFloat(got.y, expected.y))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "(" << got.x << ", " << got.y << ") is not (" << expected.x << ", " << expected.y << ")";
}

inline testing::AssertionResult SameVector(VexelEngine::Vector3 got, VexelEngine::Vector3 expected)
{
    if (SameFloat(got.x, expected.x) && SameFloat(got.y, expected.y) && SameFloat(got.z, expected.z))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is not ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

inline testing::AssertionResult SameVector(VexelEngine::Vector4 got, VexelEngine::Vector4 expected)
{
    if (SameFloat(got.x, expected.x) && SameFloat(got.y, expected.y) && SameFloat(got.z, expected.z) &&
        SameFloat(got.w, expected.w))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "(" << got.x << ", " << got.y << ", " << got.z << ", " << got.w << ") is not (" << expected.x
           << ", " << expected.y << ", " << expected.z << ", " << expected.w << ")";
}

// Returns a copy that doesn't depend on the temporary conversion. It is made from a C string, so
// it ends at the first zero byte.
inline std::string Utf8(const zeptoc::Ref<zeptoc::String>& text)
{
    return std::string(zeptoc::StringToUtf8(text.Get()).c_str());
}

// The managed exception a call raises, or null when it returns.
template <class F> zeptoc::Ref<zeptoc::Exception> RaisedBy(F&& call)
{
    // Only managed exceptions are caught; a C++ exception of another type goes on to the test.
    // What the call returns is dropped.
    try
    {
        call();
    }
    catch (zeptoc::ManagedException& raised)
    {
        return raised.GetRef();
    }
    return nullptr;
}
