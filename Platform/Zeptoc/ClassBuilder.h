#pragma once
// Registration of managed classes from their C++ types: fields from data-member pointers and
// methods with invokers generated from member-function (or static function) pointers.
//
//   ClassBuilder<Enemy, GameEntity> enemy(image, "Game", "Enemy");
//   enemy.Field("m_Health", &Enemy::m_Health).Method<&Enemy::TakeHit>("TakeHit");
//
// A reference class derives from Object (through its registered base); a value type is a
// trivially copyable struct held inline; an enumeration is a C++ enum. Managed classes carry no
// virtual functions: the header must stay at byte 0.
#include <bit>
#include <cstddef>
#include <functional>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/CallGate.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/ShadowStack.h"
#include "Platform/Zeptoc/String.h"
#include "Platform/Zeptoc/TransientRoots.h"

namespace zeptoc
{
// The class registered for a C++ type; set by its ClassBuilder.
template <class T> struct ClassOf
{
    static inline const Class* s_Class = nullptr;
};

namespace detail
{
template <class T> struct IsRef : std::false_type
{
};
template <class U> struct IsRef<Ref<U>> : std::true_type
{
    using Target = U;
};

template <class T> struct IsTypedArray : std::false_type
{
};
template <class E> struct IsTypedArray<TypedArray<E>> : std::true_type
{
    using Element = E;
};

template <class T> constexpr bool kIsPrimitive = std::is_arithmetic_v<T> || std::is_same_v<T, char16_t>;
template <class T> constexpr bool kIsManagedObject = std::is_base_of_v<Object, T>;
template <class T>
constexpr bool kIsValueStruct = std::is_class_v<T> && !kIsManagedObject<T> && !IsRef<T>::value;

// Logs once per registration that names a type no builder registered, and stands in System.Object.
const Type* UnregisteredType(const char* cppName);

template <class T> const Class* PrimitiveClass()
{
    const CoreClasses& core = GetCoreClasses();
    if constexpr (std::is_same_v<T, bool>)
        return core.boolean;
    else if constexpr (std::is_same_v<T, char16_t>)
        return core.charClass;
    else if constexpr (std::is_same_v<T, float>)
        return core.single;
    else if constexpr (std::is_same_v<T, double>)
        return core.doubleClass;
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 1)
        return core.sbyte;
    else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 1)
        return core.byte;
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 2)
        return core.int16;
    else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 2)
        return core.uint16;
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 4)
        return core.int32;
    else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 4)
        return core.uint32;
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 8)
        return core.int64;
    else
        return core.uint64;
}

// The class of a C++ value or object type (not of pointers or references to it).
template <class T> const Class* ClassOfType()
{
    if constexpr (kIsPrimitive<T>)
        return PrimitiveClass<T>();
    else if constexpr (std::is_void_v<T>)
        return GetCoreClasses().voidClass;
    else if constexpr (IsRef<T>::value)
        return ClassOfType<typename IsRef<T>::Target>();
    else if constexpr (IsTypedArray<T>::value)
    {
        const Class* element = ClassOfType<typename IsTypedArray<T>::Element>();
        return element != nullptr ? GetArrayClass(element, 1) : nullptr;
    }
    else if constexpr (requires { T::GetManagedClass(); })
        return T::GetManagedClass(); // generic instances, made on first use
    else
        return ClassOf<T>::s_Class;
}

// The type descriptor of a parameter, field or result type.
template <class T> const Type* TypeOf()
{
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_pointer_v<D>)
    {
        using P = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (kIsManagedObject<P>)
        {
            const Class* klass = ClassOfType<P>();
            return klass != nullptr ? &klass->m_Type : UnregisteredType(typeid(P).name());
        }
        else
        {
            // Out and ref parameters: the address of a value or of a reference slot.
            const Class* klass = ClassOfType<P>();
            return klass != nullptr ? &klass->m_ByRefType : UnregisteredType(typeid(P).name());
        }
    }
    else
    {
        const Class* klass = ClassOfType<D>();
        return klass != nullptr ? &klass->m_Type : UnregisteredType(typeid(D).name());
    }
}

