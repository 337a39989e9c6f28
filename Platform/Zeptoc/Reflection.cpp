/*
 * Answers questions about classes from their metadata records and calls methods found by name.
 * Attributes and enum members hang on the Class record: registration code adds them, and the
 * lookups scan those lists in stored order, so the first fit wins. Enum values are static literal
 * fields whose storage is read back as int64_t, and naming and parsing share the same two helpers
 * for that. A call by name picks a method by name, flags and arguments, then leaves the call
 * itself to InvokeConverting. RegisterReflectionClasses has to run before an enum can be marked as
 * flags.
 */
#include "Platform/Zeptoc/Reflection.h"

#include <cstdlib>

#include "Platform/Zeptoc/Invoke.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Platform/Zeptoc/Unicode.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
constexpr uint32_t kFieldLiteral = 0x40;
constexpr uint32_t kMethodAccessMask = 0x7;

// Set by RegisterReflectionClasses. While it is null SetEnumIsFlags does nothing, so an enum
// marked earlier is treated as a plain one.
const Class* gFlagsAttribute = nullptr;

// Tells the literal members from an enum's other fields. MemberValue may only be called on a field
// that passes, since it reads straight through m_StaticAddress.
bool IsEnumMember(const Field* field)
{
    return field->IsStatic() && (field->m_Flags & kFieldLiteral) != 0 && field->m_StaticAddress != nullptr;
}

// The read is 64 bits wide whatever the enum's underlying type, because AddEnumMember allocates an
// int64_t for each member. Storage of another width would be misread here.
int64_t MemberValue(const Field* field)
{
    return *static_cast<const int64_t*>(field->m_StaticAddress);
}

bool IsFlagsEnum(const Class* enumClass)
{
    for (const Class* attribute : enumClass->m_Attributes)
    {
        if (attribute == gFlagsAttribute)
            return true;
    }
    return false;
}

// Folds ASCII letters only: 'A' (65) becomes 'a' (97), and other characters come back unchanged.
char16_t Lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? (char16_t)(c + 32) : c;
}

bool IsSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x00A0 || c == 0x2028 || c == 0x2029 || c == 0x3000 ||
           (c >= 0x2000 && c <= 0x200A);
}

// Field names are compared as UTF-8, so the UTF-16 text is converted first. Folding never changes
// a byte count, so unequal sizes settle the answer early. The bytes of non-ASCII letters are 0x80
// or above, which Lower leaves alone, so those must match exactly even with ignoreCase.
bool SameName(const core::string& name, const char16_t* text, int32_t length, bool ignoreCase)
{
    core::string utf8 = Utf16ToUtf8(text, length);
    if (!ignoreCase)
        return utf8 == name;
    if (utf8.size() != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
    {
        if (Lower((char16_t)(uint8_t)utf8[i]) != Lower((char16_t)(uint8_t)name[i]))
            return false;
    }
    return true;
}

// The flags work as two pairs, and a method needs a yes from both: instance or static, then public
// or non-public. Each access level other than public counts as non-public. An empty pair admits
// nothing, which is why InvokeMember fills empty pairs in first.
bool Admits(const Method* method, uint32_t flags)
{
    const bool isStatic = method->IsStatic();
    if (isStatic && (flags & kBindingStatic) == 0)
        return false;
    if (!isStatic && (flags & kBindingInstance) == 0)
        return false;
    const bool isPublic = (method->m_Flags & kMethodAccessMask) == kMethodPublic;
    return isPublic ? (flags & kBindingPublic) != 0 : (flags & kBindingNonPublic) != 0;
}

// The array must hold object references; a null array stands for no arguments.
bool ArgumentsFit(const Method* method, Array* arguments)
{
    const int32_t count = arguments != nullptr ? (int32_t)arguments->GetLength() : 0;
    if (method->GetParameterCount() != count)
        return false;
    Object** values = arguments != nullptr ? static_cast<Object**>(arguments->GetElements()) : nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        const Class* parameter = method->m_ParameterTypes[i]->m_Class;
        // A null argument fits a parameter of whatever type, value types included, and is passed
        // on to InvokeConverting as it is.
        Object* value = values[i];
        if (value == nullptr)
            continue;
        // A value type passed by value needs the exact class, except that an enum and its
        // underlying type stand in for each other. A boxed Int32 fits an Int32 parameter or an
        // enum over Int32, but not an Int64 parameter, as no widening is considered.
        if (parameter->IsValueType() && !method->m_ParameterTypes[i]->m_ByRef)
        {
            if (value->m_Class != parameter && !(value->m_Class->IsEnum() && value->m_Class->m_ElementClass == parameter) &&
                !(parameter->IsEnum() && parameter->m_ElementClass == value->m_Class))
                return false;
        }
        else if (!IsSubclassOf(value->m_Class, parameter))
        {
            return false;
        }
    }
    return true;
}
} // namespace

