// Registration and stub resolution of internal calls.
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptingFixture.h"

namespace
{
int32_t gLastVolumeCall = 0;
void SetVolumeFirst(float)
{
    gLastVolumeCall = 1;
}
void SetVolumeSecond(float)
{
    gLastVolumeCall = 2;
}

// What a managed stub of VexelEngine.AudioSource::set_volume does.
InternalCallStub gSetVolumeStub("VexelEngine.AudioSource::set_volume(System.Single)");
InternalCallStub gMissingStub("VexelEngine.Nothing::Here(System.Int32)");

void CallSetVolume(float volume)
{
    reinterpret_cast<void (*)(float)>(ResolveInternalCallStub(gSetVolumeStub))(volume);
}

struct Stubs : zeptoc::Object
{
    static void CallMissing()
    {
        reinterpret_cast<void (*)(int32_t)>(ResolveInternalCallStub(gMissingStub))(1);
    }
};
} // namespace

class InternalCallTests : public ScriptingFixture
{
};

TEST_F(InternalCallTests, FullSignatureResolvesOnTheSecondLookupAndIsCached)
{
    RegisterInternalCall("VexelEngine.AudioSource::set_volume", &SetVolumeFirst);
    int32_t lookups = 0;
    EXPECT_EQ(LookupInternalCall("VexelEngine.AudioSource::set_volume(System.Single)", &lookups),
              reinterpret_cast<InternalCallFunction>(&SetVolumeFirst));
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(LookupInternalCall("VexelEngine.AudioSource::set_volume", &lookups),
              reinterpret_cast<InternalCallFunction>(&SetVolumeFirst));
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(LookupInternalCall("VexelEngine.AudioSource::get_volume()", &lookups), nullptr);
    EXPECT_EQ(lookups, 2);

    CallSetVolume(0.5f);
    EXPECT_EQ(gLastVolumeCall, 1);
    // The stub's slot is never reset: a later registration does not reach a resolved stub.
    RegisterInternalCall("VexelEngine.AudioSource::set_volume", &SetVolumeSecond);
    CallSetVolume(0.5f);
    EXPECT_EQ(gLastVolumeCall, 1);
}

TEST_F(InternalCallTests, RegisteringANameTwiceKeepsTheSecondFunction)
{
    RegisterInternalCall("VexelEngine.AudioSource::set_pitch", &SetVolumeFirst);
    RegisterInternalCall("VexelEngine.AudioSource::set_pitch", &SetVolumeSecond);
    EXPECT_EQ(LookupInternalCall("VexelEngine.AudioSource::set_pitch(System.Single)"),
              reinterpret_cast<InternalCallFunction>(&SetVolumeSecond));
    EXPECT_EQ(GetInternalCallCount(), 1);
}

TEST_F(InternalCallTests, AnUnregisteredStubRaisesInTheCallingScript)
{
    zeptoc::ClassBuilder<Stubs> stubs(m_Engine, "VexelEngine", "Stubs");
    stubs.Method<&Stubs::CallMissing>("CallMissing");
    ScriptingExceptionPtr exception = nullptr;
    Scripting::InvokeMethod(stubs.Get()->m_Methods[0], nullptr, nullptr, &exception, 0);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(Scripting::GetClassName(exception->m_Class), "MissingMethodException");
    EXPECT_EQ(
        zeptoc::StringToUtf8(exception->m_Message.Get()),
        "No native function is registered for the internal call VexelEngine.Nothing::Here(System.Int32)");
}

namespace
{
int32_t gAddedRuns = 0;
void RegisterAddedCalls()
{
    ++gAddedRuns;
    RegisterInternalCall("VexelEngine.Added::Call", &SetVolumeFirst);
}
} // namespace

TEST_F(InternalCallTests, AddedRegistrationsRunAgainAfterTheTableIsEmptied)
{
    gAddedRuns = 0;
    AddInternalCallRegistration(&RegisterAddedCalls);
    AddInternalCallRegistration(&RegisterAddedCalls);
    EXPECT_EQ(gAddedRuns, 2);
    EXPECT_NE(LookupInternalCall("VexelEngine.Added::Call()"), nullptr);
    // A runtime stop empties the table; the next start's registration brings the call back, once.
    ClearInternalCalls();
    EXPECT_EQ(LookupInternalCall("VexelEngine.Added::Call()"), nullptr);
    RegisterAllInternalCalls();
    EXPECT_EQ(gAddedRuns, 3);
    EXPECT_NE(LookupInternalCall("VexelEngine.Added::Call()"), nullptr);
}

TEST_F(InternalCallTests, RegistrationsAndResolvedStubsEndWithTheRuntime)
{
    RegisterInternalCall("VexelEngine.AudioSource::set_volume", &SetVolumeFirst);
    CallSetVolume(0.5f);
    EXPECT_EQ(gLastVolumeCall, 1);
    // The runtime alone stopped, as a test of the managed library does: the table goes with it,
    // while an object that outlived the runtime still finalizes through the stub it resolved.
    zeptoc::Shutdown();
    EXPECT_EQ(LookupInternalCall("VexelEngine.AudioSource::set_volume"), nullptr);
    gLastVolumeCall = 0;
    CallSetVolume(0.5f);
    EXPECT_EQ(gLastVolumeCall, 1);
    zeptoc::RuntimeOptions options;
    options.managedFolder = m_Managed.c_str();
    ASSERT_TRUE(zeptoc::Initialize(options));
    // The next runtime's function answers the stub resolved in the last one.
    RegisterInternalCall("VexelEngine.AudioSource::set_volume", &SetVolumeSecond);
    CallSetVolume(0.5f);
    EXPECT_EQ(gLastVolumeCall, 2);
}
