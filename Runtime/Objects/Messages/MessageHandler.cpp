/*
 * Collects the handlers that classes register at start-up in a temporary table with one row per
 * class ID, then turns it into the registry's dispatch data. Registration touches only the class's
 * own row; inheritance is resolved once, at finalisation, when each row takes what it lacks from
 * its ancestors. The registry then copies the merged rows and the table is freed. The registry,
 * the table and the cached class ID are globals without a lock, so these calls must not overlap.
 */
#include "Runtime/Objects/Messages/MessageHandler.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"

namespace
{
using HandlerRowTable = dynamic_array<HandlerRow>;

MessageHandlerRegistry* gMessageHandlerRegistry = nullptr;
// Rows filled by the class init callbacks, indexed by class ID; lives until finalisation.
HandlerRowTable* gHandlerRows = nullptr;
int32_t gHighestComponentClassID = -1;

HandlerRowTable& GetHandlerRows()
{
    if (gHandlerRows == nullptr)
        gHandlerRows = VexelNew<HandlerRowTable>(kMemBaseObject, kMemBaseObject);
    return *gHandlerRows;
}

void ReleaseHandlerRows()
{
    VexelDelete(gHandlerRows, kMemBaseObject);
    gHandlerRows = nullptr;
}

// Grows the table to hold every component class and classID; null for a bad class ID.
HandlerRow* PrepareRow(int32_t classID, const char* caller)
{
    if (classID < 0 || classID >= kClassIDCount)
    {
        ErrorString(FormatString("%s: classID %d is not a valid class ID.", caller, classID).c_str());
        return nullptr;
    }
    const int32_t highest = GetHighestComponentClassID();
    // Room for the highest component class is made at once: with highest 200 and classID 50 the
    // table gets 201 rows. Growth can move the rows, so the returned pointer must not be kept
    // across another registration.
    const size_t needed = (size_t)(highest > classID ? highest : classID) + 1;
    HandlerRowTable& rows = GetHandlerRows();
    if (rows.size() < needed)
        rows.resize_initialized(needed);
    return &rows[classID];
}
} // namespace

MessageHandlerRegistry* GetMessageHandlerRegistry()
{
    return gMessageHandlerRegistry;
}

void CreateMessageHandlerRegistry()
{
    // Also drops rows left from an earlier start: they are indexed by message ID and would not fit
    // newly assigned IDs.
    CleanupMessageHandlerRegistry();
    gMessageHandlerRegistry = VexelNew<MessageHandlerRegistry>(kMemBaseObject);
    gMessageHandlerRegistry->AssignMessageIDs();
    GetHandlerRows();
}

void RegisterMessageHandler(int32_t classID, const MessageIdentifier& message, MessageHandler handler,
                            int32_t parameterType)
{
    // Before the IDs are assigned, or for a message kept out of the registry, the ID is -1;
    // such a handler could never be dispatched.
    if (message.m_MessageID < 0)
    {
        ErrorString(
            FormatString("RegisterMessageHandler: the message %s has no message ID; the handler of the class "
                         "with classID: %d is not registered.",
                         message.m_Name != nullptr ? message.m_Name : "", classID)
                .c_str());
        return;
    }
    if (HandlerRow* row = PrepareRow(classID, "RegisterMessageHandler"))
        row->RegisterHandler(message.m_MessageID, handler, parameterType);
}

void RegisterMessageFallback(int32_t classID, MessageHandler fallback, CanHandleMessageCheck canHandle)
{
    if (HandlerRow* row = PrepareRow(classID, "RegisterMessageFallback"))
        row->SetFallback(fallback, canHandle);
}

int32_t GetHighestComponentClassID()
{
    if (gHighestComponentClassID >= 0)
        return gHighestComponentClassID;
    dynamic_array<int32_t> components(kMemTempAlloc);
    FindAllDerivedClasses(ClassID::Component, components, false);
    // Taking the last entry relies on the list being in ascending class ID order. An empty list
    // leaves -1, so the next call searches again.
    if (!components.empty())
        gHighestComponentClassID = components.back();
    return gHighestComponentClassID;
}

void FinalizeMessageHandlers()
{
    int32_t highestClassID = -1;
    for (int32_t classID = 0; classID < kClassIDCount; ++classID)
    {
        if (GetClassRTTI(classID) != nullptr)
            highestClassID = classID;
    }

    HandlerRowTable& rows = GetHandlerRows();
    // One row per ID up to the highest registered class; with no class registered the size is 0
    // and the loop below does not run.
    rows.resize_initialized((size_t)(highestClassID + 1));

    for (int32_t classID = 0; classID <= highestClassID; ++classID)
    {
        if (GetClassRTTI(classID) == nullptr)
            continue;
        // Nearest ancestor first, so it wins over farther ones; Object's row takes no part.
        for (const ClassRTTI* ancestor = GetClassRTTI(classID)->base;
             ancestor != nullptr && ancestor->classID != ClassID::Object; ancestor = ancestor->base)
        {
            // MergeFrom fills only gaps, so it does not matter whether the ancestor's row is
            // already merged: with C derived from B and B from A, C prefers its own handler, then
            // B's, then A's.
            if (ancestor->classID >= 0 && ancestor->classID <= highestClassID)
                rows[classID].MergeFrom(rows[ancestor->classID]);
        }
    }

    if (gMessageHandlerRegistry == nullptr)
        ErrorString(
            "FinalizeMessageHandlers: the message handler registry has not been created; no message will be "
            "dispatched.");
    else
        gMessageHandlerRegistry->Initialize(rows);

    // The registry works on its own copy by now. A later registration starts a new table, which
    // reaches the matrix only through another finalisation.
    ReleaseHandlerRows();
}

void CleanupMessageHandlerRegistry()
{
    VexelDelete(gMessageHandlerRegistry, kMemBaseObject);
    gMessageHandlerRegistry = nullptr;
    ReleaseHandlerRows();
    gHighestComponentClassID = -1;
}
