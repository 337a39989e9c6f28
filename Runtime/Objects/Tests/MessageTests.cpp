// The built-in message table, message ID assignment and the registry's message queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageData.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Messages/MessageHandlerRegistry.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Copies the list into a vector, so callers can index it. A missing list gives an empty vector.
std::vector<MessageIdentifier*> RegisteredMessages()
{
    std::vector<MessageIdentifier*> out;
    if (const RegisteredMessageList* list = GetRegisteredMessages())
        out.assign(list->begin(), list->end());
    return out;
}

// Each test starts from the state after the start-up pass: built-ins filled and registered.
class MessageIdentifierTest : public ::testing::Test
{
protected:
    // Leftovers of earlier tests go first: the registry, then the list. Filling the records resets
    // their IDs to -1, and no registry is created here, so each test chooses when IDs are
    // assigned.
    void SetUp() override
    {
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
    }
    void TearDown() override
    {
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
    }
};

TEST_F(MessageIdentifierTest, BuiltinsAreRegisteredInTableOrderWithTheirValues)
{
    const std::vector<MessageIdentifier*> registered = RegisteredMessages();
    ASSERT_EQ(registered.size(), (size_t)kBuiltinMessageCount);
    EXPECT_EQ(kBuiltinMessageCount, 69);

    struct Row
    {
        // Position in registration order. It has nothing to do with the message ID, which follows
        // the names.
        int index;
        const char* name;
        int32_t parameterType;
        const char* scriptParameterName;
        int32_t options;
    };
    // A sample across the table, including the first and last record and several kinds of
    // parameter: class IDs, the built-in types from 100000 upwards, and ints with a script
    // parameter name of their own.
    const Row rows[] = {
        {0, "OnTriggerEnter", ClassID::Collider, nullptr, 1},
        {6, "OnCollisionEnter2D", 100007, nullptr, 1},
        {9, "OnTriggerEnter2D", 53, nullptr, 1},
        {12, "OnJointBreak", 100002, nullptr, 1},
        {13, "OnTransformChanged", 100000, nullptr, 0},
        {17, "OnParticleCollision", ClassID::GameObject, nullptr, 1},
        {19, "OnDidModifyMeshDelete", ClassID::Mesh, nullptr, 0},
        {23, "OnDestroyedComponent", 0, nullptr, 2},
        {24, "OnDidAddComponent", ClassID::Component, nullptr, 0},
        {29, "OnPreCull", 0, nullptr, 5},
        {32, "OnControllerColliderHit", 100003, nullptr, 1},
        {34, "OnAnimatorMoveBuiltin", 100006, nullptr, 0},
        {37, "OnServerInitialized", 100000, "NetworkPlayer", 1},
        {41, "OnDisconnectedFromServer", 100000, "NetworkDisconnection", 1},
        {45, "OnMasterServerEvent", 100000, "MasterServerEvent", 1},
        {47, "OnApplicationPause", 100001, nullptr, 1},
        {50, "OnTerrainChanged", 100000, "TerrainChangedFlags", 1},
        {54, "OnDidVelocityChange", 100005, nullptr, 4},
        {58, "OnChangeAudioMixerFloat", 100008, nullptr, 0},
        {62, "OnChangeAudioMixerBypassSingleEffect", 100009, nullptr, 0},
        {68, "OnDidModifyBillboardBounds", 226, nullptr, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const MessageIdentifier& message = *registered[row.index];
        EXPECT_STREQ(message.m_Name, row.name);
        EXPECT_EQ(message.m_ParameterType, row.parameterType);
        if (row.scriptParameterName == nullptr)
            EXPECT_EQ(message.m_ScriptParameterName, nullptr);
        else
            EXPECT_STREQ(message.m_ScriptParameterName, row.scriptParameterName);
        EXPECT_EQ(message.m_Options, row.options);
        // Registering does not assign an ID; that happens when the registry is created.
        EXPECT_EQ(message.m_MessageID, -1);
    }
    // The list holds pointers to the global records themselves and no copies. That is how an ID
    // assigned through the list becomes visible in kOnTransformChanged.
    EXPECT_EQ(registered[13], &kOnTransformChanged);
    EXPECT_EQ(registered[68], &kOnDidModifyBillboardBounds);
}

TEST_F(MessageIdentifierTest, InitializeBuiltinMessagesResetsIDs)
{
    CreateMessageHandlerRegistry();
    // Makes sure that an ID was really assigned, since the reset below would otherwise show
    // nothing.
    ASSERT_GE(kOnTransformChanged.m_MessageID, 0);
    InitializeBuiltinMessages();
    EXPECT_EQ(kOnTransformChanged.m_MessageID, -1);
    EXPECT_STREQ(kOnTransformChanged.m_Name, "OnTransformChanged");
}

TEST_F(MessageIdentifierTest, IDsFollowByteOrderOfNames)
{
    CreateMessageHandlerRegistry();
    const MessageHandlerRegistry& registry = *GetMessageHandlerRegistry();

    ASSERT_EQ(registry.GetMessageCount(), 68);
    const MessageIdentifier first = registry.GetMessage(0);
    EXPECT_STREQ(first.m_Name, "ForceRecreateCollider");
    EXPECT_EQ(first.m_MessageID, 0);
    EXPECT_STREQ(registry.GetMessageName(1), "OnAnimatorIK");
    EXPECT_STREQ(registry.GetMessageName(2), "OnAnimatorMove");
    EXPECT_STREQ(registry.GetMessageName(67), "OnWillRenderObject");

    // Strictly ascending byte order, a shorter prefix first ("OnCollisionEnter" before
    // "OnCollisionEnter2D").
    for (int32_t id = 0; id + 1 < registry.GetMessageCount(); ++id)
        EXPECT_LT(std::strcmp(registry.GetMessageName(id), registry.GetMessageName(id + 1)), 0) << id;
    // No other name sorts between these two, so their IDs are neighbours.
    EXPECT_EQ(kOnCollisionEnter.m_MessageID + 1, kOnCollisionEnter2D.m_MessageID);

    // Every record that takes part carries the ID of its name; the registry's copy matches it.
    for (MessageIdentifier* message : RegisteredMessages())
    {
        SCOPED_TRACE(message->m_Name);
        // Excluded records stay in the registration list but are never given an ID, so looking
        // them up in the registry would make no sense.
        if (message->IsExcludedFromRegistry())
        {
            EXPECT_EQ(message->m_MessageID, -1);
            continue;
        }
        ASSERT_GE(message->m_MessageID, 0);
        const MessageIdentifier copy = registry.GetMessage(message->m_MessageID);
        EXPECT_STREQ(copy.m_Name, message->m_Name);
        EXPECT_EQ(copy.m_MessageID, message->m_MessageID);
        EXPECT_EQ(copy.m_ParameterType, message->m_ParameterType);
        EXPECT_EQ(copy.m_Options, message->m_Options);
        EXPECT_EQ(registry.GetMessageParameterType(message->m_MessageID), message->m_ParameterType);
    }
    EXPECT_EQ(kOnDestroyedComponent.m_MessageID, -1);
}

TEST_F(MessageIdentifierTest, UnknownIDsGiveEmptyAnswers)
{
    CreateMessageHandlerRegistry();
    const MessageHandlerRegistry& registry = *GetMessageHandlerRegistry();
    // The valid IDs are 0 to 67, so 68 is the first one past the end.
    for (int32_t id : {-1, 68, 1000000})
    {
        SCOPED_TRACE(id);
        EXPECT_STREQ(registry.GetMessageName(id), "");
        EXPECT_EQ(registry.GetMessageParameterType(id), 0);
        // The record returned for an unknown ID carries -1 itself, so a caller can recognise it.
        EXPECT_EQ(registry.GetMessage(id).m_MessageID, -1);
        EXPECT_FALSE(registry.IsSupported(id, 0));
        EXPECT_FALSE(registry.WillHandleMessage(nullptr, 0, id));
    }
}

TEST_F(MessageIdentifierTest, ExcludedMessagesTakeNoPartInIDAssignment)
{
    // A new name and a copy of an existing one, both kept out: neither is counted or logged.
    MessageIdentifier excludedNew("AExcludedMessage", 0, nullptr, MessageIdentifier::kExcludeFromRegistry);
    // OnJointBreak is built in with a float parameter. If this copy took part, its int parameter
    // would be logged as a conflict.
    MessageIdentifier excludedCopy("OnJointBreak", kMessageParameterInt, nullptr,
                                   MessageIdentifier::kSendToScripts |
                                       MessageIdentifier::kExcludeFromRegistry);
    RegisterMessageIdentifier(excludedNew);
    RegisterMessageIdentifier(excludedCopy);

    LogCapture log;
    CreateMessageHandlerRegistry();
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
    EXPECT_EQ(GetMessageHandlerRegistry()->GetMessageCount(), 68);
    // AExcludedMessage would sort ahead of this name and take ID 0 if it were counted.
    EXPECT_STREQ(GetMessageHandlerRegistry()->GetMessageName(0), "ForceRecreateCollider");
    EXPECT_EQ(excludedNew.m_MessageID, -1);
    EXPECT_EQ(excludedCopy.m_MessageID, -1);
    // The list still points at the two local records, so it has to be emptied before they go out
    // of scope.
    ClearRegisteredMessages();
}

// Messages of the same name share one ID, and the registry keeps the definition that was
// registered first. Later ones are compared with it, and each difference is logged.
TEST_F(MessageIdentifierTest, ConflictingDefinitionsAreLoggedAndTheFirstStays)
{
    const std::string kParameterText =
        "There are conflicting definitions of the message: OnJointBreak. The parameter "
        "of one message has to be the same across all definitions of that message.";
    const std::string kOptionsText = "There are conflicting options of the message: OnJointBreak";
    struct Case
    {
        const char* what;
        MessageIdentifier second;
        int parameterLines;
        int optionLines;
    };
    // The built-in record has a float parameter, no script parameter name and options 1. The
    // parameter type and the script parameter name are compared separately but logged with the
    // same text, so the last case, where both differ, gives two parameter lines and one options
    // line.
    const Case cases[] = {
        {"identical", {"OnJointBreak", kMessageParameterFloat, nullptr, 1}, 0, 0},
        {"parameter type", {"OnJointBreak", kMessageParameterInt, nullptr, 1}, 1, 0},
        {"script parameter name", {"OnJointBreak", kMessageParameterFloat, "Single", 1}, 1, 0},
        {"options", {"OnJointBreak", kMessageParameterFloat, nullptr, 0}, 0, 1},
        {"everything", {"OnJointBreak", kMessageParameterInt, "Int32", 5}, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from the plain built-in list, without the record that the previous case
        // added.
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
        // The cases are const, while assigning IDs writes to the record, so a copy is registered.
        MessageIdentifier second = c.second;
        RegisterMessageIdentifier(second);

        LogCapture log;
        CreateMessageHandlerRegistry();
        int parameterLines = 0;
        int optionLines = 0;
        for (const CapturedConsoleLine& line : log.Lines())
        {
            // Adds 1 for each line that contains the text, since the comparison yields a bool.
            parameterLines += line.text.find(kParameterText) != std::string::npos;
            optionLines += line.text.find(kOptionsText) != std::string::npos;
        }
        EXPECT_EQ(parameterLines, c.parameterLines) << log.Text();
        EXPECT_EQ(optionLines, c.optionLines) << log.Text();

        const MessageHandlerRegistry& registry = *GetMessageHandlerRegistry();
        EXPECT_EQ(registry.GetMessageCount(), 68);
        const MessageIdentifier kept = registry.GetMessage(kOnJointBreak.m_MessageID);
        EXPECT_EQ(kept.m_ParameterType, kMessageParameterFloat);
        EXPECT_EQ(kept.m_ScriptParameterName, nullptr);
        EXPECT_EQ(kept.m_Options, 1);
        // The second record still learns the ID of its name.
        EXPECT_EQ(second.m_MessageID, kOnJointBreak.m_MessageID);
        // The local record goes out of scope at the end of this pass, so the list must not keep
        // its address.
        ClearRegisteredMessages();
    }
}

TEST_F(MessageIdentifierTest, ReassigningIDsDropsTheOldMatrix)
{
    CreateMessageHandlerRegistry();
    MessageHandlerRegistry& registry = *GetMessageHandlerRegistry();
    // The index of a row is its class ID, so three rows cover the classes 0 to 2 and only class 2
    // has a handler.
    dynamic_array<HandlerRow> rows(3, kMemBaseObject);
    rows[2].RegisterHandler(
        kOnTransformChanged.m_MessageID, [](Object*, int32_t, MessageData&) {}, 0);
    registry.Initialize(rows);
    // The bit must be set first, or its absence further down would mean nothing.
    ASSERT_TRUE(registry.IsSupported(kOnTransformChanged.m_MessageID, 2));

    // A new message shifts the IDs; the old bits and rows no longer mean anything.
    MessageIdentifier extra("AAAFirst", 0, nullptr, 0);
    RegisterMessageIdentifier(extra);
    registry.AssignMessageIDs();
    // AAAFirst sorts ahead of all other names and takes ID 0, which moves every built-in message
    // up by one. Bits kept from before would then answer for the wrong messages.
    EXPECT_EQ(extra.m_MessageID, 0);
    EXPECT_EQ(registry.GetMessageCount(), 69);
    // Reassigning empties the matrix and the rows, so Initialize has to be called again before
    // anything is supported.
    EXPECT_EQ(registry.GetClassCount(), 0);
    for (int32_t id = 0; id < registry.GetMessageCount(); ++id)
        EXPECT_FALSE(registry.IsSupported(id, 2));
    EXPECT_EQ(registry.GetHandlerRow(2), nullptr);
    // Drops the pointer to the local record before it goes out of scope.
    ClearRegisteredMessages();
}

TEST_F(MessageIdentifierTest, UnnamedRecordIsRefused)
{
    // Creating a record without a name is allowed; it is RegisterMessageIdentifier that refuses
    // it, and the list keeps its 69 entries.
    MessageIdentifier unnamed(nullptr, 0, nullptr, 0);
    LogCapture log;
    RegisterMessageIdentifier(unnamed);
    EXPECT_TRUE(log.Contains("A message without a name cannot be registered.")) << log.Text();
    EXPECT_EQ(RegisteredMessages().size(), (size_t)kBuiltinMessageCount);
}

TEST(MessageData, CarriesEachKindOfValue)
{
    MessageData data;
    EXPECT_EQ(data.m_ParameterType, kMessageParameterNone);
    // Read as a full 64-bit value to show that the whole payload starts out as zero.
    EXPECT_EQ(data.GetData<uint64_t>(), 0u);
    EXPECT_EQ(data.GetScriptingObject(), nullptr);

    data.SetData<int32_t>(-7, kMessageParameterInt);
    EXPECT_EQ(data.GetData<int32_t>(), -7);
    EXPECT_EQ(data.m_ParameterType, kMessageParameterInt);

    data.SetData(0.25f, kMessageParameterFloat);
    EXPECT_EQ(data.GetData<float>(), 0.25f);

    // A narrow value leaves no stale bytes of a wider one behind.
    data.SetData<int64_t>(-1, kMessageParameterInt);
    data.SetData(true, kMessageParameterBool);
    EXPECT_TRUE(data.GetData<bool>());
    // The -1 before had set all 64 bits. If the bool replaced only its own byte, this read would
    // give a large number instead of 1.
    EXPECT_EQ(data.GetData<uint64_t>(), 1u);

    int target = 0;
    // For a pointer payload, the parameter type is the class ID of the object pointed to.
    data.SetData(&target, ClassID::Collider);
    EXPECT_EQ(data.GetData<int*>(), &target);
    EXPECT_EQ(data.m_ParameterType, ClassID::Collider);

    // Only the pointer value matters here; nothing dereferences it as a scripting object.
    ScriptingObjectPtr managed = reinterpret_cast<ScriptingObjectPtr>(&target);
    data.SetScriptingObject(managed);
    EXPECT_EQ(data.GetScriptingObject(), managed);
    // SetScriptingObject sets the parameter type itself, unlike SetData, where the caller passes
    // it.
    EXPECT_EQ(data.m_ParameterType, kMessageParameterScriptingObject);
}
} // namespace