// Turns one invocation argument into the C++ parameter. Lives for the whole call, so out
// parameters are written back when the call returns.
template <class D, class = void> struct ArgumentHolder
{
    // Primitives, enumerations and value types: the argument is the address of the value.
    explicit ArgumentHolder(void* argument) : m_Value(Read(argument)) {}
    static D Read(void* argument)
    {
        if constexpr (std::is_same_v<D, bool>)
            return argument != nullptr && *static_cast<const uint8_t*>(argument) != 0;
        else if constexpr (std::is_trivially_copyable_v<D>)
        {
            D value{};
            if (argument != nullptr)
                memcpy(&value, argument, sizeof(D));
            return value;
        }
        else
        {
            // A value type holding references: copied, so its references are counted.
            return argument != nullptr ? *static_cast<const D*>(argument) : D{};
        }
    }
    D& Get() { return m_Value; }
    D m_Value;
};

template <class U> struct ArgumentHolder<Ref<U>>
{
    explicit ArgumentHolder(void* argument) : m_Value(static_cast<U*>(static_cast<Object*>(argument))) {}
    Ref<U>& Get() { return m_Value; }
    Ref<U> m_Value;
};

template <class U> struct ArgumentHolder<U*, std::enable_if_t<kIsManagedObject<U>>>
{
    explicit ArgumentHolder(void* argument) : m_Value(static_cast<U*>(static_cast<Object*>(argument))) {}
    U*& Get() { return m_Value; }
    U* m_Value;
};

template <class U> struct ArgumentHolder<U*, std::enable_if_t<!kIsManagedObject<U> && !IsRef<U>::value>>
{
    // A by-reference value: the argument is the caller's own storage.
    explicit ArgumentHolder(void* argument) : m_Value(static_cast<U*>(argument)) {}
    U*& Get() { return m_Value; }
    U* m_Value;
};

template <class U> struct ArgumentHolder<Ref<U>*>
{
    // A by-reference object slot: the callee works on a Ref; what it leaves there is written to
    // the caller's raw slot and kept alive as a transient reference.
    explicit ArgumentHolder(void* argument) : m_Slot(static_cast<Object**>(argument)), m_Pointer(&m_Value)
    {
        if (m_Slot != nullptr)
            m_Value = static_cast<U*>(*m_Slot);
        else
            m_Pointer = nullptr;
    }
    ~ArgumentHolder()
    {
        if (m_Slot != nullptr)
            *m_Slot = KeepTransient(Ref<Object>(std::move(m_Value)));
    }
    ArgumentHolder(const ArgumentHolder&) = delete;
    ArgumentHolder& operator=(const ArgumentHolder&) = delete;
    Ref<U>*& Get() { return m_Pointer; }
    Object** m_Slot;
    Ref<U> m_Value;
    Ref<U>* m_Pointer;
};

template <class R> Ref<Object> BoxResult(R&& result)
{
    using D = std::remove_cvref_t<R>;
    if constexpr (IsRef<D>::value)
        return Ref<Object>(std::move(result));
    else if constexpr (std::is_pointer_v<D>)
    {
        static_assert(kIsManagedObject<std::remove_pointer_t<D>>, "unsupported result type");
        return Ref<Object>(static_cast<Object*>(result));
    }
    else
    {
        return BoxValue(TypeOf<D>()->m_Class, &result);
    }
}

template <class C> C* SelfOf(Object* target)
{
    if constexpr (kIsManagedObject<C>)
        return static_cast<C*>(target);
    else
        return static_cast<C*>(UnboxAddress(target));
}

template <class F> struct FunctionTraits;

template <class R, class... A> struct FunctionTraits<R (*)(A...)>
{
    using Return = R;
    using Self = void;
    using Parameters = std::tuple<A...>;
    static constexpr bool kStatic = true;
};
template <class R, class... A> struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)>
{
};
template <class R, class C, class... A> struct FunctionTraits<R (C::*)(A...)>
{
    using Return = R;
    using Self = C;
    using Parameters = std::tuple<A...>;
    static constexpr bool kStatic = false;
};
template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...) const> : FunctionTraits<R (C::*)(A...)>
{
};
template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...) noexcept> : FunctionTraits<R (C::*)(A...)>
{
};
template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...) const noexcept> : FunctionTraits<R (C::*)(A...)>
{
};

