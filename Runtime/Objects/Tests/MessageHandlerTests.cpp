// Per-class handler rows, their registration and merge along the class tree, and the message x
// class matrix built from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// One entry for each handler call that was recorded, in call order. The label tells which handler
// ran, and the other fields hold the arguments it received.
struct Delivery
{
    std::string handler;
    Object* receiver;
    int32_t messageID;
    int32_t value;
};
// Global because handlers are plain function pointers and cannot reach fixture members. SetUp
// empties both lists.
std::vector<Delivery> gDeliveries;
// Names of the messages for which ScriptCanHandle ran, so a test can tell an answer given by the
// check from one given without it.
std::vector<std::string> gCheckedMessages;

// Stand-in receivers: handlers only pass the pointer on, nothing dereferences it as an Object.
struct FakeReceiver
{
    // Read only by ScriptFallback, to decide whether a message is skipped.
    bool enabled;
};
Object* AsObject(FakeReceiver& receiver)
{
    return reinterpret_cast<Object*>(&receiver);
}
// Valid only for pointers that came from AsObject, since it simply undoes that cast.
FakeReceiver& AsFake(Object* receiver)
{
    return *reinterpret_cast<FakeReceiver*>(receiver);
}

// The label is a template argument, so each instantiation is a separate function with the plain
// handler signature and still knows its own name. The payload is read as int32_t, which gives 0
// for a MessageData that was never filled.
template <const char* Name> void Record(Object* receiver, int32_t messageID, MessageData& data)
{
    gDeliveries.push_back({Name, receiver, messageID, data.GetData<int32_t>()});
}
// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kRendererTransform[] = "Renderer.OnTransformChanged";
constexpr char kRendererLayers[] = "Renderer.OnLayersChanged";
constexpr char kMeshRendererLayers[] = "MeshRenderer.OnLayersChanged";
constexpr char kMeshRendererMesh[] = "MeshRenderer.OnDidModifyMesh";
constexpr char kObjectLayers[] = "Object.OnLayersChanged";
constexpr char kBadTransform[] = "BadParameter.OnTransformChanged";

// The script side in miniature: the script "defines" a few methods; a disabled script component
// is skipped for messages that say so.
bool ScriptDefines(const char* name)
{
    // OnTransformChanged is in the list although that message does not go to scripts. When it
    // fails to arrive, the registry must have held it back, not this function.
    for (const char* defined : {"OnPreCull", "OnApplicationQuit", "OnTransformChanged"})
    {
        if (std::string(defined) == name)
            return true;
    }
    return false;
}
// Called for any script message of a class that has no handler of its own for it. It filters
// twice: first by the enabled state, then by what the script defines. A message that fails either
// test leaves no entry in gDeliveries.
void ScriptFallback(Object* receiver, int32_t messageID, MessageData& data)
{
    const MessageIdentifier message = GetMessageHandlerRegistry()->GetMessage(messageID);
    // OnPreCull sent to a disabled receiver returns here, while OnApplicationQuit goes on to the
    // next test whatever the enabled state.
    if (message.SkipsDisabledScripts() && !AsFake(receiver).enabled)
        return;
    if (ScriptDefines(message.m_Name))
        gDeliveries.push_back(
            {std::string("Script.") + message.m_Name, receiver, messageID, data.GetData<int32_t>()});
}
// Answers whether a message would be handled without delivering it. It ignores the enabled state
// and notes each question in gCheckedMessages.
bool ScriptCanHandle(Object*, int32_t messageID, MessageData& data)
{
    // A question carries no payload, so the data must arrive with no parameter type set.
    EXPECT_EQ(data.m_ParameterType, kMessageParameterNone);
    const char* name = GetMessageHandlerRegistry()->GetMessageName(messageID);
    gCheckedMessages.push_back(name);
    return ScriptDefines(name);
}

// Test classes beside the engine's own roots. 299 derives from 302: a class may have a lower ID
// than its base.
enum : int32_t
{
    kRenderer = 301,
    kMeshRenderer = 302,
    kSilent = 303,
    kScript = 304,
    kDerivedScript = 305,
    kBadParameter = 306,
    // Merging in ascending ID order would reach 299 before 302 had taken over the handlers of 301,
    // and 299 would miss them.
    kLowDerived = 299,
    // The highest ID in the tree, but not a component: it raises the registry's class count
    // without raising the highest component ID.
    kAsset = 310,
};

