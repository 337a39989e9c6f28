#pragma once
// Delegates: a target and a method, or an invocation list of such pairs (multicast). A
// delegate type is a C++ instantiation of DelegateOf<R(A...)> registered as a class deriving
// from System.MulticastDelegate with an Invoke method of that signature; an event is a field of
// a delegate type. Delegates are immutable: combining and removing make new ones.
#include <typeinfo>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Exception.h"

namespace zeptoc
{
struct Delegate : Object
{
    // Null for a static method.
    Ref<Object> m_Target;
    const Method* m_Method;
    // The entries of a combined delegate, in call order; null for a single pair.
    Ref<TypedArray<Ref<Delegate>>> m_InvocationList;

    // The entries in call order (a single pair is its own one entry).
    int32_t GetInvocationCount() const
    {
        return m_InvocationList ? (int32_t)m_InvocationList.Get()->GetLength() : 1;
    }
    Delegate* GetInvocationEntry(int32_t index) const
    {
        if (!m_InvocationList)
            return const_cast<Delegate*>(this);
        return m_InvocationList.Get()->At(index).Get();
    }
};
struct MulticastDelegate : Delegate
{
};

// Same class, and the same pairs in the same order.
bool DelegateEquals(const Delegate* a, const Delegate* b);
// a's entries then b's. Null gives the other; two delegate types raise ArgumentException.
Ref<Delegate> CombineDelegates(Delegate* a, Delegate* b);
// source without the last occurrence of value's entries (as a run). Removing the last entry
// gives null; nothing found gives source itself.
Ref<Delegate> RemoveDelegate(Delegate* source, Delegate* value);
// A delegate of klass for the method; the method's C++ signature must be the delegate's
// (nativeType of its entry, checked), and an instance method needs a target.
Ref<Delegate> NewDelegateOfClass(const Class* klass, Object* target, const Method* method,
                                 const std::type_info& instanceType, const std::type_info& staticType);
// The Invoke method of a delegate class, for reflective calls.
const Method* GetDelegateInvokeMethod(const Class* delegateClass);
// Registers the classes of the core library's delegates.
void RegisterDelegateClasses(Image* corlib);

template <class Signature> struct DelegateOf;
template <class R, class... A> struct DelegateOf<R(A...)> : MulticastDelegate
{
    using InstanceEntry = R (*)(Object*, A...);
    using StaticEntry = R (*)(A...);

    // Calls every entry in order; the result is the last one's. An exception stops the calls.
    // The entries are those of the delegate as it was when the invoke began: a handler that
    // changes or clears the event (and so may drop this delegate) changes the next invoke.
    R Invoke(A... arguments)
    {
        if (m_InvocationList) [[unlikely]]
            return InvokeList(arguments...);
        // The delegate keeps its target alive; a handler may drop the delegate.
        ScopedReleaseHold hold(this);
        if (!hold.Held()) [[unlikely]]
            return InvokeKept(arguments...);
        return Call(this, arguments...);
    }

    // One entry; the caller keeps it alive during the call.
    static R CallEntry(Delegate* entry, A&... arguments) { return Call(entry, arguments...); }

private:
    [[gnu::always_inline]] static R Call(Delegate* entry, A&... arguments)
    {
        const Method* method = entry->m_Method;
        if (method->IsStatic())
        {
            ScopedManagedCall gate(method);
            return reinterpret_cast<StaticEntry>(method->m_Native)(arguments...);
        }
        // Virtual methods dispatch on the target, as managed delegates do.
        Object* target = entry->m_Target.Get();
        const Method* run = method->m_Slot >= 0 ? GetVirtualMethod(target->m_Class, method->m_Slot) : method;
        if (run == nullptr || run->m_Native == nullptr) [[unlikely]]
            detail::RaiseAbstractCall(method);
        ScopedManagedCall gate(run);
        return reinterpret_cast<InstanceEntry>(run->m_Native)(target, arguments...);
    }

    [[gnu::noinline]] R InvokeKept(A&... arguments)
    {
        const Ref<Delegate> keep(this);
        return CallEntry(this, arguments...);
    }

    [[gnu::noinline]] R InvokeList(A&... arguments)
    {
        // The list keeps every entry and its target alive until the walk ends.
        const Ref<TypedArray<Ref<Delegate>>> list = m_InvocationList;
        const int32_t count = (int32_t)list.Get()->GetLength();
        const Ref<Delegate>* entries = list.Get()->Data();
        if constexpr (std::is_void_v<R>)
        {
            for (int32_t i = 0; i < count; ++i)
                CallEntry(entries[i].Get(), arguments...);
        }
        else
        {
            for (int32_t i = 0; i + 1 < count; ++i)
                CallEntry(entries[i].Get(), arguments...);
            return CallEntry(entries[count - 1].Get(), arguments...);
        }
    }
};

// A delegate of type D for the registered function F (a member function with target, or a
// static function with a null target).
template <class D, auto F> Ref<D> NewDelegate(Object* target = nullptr)
{
    return StaticRefCast<D>(NewDelegateOfClass(detail::ClassOfType<D>(), target, MethodOf<F>(),
                                               typeid(typename D::InstanceEntry), typeid(typename D::StaticEntry)));
}
template <class D> Ref<D> NewDelegate(Object* target, const Method* method)
{
    return StaticRefCast<D>(NewDelegateOfClass(detail::ClassOfType<D>(), target, method,
                                               typeid(typename D::InstanceEntry), typeid(typename D::StaticEntry)));
}

// Registers D as a delegate class deriving from System.MulticastDelegate.
template <class D> Class* RegisterDelegateType(Image* image, const char* nameSpace, const char* name)
{
    ClassBuilder<D, MulticastDelegate> builder(image, nameSpace, name);
    builder.Flags(kTypeSealed).template Method<&D::Invoke>("Invoke", kMethodPublic | kMethodVirtual);
    return builder.Get();
}

// System.Action`1 ... Action`4: generic callback delegates (callback(bool), callback(array)),
// generic instances of the core library's definitions made on first use.
const Class* GetActionDefinition(int32_t arity);
template <class... A> struct Action : DelegateOf<void(A...)>
{
    static_assert(sizeof...(A) >= 1 && sizeof...(A) <= 4, "Action`1 to Action`4");
    static const Class* GetManagedClass()
    {
        const Class* arguments[] = {detail::ClassOfType<A>()...};
        return GetGenericInstance(GetActionDefinition((int32_t)sizeof...(A)), arguments, (int32_t)sizeof...(A),
                                  &Describe);
    }

private:
    static void Describe(Class* instance)
    {
        ClassBuilder<Action, MulticastDelegate> builder(instance);
        builder.Flags(kTypeSealed).template Method<&Action::Invoke>("Invoke", kMethodPublic | kMethodVirtual);
    }
};

// Events: `event += handler` and `event -= handler`, with the result checked to be of the
// event's delegate type (InvalidCastException names both types otherwise).
void CheckDelegateClass(const Delegate* value, const Class* expected);
template <class D> void AddEventHandler(Ref<D>& event, Delegate* handler)
{
    Ref<Delegate> combined = CombineDelegates(event.Get(), handler);
    CheckDelegateClass(combined.Get(), detail::ClassOfType<D>());
    event = StaticRefCast<D>(std::move(combined));
}
template <class D> void RemoveEventHandler(Ref<D>& event, Delegate* handler)
{
    Ref<Delegate> remaining = RemoveDelegate(event.Get(), handler);
    CheckDelegateClass(remaining.Get(), detail::ClassOfType<D>());
    event = StaticRefCast<D>(std::move(remaining));
}
} // namespace zeptoc