template <auto F, class Tuple> struct Call;
template <auto F, class... A> struct Call<F, std::tuple<A...>>
{
    using Traits = FunctionTraits<decltype(F)>;
    using R = typename Traits::Return;

    static Ref<Object> Invoke(const Method&, Object* target, void** arguments)
    {
        return Run(target, arguments, std::index_sequence_for<A...>{});
    }

    template <size_t... I> static Ref<Object> Run(Object* target, void** arguments, std::index_sequence<I...>)
    {
        (void)arguments;
        if constexpr (Traits::kStatic)
        {
            (void)target;
            if constexpr (std::is_void_v<R>)
            {
                F(ArgumentHolder<std::remove_cvref_t<A>>(arguments[I]).Get()...);
                return nullptr;
            }
            else
                return BoxResult(F(ArgumentHolder<std::remove_cvref_t<A>>(arguments[I]).Get()...));
        }
        else
        {
            auto* self = SelfOf<typename Traits::Self>(target);
            if constexpr (std::is_void_v<R>)
            {
                (self->*F)(ArgumentHolder<std::remove_cvref_t<A>>(arguments[I]).Get()...);
                return nullptr;
            }
            else
                return BoxResult((self->*F)(ArgumentHolder<std::remove_cvref_t<A>>(arguments[I]).Get()...));
        }
    }

    static void ParameterTypes(dynamic_array<const Type*>& out) { (out.push_back(TypeOf<A>()), ...); }
};

// The record registered for a C++ function, set by the builder that registers it.
template <auto F> struct MethodRecord
{
    static inline const zeptoc::Method* s_Method = nullptr;
};

// The typed native entry of a method (Method::m_Native).
template <auto F, class Tuple> struct Native;
template <auto F, class... A> struct Native<F, std::tuple<A...>>
{
    using Traits = FunctionTraits<decltype(F)>;
    using R = typename Traits::Return;
    using Pointer = std::conditional_t<Traits::kStatic, R (*)(A...), R (*)(Object*, A...)>;

    static void* Get()
    {
        if constexpr (Traits::kStatic)
            return reinterpret_cast<void*>(+[](A... arguments) -> R { return F(std::forward<A>(arguments)...); });
        else
            return reinterpret_cast<void*>(+[](Object* self, A... arguments) -> R
                                           { return (SelfOf<typename Traits::Self>(self)->*F)(std::forward<A>(arguments)...); });
    }
};

[[noreturn]] void RaiseAbstractCall(const Method* method);
// A null self or an unregistered method raises.
[[noreturn]] void RaiseVirtualTargetError(const Object* self, const Method* declared);
// The slow path of a virtual call whose table entry is not an override of declared: an object
// of an unrelated class raises InvalidCastException, an abstract slot MissingMethodException.
const Method* ResolveVirtualCallSlow(const Object* self, const Method* declared);

// Dispatches F's slot on the target's class and calls the implementation without boxing.
template <auto F, class Tuple> struct VirtualCall;
template <auto F, class... A> struct VirtualCall<F, std::tuple<A...>>
{
    using R = typename FunctionTraits<decltype(F)>::Return;
    using Pointer = R (*)(Object*, A...);

    template <class... G> static R Call(Object* self, G&&... arguments)
    {
        const Method* declared = MethodRecord<F>::s_Method;
        if (self == nullptr || declared == nullptr) [[unlikely]]
            RaiseVirtualTargetError(self, declared);
        const Method* run = GetVirtualMethod(self->m_Class, declared->m_Slot);
        if (run == nullptr || run->m_SlotRoot != declared->m_SlotRoot || run->m_Native == nullptr)
            [[unlikely]]
            run = ResolveVirtualCallSlow(self, declared);
        ScopedManagedCall gate(run);
        return reinterpret_cast<Pointer>(run->m_Native)(self, std::forward<G>(arguments)...);
    }
};

template <class Self, class... Rest> void CheckDirectTarget(const Self& self, const Rest&...)
{
    if constexpr (std::is_pointer_v<std::remove_cvref_t<Self>>)
    {
        if (self == nullptr)
            RaiseNullReferenceException(nullptr);
    }
}

// Offset of a data member from its object's start. Data-member pointers hold that offset in
// the Itanium C++ ABI that every compiler of this project follows.
template <class M, class T> int32_t MemberOffset(M T::*member)
{
    static_assert(sizeof(member) == sizeof(std::ptrdiff_t), "data-member pointer is a plain offset");
    return (int32_t)std::bit_cast<std::ptrdiff_t>(member);
}

template <class T> void InitializeInstance(void* memory)
{
    new (memory) T();
}

template <class T> void CopyValue(void* destination, const void* source)
{
    new (destination) T(*static_cast<const T*>(source));
}
template <class T> void DestroyValue(void* value)
{
    static_cast<T*>(value)->~T();
}

template <class T> void ReleaseInstance(Object* object)
{
    static_cast<T*>(object)->~T();
    FreeManaged(object);
}

