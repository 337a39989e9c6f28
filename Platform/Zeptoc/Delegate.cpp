/*
 * Builds, compares, combines and splits delegates, and registers their base classes and the
 * generic Action definitions. Combining and removing flatten both operands with Collect into
 * temporary lists of raw pointers, which stay valid because the operands own the entries.
 * WithEntries then turns the list into null, the one remaining entry or a new combined delegate,
 * so the operands are never changed. NewDelegateOfClass compares the native signature when a
 * delegate is made, which is what lets DelegateOf cast the function pointer at call time without
 * checking again.
 */
#include "Platform/Zeptoc/Delegate.h"

#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
// Compares identity, not content: two separately made delegates match if they share the method and
// the very same target object.
bool SamePair(const Delegate* a, const Delegate* b)
{
    return a->m_Method == b->m_Method && a->m_Target.Get() == b->m_Target.Get();
}

// Expects single pairs, as Collect delivers them, so that invocation lists stay flat and never
// nest.
Ref<Delegate> WithEntries(const Class* klass, Delegate* const* entries, int32_t count)
{
    if (count == 0)
        return nullptr;
    if (count == 1)
        return Ref<Delegate>(entries[0]);
    Ref<Delegate> result = StaticRefCast<Delegate>(NewObject(klass));
    // A combined delegate also carries the target and method of its last entry: for A, B, C those
    // of C. Invoke looks at the list first, so these two fields don't drive the calls.
    result->m_Target = entries[count - 1]->m_Target;
    result->m_Method = entries[count - 1]->m_Method;
    Ref<Array> list = NewArray(klass, count);
    for (int32_t i = 0; i < count; ++i)
        SetArrayReference(list.Get(), (uint32_t)i, entries[i]);
    result->m_InvocationList = StaticRefCast<TypedArray<Ref<Delegate>>>(std::move(list));
    return result;
}

void Collect(const Delegate* source, dynamic_array<Delegate*>& out)
{
    for (int32_t i = 0, count = source->GetInvocationCount(); i < count; ++i)
        out.push_back(source->GetInvocationEntry(i));
}
} // namespace

bool DelegateEquals(const Delegate* a, const Delegate* b)
{
    // Also covers two nulls, which count as equal; a single null fails the next test.
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->m_Class != b->m_Class)
        return false;
    const int32_t count = a->GetInvocationCount();
    if (count != b->GetInvocationCount())
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!SamePair(a->GetInvocationEntry(i), b->GetInvocationEntry(i)))
            return false;
    }
    return true;
}

Ref<Delegate> CombineDelegates(Delegate* a, Delegate* b)
{
    if (a == nullptr)
        return Ref<Delegate>(b);
    if (b == nullptr)
        return Ref<Delegate>(a);
    // Checked after the nulls, which have no class to compare. Duplicates are kept: combining A
    // with A gives a list that calls A twice.
    if (a->m_Class != b->m_Class)
        RaiseArgumentException("Delegates must be of the same type.");
    dynamic_array<Delegate*> entries(kMemTempAlloc);
    Collect(a, entries);
    Collect(b, entries);
    return WithEntries(a->m_Class, entries.data(), (int32_t)entries.size());
}

Ref<Delegate> RemoveDelegate(Delegate* source, Delegate* value)
{
    if (source == nullptr || value == nullptr)
        return Ref<Delegate>(source);
    if (source->m_Class != value->m_Class)
        RaiseArgumentException("Delegates must be of the same type.");
    dynamic_array<Delegate*> entries(kMemTempAlloc);
    dynamic_array<Delegate*> removed(kMemTempAlloc);
    Collect(source, entries);
    Collect(value, removed);
    const size_t n = entries.size(), m = removed.size();
    // Tries the last possible position first. With n = 5 and m = 2, start is set to 4 and the
    // condition lowers it to 3 before the first pass. If value is longer than source, start is 0
    // and the loop ends at once; without that test the unsigned subtraction would wrap.
    for (size_t start = n >= m ? n - m + 1 : 0; start-- > 0;)
    {
        bool match = true;
        for (size_t j = 0; j < m && match; ++j)
            match = SamePair(entries[start + j], removed[j]);
        if (!match)
            continue;
        // Taking A, B from A, B, A, B matches at start 2 and leaves the first A, B. Taking A, C
        // from A, B, C matches nowhere, because the entries must be adjacent.
        entries.erase(entries.begin() + start, entries.begin() + start + m);
        return WithEntries(source->m_Class, entries.data(), (int32_t)entries.size());
    }
    return Ref<Delegate>(source);
}

