/*
 * Runs managed methods from native code and turns what they throw into a returned exception
 * object. InvokeConverting first turns managed arguments into the pointer array an invoker reads,
 * then hands over to Invoke, which checks the target and the argument count, picks the
 * implementation through ResolveVirtualMethod and calls its invoker. Both clear the caller's
 * exception reference on entry and return null when they set it, so a null result alone does not
 * tell a failure from a method that returned null.
 */
#include "Platform/Zeptoc/Invoke.h"

#include <cxxabi.h>
#include <exception>
#include <new>

#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/CallGate.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/ShadowStack.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
// Whether instance method a can stand for b: equal names and the same parameter types in order.
// Types are compared by pointer, so both methods must refer to the same Type records. The return
// type is not compared.
bool SameSignature(const Method* a, const Method* b)
{
    if (a->m_Name != b->m_Name || a->IsStatic() || a->m_ParameterTypes.size() != b->m_ParameterTypes.size())
        return false;
    for (size_t i = 0; i < a->m_ParameterTypes.size(); ++i)
    {
        if (a->m_ParameterTypes[i] != b->m_ParameterTypes[i])
            return false;
    }
    return true;
}

// A native failure that is not a managed exception, as a managed exception. Never throws.
Ref<Exception> NativeFailure(const Class* klass, const char* message, const Method* method)
{
    try
    {
        Ref<Exception> exception = NewException(klass, message);
        // The stack is captured in the handler, after the scope of the call has unwound, so the
        // method's name is put in front by hand.
        core::string trace = method != nullptr ? method->m_DisplayName + "\n" : core::string();
        trace += CaptureStackTrace();
        exception->m_StackTrace = NewStringFromUtf8(trace.c_str());
        return exception;
    }
    catch (...)
    {
        // Building the exception allocates and can fail in turn, above all after a bad_alloc;
        // nothing may escape from here because the callers are already inside catch handlers.
        return nullptr;
    }
}

// A range test, so it depends on the order of the type codes: the integer codes must stay together
// between these two.
bool IsIntegerCode(uint8_t code)
{
    return code >= kTypeChar && code <= kTypeUInt64;
}

// Reads an integer payload zero-extended: a signed byte of -1 comes back as 255. That is enough
// for the test against zero it serves. Sizes other than 1, 2 and 4 read eight bytes.
uint64_t ReadInteger(const void* payload, int32_t size)
{
    switch (size)
    {
    case 1:
        return *static_cast<const uint8_t*>(payload);
    case 2:
        return *static_cast<const uint16_t*>(payload);
    case 4:
        return *static_cast<const uint32_t*>(payload);
    default:
        return *static_cast<const uint64_t*>(payload);
    }
}
} // namespace

// Finds the method to run for an object's class. Interface methods are searched by signature up
// the parent chain, virtual ones are looked up by slot, and anything else comes back unchanged.
// The result may still have no invoker, which Invoke checks.
const Method* ResolveVirtualMethod(const Class* objectClass, const Method* method)
{
    if (method == nullptr || objectClass == nullptr)
        return method;
    if (method->m_Class->IsInterface())
    {
        // Only a class that implements the interface maps its methods; a same-named method of
        // another class is no implementation. The nearest class of the chain that declares the
        // interface (or inherits it through another interface) maps it.
        if (!IsSubclassOf(objectClass, method->m_Class))
            return method;
        for (const Class* klass = objectClass; klass != nullptr; klass = klass->m_Parent)
        {
            for (const Method* candidate : klass->m_Methods)
            {
                // Candidates without an invoker are passed over, so an abstract redeclaration does
                // not hide an implementation in a parent class.
                if (candidate->m_Invoker != nullptr && SameSignature(candidate, method))
                {
                    // A virtual implementation may be overridden further down.
                    const Method* table = GetVirtualMethod(objectClass, candidate->m_Slot);
                    return table != nullptr && table->m_Invoker != nullptr ? table : candidate;
                }
            }
        }
        return method;
    }
    if ((method->m_Flags & kMethodVirtual) == 0)
        return method;
    // A slot number means something only in the tables of classes derived from the declaring
    // class; in an unrelated class the same number would select some other method.
    if (method->m_Slot >= 0 && IsSubclassOf(objectClass, method->m_Class))
    {
        const Method* table = GetVirtualMethod(objectClass, method->m_Slot);
        return table != nullptr ? table : method;
    }
    return method;
}