void AddClassAttribute(Class* klass, Ref<Object> attribute)
{
    // A null class or attribute is ignored without an error.
    if (klass == nullptr || !attribute)
        return;
    klass->m_Attributes.push_back(attribute->m_Class);
    // Kept for the process, like the class record that holds it.
    klass->m_AttributeObjects.push_back(attribute.Detach());
}

Ref<Array> GetCustomAttributes(const Class* klass, const Class* attributeClass, bool inherit)
{
    if (klass == nullptr)
        RaiseException(GetCoreClasses().argumentNullException, nullptr);
    if (attributeClass == nullptr)
        attributeClass = GetCoreClasses().attribute;
    // Plain pointers are enough here, because the class records keep their attribute objects for
    // the process.
    dynamic_array<Object*> found(kMemTempAlloc);
    for (const Class* at = klass; at != nullptr; at = inherit ? at->m_Parent : nullptr)
    {
        for (Object* attribute : at->m_AttributeObjects)
        {
            if (IsSubclassOf(attribute->m_Class, attributeClass))
                found.push_back(attribute);
        }
    }
    Ref<Array> array = NewArray(attributeClass, (int64_t)found.size());
    for (size_t i = 0; i < found.size(); ++i)
        SetArrayReference(array.Get(), (uint32_t)i, found[i]);
    return array;
}

Ref<Object> InvokeMember(const Class* klass, const char* name, uint32_t bindingFlags, Object* target,
                         Array* arguments)
{
    if (klass == nullptr || name == nullptr)
        RaiseException(GetCoreClasses().argumentNullException, nullptr);
    // Each empty pair gets its default, so flags of 0 search public methods, both instance and
    // static.
    if ((bindingFlags & (kBindingInstance | kBindingStatic)) == 0)
        bindingFlags |= kBindingInstance | kBindingStatic;
    if ((bindingFlags & (kBindingPublic | kBindingNonPublic)) == 0)
        bindingFlags |= kBindingPublic;
    const core::string wanted = name;
    const Method* chosen = nullptr;
    // The nearest class wins, and within a class the first method in m_Methods that fits.
    // Overloads are not ranked against each other, so the order of registration decides between
    // two that both take the arguments.
    for (const Class* at = klass; at != nullptr && chosen == nullptr; at = at->m_Parent)
    {
        for (const Method* method : at->m_Methods)
        {
            const bool nameMatches =
                (bindingFlags & kBindingIgnoreCase) != 0
                    ? strcasecmp(method->m_Name.c_str(), wanted.c_str()) == 0
                    : method->m_Name == wanted;
            if (nameMatches && Admits(method, bindingFlags) && ArgumentsFit(method, arguments))
            {
                chosen = method;
                break;
            }
        }
        if ((bindingFlags & kBindingDeclaredOnly) != 0)
            break;
        // Static methods of bases only with FlattenHierarchy, as the managed binder does.
        if ((bindingFlags & kBindingInstance) == 0 && (bindingFlags & kBindingFlattenHierarchy) == 0)
            break;
    }
    if (chosen == nullptr)
    {
        RaiseException(GetCoreClasses().missingMethodException,
                       FormatString("Method '%s.%s' not found.", klass->GetFullName().c_str(), name).c_str());
    }
    // This check has to wait until a method is chosen, since only then is it known whether a
    // target is needed. For a static method a given target is ignored.
    if (!chosen->IsStatic() && target == nullptr)
        RaiseException(ClassFromName(GetCorlibImage(), "System.Reflection", "TargetException"),
                       "Non-static method requires a target.");
    Object* const* values = arguments != nullptr ? static_cast<Object* const*>(arguments->GetElements()) : nullptr;
    // Only an exception handed back through raised is wrapped. Those raised above, such as the one
    // for a missing method, reach the caller as they are.
    Ref<Exception> raised;
    Ref<Object> result = InvokeConverting(chosen, chosen->IsStatic() ? nullptr : target, values,
                                          chosen->GetParameterCount(), raised);
    if (raised)
    {
        Raise(NewException(ClassFromName(GetCorlibImage(), "System.Reflection", "TargetInvocationException"),
                           "Exception has been thrown by the target of an invocation.", std::move(raised)));
    }
    return result;
}