// A single callback registers the whole tree, with each base ahead of the classes that derive from
// it. The base ID -1 marks Object as the root.
void RegisterTestClasses()
{
    RegisterClassRTTI(ClassID::Object, -1, "Object", 0, nullptr, true);
    RegisterClassRTTI(ClassID::EditorExtension, ClassID::Object, "EditorExtension", 0, nullptr, false);
    RegisterClassRTTI(ClassID::Component, ClassID::EditorExtension, "Component", 0, nullptr, false);
    RegisterClassRTTI(ClassID::Behaviour, ClassID::Component, "Behaviour", 0, nullptr, true);
    RegisterClassRTTI(kRenderer, ClassID::Component, "TestRenderer", 0, nullptr, true);
    RegisterClassRTTI(kMeshRenderer, kRenderer, "TestMeshRenderer", 0, nullptr, false);
    RegisterClassRTTI(kSilent, ClassID::Component, "TestSilent", 0, nullptr, false);
    RegisterClassRTTI(kScript, ClassID::Behaviour, "TestScript", 0, nullptr, false);
    RegisterClassRTTI(kDerivedScript, kScript, "TestDerivedScript", 0, nullptr, false);
    RegisterClassRTTI(kBadParameter, ClassID::Component, "TestBadParameter", 0, nullptr, false);
    RegisterClassRTTI(kLowDerived, kMeshRenderer, "TestLowDerived", 0, nullptr, false);
    RegisterClassRTTI(kAsset, ClassID::EditorExtension, "TestAsset", 0, nullptr, false);
}

// Must run after the registry has given the messages their IDs and before FinalizeMessageHandlers
// merges the rows. The set covers an inherited handler, an overridden one, one found only in a
// derived class, one on Object itself, one with the wrong parameter type, and a class with nothing
// but a fallback.
void RegisterTestHandlers()
{
    RegisterMessageHandler(kRenderer, kOnTransformChanged, &Record<kRendererTransform>, kMessageParameterInt);
    RegisterMessageHandler(kRenderer, kOnLayersChanged, &Record<kRendererLayers>, 0);
    RegisterMessageHandler(kMeshRenderer, kOnLayersChanged, &Record<kMeshRendererLayers>, 0);
    RegisterMessageHandler(kMeshRenderer, kOnDidModifyMesh, &Record<kMeshRendererMesh>, 0);
    RegisterMessageHandler(ClassID::Object, kOnLayersChanged, &Record<kObjectLayers>, 0);
    // The message is declared with an int parameter and this handler claims a bool.
    // FinalizeMessageHandlers reports the difference and leaves the entry out.
    RegisterMessageHandler(kBadParameter, kOnTransformChanged, &Record<kBadTransform>, kMessageParameterBool);
    RegisterMessageFallback(kScript, &ScriptFallback, &ScriptCanHandle);
}

class MessageHandlerTest : public ::testing::Test
{
protected:
    // Messages, classes and registry are all process-wide, so each is emptied before it is
    // rebuilt. The built-in messages have to be registered before CreateMessageHandlerRegistry,
    // which assigns IDs to the messages it finds registered.
    void SetUp() override
    {
        gDeliveries.clear();
        gCheckedMessages.clear();
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
        ReleaseClassRegistryTables();
        // Filed under kRenderer, but this one callback registers all the test classes when
        // InitializeClasses runs.
        RegisterClassCallbacks(kRenderer, &RegisterTestClasses, nullptr, nullptr, nullptr);
        InitializeClasses();
        CreateMessageHandlerRegistry();
    }
    void TearDown() override
    {
        CleanupMessageHandlerRegistry();
        ReleaseClassRegistryTables();
        ClearRegisteredMessages();
        // Puts the built-in records back to ID -1, so no ID from this test's registry survives it.
        InitializeBuiltinMessages();
    }

    // What a sender does for one component: the bit test, then the class's row.
    static void Deliver(int32_t classID, const MessageIdentifier& message, Object* receiver,
                        MessageData& data)
    {
        // The bit test also protects the row lookup: GetHandlerRow can return null, and its result
        // is dereferenced only when the bit for this class and message is set.
        const MessageHandlerRegistry* registry = GetMessageHandlerRegistry();
        if (registry->IsSupported(message.m_MessageID, classID))
            registry->GetHandlerRow(classID)->HandleMessage(receiver, message.m_MessageID, data);
    }
    // Returns the label of the last handler that ran, or an empty string if none did. The receiver
    // is enabled, so an empty result cannot come from the skipping of disabled scripts. It is also
    // local, so the pointer recorded in gDeliveries dangles after the return; tests that look at
    // the receiver call Deliver themselves.
    static std::string DeliveredTo(int32_t classID, const MessageIdentifier& message)
    {
        gDeliveries.clear();
        FakeReceiver receiver{true};
        MessageData data;
        Deliver(classID, message, AsObject(receiver), data);
        return gDeliveries.empty() ? "" : gDeliveries.back().handler;
    }
};

