/*
 * Walks the managed object graph from static fields and given roots, and reports the objects that
 * derive from a filter class. A scan is one LivenessState: BeginLiveness takes the collector lock
 * and creates it, the two Mark functions may then run repeatedly and in either order, and
 * EndLiveness must close it. Visit marks an object and queues it, and Drain takes queued objects
 * and scans their references, which leads back to Visit. Matches leave in batches through the
 * report callback, which runs while the lock is held.
 */
#include "Platform/Zeptoc/Liveness.h"

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace zeptoc
{
namespace
{
constexpr int32_t kMinimumWorkList = 1000;
constexpr int32_t kReportBatch = 64;
} // namespace

struct LivenessState
{
    const Class* m_Filter;
    LivenessReportCallback m_Report;
    void* m_UserData;
    LivenessHook m_AfterHook;
    dynamic_array<Object*> m_Marked{kMemManaged};
    dynamic_array<Object*> m_Pending{kMemManaged};
    dynamic_array<Object*> m_Batch{kMemManaged};
};

namespace
{
// The array passed to the callback is reused, so its contents hold for the duration of the call.
// The batch is cleared even without a callback, which keeps it from growing past kReportBatch.
void Flush(LivenessState* state)
{
    if (!state->m_Batch.empty() && state->m_Report != nullptr)
        state->m_Report(state->m_Batch.data(), (int32_t)state->m_Batch.size(), state->m_UserData);
    state->m_Batch.clear();
}

void Visit(LivenessState* state, Object* object)
{
    // The mark is set on discovery, not when the object is scanned, so an object enters the queue
    // once and cycles end. Marks last until EndLiveness, so a later root does not report the same
    // object again.
    if (object == nullptr || (object->m_Flags & kObjectFlagMarked) != 0)
        return;
    object->m_Flags |= kObjectFlagMarked;
    state->m_Marked.push_back(object);
    state->m_Pending.push_back(object);
    // The filter decides what is reported, not what is followed: objects of other classes are
    // still queued, since they may lead to matches. With a null filter nothing is reported.
    if (state->m_Filter != nullptr && IsSubclassOf(object->m_Class, state->m_Filter))
    {
        state->m_Batch.push_back(object);
        if ((int32_t)state->m_Batch.size() >= kReportBatch)
            Flush(state);
    }
}

// The references inside a value of a value type held inline at value (its first field).
void ScanValue(LivenessState* state, const Class* valueClass, char* value)
{
    for (const Class* at = valueClass; at != nullptr && at->IsValueType(); at = at->m_Parent)
    {
        for (const Field* field : at->m_Fields)
        {
            if (field->IsStatic() || !TypeHoldsReferences(field->m_Type))
                continue;
            // Field offsets count from the start of a boxed object, header included, but an inline
            // value has no header. A field at kObjectHeaderSize + 8 is therefore found at value +
            // 8.
            char* slot = value + (field->m_Offset - kObjectHeaderSize);
            if (IsReferenceTypeCode(field->m_Type->m_Code))
                Visit(state, *reinterpret_cast<Object**>(slot));
            else
                ScanValue(state, field->m_Type->m_Class, slot);
        }
    }
}

void ScanChildren(LivenessState* state, Object* object)
{
    const Class* klass = object->m_Class;
    if ((klass->m_Traits & kClassArray) != 0)
    {
        const Class* element = klass->m_ElementClass;
        Array* array = static_cast<Array*>(object);
        if (element != nullptr && element->IsReferenceType())
        {
            Object** elements = static_cast<Object**>(array->GetElements());
            for (uint32_t i = 0, count = array->GetLength(); i < count; ++i)
                Visit(state, elements[i]);
        }
        else if (element != nullptr && (element->m_Traits & kClassHasReferences) != 0)
        {
            char* elements = static_cast<char*>(array->GetElements());
            // The widening to size_t comes before the multiplication, so large arrays do not wrap
            // at 32 bits. With 24-byte elements, index 2 starts at byte 48.
            for (uint32_t i = 0, count = array->GetLength(); i < count; ++i)
                ScanValue(state, element, elements + (size_t)i * (size_t)element->m_ValueSize);
        }
        return;
    }
    if (klass->IsValueType())
    {
        // A box: the value follows the header.
        if ((klass->m_Traits & kClassHasReferences) != 0)
            ScanValue(state, klass, reinterpret_cast<char*>(object) + kObjectHeaderSize);
        return;
    }
    // A class lists just the fields it declares, so inherited references are found by walking up
    // the parents.
    for (const Class* at = klass; at != nullptr; at = at->m_Parent)
    {
        for (const Field* field : at->m_Fields)
        {
            if (field->IsStatic() || !TypeHoldsReferences(field->m_Type))
                continue;
            char* slot = reinterpret_cast<char*>(object) + field->m_Offset;
            if (IsReferenceTypeCode(field->m_Type->m_Code))
                Visit(state, *reinterpret_cast<Object**>(slot));
            else
                ScanValue(state, field->m_Type->m_Class, slot);
        }
    }
}

// The explicit stack replaces recursion from object to object, so a very long linked list does not
// exhaust the native stack.
void Drain(LivenessState* state)
{
    while (!state->m_Pending.empty())
    {
        Object* object = state->m_Pending.back();
        state->m_Pending.pop_back();
        ScanChildren(state, object);
    }
}
} // namespace

LivenessState* BeginLiveness(const Class* filterClass, int32_t maxCount, LivenessReportCallback report,
                             void* userData, LivenessHook afterHook, LivenessHook beforeHook)
{
    if (beforeHook != nullptr)
        beforeHook();
    GetCollectorLock().Lock();
    LivenessState* state = VexelNew<LivenessState>(kMemManaged);
    state->m_Filter = filterClass;
    state->m_Report = report;
    state->m_UserData = userData;
    state->m_AfterHook = afterHook;
    // The comparison is made on signed values before the cast: 5000 stays 5000, while 200 or a
    // negative count becomes 1000 instead of a huge size.
    const size_t size = (size_t)(maxCount > kMinimumWorkList ? maxCount : kMinimumWorkList);
    state->m_Marked.reserve(size);
    state->m_Pending.reserve(size);
    state->m_Batch.reserve(kReportBatch);
    return state;
}

void MarkLivenessFromStatics(LivenessState* state)
{
    for (const Image* image : GetImages())
    {
        for (const Class* klass : image->m_Classes)
        {
            for (const Field* field : klass->m_Fields)
            {
                if (!field->IsStatic() || field->m_StaticAddress == nullptr ||
                    !TypeHoldsReferences(field->m_Type))
                    continue;
                // A static's address points straight at its value with no object header, which is
                // the form ScanValue expects.
                if (IsReferenceTypeCode(field->m_Type->m_Code))
                    Visit(state, *static_cast<Object**>(field->m_StaticAddress));
                else
                    ScanValue(state, field->m_Type->m_Class, static_cast<char*>(field->m_StaticAddress));
            }
        }
    }
    Drain(state);
}

void MarkLivenessFromRoot(Object* root, LivenessState* state)
{
    Visit(state, root);
    Drain(state);
}

void EndLiveness(LivenessState* state)
{
    Flush(state);
    // Marks live in the objects themselves, so they must be cleared before the lock is released; a
    // leftover mark would make the next scan skip that object and what it refers to.
    for (Object* object : state->m_Marked)
        object->m_Flags &= ~kObjectFlagMarked;
    // Copied out because the hook runs after the state is freed and the lock is released.
    LivenessHook afterHook = state->m_AfterHook;
    VexelDelete(state, kMemManaged);
    GetCollectorLock().Unlock();
    if (afterHook != nullptr)
        afterHook();
}
} // namespace zeptoc