// The field keeps the address of the storage, so the storage must live as long as the class record
// and is not freed here.
void AddEnumMember(Class* enumClass, const char* name, int64_t value)
{
    int64_t* storage = VexelNew<int64_t>(kMemManaged);
    *storage = value;
    AddStaticField(enumClass, name, &enumClass->m_Type, storage, kFieldPublic | kFieldStatic | kFieldLiteral);
}

// Enters only the attribute's class, with no instance. IsFlagsEnum sees the mark, but m_Attributes
// and m_AttributeObjects can differ in length and must not be paired by index.
void SetEnumIsFlags(Class* enumClass)
{
    if (gFlagsAttribute != nullptr)
        enumClass->m_Attributes.push_back(gFlagsAttribute);
}

// An exact match is tried first, so a member that names a whole combination, or zero, is preferred
// to a joined list. Of two members with equal values the first in m_Fields gives the name.
core::string GetEnumName(const Class* enumClass, int64_t value)
{
    for (const Field* field : enumClass->m_Fields)
    {
        if (IsEnumMember(field) && MemberValue(field) == value)
            return field->m_Name;
    }
    if (IsFlagsEnum(enumClass) && value != 0)
    {
        // The members that make up the value, in declaration order; all bits must be named.
        core::string joined;
        // With Read = 1 and Write = 2, the value 3 takes Read (2 left), then Write (0 left) and
        // gives "Read, Write". The value 9 has 8 left over, so the partial list is dropped and the
        // result is "9".
        uint64_t left = (uint64_t)value;
        for (const Field* field : enumClass->m_Fields)
        {
            if (!IsEnumMember(field))
                continue;
            const uint64_t bits = (uint64_t)MemberValue(field);
            // A zero member would pass the bit test for each value, so it is skipped. Bits already
            // taken are gone from left: after A = 1 and B = 2, a later AB = 3 no longer fits.
            if (bits == 0 || (left & bits) != bits)
                continue;
            if (!joined.empty())
                joined += ", ";
            joined += field->m_Name;
            left &= ~bits;
        }
        if (left == 0)
            return joined;
    }
    return FormatString("%lld", (long long)value);
}

