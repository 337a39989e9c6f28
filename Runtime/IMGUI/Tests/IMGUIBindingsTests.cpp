// The scripts' natives, called through the internal-call table as a managed stub resolves them, on
// stand-in wrappers that keep their native record in the first field as the managed classes do.
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/IMGUIBindings.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptingFixture.h"

namespace
{
// Calls the script natives by name on managed objects whose first field holds a native record, and
// checks range errors, null errors and who frees a record. The fixture registers the wrapper class
// and the bindings and starts the GUI manager; Native looks up a function and NewWrapper makes an
// object for it to work on. Init natives give a wrapper a record of its own, while SetRecord and
// InitPtr make it refer to one that belongs elsewhere, which its Cleanup must leave alone. Natives
// report errors as managed exceptions, and RaisedBy turns those into a class to compare.
struct RecordWrapper : zeptoc::Object
{
    void* m_Ptr;
};

using Managed = zeptoc::Object*;

class IMGUIBindingsTest : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        // The managed class must describe m_Ptr at its offset in RecordWrapper; the class pointer
        // is kept so that NewWrapper can create instances.
        zeptoc::ClassBuilder<RecordWrapper> wrapper(m_Engine, "Tests", "RecordWrapper");
        wrapper.Field("m_Ptr", &RecordWrapper::m_Ptr);
        m_Wrapper = wrapper.Get();
        RegisterIMGUIBindings();
        GUIManager::Initialize();
    }
    void TearDown() override
    {
        // The GUI manager goes before the scripting fixture it was started on top of.
        GUIManager::Cleanup();
        ScriptingFixture::TearDown();
    }

    // The cast trusts the signature written at the call, so F must match the native's parameters
    // and return type exactly; the lookup checks only the name. EXPECT is used because a gtest
    // ASSERT cannot stand in a function that returns a value.
    template <class F> static F* Native(const char* name)
    {
        InternalCallFunction function = LookupInternalCall(name);
        EXPECT_NE(function, nullptr) << name;
        return reinterpret_cast<F*>(function);
    }
    zeptoc::Ref<zeptoc::Object> NewWrapper()
    {
        return zeptoc::Ref<zeptoc::Object>(ToManaged(Scripting::NewObject(m_Wrapper)));
    }
    // Returns null when nothing was raised, so an expected null means "no exception". Exceptions
    // other than managed ones pass through.
    template <class F> static const zeptoc::Class* RaisedBy(F&& call)
    {
        try
        {
            call();
        }
        catch (const zeptoc::ManagedException& raised)
        {
            return raised.Get()->m_Class;
        }
        return nullptr;
    }

    ScriptingClassPtr m_Wrapper = nullptr;
};

TEST_F(IMGUIBindingsTest, StyleStateAndOffsetIndicesOutsideTheRecordRaise)
{
    auto init = Native<void(Managed)>("VexelEngine.GUIStyle::Init");
    auto cleanup = Native<void(Managed)>("VexelEngine.GUIStyle::Cleanup");
    auto statePtr = Native<intptr_t(Managed, int32_t)>("VexelEngine.GUIStyle::GetStyleStatePtr");
    auto offsetPtr = Native<intptr_t(Managed, int32_t)>("VexelEngine.GUIStyle::GetRectOffsetPtr");
    auto setTextColor =
        Native<void(Managed, const ColorRGBA*)>("VexelEngine.GUIStyleState::INTERNAL_set_textColor");
    auto style = NewWrapper();
    init(style.Get());
    // A direct view of the native record, used to see what the natives wrote; it is valid only
    // until the style's cleanup.
    const ScriptGUIStyle& record = *InternalCalls::RecordOf<ScriptGUIStyle>(style.Get());
    const zeptoc::Class* outOfRange = zeptoc::GetCoreClasses().indexOutOfRangeException;
    struct Case
    {
        bool state;
        int32_t index;
        bool raises;
    };
    // States run from 0 to 7 and offsets from 0 to 3. Both ends are tested from each side, and 1
    // << 30 checks an index far beyond the record.
    const Case cases[] = {{true, -1, true},  {true, 0, false},  {true, 7, false}, {true, 8, true},
                          {false, -1, true}, {false, 3, false}, {false, 4, true}, {true, 1 << 30, true}};
    for (const Case& c : cases)
    {
        const zeptoc::Class* raised =
            RaisedBy([&] { c.state ? statePtr(style.Get(), c.index) : offsetPtr(style.Get(), c.index); });
        EXPECT_EQ(raised, c.raises ? outOfRange : nullptr) << c.state << " " << c.index;
    }
    // Index 1 is the hover state: a wrapper over it changes the style's hover text colour.
    auto hover = NewWrapper();
    // The pointer from GetStyleStatePtr leads into the style's record, so this wrapper shares
    // memory with the style and must not be used after the style is cleaned up.
    InternalCalls::SetRecord(hover.Get(), reinterpret_cast<void*>(statePtr(style.Get(), 1)));
    const ColorRGBA red(1.0f, 0.0f, 0.0f, 1.0f);
    setTextColor(hover.Get(), &red);
    EXPECT_EQ(record.m_Hover.m_TextColor.r, 1.0f);
    // The normal state keeps its colour, which shows that index 1 selected only the hover state.
    EXPECT_EQ(record.m_Normal.m_TextColor.r, 0.0f);
    auto offset = NewWrapper();
    // Offset index 2 is the padding, so setting left through the wrapper shows up in m_Padding.
    InternalCalls::SetRecord(offset.Get(), reinterpret_cast<void*>(offsetPtr(style.Get(), 2)));
    Native<void(Managed, int32_t)>("VexelEngine.RectOffset::set_left")(offset.Get(), 6);
    EXPECT_EQ(record.m_Padding.m_Left, 6);
    // Wrappers over the style's own records free nothing.
    Native<void(Managed)>("VexelEngine.GUIStyleState::Cleanup")(hover.Get());
    Native<void(Managed)>("VexelEngine.RectOffset::Cleanup")(offset.Get());
    EXPECT_EQ(record.m_Padding.m_Left, 6);
    cleanup(style.Get());
    // Cleanup also clears the wrapper's pointer, so a later call finds no record instead of a
    // freed one.
    EXPECT_EQ(InternalCalls::RecordOf<ScriptGUIStyle>(style.Get()), nullptr);
}