TEST_F(MessageHandlerTest, MatrixIsSizedByClassesAndMessages)
{
    // 306 is the highest ID below Component; kAsset has 310 but derives from EditorExtension.
    EXPECT_EQ(GetHighestComponentClassID(), kBadParameter);
    // Nothing is dispatched before the rows are finalised.
    EXPECT_EQ(GetMessageHandlerRegistry()->GetClassCount(), 0);
    // With a class count of 0 every class ID is out of range, so the query answers false instead
    // of reading a matrix.
    EXPECT_FALSE(GetMessageHandlerRegistry()->IsSupported(kOnTransformChanged.m_MessageID, kRenderer));

    RegisterTestHandlers();
    FinalizeMessageHandlers();
    const MessageHandlerRegistry& registry = *GetMessageHandlerRegistry();
    // Columns are indexed directly by class ID. The highest registered ID is 310, so 311 columns
    // are needed, gaps included.
    EXPECT_EQ(registry.GetClassCount(), kAsset + 1);
    // There are 69 built-in records, and one of them, OnDestroyedComponent, is kept out of the
    // registry.
    EXPECT_EQ(registry.GetMessageCount(), 68);
}

TEST_F(MessageHandlerTest, ClassesInheritHandlersUnlessTheyOverride)
{
    RegisterTestHandlers();
    FinalizeMessageHandlers();

    struct Case
    {
        int32_t classID;
        const MessageIdentifier& message;
        const char* handler;
    };
    // Take 299 as an example: OnLayersChanged comes from its base 302, which overrides 301, while
    // OnTransformChanged comes from 301 by way of 302. An empty handler means that nothing may be
    // delivered.
    const Case cases[] = {
        {kRenderer, kOnTransformChanged, kRendererTransform},
        {kMeshRenderer, kOnTransformChanged, kRendererTransform},
        {kLowDerived, kOnTransformChanged, kRendererTransform},
        {kRenderer, kOnLayersChanged, kRendererLayers},
        // The nearest definition wins.
        {kMeshRenderer, kOnLayersChanged, kMeshRendererLayers},
        {kLowDerived, kOnLayersChanged, kMeshRendererLayers},
        {kRenderer, kOnDidModifyMesh, ""},
        {kMeshRenderer, kOnDidModifyMesh, kMeshRendererMesh},
        {kLowDerived, kOnDidModifyMesh, kMeshRendererMesh},
        // Classes without a handler do not receive the message.
        {kSilent, kOnTransformChanged, ""},
        {ClassID::Component, kOnTransformChanged, ""},
        {kAsset, kOnLayersChanged, ""},
        // Object's own row is not passed down.
        {ClassID::Object, kOnLayersChanged, kObjectLayers},
        {kSilent, kOnLayersChanged, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.classID << " " << c.message.m_Name);
        EXPECT_EQ(DeliveredTo(c.classID, c.message), c.handler);
    }
}

TEST_F(MessageHandlerTest, HandlerReceivesReceiverIDAndData)
{
    RegisterTestHandlers();
    FinalizeMessageHandlers();

    FakeReceiver receiver{true};
    MessageData data;
    data.SetData<int32_t>(0x15, kMessageParameterInt);
    // Sent to the class that inherits the handler, so the arguments are followed through a merged
    // entry and not through the row where the handler was registered.
    Deliver(kMeshRenderer, kOnTransformChanged, AsObject(receiver), data);
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].receiver, AsObject(receiver));
    EXPECT_EQ(gDeliveries[0].messageID, kOnTransformChanged.m_MessageID);
    EXPECT_EQ(gDeliveries[0].value, 0x15);
}