Ref<Object> Invoke(const Method* method, Object* target, void** arguments, int32_t argumentCount,
                   Ref<Exception>& exception)
{
    exception = nullptr;
    // Starts as the requested method so that a failure before dispatch can still name it in the
    // trace.
    const Method* run = method;
    try
    {
        if (method == nullptr)
            RaiseNullReferenceException("The method to invoke is null.");
        if (!method->IsStatic() && target == nullptr)
            RaiseNullReferenceException();
        // A negative count skips the comparison but not the null test. Surplus arguments are
        // accepted.
        if ((argumentCount >= 0 && argumentCount < method->GetParameterCount()) ||
            (arguments == nullptr && method->GetParameterCount() > 0))
            RaiseException(GetCoreClasses().targetParameterCountException, nullptr);
        if (target != nullptr && !method->IsStatic())
        {
            if (!IsSubclassOf(target->m_Class, method->m_Class) &&
                !(method->m_Class->IsValueType() && target->m_Class == method->m_Class))
            {
                RaiseInvalidCastException(FormatString("Object of type '%s' is not a %s.",
                                                       target->m_Class->GetFullName().c_str(),
                                                       method->m_Class->GetFullName().c_str())
                                              .c_str());
            }
            // Reflective calls dispatch through the same method table as C++ calls.
            if ((method->m_Flags & kMethodVirtual) != 0 || method->m_Invoker == nullptr)
                run = ResolveVirtualMethod(target->m_Class, method);
        }
        else if (method->IsStatic())
        {
            // Inside the try block, so an exception raised by the initialisation is returned like
            // one from the method itself.
            EnsureClassInitialized(method->m_Class);
        }
        // Tested after dispatch: an abstract method is fine as long as the target's class supplied
        // an override.
        if (run->m_Invoker == nullptr)
        {
            RaiseException(
                GetCoreClasses().missingMethodException,
                FormatString("Cannot invoke the abstract method %s.", method->m_DisplayName.c_str()).c_str());
        }
        // Held for the call: a method that drops the last other reference to its own object (a
        // script destroying its game object) runs on to its end.
        const Ref<Object> keep(target);
        // Declared after keep, so it is destroyed first and the target is still held when the gate
        // closes.
        ScopedManagedCall gate(run);
        return run->m_Invoker(*run, target, arguments);
    }
    catch (ManagedException& managed)
    {
        exception = managed.GetRef();
    }
    catch (abi::__forced_unwind&)
    {
        // The C++ runtime's forced unwind, used for thread cancellation, must go on; if the
        // catch-all below swallowed it, the process would be aborted.
        throw;
    }
    catch (std::bad_alloc&)
    {
        // Must come before the std::exception handler, which would otherwise take it as its base
        // class. The null message selects the class's default text.
        exception = NativeFailure(GetCoreClasses().outOfMemoryException, nullptr, run);
    }
    catch (std::exception& native)
    {
        exception = NativeFailure(GetCoreClasses().exception, native.what(), run);
    }
    catch (...)
    {
        exception =
            NativeFailure(GetCoreClasses().exception, "A native exception of unknown type was thrown.", run);
    }
    return nullptr;
}