TEST_F(IMGUIBindingsTest, MissingRecordRaisesGetRef)
{
    auto getLeft = Native<int32_t(Managed)>("VexelEngine.RectOffset::get_left");
    // A new wrapper that never went through Init has no record; it must raise the same exception
    // as a null object.
    auto empty = NewWrapper();
    const zeptoc::Class* nullReference = zeptoc::GetCoreClasses().nullReferenceException;
    EXPECT_EQ(RaisedBy([&] { getLeft(empty.Get()); }), nullReference);
    EXPECT_EQ(RaisedBy([&] { getLeft(nullptr); }), nullReference);
    // RaisedBy returns only the class, so reading the message takes a separate try block. If
    // nothing were raised here it would pass unnoticed, but the check above already covers that.
    try
    {
        getLeft(nullptr);
    }
    catch (const zeptoc::ManagedException& raised)
    {
        EXPECT_EQ(zeptoc::StringToUtf8(raised.Get()->m_Message.Get()), "GetRef");
    }
}

TEST_F(IMGUIBindingsTest, EventOverAForeignRecordFreesNothingAndCleanupTwiceIsHarmless)
{
    auto init = Native<void(Managed)>("VexelEngine.Event::Init");
    auto initPtr = Native<void(Managed, intptr_t)>("VexelEngine.Event::InitPtr");
    auto cleanup = Native<void(Managed)>("VexelEngine.Event::Cleanup");
    auto setButton = Native<void(Managed, int32_t)>("VexelEngine.Event::set_button");
    auto getButton = Native<int32_t(Managed)>("VexelEngine.Event::get_button");
    auto owner = NewWrapper();
    init(owner.Get());
    InputEvent* record = InternalCalls::RecordOf<InputEvent>(owner.Get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, kGUIIgnore);
    // Ownership is tracked by the record's address and not by the wrapper, which is how a
    // borrowing wrapper's cleanup can be told from the owner's.
    EXPECT_TRUE(IMGUIBindings::IsOwnedRecord(record));
    auto borrower = NewWrapper();
    initPtr(borrower.Get(), reinterpret_cast<intptr_t>(record));
    // The borrower is cleaned up twice while the owner's record is alive: neither call may free it
    // or end its ownership.
    cleanup(borrower.Get());
    cleanup(borrower.Get());
    // The owner's record is still there and still its own.
    setButton(owner.Get(), 3);
    EXPECT_EQ(getButton(owner.Get()), 3);
    EXPECT_TRUE(IMGUIBindings::IsOwnedRecord(record));
    cleanup(owner.Get());
    // The pointer serves only as an address to look up here; the record behind it must not be read
    // after the owner's cleanup.
    EXPECT_FALSE(IMGUIBindings::IsOwnedRecord(record));
    cleanup(owner.Get());
}

