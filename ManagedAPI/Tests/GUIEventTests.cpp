// The managed GUI event over the GUI module's natives: key texts parsed into key-down events,
// modifier flags, equality and hashing, and the copy constructor's refusal of null.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "ManagedAPI/GUI/GUIEvent.h"
#include "ManagedAPI/Tests/ManagedLogStandIn.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/IMGUI/IMGUIBindings.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GUIEventTesting
{
namespace
{
using VexelEngine::Event;
using VexelEngine::Ref;

const zeptoc::AssemblyRegistration kGUIEventAssemblies[] = {
    {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly}};

class GUIEventTest : public testing::Test
{
protected:
    // No GUIState is installed here, unlike in the control tests, because these tests build their
    // events directly and never enter a GUI pass.
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        options.managedFolder = m_Managed.c_str();
        options.assemblies = kGUIEventAssemblies;
        options.assemblyCount = 1;
        ASSERT_TRUE(zeptoc::Initialize(options));
        RegisterIMGUIBindings();
        RegisterManagedLogStandIn();
    }
    // The tests hold their events in local variables, which are released before this runs, so no
    // event outlives the runtime.
    void TearDown() override { zeptoc::Shutdown(); }

    static Ref<Event> Key(const char* text)
    {
        // A null text becomes a null string reference, not an empty string, so both inputs can be
        // tested apart.
        return Event::KeyboardEvent(text != nullptr ? zeptoc::NewStringFromUtf8(text)
                                                    : Ref<zeptoc::String>());
    }

    TempFolder m_Folder;
    std::string m_Managed;
};
} // namespace