Class* BeginClass(Image* image, const char* nameSpace, const char* name);
void ReportNothingOverridden(const Class* klass, const char* name);
void AddAttributeObject(Class* klass, Ref<Object> attribute);
void AddEnumMemberValue(Class* klass, const char* name, int64_t value);
void ApplyLastMethodAttribute(Class* klass, const Class* attribute);
void ApplyLastFieldAttribute(Class* klass, const Class* attribute);
void AddLastFieldAttributeObject(Class* klass, Ref<Object> attribute);
} // namespace detail

template <class T> const Type* TypeOf()
{
    return detail::TypeOf<T>();
}

// The record registered for a C++ function (null before its class is registered).
template <auto F> const Method* MethodOf()
{
    return detail::MethodRecord<F>::s_Method;
}

// Calls the virtual method that F declares on self's class through the call gate: the override
// the class's method table holds for F's slot. A null self raises NullReferenceException, an
// object of a class that does not have the method InvalidCastException.
template <auto F, class Self, class... A> decltype(auto) CallVirtual(Self* self, A&&... arguments)
{
    using Traits = detail::FunctionTraits<decltype(F)>;
    return detail::VirtualCall<F, typename Traits::Parameters>::Call(static_cast<Object*>(self),
                                                                     std::forward<A>(arguments)...);
}

// A direct (non-virtual) C++ call of a registered managed method through the call gate. A null
// self of an instance method raises NullReferenceException.
template <auto F, class... A> decltype(auto) CallDirect(A&&... arguments)
{
    if constexpr (std::is_member_function_pointer_v<decltype(F)>)
        detail::CheckDirectTarget(arguments...);
    ScopedManagedCall gate(detail::MethodRecord<F>::s_Method);
    return std::invoke(F, std::forward<A>(arguments)...);
}

// Runs T's static constructor (and its bases') once, before the first use of its statics.
template <class T> void EnsureInitialized()
{
    EnsureClassInitialized(ClassOf<T>::s_Class);
}

// Registers F as a method of klass: a member function becomes an instance method, a plain
// function a static one; kMethodVirtual gives it a slot (kMethodNewSlot a new one).
template <auto F> zeptoc::Method* RegisterMethod(Class* klass, const char* name, uint32_t flags = kMethodPublic)
{
    using Traits = detail::FunctionTraits<decltype(F)>;
    using Call = detail::Call<F, typename Traits::Parameters>;
    dynamic_array<const Type*> parameters(kMemManaged);
    Call::ParameterTypes(parameters);
    if constexpr (Traits::kStatic)
        flags |= kMethodStatic;
    zeptoc::Method* method =
        AddMethod(klass, name, flags, detail::TypeOf<typename Traits::Return>(), parameters, &Call::Invoke);
    using NativeEntry = detail::Native<F, typename Traits::Parameters>;
    method->m_Native = NativeEntry::Get();
    method->m_NativeType = &typeid(typename NativeEntry::Pointer);
    if ((flags & kMethodVirtual) != 0 && !Traits::kStatic)
        AssignVirtualSlot(klass, method, (flags & kMethodNewSlot) != 0);
    detail::MethodRecord<F>::s_Method = method;
    return method;
}