TEST_F(IMGUIBindingsTest, CurrentEventOutlivesItsWrapper)
{
    auto init = Native<void(Managed)>("VexelEngine.Event::Init");
    auto cleanup = Native<void(Managed)>("VexelEngine.Event::Cleanup");
    auto setNative = Native<void(intptr_t)>("VexelEngine.Event::Internal_SetNativeEvent");
    // The state that the natives themselves work on, not a local one, so changes made through
    // setNative are visible here.
    GUIState& state = *GUIState::Get();
    auto master = NewWrapper();
    init(master.Get());
    InputEvent* record = InternalCalls::RecordOf<InputEvent>(master.Get());
    setNative(reinterpret_cast<intptr_t>(record));
    EXPECT_EQ(state.GetCurrentEventPtr(), record);
    // Making a record current only borrows it: while its wrapper lives, the wrapper remains
    // responsible for freeing it.
    EXPECT_FALSE(state.OwnsCurrentEvent());
    // The same record again changes nothing.
    setNative(reinterpret_cast<intptr_t>(record));
    EXPECT_EQ(state.GetCurrentEventPtr(), record);
    // The wrapper goes while its record is current: the state keeps it and frees it later.
    cleanup(master.Get());
    // Cleanup finds the record in use as the current event, so ownership moves to the state and
    // the pointer stays valid.
    EXPECT_EQ(state.GetCurrentEventPtr(), record);
    EXPECT_TRUE(state.OwnsCurrentEvent());
    // Writes through the current event after the wrapper's cleanup, which needs the record to be
    // alive still.
    state.GetCurrentEvent().type = kGUIRepaint;
    InputEvent next;
    state.SetEvent(next);
    auto other = NewWrapper();
    init(other.Get());
    setNative(reinterpret_cast<intptr_t>(InternalCalls::RecordOf<InputEvent>(other.Get())));
    // Switching to another wrapper's record ends the ownership taken over from the first, so the
    // flag must go back to false.
    EXPECT_FALSE(state.OwnsCurrentEvent());
    // This record is still current, so as before the cleanup hands it to the state instead of
    // freeing it.
    cleanup(other.Get());
}

TEST_F(IMGUIBindingsTest, EventTypeAndCommandName)
{
    auto init = Native<void(Managed)>("VexelEngine.Event::Init");
    auto cleanup = Native<void(Managed)>("VexelEngine.Event::Cleanup");
    auto use = Native<void(Managed)>("VexelEngine.Event::Use");
    auto rawType = Native<int32_t(Managed)>("VexelEngine.Event::get_rawType");
    auto type = Native<int32_t(Managed)>("VexelEngine.Event::get_type");
    auto setType = Native<void(Managed, int32_t)>("VexelEngine.Event::set_type");
    auto getName = Native<Managed(Managed)>("VexelEngine.Event::get_commandName");
    auto setName = Native<void(Managed, Managed)>("VexelEngine.Event::set_commandName");
    GUIState& state = *GUIState::Get();
    auto event = NewWrapper();
    init(event.Get());
    setType(event.Get(), kGUIMouseDown);
    use(event.Get());
    // The raw type shows what Use stored, without the filtering that get_type applies.
    EXPECT_EQ(rawType(event.Get()), kGUIUsed);
    // Disabling the GUI affects get_type even for an event that is not the current one: used still
    // comes through, but a mouse down reads as ignore.
    state.m_Enabled = 0;
    EXPECT_EQ(type(event.Get()), kGUIUsed);
    setType(event.Get(), kGUIMouseDown);
    EXPECT_EQ(type(event.Get()), kGUIIgnore);
    state.m_Enabled = 1;
    setType(event.Get(), -3);
    // A negative type must be sign-extended into the record's upper half: -3 as a 64-bit value has
    // all upper bits set, which reads as -1. A positive type would leave 0 there.
    EXPECT_EQ(InternalCalls::RecordOf<InputEvent>(event.Get())->typeUpperHalf, -1);
    zeptoc::Ref<zeptoc::String> name = zeptoc::NewStringFromUtf8("Copy");
    setName(event.Get(), name.Get());
    zeptoc::Ref<zeptoc::Object> read(getName(event.Get()));
    EXPECT_EQ(zeptoc::StringToUtf8(static_cast<zeptoc::String*>(read.Get())), "");
    cleanup(event.Get());
}

TEST_F(IMGUIBindingsTest, NullContentWarnsAndReadsEmpty)
{
    LogCapture log;
    // A null content still gives a usable reference, so callers need no null check of their own;
    // the mistake is reported only in the log.
    const GUIContent& content = IMGUIBindings::ContentFromManaged(nullptr);
    EXPECT_TRUE(log.Contains("GUIContent is null. Use GUIContent.none.")) << log.Text();
    EXPECT_EQ(content.text.GetLength(), 0);
    EXPECT_EQ(content.image, 0);
}
} // namespace