TEST_F(GUIEventTest, KeyTextsBecomeKeyDownEvents)
{
    struct Case
    {
        const char* text;
        int32_t modifiers;
        int32_t character;
        int32_t keyCode;
        bool logsError;
    };
    // In "^&f1" the marks add 2 and 4, and the key f1 adds 64 itself. The f keys run on from 282,
    // so F15 is 282 + 14 = 296, and the bracketed digits run on from 256, so [9] is 256 + 9 = 265.
    // The short arrow names add 64, while the member name LeftArrow reaches the same key code 276
    // with no modifier.
    const Case cases[] = {
        {"a", 0, 'a', 97, false},
        {"#a", 1, 0, 97, false},  // a modifier clears the character
        {"A", 0, 'a', 97, false}, // lower-cased first
        {"^&f1", 2 | 4 | 64, 0, 282, false},
        {"%F15", 8 | 64, 0, 296, false},
        {"[0]", 0, '0', 256, false},
        {"[9]", 0, '9', 265, false},
        {"[.]", 0, '.', 266, false},
        {"[/]", 0, '/', 267, false},
        {"[-]", 0, '-', 269, false},
        {"[+]", 0, '+', 270, false},
        {"=", 0, '=', 272, false},
        {"[=]", 0, '=', 272, false},
        {"[enter]", 0, '\n', 271, false},
        {"up", 64, 0, 273, false},
        {"down", 64, 0, 274, false},
        {"left", 64, 0, 276, false},
        {"right", 64, 0, 275, false},
        {"insert", 64, 0, 277, false},
        {"home", 64, 0, 278, false},
        {"end", 64, 0, 279, false},
        {"page down", 64, 0, 281, false},
        {"pgdown", 64, 0, 281, false},
        {"page up", 64, 0, 280, false},
        {"pgup", 64, 0, 280, false},
        {"backspace", 64, 0, 8, false},
        {"delete", 64, 0, 127, false},
        {"tab", 0, 0, 9, false},
        {"escape", 0, 0, 27, false},
        {"return", 0, '\n', 13, false},
        {"space", 0, ' ', 32, false},
        {"#space", 1, ' ', 32, false}, // a table row keeps its character
        {"1", 0, '1', '1', false},
        // Key-code member names, letter case ignored.
        {"keypadmultiply", 0, 0, 268, false},
        {"LeftArrow", 0, 0, 276, false},
        // Nothing after the marks, and unknown names: one error, key code 0.
        {"#", 1, 0, 0, true},
        {"nosuchkey", 0, 0, 0, true},
        {"&^bogus", 4 | 2, 0, 0, true},
        // Empty or null: a bare key-down event.
        {"", 0, 0, 0, false},
        {nullptr, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        const char* label = c.text != nullptr ? c.text : "<null>";
        // Cleared for each row, so an error logged for one text cannot count for the next.
        gManagedLog.clear();
        Ref<Event> event = Key(c.text);
        ASSERT_TRUE(event) << label;
        // Holds for unknown names too: a text that cannot be parsed still gives a key-down event,
        // and never a null one.
        EXPECT_EQ(event->get_rawType(), (int32_t)VexelEngine::EventType::KeyDown) << label;
        EXPECT_EQ(event->get_modifiers(), c.modifiers) << label;
        EXPECT_EQ((int32_t)event->get_character(), c.character) << label;
        EXPECT_EQ(event->get_keyCode(), c.keyCode) << label;
        // Compares both ways, so a valid text that logs the error fails just as a bad text that
        // stays silent does.
        EXPECT_EQ(gManagedLog.find("Unable to find key name") != std::string::npos, c.logsError)
            << label << ": " << gManagedLog;
    }
}

TEST_F(GUIEventTest, ModifierFlagsChangeOneBitEach)
{
    Ref<Event> event = Event::New();
    event->set_shift(true);
    event->set_numeric(true);
    // The exact sum of 17 also shows that a new event starts without modifiers and that the second
    // setter keeps the first one's bit.
    EXPECT_EQ(event->get_modifiers(), 1 | 16);
    EXPECT_TRUE(event->get_numeric());
    EXPECT_TRUE(event->get_shift());
    event->set_shift(false);
    EXPECT_EQ(event->get_modifiers(), 16);
    event->set_capsLock(true);
    event->set_alt(true);
    event->set_control(true);
    event->set_command(true);
    // The four new bits join the 16 that was left, giving 62. Shift stays cleared, and bit 64, the
    // function key, was never set.
    EXPECT_EQ(event->get_modifiers(), 16 | 32 | 4 | 2 | 8);
    EXPECT_FALSE(event->get_functionKey());
}

TEST_F(GUIEventTest, EqualityFollowsTheKindOfEvent)
{
    Ref<Event> a = Key("x"), b = Key("x"), c = Key("y");
    b->set_capsLock(true);
    EXPECT_TRUE(a->Equals(b.Get())); // caps lock does not count
    EXPECT_FALSE(a->Equals(c.Get()));
    // Caps lock is still on from above, so shift is what makes the two events differ now.
    b->set_shift(true);
    EXPECT_FALSE(a->Equals(b.Get()));
    // The key code of x is 120 and the event has no modifiers, so the hash is 120 * 37 = 4440.
    EXPECT_EQ(a->GetHashCode(), (int32_t)('x' * 37));

    Ref<Event> mouse = Event::New(), near = Event::New();
    // Type 0 is a mouse event, so from here the position decides equality instead of the key code.
    mouse->set_type(0);
    near->set_type(0);
    mouse->set_mousePosition(VexelEngine::Vector2(10, 20));
    near->set_mousePosition(VexelEngine::Vector2(10, 20));
    EXPECT_TRUE(mouse->Equals(near.Get()));
    // Equal events must have equal hash codes, or lookups in hashed collections would miss them.
    EXPECT_EQ(mouse->GetHashCode(), near->GetHashCode());
    near->set_mousePosition(VexelEngine::Vector2(11, 20));
    EXPECT_FALSE(mouse->Equals(near.Get()));

    // Neither key nor mouse events: never equal, even with equal type and modifiers.
    Ref<Event> repaint = Event::New(), other = Event::New();
    repaint->set_type(7);
    other->set_type(7);
    EXPECT_FALSE(repaint->Equals(other.Get()));
    // An event still equals itself, so identity has to be tested before the kind of event is
    // looked at.
    EXPECT_TRUE(repaint->Equals(repaint.Get()));
    EXPECT_FALSE(repaint->Equals(nullptr));
    // With no key code or position to use, the result is 1 * 37.
    EXPECT_EQ(repaint->GetHashCode(), 37);
}

TEST_F(GUIEventTest, CopyingANullEventRaisesTheArgumentException)
{
    // The object is made apart from its construction, so the test still holds it after
    // ConstructCopy throws and can look at its state.
    Ref<Event> event = zeptoc::StaticRefCast<Event>(zeptoc::NewObject(zeptoc::ClassOf<Event>::s_Class));
    bool raised = false;
    try
    {
        event->ConstructCopy(nullptr);
    }
    catch (const zeptoc::ManagedException& failure)
    {
        raised = failure.Is(zeptoc::GetCoreClasses().argumentException);
    }
    EXPECT_TRUE(raised);
    // The refused copy leaves no native event attached to the wrapper.
    EXPECT_EQ(event->m_Ptr, nullptr);

    Ref<Event> source = Key("q");
    Ref<Event> copy = zeptoc::StaticRefCast<Event>(zeptoc::NewObject(zeptoc::ClassOf<Event>::s_Class));
    copy->ConstructCopy(source.Get());
    // The copy has a native event of its own. If both wrappers held the same one, a change made
    // through either would show in the other.
    EXPECT_NE(copy->m_Ptr, source->m_Ptr);
    EXPECT_EQ(copy->get_keyCode(), 'q');
}
} // namespace GUIEventTesting