Ref<Delegate> NewDelegateOfClass(const Class* klass, Object* target, const Method* method,
                                 const std::type_info& instanceType, const std::type_info& staticType)
{
    if (klass == nullptr || !IsSubclassOf(klass, GetCoreClasses().multicastDelegate))
        RaiseArgumentException("The class of a delegate must derive from System.MulticastDelegate.");
    if (method == nullptr)
        RaiseArgumentException("A delegate needs a method.");
    // Instance entries take the target as an extra first parameter, so a void(bool) delegate
    // expects void(*)(Object*, bool) for them and void(*)(bool) for static ones.
    const std::type_info& expected = method->IsStatic() ? staticType : instanceType;
    if (method->m_Native == nullptr || method->m_NativeType == nullptr || *method->m_NativeType != expected)
    {
        RaiseArgumentException(FormatString("Cannot bind to the target method %s: its signature is not the "
                                            "signature of the delegate type %s.",
                                            method->m_DisplayName.c_str(), klass->GetFullName().c_str())
                                   .c_str());
    }
    if (!method->IsStatic())
    {
        if (target == nullptr)
            RaiseArgumentException("Delegate to an instance method cannot have null 'this'.");
        // Called for its check of the target's class; the result isn't needed.
        CastToClass(target, method->m_Class);
    }
    Ref<Delegate> result = StaticRefCast<Delegate>(NewObject(klass));
    result->m_Target = target;
    result->m_Method = method;
    return result;
}

// Searches from the class up through its parents, so the nearest Invoke wins; null if none has
// one.
const Method* GetDelegateInvokeMethod(const Class* delegateClass)
{
    for (const Class* klass = delegateClass; klass != nullptr; klass = klass->m_Parent)
    {
        for (const Method* method : klass->m_Methods)
        {
            if (method->m_Name == "Invoke")
                return method;
        }
    }
    return nullptr;
}

void CheckDelegateClass(const Delegate* value, const Class* expected)
{
    // Demands the exact class, not a subclass. Null passes, since an event without handlers is
    // null.
    if (value != nullptr && value->m_Class != expected)
        RaiseCastException(value->m_Class, expected);
}

namespace
{
// Indexed by arity minus one and filled by RegisterDelegateClasses; until then GetActionDefinition
// returns null for valid arities too.
Class* gActionDefinitions[4] = {};
} // namespace

const Class* GetActionDefinition(int32_t arity)
{
    return arity >= 1 && arity <= 4 ? gActionDefinitions[arity - 1] : nullptr;
}

void RegisterDelegateClasses(Image* corlib)
{
    CoreClasses& core = GetMutableCoreClasses();
    ClassBuilder<Delegate> delegate(corlib, "System", "Delegate");
    delegate.Flags(kTypeAbstract | kTypeSerializable)
        .Field("m_target", &Delegate::m_Target, kFieldPrivate)
        .Field("delegates", &Delegate::m_InvocationList, kFieldPrivate);
    // Set before MulticastDelegate is built, which in turn must exist before the Action
    // definitions take it as their parent.
    core.delegate = delegate.Get();
    ClassBuilder<MulticastDelegate, Delegate> multicast(corlib, "System", "MulticastDelegate");
    multicast.Flags(kTypeAbstract | kTypeSerializable);
    core.multicastDelegate = multicast.Get();
    const char* names[] = {"Action`1", "Action`2", "Action`3", "Action`4"};
    for (int32_t i = 0; i < 4; ++i)
    {
        gActionDefinitions[i] = NewGenericDefinition(corlib, "System", names[i]);
        gActionDefinitions[i]->m_Parent = core.multicastDelegate;
        gActionDefinitions[i]->m_Flags |= kTypeSealed | kTypeSerializable;
    }
}
} // namespace zeptoc