Ref<Object> InvokeConverting(const Method* method, Object* target, Object* const* arguments,
                             int32_t argumentCount, Ref<Exception>& exception)
{
    exception = nullptr;
    // -1 means "not given": the method's own count is what the caller passes.
    if (method != nullptr && argumentCount < 0)
        argumentCount = method->GetParameterCount();
    // Leaves the error to Invoke: for a non-null method the count passed is 0, which is below its
    // parameter count here, so the mismatch is raised there before anything is read.
    if (method == nullptr || argumentCount < method->GetParameterCount() ||
        (method->GetParameterCount() > 0 && arguments == nullptr))
        return Invoke(method, target, nullptr, method == nullptr ? argumentCount : 0, exception);

    // Only the declared parameters are converted: with three arguments for two parameters, the
    // third is ignored.
    const int32_t count = method->GetParameterCount();
    dynamic_array<void*> pointers(kMemTempAlloc);
    dynamic_array<uint64_t> converted(kMemTempAlloc);
    // By-reference object parameters: the slot the callee writes; the argument is its first value.
    dynamic_array<Object*> slots(kMemTempAlloc);
    // All three arrays get their final size before the loop, because pointers keeps addresses of
    // elements in the other two and a later growth would leave them dangling.
    pointers.resize_initialized((size_t)count, nullptr);
    converted.resize_initialized((size_t)count, 0);
    slots.resize_initialized((size_t)count, nullptr);
    try
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const Type* type = method->m_ParameterTypes[i];
            Object* argument = arguments[i];
            const Class* parameterClass = type->m_Class;
            if (type->m_ByRef)
            {
                if (parameterClass->IsValueType())
                {
                    // The callee writes through the pointer: the box's payload, never its header.
                    if (argument == nullptr)
                        RaiseNullReferenceException();
                    pointers[i] = UnboxChecked(argument, parameterClass);
                }
                else
                {
                    // A managed caller passes the slot; here the callee gets a slot of its own
                    // that starts with the argument.
                    slots[i] = argument;
                    pointers[i] = &slots[i];
                }
                continue;
            }
            if (parameterClass->IsValueType())
            {
                if (argument == nullptr)
                {
                    // Zero value; larger value types read zeroed storage of their own size.
                    pointers[i] = nullptr;
                    continue;
                }
                const Class* given = argument->m_Class;
                // An enum box fits its underlying integer type and the reverse. Two different
                // enums over int32 do not fit each other, since neither is the other's element
                // class.
                const bool fits = given == parameterClass ||
                                  (given->IsEnum() && given->m_ElementClass == parameterClass) ||
                                  (parameterClass->IsEnum() && parameterClass->m_ElementClass == given);
                if (fits)
                {
                    pointers[i] = UnboxAddress(argument);
                }
                else if (type->m_Code == kTypeBoolean && IsIntegerCode(given->m_Type.m_Code))
                {
                    // Converted by value, never reinterpreted: 256 is true.
                    converted[i] = ReadInteger(UnboxAddress(argument), given->m_ValueSize) != 0 ? 1 : 0;
                    pointers[i] = &converted[i];
                }
                else
                {
                    RaiseArgumentException(
                        FormatString("Object of type '%s' cannot be converted to type '%s'.",
                                     given->GetFullName().c_str(), parameterClass->GetFullName().c_str())
                            .c_str());
                }
                continue;
            }
            // Null passes for any reference type, and a parameter of type object takes every
            // argument without a check.
            if (argument != nullptr && parameterClass != GetCoreClasses().object &&
                !IsSubclassOf(argument->m_Class, parameterClass))
            {
                RaiseArgumentException(FormatString("Object of type '%s' cannot be converted to type '%s'.",
                                                    argument->m_Class->GetFullName().c_str(),
                                                    parameterClass->GetFullName().c_str())
                                           .c_str());
            }
            // A plain reference parameter receives the object pointer itself, not the address of a
            // slot as in the by-reference case.
            pointers[i] = argument;
        }
    }
    catch (ManagedException& managed)
    {
        // Conversion happens outside Invoke's own try block, so its exceptions are caught here;
        // the method has not started at this point.
        exception = managed.GetRef();
        return nullptr;
    }
    return Invoke(method, target, pointers.data(), count, exception);
}
} // namespace zeptoc