// Base: the registered C++ base of a reference class (Object for System.Object's children).
template <class T, class Base = Object> class ClassBuilder
{
public:
    ClassBuilder(Image* image, const char* nameSpace, const char* name)
        : ClassBuilder(detail::BeginClass(image, nameSpace, name))
    {
    }
    // Describes a class record made elsewhere (generic instances).
    explicit ClassBuilder(Class* klass) : m_Class(klass)
    {
        static_assert(!std::is_polymorphic_v<T>, "managed classes have no virtual functions");
        const CoreClasses& core = GetCoreClasses();
        if constexpr (std::is_enum_v<T>)
        {
            using U = std::underlying_type_t<T>;
            m_Class->m_Parent = core.enumClass;
            m_Class->m_ElementClass = detail::PrimitiveClass<U>();
            m_Class->m_Traits |= kClassValueType | kClassEnum;
            m_Class->m_InstanceSize = kObjectHeaderSize + (int32_t)sizeof(T);
            m_Class->m_Release = &ReleaseBox;
            AddField(m_Class, "value__", &m_Class->m_ElementClass->m_Type, kObjectHeaderSize, kFieldPublic);
            CompleteClass(m_Class, kTypeValueType);
        }
        else if constexpr (detail::kIsManagedObject<T>)
        {
            static_assert(std::is_base_of_v<Base, T>, "Base must be a base of T");
            static_assert(alignof(T) <= 16, "managed objects are 16-byte aligned");
            m_Class->m_Parent = std::is_same_v<T, Object> ? nullptr : detail::ClassOfType<Base>();
            m_Class->m_InstanceSize = (int32_t)sizeof(T);
            m_Class->m_Initialize = &detail::InitializeInstance<T>;
            m_Class->m_Release = &detail::ReleaseInstance<T>;
            CompleteClass(m_Class, std::is_same_v<T, Object> ? kTypeObject : kTypeClass);
        }
        else
        {
            static_assert(std::is_standard_layout_v<T>, "value types are standard-layout structs");
            static_assert(alignof(T) <= 16, "value types are at most 16-byte aligned");
            m_Class->m_Parent = core.valueType;
            m_Class->m_Traits |= kClassValueType;
            m_Class->m_InstanceSize = kObjectHeaderSize + (int32_t)sizeof(T);
            m_Class->m_Release = &ReleaseBox;
            if constexpr (!std::is_trivially_copyable_v<T>)
            {
                // Holds references: boxes, arrays and arguments copy and destroy it in C++.
                static_assert(std::is_default_constructible_v<T>, "value types have a zero value");
                m_Class->m_CopyValue = &detail::CopyValue<T>;
                m_Class->m_DestroyValue = &detail::DestroyValue<T>;
                m_Class->m_Release = &ReleaseBoxWithReferences;
            }
            CompleteClass(m_Class, kTypeValueType);
        }
        InheritMethodTable();
        ClassOf<T>::s_Class = m_Class;
    }

    Class* Get() const { return m_Class; }

    ClassBuilder& Parent(const Class* parent)
    {
        m_Class->m_Parent = parent;
        InheritMethodTable();
        return *this;
    }
    ClassBuilder& Interface(const Class* interfaceClass)
    {
        m_Class->m_Interfaces.push_back(interfaceClass);
        return *this;
    }
    ClassBuilder& Flags(uint32_t flags)
    {
        m_Class->m_Flags |= flags;
        return *this;
    }
    ClassBuilder& Attribute(const Class* attribute)
    {
        m_Class->m_Attributes.push_back(attribute);
        return *this;
    }
    // An attribute instance with its arguments: A's fields are set by init.
    template <class A, class Init> ClassBuilder& AttributeInstance(Init&& init)
    {
        Ref<A> attribute = StaticRefCast<A>(NewObject(ClassOf<A>::s_Class));
        init(attribute.Get());
        detail::AddAttributeObject(m_Class, Ref<Object>(std::move(attribute)));
        return *this;
    }
    // A member of an enumeration.
    ClassBuilder& EnumMember(const char* name, T value)
    {
        static_assert(std::is_enum_v<T>, "members belong to enumerations");
        detail::AddEnumMemberValue(m_Class, name, (int64_t)value);
        return *this;
    }
    ClassBuilder& DeclaringClass(const Class* outer)
    {
        m_Class->m_DeclaringClass = outer;
        return *this;
    }
    ClassBuilder& Generic()
    {
        m_Class->m_Traits |= kClassGeneric;
        return *this;
    }
    ClassBuilder& HResult(int32_t code)
    {
        m_Class->m_HResult = code;
        return *this;
    }

    template <class M, class C = T>
    ClassBuilder& Field(const char* name, M C::*member, uint32_t flags = kFieldPublic)
    {
        static_assert(std::is_base_of_v<C, T>, "field of another class");
        int32_t offset = detail::MemberOffset(member);
        if constexpr (!detail::kIsManagedObject<T>)
            offset += kObjectHeaderSize;
        const Type* type = detail::TypeOf<M>();
        AddField(m_Class, name, type, offset, flags);
        if (TypeHoldsReferences(type))
            m_Class->m_Traits |= kClassHasReferences;
        return *this;
    }
    template <class M> ClassBuilder& StaticField(const char* name, M* address, uint32_t flags = kFieldPublic)
    {
        AddStaticField(m_Class, name, detail::TypeOf<M>(), address, flags | kFieldStatic);
        return *this;
    }
    ClassBuilder& FieldAttribute(const Class* attribute)
    {
        detail::ApplyLastFieldAttribute(m_Class, attribute);
        return *this;
    }
    // An attribute instance with its arguments on the last field: A's fields are set by init.
    template <class A, class Init> ClassBuilder& FieldAttributeInstance(Init&& init)
    {
        Ref<A> attribute = StaticRefCast<A>(NewObject(ClassOf<A>::s_Class));
        init(attribute.Get());
        detail::AddLastFieldAttributeObject(m_Class, Ref<Object>(std::move(attribute)));
        return *this;
    }

    // A member function becomes an instance method, a plain function a static one.
    template <auto F> ClassBuilder& Method(const char* name, uint32_t flags = kMethodPublic)
    {
        using Traits = detail::FunctionTraits<decltype(F)>;
        if constexpr (!Traits::kStatic)
            static_assert(std::is_base_of_v<typename Traits::Self, T> ||
                              std::is_same_v<typename Traits::Self, T>,
                          "method of another class");
        RegisterMethod<F>(m_Class, name, flags);
        return *this;
    }
    // A virtual method with a slot of its own; subclasses override it with Override.
    template <auto F> ClassBuilder& Virtual(const char* name, uint32_t flags = kMethodPublic)
    {
        return Method<F>(name, flags | kMethodVirtual | kMethodNewSlot);
    }
    // Replaces the inherited virtual method of that name and parameter types in this class's
    // method table; one that overrides nothing is logged and gets a new slot.
    template <auto F> ClassBuilder& Override(const char* name, uint32_t flags = kMethodPublic)
    {
        const size_t before = m_Class->m_VTable.size();
        Method<F>(name, flags | kMethodVirtual);
        if (m_Class->m_VTable.size() != before)
            detail::ReportNothingOverridden(m_Class, name);
        return *this;
    }
    // A virtual method without a body: F only gives the C++ signature. Calls dispatch on the
    // target's class; a class that does not override it raises MissingMethodException.
    template <auto F> ClassBuilder& Abstract(const char* name, uint32_t flags = kMethodPublic)
    {
        Method<F>(name, flags | kMethodVirtual | kMethodNewSlot | kMethodAbstract);
        zeptoc::Method* method = m_Class->m_Methods.back();
        method->m_Invoker = nullptr;
        method->m_Native = nullptr;
        m_Class->m_VTable[method->m_Slot] = method;
        return *this;
    }
    // The class's own Finalize: runs once when the last reference goes, before the storage is
    // freed; the base class's runs after it.
    template <auto F> ClassBuilder& Finalizer()
    {
        using Traits = detail::FunctionTraits<decltype(F)>;
        static_assert(!Traits::kStatic && std::tuple_size_v<typename Traits::Parameters> == 0,
                      "Finalize is an instance method without parameters");
        Method<F>("Finalize", kMethodFamily | kMethodVirtual);
        m_Class->m_Finalize = [](Object* self) { (detail::SelfOf<typename Traits::Self>(self)->*F)(); };
        return *this;
    }
    // The static constructor: a static function without parameters, run once before first use.
    template <void (*F)()> ClassBuilder& StaticConstructor()
    {
        Method<F>(".cctor", kMethodStatic | kMethodPrivateScope);
        m_Class->m_StaticConstructor = F;
        return *this;
    }
    // A method without a body of its own: calls dispatch on the target's class.
    ClassBuilder& AbstractMethod(const char* name, const Type* returnType,
                                 const dynamic_array<const Type*>& parameters)
    {
        zeptoc::Method* method = AddMethod(m_Class, name, kMethodPublic | kMethodVirtual | kMethodAbstract,
                                           returnType, parameters, nullptr);
        AssignVirtualSlot(m_Class, method, true);
        return *this;
    }
    ClassBuilder& MethodAttribute(const Class* attribute)
    {
        detail::ApplyLastMethodAttribute(m_Class, attribute);
        return *this;
    }

private:
    static void ReleaseBox(Object* object) { FreeManaged(object); }
    static void ReleaseBoxWithReferences(Object* object)
    {
        detail::DestroyValue<T>(UnboxAddress(object));
        FreeManaged(object);
    }
    static constexpr uint32_t kMethodPrivateScope = 0x1;

    void InheritMethodTable()
    {
        m_Class->m_VTable.clear();
        if (m_Class->m_Parent != nullptr)
            m_Class->m_VTable.assign(m_Class->m_Parent->m_VTable.begin(), m_Class->m_Parent->m_VTable.end());
    }

    Class* m_Class;
};

// Interfaces have no C++ type of their own.
Class* RegisterInterface(Image* image, const char* nameSpace, const char* name);
Method* AddInterfaceMethod(Class* interfaceClass, const char* name, const Type* returnType,
                           const dynamic_array<const Type*>& parameters);
} // namespace zeptoc