TEST_F(MessageHandlerTest, MismatchingParameterTypeIsLoggedAndNeverDispatched)
{
    RegisterTestHandlers();
    // Capturing starts after the registrations, so the single line expected below belongs to
    // FinalizeMessageHandlers alone.
    LogCapture log;
    FinalizeMessageHandlers();

    // 306 is kBadParameter, 100001 is the type given by the handler and 100000 the type declared
    // by the message.
    EXPECT_TRUE(
        log.Contains("The message: OnTransformChanged in the class with classID: 306 uses a parameter type "
                     "that is different from the message's parameter type: 100001 != 100000."))
        << log.Text();
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    // The support bit has to stay clear, because Deliver and other senders rely on it to keep the
    // wrongly typed handler from being called.
    EXPECT_FALSE(GetMessageHandlerRegistry()->IsSupported(kOnTransformChanged.m_MessageID, kBadParameter));
    EXPECT_EQ(DeliveredTo(kBadParameter, kOnTransformChanged), "");
}

TEST_F(MessageHandlerTest, FallbackGetsExactlyTheMessagesForScripts)
{
    RegisterTestHandlers();
    FinalizeMessageHandlers();
    const MessageHandlerRegistry& registry = *GetMessageHandlerRegistry();

    // Counting the messages as well as comparing them pins the size of the set. The comparison
    // alone would still hold if a built-in message lost its script option.
    int scriptMessages = 0;
    for (int32_t id = 0; id < registry.GetMessageCount(); ++id)
    {
        const MessageIdentifier message = registry.GetMessage(id);
        SCOPED_TRACE(message.m_Name);
        scriptMessages += message.SendsToScripts();
        // kScript has no handlers of its own, so its support bits come from the fallback alone.
        // kDerivedScript registered nothing and has the fallback only through the merge.
        EXPECT_EQ(registry.IsSupported(id, kScript), message.SendsToScripts());
        EXPECT_EQ(registry.IsSupported(id, kDerivedScript), message.SendsToScripts());
    }
    EXPECT_EQ(scriptMessages, 45);
    // Defined by the script, but the message never goes to scripts.
    EXPECT_FALSE(registry.IsSupported(kOnTransformChanged.m_MessageID, kScript));
    EXPECT_EQ(DeliveredTo(kDerivedScript, kOnApplicationQuit), "Script.OnApplicationQuit");
}

TEST_F(MessageHandlerTest, DisabledScriptsSkipMessagesThatSaySo)
{
    RegisterTestHandlers();
    FinalizeMessageHandlers();

    struct Case
    {
        const MessageIdentifier& message;
        bool enabled;
        bool delivered;
    };
    // Both messages are ones the script defines, so a missing delivery can only come from the
    // enabled state.
    const Case cases[] = {
        {kOnPreCull, true, true},
        {kOnPreCull, false, false},
        {kOnApplicationQuit, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.message.m_Name << " enabled " << c.enabled);
        gDeliveries.clear();
        FakeReceiver receiver{c.enabled};
        MessageData data;
        Deliver(kScript, c.message, AsObject(receiver), data);
        EXPECT_EQ(gDeliveries.size(), c.delivered ? 1u : 0u);
    }
}

// WillHandleMessage first looks at the support bit. A clear bit answers false at once, an ordinary
// handler answers true, and only a fallback has its check asked.
TEST_F(MessageHandlerTest, WillHandleAsksTheCheckOnlyForScriptMessages)
{
    RegisterTestHandlers();
    FinalizeMessageHandlers();
    const MessageHandlerRegistry& registry = *GetMessageHandlerRegistry();

    struct Case
    {
        int32_t classID;
        int32_t messageID;
        bool expected;
        // Whether ScriptCanHandle is expected to run for this case.
        bool checked;
    };
    // OnBecameVisible reaches the check and is refused there, since the script does not define it.
    // OnTransformChanged is refused for kScript without the check, which would have said yes. The
    // last three cases use IDs outside the matrix, and these must give false without reading it.
    const Case cases[] = {
        {kScript, kOnPreCull.m_MessageID, true, true},
        {kDerivedScript, kOnApplicationQuit.m_MessageID, true, true},
        {kScript, kOnBecameVisible.m_MessageID, false, true},
        {kScript, kOnTransformChanged.m_MessageID, false, false},
        {kRenderer, kOnTransformChanged.m_MessageID, true, false},
        {kSilent, kOnTransformChanged.m_MessageID, false, false},
        {-1, kOnPreCull.m_MessageID, false, false},
        {5000, kOnPreCull.m_MessageID, false, false},
        {kScript, -1, false, false},
    };
    FakeReceiver receiver{true};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.classID << " " << c.messageID);
        gCheckedMessages.clear();
        EXPECT_EQ(registry.WillHandleMessage(AsObject(receiver), c.classID, c.messageID), c.expected);
        EXPECT_EQ(gCheckedMessages.size(), c.checked ? 1u : 0u);
    }
}