int64_t ParseEnum(const Class* enumClass, const String* text, bool ignoreCase)
{
    if (text == nullptr)
        RaiseException(GetCoreClasses().argumentNullException, "Value cannot be null.\nParameter name: value");
    if (enumClass == nullptr || !enumClass->IsEnum())
        RaiseArgumentException("Type provided must be an Enum.");
    const char16_t* chars = text->GetChars();
    int32_t begin = 0, end = text->GetLength();
    while (begin < end && IsSpace(chars[begin]))
        ++begin;
    while (end > begin && IsSpace(chars[end - 1]))
        --end;
    if (begin == end)
        RaiseArgumentException("Must specify valid information for parsing in the string.");
    // A number stands for itself.
    if ((chars[begin] >= u'0' && chars[begin] <= u'9') || chars[begin] == u'-' || chars[begin] == u'+')
    {
        const core::string number = Utf16ToUtf8(chars + begin, end - begin);
        // The number counts only if strtoll used up the whole text. "12abc" or "1, 2" falls
        // through to the name lookup. The value need not belong to a member.
        char* stop = nullptr;
        const long long value = strtoll(number.c_str(), &stop, 10);
        if (stop != nullptr && *stop == '\0')
            return value;
    }
    int64_t result = 0;
    int32_t at = begin;
    // The bound includes end so that a trailing comma still yields one more, empty name, which is
    // then reported as not found. With Red = 1 and Blue = 4, "Red, Blue" reads the names at 0 to 3
    // and 5 to 9, gives 5, and leaves at 10, past the end of 9.
    while (at <= end)
    {
        int32_t stop = at;
        while (stop < end && chars[stop] != u',')
            ++stop;
        int32_t a = at, b = stop;
        while (a < b && IsSpace(chars[a]))
            ++a;
        while (b > a && IsSpace(chars[b - 1]))
            --b;
        bool found = false;
        for (const Field* field : enumClass->m_Fields)
        {
            if (IsEnumMember(field) && SameName(field->m_Name, chars + a, b - a, ignoreCase))
            {
                result |= MemberValue(field);
                found = true;
                break;
            }
        }
        if (!found)
        {
            RaiseArgumentException(FormatString("Requested value '%s' was not found.",
                                                Utf16ToUtf8(chars + a, b - a).c_str())
                                       .c_str());
        }
        at = stop + 1;
    }
    return result;
}

namespace detail
{
void AddAttributeObject(Class* klass, Ref<Object> attribute)
{
    AddClassAttribute(klass, std::move(attribute));
}
void AddEnumMemberValue(Class* klass, const char* name, int64_t value)
{
    AddEnumMember(klass, name, value);
}
} // namespace detail

void RegisterReflectionClasses(Image* corlib)
{
    // core.exception must be registered with its final size and method table by now, because both
    // are copied below. Attribute comes before FlagsAttribute, which needs it as its parent.
    CoreClasses& core = GetMutableCoreClasses();
    ClassBuilder<Attribute> attribute(corlib, "System", "Attribute");
    attribute.Flags(kTypeAbstract | kTypeSerializable);
    core.attribute = attribute.Get();
    ClassBuilder<Attribute> flags(corlib, "System", "FlagsAttribute");
    flags.Parent(core.attribute);
    gFlagsAttribute = flags.Get();
    // Both builders are for the C++ type Attribute. This settles which class that type stands for,
    // and so what the typed GetCustomAttributes looks for.
    ClassOf<Attribute>::s_Class = core.attribute;
    // The two exception classes add no fields of their own: they take the size and method table of
    // the base exception. InvokeMember finds them by namespace and name, so these strings must
    // agree with the ones there.
    Class* targetInvocation = NewClass(corlib, "System.Reflection", "TargetInvocationException");
    targetInvocation->m_Parent = core.exception;
    targetInvocation->m_InstanceSize = core.exception->m_InstanceSize;
    targetInvocation->m_VTable.assign(core.exception->m_VTable.begin(), core.exception->m_VTable.end());
    CompleteClass(targetInvocation, kTypeClass);
    Class* target = NewClass(corlib, "System.Reflection", "TargetException");
    target->m_Parent = core.exception;
    target->m_InstanceSize = core.exception->m_InstanceSize;
    target->m_VTable.assign(core.exception->m_VTable.begin(), core.exception->m_VTable.end());
    CompleteClass(target, kTypeClass);
}
} // namespace zeptoc