TEST_F(MessageHandlerTest, BadRegistrationsAreRefusedWithAnError)
{
    LogCapture log;
    // OnDestroyedComponent is excluded from the registry and keeps ID -1, so there is no row
    // position to store its handler at.
    RegisterMessageHandler(kRenderer, kOnDestroyedComponent, &Record<kRendererLayers>, 0);
    EXPECT_TRUE(
        log.Contains("RegisterMessageHandler: the message OnDestroyedComponent has no message ID; the "
                     "handler of the class with classID: 301 is not registered."))
        << log.Text();

    struct Case
    {
        int32_t classID;
        bool fallback;
        const char* text;
    };
    // Valid class IDs run from 0 to kClassIDCount - 1, which makes 321 the first one refused at
    // the upper end.
    const Case cases[] = {
        {-1, false, "RegisterMessageHandler: classID -1 is not a valid class ID."},
        {kClassIDCount, false, "RegisterMessageHandler: classID 321 is not a valid class ID."},
        {-5, true, "RegisterMessageFallback: classID -5 is not a valid class ID."},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        if (c.fallback)
            RegisterMessageFallback(c.classID, &ScriptFallback, &ScriptCanHandle);
        else
            RegisterMessageHandler(c.classID, kOnLayersChanged, &Record<kRendererLayers>, 0);
        EXPECT_TRUE(log.Contains(c.text)) << log.Text();
    }

    // A refused registration may leave nothing behind: finalising has nothing to report, and no
    // class supports any message afterwards.
    log.Clear();
    FinalizeMessageHandlers();
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
    const MessageHandlerRegistry& registry = *GetMessageHandlerRegistry();
    for (int32_t classID = 0; classID < registry.GetClassCount(); ++classID)
    {
        for (int32_t id = 0; id < registry.GetMessageCount(); ++id)
            EXPECT_FALSE(registry.IsSupported(id, classID)) << classID << " " << id;
    }
}

TEST_F(MessageHandlerTest, HandlersNeedAssignedIDs)
{
    // Before the registry exists the records carry no IDs yet.
    CleanupMessageHandlerRegistry();
    // SetUp had already assigned IDs through the registry it created. This puts the records back
    // to -1, as they are before any registry exists.
    InitializeBuiltinMessages();
    LogCapture log;
    RegisterMessageHandler(kRenderer, kOnTransformChanged, &Record<kRendererTransform>, kMessageParameterInt);
    EXPECT_TRUE(log.Contains("the message OnTransformChanged has no message ID")) << log.Text();

    log.Clear();
    RegisterMessageFallback(kScript, &ScriptFallback, &ScriptCanHandle);
    // Finalising without a registry reports an error and does not create one.
    FinalizeMessageHandlers();
    EXPECT_TRUE(log.Contains("FinalizeMessageHandlers: the message handler registry has not been created"))
        << log.Text();
    EXPECT_EQ(GetMessageHandlerRegistry(), nullptr);
}

// The first call uses up the registered rows, so the second builds its matrix from nothing and the
// handlers are gone. All registrations therefore have to be made before a single call to
// FinalizeMessageHandlers.
TEST_F(MessageHandlerTest, FinalizingEmptiesTheTemporaryRows)
{
    RegisterTestHandlers();
    FinalizeMessageHandlers();
    FinalizeMessageHandlers();
    EXPECT_FALSE(GetMessageHandlerRegistry()->IsSupported(kOnTransformChanged.m_MessageID, kRenderer));
}

// The row operations on their own.
MessageIdentifier MessageWithID(int32_t id, int32_t options)
{
    // The ID is set by hand, so the row tests need neither the registry nor a registered message.
    MessageIdentifier message("Test", 0, nullptr, options);
    message.m_MessageID = id;
    return message;
}
// The bodies are empty because the row tests compare handlers by address only.
void HandlerA(Object*, int32_t, MessageData&) {}
void HandlerB(Object*, int32_t, MessageData&) {}
bool CheckA(Object*, int32_t, MessageData&)
{
    return false;
}

// The length of a row is its highest registered ID plus one, so registering ID 4 gives 5. The
// positions in between are filled with a null handler and parameter type 0.
TEST(MessageHandlerRow, RegisterGrowsBothArrays)
{
    HandlerRow row;
    EXPECT_EQ(row.GetLength(), 0);
    // A negative ID is refused, and the row stays as it was.
    EXPECT_FALSE(row.RegisterHandler(-1, &HandlerA, 7));
    EXPECT_EQ(row.GetLength(), 0);

    EXPECT_TRUE(row.RegisterHandler(4, &HandlerA, 100000));
    EXPECT_EQ(row.GetLength(), 5);
    EXPECT_EQ(row.GetHandler(4), &HandlerA);
    EXPECT_EQ(row.GetParameterType(4), 100000);
    for (int32_t id = 0; id < 4; ++id)
    {
        EXPECT_EQ(row.GetHandler(id), nullptr);
        EXPECT_EQ(row.GetParameterType(id), 0);
    }
    // Reading past the end gives null, so callers need not compare the ID with the length first.
    EXPECT_EQ(row.GetHandler(5), nullptr);

    // A lower ID does not shrink the row.
    EXPECT_TRUE(row.RegisterHandler(1, &HandlerB, 0));
    EXPECT_EQ(row.GetLength(), 5);
}

// An entry is taken from the base only where the derived row has no handler. The handler and its
// parameter type move as a pair, and so do the fallback and its check.
TEST(MessageHandlerRow, MergeKeepsOwnEntriesAndTakesTheRest)
{
    HandlerRow base;
    base.RegisterHandler(1, &HandlerA, 11);
    base.RegisterHandler(6, &HandlerA, 66);
    base.SetFallback(&HandlerA, &CheckA);

    HandlerRow derived;
    derived.RegisterHandler(1, &HandlerB, 0);
    derived.MergeFrom(base);
    // The base reaches up to ID 6, so the derived row grows from length 2 to 7.
    EXPECT_EQ(derived.GetLength(), 7);
    EXPECT_EQ(derived.GetHandler(1), &HandlerB);
    // The type stays 0 beside the row's own HandlerB; taking 11 from the base would pair it with a
    // type that belongs to HandlerA.
    EXPECT_EQ(derived.GetParameterType(1), 0);
    EXPECT_EQ(derived.GetHandler(6), &HandlerA);
    EXPECT_EQ(derived.GetParameterType(6), 66);
    EXPECT_EQ(derived.GetFallback(), &HandlerA);
    EXPECT_EQ(derived.GetCanHandleCheck(), &CheckA);

    // An own fallback stays, and the base's check does not come with the base's handler.
    HandlerRow script;
    script.SetFallback(&HandlerB, nullptr);
    script.MergeFrom(base);
    EXPECT_EQ(script.GetFallback(), &HandlerB);
    EXPECT_EQ(script.GetCanHandleCheck(), nullptr);

    // Merging a shorter base keeps the longer length.
    HandlerRow longRow;
    longRow.RegisterHandler(9, &HandlerB, 0);
    longRow.MergeFrom(base);
    // The base has length 7 and this row 10; shrinking to the base would lose the handler at ID 9.
    EXPECT_EQ(longRow.GetLength(), 10);
}

TEST(MessageHandlerRow, HasHandlerAndHandleMessage)
{
    HandlerRow empty;
    HandlerRow own;
    own.RegisterHandler(2, &HandlerA, 0);
    HandlerRow fallback;
    fallback.SetFallback(&HandlerB, nullptr);

    struct Case
    {
        const HandlerRow& row;
        MessageIdentifier message;
        bool expected;
    };
    // The second number is the message's options. A fallback counts only for messages with option
    // bit 1, which goes for 1 and 5 but not for 0 and 4. A handler registered for the ID counts
    // even with options 0, and ID 3 lies past the end of a row of length 3.
    const Case cases[] = {
        {empty, MessageWithID(2, 1), false},    {own, MessageWithID(2, 0), true},
        {own, MessageWithID(3, 1), false},      {fallback, MessageWithID(2, 1), true},
        {fallback, MessageWithID(2, 5), true},  {fallback, MessageWithID(2, 0), false},
        {fallback, MessageWithID(2, 4), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.row.HasHandler(c.message), c.expected)
            << c.message.m_MessageID << " " << c.message.m_Options;

    // A fallback without a check takes every script message it is asked about.
    EXPECT_TRUE(fallback.WillHandle(nullptr, 2, MessageWithID(2, 1)));
    // A row with neither handler ignores the call.
    MessageData data;
    empty.HandleMessage(nullptr, 2, data);
    // A negative ID has to be ignored as well, not used as an index.
    empty.HandleMessage(nullptr, -1, data);
}
} // namespace
