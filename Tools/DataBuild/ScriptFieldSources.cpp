/*
 * Fills the stored fields of a script component from the lines of a text description. The lines
 * are first split by name into the component's own fields and those of its script class, which has
 * to happen before an instance is bound. The script lines are then matched against the transfer
 * commands of the script class and written into the memory of the managed instance, recursing
 * through nested classes, arrays and lists. Errors are gathered in a shared list and the work goes
 * on with the next line where it can. References and engine records are recognised through the
 * common class table, which ScriptFieldBuildScope installs when none is there.
 */
#include "Tools/DataBuild/ScriptFieldSources.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldExecutors.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace
{
// The kinds of value a line can give.
enum class ValueKind
{
    // Not an error by itself: ShapeOf goes on to look for an engine record or a nested class when
    // it gets this.
    None,
    Bool,
    SInt8,
    UInt8,
    SInt16,
    UInt16,
    SInt32,
    UInt32,
    SInt64,
    UInt64,
    Float,
    Double,
    String,
    Reference,
};

// The names appear in error messages. The switch has no default, so a kind without a case here is
// reported as "unsupported".
const char* KindName(ValueKind kind)
{
    switch (kind)
    {
    case ValueKind::Bool:
        return "bool";
    case ValueKind::SInt8:
        return "SInt8";
    case ValueKind::UInt8:
        return "UInt8";
    case ValueKind::SInt16:
        return "SInt16";
    case ValueKind::UInt16:
        return "UInt16";
    case ValueKind::SInt32:
        return "int";
    case ValueKind::UInt32:
        return "unsigned int";
    case ValueKind::SInt64:
        return "SInt64";
    case ValueKind::UInt64:
        return "UInt64";
    case ValueKind::Float:
        return "float";
    case ValueKind::Double:
        return "double";
    case ValueKind::String:
        return "string";
    case ValueKind::Reference:
        return "reference";
    case ValueKind::None:
        break;
    }
    return "unsupported";
}

// Judges by the type code alone. Codes without a case give None, and KindOfClass then looks at the
// class itself.
ValueKind KindOfCode(int32_t typeCode)
{
    switch (typeCode)
    {
    case zeptoc::kTypeBoolean:
        return ValueKind::Bool;
    case zeptoc::kTypeInt8:
        return ValueKind::SInt8;
    case zeptoc::kTypeUInt8:
        return ValueKind::UInt8;
    case zeptoc::kTypeInt16:
        return ValueKind::SInt16;
    case zeptoc::kTypeUInt16:
        return ValueKind::UInt16;
    case zeptoc::kTypeInt32:
        return ValueKind::SInt32;
    case zeptoc::kTypeUInt32:
        return ValueKind::UInt32;
    case zeptoc::kTypeInt64:
        return ValueKind::SInt64;
    case zeptoc::kTypeUInt64:
        return ValueKind::UInt64;
    case zeptoc::kTypeFloat32:
        return ValueKind::Float;
    case zeptoc::kTypeFloat64:
        return ValueKind::Double;
    case zeptoc::kTypeString:
        return ValueKind::String;
    default:
        return ValueKind::None;
    }
}

// A null class gives 0 instead of being passed on to the scripting calls.
int32_t ClassTypeCode(ScriptingClassPtr klass)
{
    return klass != nullptr ? Scripting::GetTypeCode(Scripting::GetClassType(klass)) : 0;
}

// What a field or an array element of this class and type code takes; None for what a
// description cannot give (nested classes, the engine's value types, char).
ValueKind KindOfClass(ScriptingClassPtr klass, int32_t typeCode)
{
    // A plain scalar is settled by its code, so klass may be null here; the class is looked at
    // below when the code says nothing.
    const ValueKind kind = KindOfCode(typeCode);
    if (kind != ValueKind::None || klass == nullptr)
        return kind;
    // An enumeration is stored as its underlying number, which the serializer takes as int or byte.
    if (Scripting::IsEnum(klass))
    {
        // An enumeration over int becomes SInt32 and one over byte becomes UInt8, while one over
        // short gives None. A line therefore gives the number, such as 2, since the enumerators'
        // names are not looked up.
        const ValueKind underlying = KindOfCode(ClassTypeCode(Scripting::GetElementClass(klass)));
        return underlying == ValueKind::SInt32 || underlying == ValueKind::UInt8 ? underlying
                                                                                 : ValueKind::None;
    }
    // Without an installed common class table no field counts as a reference, so the table has to
    // be set up before any shapes are worked out.
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (typeCode == zeptoc::kTypeClass && common != nullptr && common->m_Object != nullptr &&
        Scripting::IsSubclassOf(klass, common->m_Object))
        return ValueKind::Reference;
    return ValueKind::None;
}

// Splits the text into a sign and an unsigned magnitude so that one parser serves every integer
// width. "-0x10" gives negative = true and magnitude 16. A minus is refused outright for unsigned
// types, even in "-0".
bool ParseInteger(const std::string& text, bool isSigned, uint64_t& magnitude, bool& negative)
{
    const char* at = text.data();
    const char* end = at + text.size();
    negative = at != end && *at == '-';
    if (negative)
    {
        if (!isSigned)
            return false;
        ++at;
    }
    int base = 10;
    // The length test needs a digit after the prefix. A bare "0x" stays decimal, parses as 0 and
    // is then refused because the "x" is left over.
    if (end - at > 2 && at[0] == '0' && (at[1] == 'x' || at[1] == 'X'))
    {
        base = 16;
        at += 2;
    }
    // Reached by an empty text and by a lone "-".
    if (at == end)
        return false;
    // The error code catches magnitudes above 64 bits, and the end test catches trailing text such
    // as "12px". Blanks and a leading plus are refused too, since from_chars skips neither.
    const auto parsed = std::from_chars(at, end, magnitude, base);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

// Narrows the 64-bit magnitude to T after a range check, and leaves out untouched on failure.
template <class T> bool ParseIntegerAs(const std::string& text, T& out)
{
    uint64_t magnitude = 0;
    bool negative = false;
    if (!ParseInteger(text, std::is_signed_v<T>, magnitude, negative))
        return false;
    if constexpr (std::is_signed_v<T>)
    {
        // The negative side reaches one further than the positive. For int8_t the limits are 128
        // and 127, so "-128" fits while "-129" and "128" are refused.
        const uint64_t limit =
            negative ? (uint64_t)std::numeric_limits<T>::max() + 1 : (uint64_t)std::numeric_limits<T>::max();
        if (magnitude > limit)
            return false;
        // The negation is done in unsigned arithmetic, where it wraps instead of overflowing. For
        // "-128" it gives 2^64 - 128, which becomes -128 as int8_t.
        out = negative ? (T)(0 - magnitude) : (T)magnitude;
    }
    else
    {
        // For uint8_t this refuses "256". For uint64_t it cannot fail, as ParseInteger has already
        // refused anything larger.
        if (magnitude > (uint64_t)std::numeric_limits<T>::max())
            return false;
        out = (T)magnitude;
    }
    return true;
}

// Decimal numbers only; NaN, infinity and values beyond the type are refused.
template <class T> bool ParseFloatingAs(const std::string& text, T& out)
{
    if (text.empty())
        return false;
    double value = 0.0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts the words "inf" and "nan", so the finite test is needed besides the check
    // for leftover text.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || !std::isfinite(value))
        return false;
    // Has to come before the cast, because converting a double outside the range of float is
    // undefined. "1e39" is refused for a float, whose largest value is about 3.4e38, but accepted
    // for a double.
    if (std::fabs(value) > (double)std::numeric_limits<T>::max())
        return false;
    out = (T)value;
    return true;
}

// Writes exactly sizeof(T) bytes, so T must match the width of the managed field or the
// neighbouring field is overwritten. A refused text leaves the slot as it was.
template <class T> bool StoreInteger(const std::string& text, void* address)
{
    T value{};
    if (!ParseIntegerAs(text, value))
        return false;
    std::memcpy(address, &value, sizeof(value));
    return true;
}

// The counterpart for float and double, with the same promise: nothing is written unless the whole
// text is accepted.
template <class T> bool StoreFloating(const std::string& text, void* address)
{
    T value{};
    if (!ParseFloatingAs(text, value))
        return false;
    std::memcpy(address, &value, sizeof(value));
    return true;
}

// Assigns a Ref instead of copying pointer bytes. The strings, arrays, lists and objects placed by
// this code all reach their slots through here.
void StoreManagedReference(void* slot, ScriptingObjectPtr value)
{
    *static_cast<zeptoc::Ref<zeptoc::Object>*>(slot) = zeptoc::Ref<zeptoc::Object>(ToManaged(value));
}

// The native class a reference field of this managed class may name: the engine class of that
// name, any script component for a script class, any object otherwise.
int32_t NativeClassOfReference(ScriptingClassPtr fieldClass)
{
    // Script classes are caught before the lookup by name, so a component class that happens to
    // share its name with an engine class is still resolved as a script component.
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common != nullptr && common->m_CodeBehaviour != nullptr &&
        Scripting::IsSubclassOf(fieldClass, common->m_CodeBehaviour))
        return ClassID::CodeBehaviour;
    const int32_t classID = StringToClassID(Scripting::GetClassName(fieldClass));
    return classID >= 0 ? classID : (int32_t)ClassID::Object;
}

// Describes where one value goes: kind chooses the parser, and valueClass is the class that a
// reference must fit. For an array the same description serves each of its elements.
struct FieldTarget
{
    const ScriptCommandData* data;
    ValueKind kind;
    // The element class of an array or list, else the field's class.
    ScriptingClassPtr valueClass;
    bool isArray;
};

// Converts one line's text and writes it to one address. It keeps references to the resolver, the
// source path and the error list, so all three must outlive it. Finding the address is the work of
// ScriptInstanceWriter.
class ScriptFieldWriter
{
public:
    ScriptFieldWriter(TextReferenceResolver& resolver, const std::string& source, DescriptionErrors& errors)
        : m_Resolver(resolver), m_Source(source), m_Errors(errors)
    {
    }

    // One value into the slot at address; false (reported) when it does not fit.
    bool Store(const FieldAssignment& line, const FieldTarget& target, void* address)
    {
        const std::string& text = line.value;
        bool ok = false;
        switch (target.kind)
        {
        case ValueKind::Bool:
            // The match is exact: "True" and "1" are refused. The value is stored as a single
            // byte.
            ok = text == "true" || text == "false";
            if (ok)
                *static_cast<uint8_t*>(address) = text == "true" ? 1 : 0;
            break;
        case ValueKind::SInt8:
            ok = StoreInteger<int8_t>(text, address);
            break;
        case ValueKind::UInt8:
            ok = StoreInteger<uint8_t>(text, address);
            break;
        case ValueKind::SInt16:
            ok = StoreInteger<int16_t>(text, address);
            break;
        case ValueKind::UInt16:
            ok = StoreInteger<uint16_t>(text, address);
            break;
        case ValueKind::SInt32:
            ok = StoreInteger<int32_t>(text, address);
            break;
        case ValueKind::UInt32:
            ok = StoreInteger<uint32_t>(text, address);
            break;
        case ValueKind::SInt64:
            ok = StoreInteger<int64_t>(text, address);
            break;
        case ValueKind::UInt64:
            ok = StoreInteger<uint64_t>(text, address);
            break;
        case ValueKind::Float:
            ok = StoreFloating<float>(text, address);
            break;
        case ValueKind::Double:
            ok = StoreFloating<double>(text, address);
            break;
        case ValueKind::String:
        {
            // Strings report their own failure and return from here, so the general message after
            // the switch is not added as a second error.
            std::string parsed;
            if (!ParseQuotedText(text, parsed))
            {
                Fail(line, "'" + text + "' is not a quoted text for field '" + line.path + "'");
                return false;
            }
            ScriptingStringPtr string = Scripting::NewStringFromUtf8WithLength(parsed.data(), parsed.size());
            StoreManagedReference(address, reinterpret_cast<ScriptingObjectPtr>(string));
            return true;
        }
        case ValueKind::Reference:
            // StoreReference has reported any failure itself, hence the direct return.
            return StoreReference(line, target, address);
        case ValueKind::None:
            break;
        }
        // Shared by the numbers, bool and None. The message quotes the full path of the line, even
        // when the value lies deep inside a nested class.
        if (!ok)
            Fail(line, "'" + text + "' is not a value of type " + KindName(target.kind) + " for field '" +
                           line.path + "'");
        return ok;
    }

    // Adds an error and does not interrupt anything, so one build can report several bad lines.
    // ApplyScriptFieldSources notices failures by comparing the size of the list.
    void Fail(const FieldAssignment& line, const std::string& message)
    {
        m_Errors.push_back(FormatDescriptionError(m_Source, line.line, message));
    }

private:
    // Works in three steps: the text is resolved to an instance ID, a managed object that already
    // exists for it is reused if its class fits, and otherwise a new managed object is made to
    // carry the ID.
    bool StoreReference(const FieldAssignment& line, const FieldTarget& target, void* address)
    {
        int32_t instanceID = 0;
        std::string error;
        if (!m_Resolver.Resolve(line.value, NativeClassOfReference(target.valueClass), instanceID, error))
        {
            Fail(line, "field '" + line.path + "': " + error);
            return false;
        }
        // An object of this build may already have its managed object (a script component's
        // instance); it must then be of the field's class.
        ScriptingObjectPtr value = nullptr;
        // Objects of other files carry stand-in IDs that may equal a live object's.
        Object* object =
            line.value.find('@') == std::string::npos ? Object::IDToPointer(instanceID) : nullptr;
        if (object != nullptr)
        {
            // May still be null for a live native object that has no managed object yet; such a
            // reference takes the path below as well.
            value = object->GetCachedScriptingObject();
            if (value != nullptr &&
                !Scripting::IsSubclassOf(Scripting::GetObjectClass(value), target.valueClass))
            {
                Fail(line, "'" + line.value + "' is a " +
                               Scripting::GetClassName(Scripting::GetObjectClass(value)) + ", not a " +
                               Scripting::GetClassName(target.valueClass) + " for field '" + line.path + "'");
                return false;
            }
        }
        // Otherwise a managed object of the field's class that carries only the ID, which is all
        // the writer stores of a reference.
        if (value == nullptr)
        {
            // Allocated without the ConstructObject call that NewListWith makes, as nothing but
            // the ID is set on it.
            value = Scripting::NewObject(target.valueClass);
            if (value == nullptr)
            {
                Fail(line, "no managed object of class " +
                               std::string(Scripting::GetClassName(target.valueClass)) +
                               " can be made for field '" + line.path + "'");
                return false;
            }
            Scripting::SetInstanceIDOfManagedObject(value, instanceID);
        }
        StoreManagedReference(address, value);
        return true;
    }

    TextReferenceResolver& m_Resolver;
    const std::string& m_Source;
    DescriptionErrors& m_Errors;
};

// "name", "name[index]" or "name.rest": the first component and what follows it.
struct PathParts
{
    std::string name;
    // Meaningful only when indexed and valid are both true.
    int64_t index = -1;
    bool indexed = false;
    // False for brackets that are unclosed, empty, not a number or out of range. The name is
    // filled in even then, so an unknown field can be reported first.
    bool valid = true;
    // True when more text follows the first component; ApplyField cuts that rest out of the path
    // itself.
    bool nested = false;
};

// "m_Curve[0].time" gives the name "m_Curve", index 0, and both indexed and nested. "m_Position.x"
// gives "m_Position" and nested alone, and a plain "speed" sets none of the flags.
PathParts SplitPath(const std::string& path)
{
    PathParts parts;
    const size_t stop = path.find_first_of(".[");
    parts.name = path.substr(0, stop);
    if (stop == std::string::npos)
        return parts;
    if (path[stop] == '.')
    {
        parts.nested = true;
        return parts;
    }
    const size_t close = path.find(']', stop);
    parts.indexed = true;
    // The second test is for "[]", which has no digits to parse.
    if (close == std::string::npos || close == stop + 1)
    {
        parts.valid = false;
        return parts;
    }
    const std::string digits = path.substr(stop + 1, close - stop - 1);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), parts.index);
    // The upper bound matters because ApplyField allocates an array as long as the largest index
    // plus one, so one line decides how much memory is asked for.
    parts.valid = parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size() &&
                  parts.index >= 0 && parts.index <= TextFieldAssigner::kMaxArrayIndex;
    if (close + 1 != path.size())
        parts.nested = true;
    return parts;
}

// A class "Ship" in namespace "Game" gives "Game.Ship"; without a namespace the result is just
// "Ship", with no leading dot.
std::string FullClassName(ScriptingClassPtr klass)
{
    const char* nameSpace = Scripting::GetClassNamespace(klass);
    std::string name = nameSpace != nullptr && nameSpace[0] != '\0' ? std::string(nameSpace) + "." : "";
    return name + Scripting::GetClassName(klass);
}

// A list of the element class with count elements in use, made through its constructor.
ScriptingObjectPtr NewListWith(ScriptingClassPtr listClass, ScriptingArrayPtr items, int32_t count)
{
    // Null means that no list could be made, because the class lacks the expected fields or the
    // allocation failed. Nothing is reported here; the caller does that.
    ScriptingFieldPtr itemsField = Scripting::GetListItemsField(listClass);
    if (itemsField == nullptr || listClass->m_Fields.size() < 4)
        return nullptr;
    ScriptingObjectPtr list = Scripting::NewObject(listClass);
    if (list == nullptr)
        return nullptr;
    // The constructor runs before the two stores below, since it could otherwise overwrite the
    // items and the count.
    Scripting::ConstructObject(list);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(list);
    StoreManagedReference(bytes + Scripting::GetFieldOffset(itemsField),
                          reinterpret_cast<ScriptingObjectPtr>(items));
    // The count field is found by position, as the third field of the list class, so this depends
    // on the field order of the class library. Four bytes are written, the size of int32_t.
    std::memcpy(bytes + Scripting::GetFieldOffset(listClass->m_Fields[2]), &count, sizeof(count));
    return list;
}
} // namespace

// The test to make before ScriptInstanceIDOf or ApplyScriptFieldSources, which both cast without
// checking.
bool IsScriptComponent(const Object& object)
{
    return object.IsDerivedFromClassID(ClassID::CodeBehaviour);
}

// The object must be a CodeBehaviour, because the cast is unchecked. Only the ID of the script is
// read; the script itself is not looked up.
int32_t ScriptInstanceIDOf(const Object& behaviour)
{
    return static_cast<const CodeBehaviour&>(behaviour).GetScript().GetInstanceID();
}

// Sorts the lines into two lists, keeping their order and appending to whatever the lists already
// hold. A name that the component does not know goes to script, so a misspelt native field is
// reported later as one that the script class does not store.
void SplitScriptFieldSources(Object& behaviour, const std::vector<FieldAssignment>& fields,
                             std::vector<FieldAssignment>& native, std::vector<FieldAssignment>& script)
{
    // The component's own fields are the children of its tree while it has no instance.
    TypeTree tree;
    // Must run before ApplyScriptFieldSources, which binds the script and creates the instance.
    GenerateTypeTree(behaviour, tree, 0);
    std::set<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); !child.IsNull(); child = child.Next())
        names.insert(child.Name());
    for (const FieldAssignment& field : fields)
    {
        // Only the first component is compared, so "a", "a[2]" and "a.b" all end up in the same
        // list.
        if (names.count(SplitPath(field.path).name) != 0)
            native.push_back(field);
        else
            script.push_back(field);
    }
}

namespace
{
// The engine records a description gives member by member ("m_Position.x = 1",
// "m_Curve.m_Curve[0].time = 0"): the engine value types, held in place, and the engine classes
// whose wrapper holds a native record.
enum class RecordKind
{
    // Also the answer for every class while no common class table is installed.
    None,
    Vector2,
    Vector3,
    Vector4,
    Rect,
    Quaternion,
    Matrix,
    Bounds,
    Color,
    Color32,
    LayerMask,
    AnimationCurve,
    Gradient,
    RectOffset,
    GUIStyle,
};

// Compares class pointers exactly, so a class derived from one of these is not taken for a record.
RecordKind RecordKindOf(ScriptingClassPtr klass)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (klass == nullptr || common == nullptr)
        return RecordKind::None;
    // Built anew on each call from the table installed at that moment, so it stays right when
    // ScriptFieldBuildScope installs or removes one.
    const struct
    {
        ScriptingClassPtr klass;
        RecordKind kind;
    } records[] = {{common->m_Vector2, RecordKind::Vector2},
                   {common->m_Vector3, RecordKind::Vector3},
                   {common->m_Vector4, RecordKind::Vector4},
                   {common->m_Rect, RecordKind::Rect},
                   {common->m_Quaternion, RecordKind::Quaternion},
                   {common->m_Matrix4x4, RecordKind::Matrix},
                   {common->m_Bounds, RecordKind::Bounds},
                   {common->m_Color, RecordKind::Color},
                   {common->m_Color32, RecordKind::Color32},
                   {common->m_LayerMask, RecordKind::LayerMask},
                   {common->m_AnimationCurve, RecordKind::AnimationCurve},
                   {common->m_Gradient, RecordKind::Gradient},
                   {common->m_RectOffset, RecordKind::RectOffset},
                   {common->m_GUIStyle, RecordKind::GUIStyle}};
    for (const auto& entry : records)
    {
        if (entry.klass != nullptr && entry.klass == klass)
            return entry.kind;
    }
    return RecordKind::None;
}

// One line below a field: the line and its path below the field.
struct SubLine
{
    // Points into the caller's list of assignments, which must stay unchanged while the sub-lines
    // are in use. Its path remains the full one for messages.
    const FieldAssignment* line;
    // Gets shorter at each level: "m_Curve.m_Curve[0].time" at the top becomes "m_Curve[0].time"
    // inside the field.
    std::string path;
};

// Walks the command list of a class together with the lines. ApplyCommands groups lines by field,
// ApplyField checks them against the field's shape and makes arrays, and ApplyValue fills a record
// or calls ApplyCommands again for a nested class. Scalars are left to ScriptFieldWriter.
class ScriptInstanceWriter
{
public:
    ScriptInstanceWriter(ScriptFieldWriter& writer, TextReferenceResolver& resolver,
                         const std::string& source, DescriptionErrors& errors)
        : m_Writer(writer), m_Resolver(resolver), m_Source(source), m_Errors(errors)
    {
    }

    // The lines for the fields of the commands [first, first + count) of klass, whose field
    // addresses are base + offset. where names the place for messages ("script class 'Game.Ship'").
    void ApplyCommands(const ScriptTransferCommand* first, int32_t count, uint8_t* base,
                       const std::string& where, const std::vector<SubLine>& lines)
    {
        // The stored fields of this level, by name: the first command of each, its own ones after it.
        std::map<std::string, const ScriptTransferCommand*> fields;
        // The list is flat, with the members of a nested class right after its own command, and
        // the step jumps over them. With speed (0 following), engine (2 following), power, fuel
        // and name, the loop visits entries 0, 1 and 4. The max keeps the step at one or more if
        // the count is negative.
        for (int32_t i = 0; i < count; i += 1 + std::max(0, first[i].data.followingCount))
        {
            const ScriptCommandData& data = first[i].data;
            // emplace keeps the first command when a name occurs twice at one level.
            if (data.field != nullptr && data.fieldName != nullptr)
                fields.emplace(data.fieldName, &first[i]);
        }
        // The lines of each field, scalar ones applied at once, the rest gathered per field.
        std::map<std::string, std::vector<SubLine>> below;
        for (const SubLine& sub : lines)
        {
            const PathParts parts = SplitPath(sub.path);
            const auto found = fields.find(parts.name);
            if (found == fields.end())
            {
                m_Writer.Fail(*sub.line, where + " stores no field '" + parts.name + "'");
                continue;
            }
            if (!parts.valid)
            {
                m_Writer.Fail(*sub.line, "'" + sub.line->path + "' is not a field path");
                continue;
            }
            // Lines wait here until all are grouped, because an array can be sized only when its
            // largest index is known.
            below[parts.name].push_back(sub);
        }
        // Fields are filled in the order of their names and not of the lines, so errors from this
        // step can come out of line order.
        for (const auto& field : below)
            ApplyField(*fields.at(field.first), base, where, field.second);
    }

private:
    // What one field of the commands holds, and how a line reaches it.
    struct Shape
    {
        // At most one of kind, record and nested is set. When none is, ApplyField refuses the
        // field.
        ValueKind kind = ValueKind::None;
        RecordKind record = RecordKind::None;
        // A serializable class (or struct) whose fields follow its command.
        bool nested = false;
        bool isArray = false;
        // The element class for an array or list, otherwise the class of the field itself.
        ScriptingClassPtr valueClass = nullptr;
    };

    // Tries the possibilities in a fixed order: scalar or reference first, then engine record,
    // then nested class. Each later one is considered only when the earlier ones do not apply.
    static Shape ShapeOf(const ScriptCommandData& data)
    {
        Shape shape;
        // Lists count as arrays from here on; ApplyField tells the two apart again when it stores
        // the result.
        shape.isArray = data.elementExecutor != nullptr || IsArrayOrListClass(data.fieldClass);
        shape.valueClass = shape.isArray ? data.targetClass : data.fieldClass;
        const int32_t code = shape.isArray ? data.targetTypeCode : data.typeCode;
        shape.kind = KindOfClass(shape.valueClass, code);
        if (shape.kind == ValueKind::None)
            shape.record = RecordKindOf(shape.valueClass);
        // An array needs the name of its element class, while a single value needs at least one
        // following command. A class without any stored members is therefore not nested and cannot
        // be given.
        shape.nested = shape.kind == ValueKind::None && shape.record == RecordKind::None &&
                       (shape.isArray ? data.elementClassName != nullptr : data.followingCount > 0);
        return shape;
    }

    // lines holds at least one entry, as ApplyCommands creates a group by adding a line to it.
    // That is why front() can be used for errors about the field as a whole.
    void ApplyField(const ScriptTransferCommand& command, uint8_t* base, const std::string& where,
                    const std::vector<SubLine>& lines)
    {
        const ScriptCommandData& data = command.data;
        const Shape shape = ShapeOf(data);
        uint8_t* address = base + data.fieldOffset;
        const std::string name = data.fieldName;
        // Reported once, at the first line, however many lines name the field.
        if (shape.kind == ValueKind::None && shape.record == RecordKind::None && !shape.nested)
        {
            m_Writer.Fail(*lines.front().line,
                          "field '" + name + "' of " + where + " holds values a description cannot give");
            return;
        }
        // Lines of the field itself, of its elements, or of its members.
        std::map<int64_t, std::vector<SubLine>> elements;
        std::vector<SubLine> members;
        for (const SubLine& sub : lines)
        {
            const PathParts parts = SplitPath(sub.path);
            // Refuses both mismatches: "names = ..." for an array and "speed[0] = ..." for a
            // single value. The other lines of the field are still used.
            if (shape.isArray != parts.indexed)
            {
                m_Writer.Fail(*sub.line, shape.isArray
                                             ? "field '" + name + "' is an array: give its elements as " +
                                                   name + "[<index>]"
                                             : "field '" + name + "' is not an array");
                continue;
            }
            const bool scalar = shape.kind != ValueKind::None;
            // A scalar must end here and anything else must go deeper, so equality is the error:
            // "speed.x" for a float, or "m_Position" alone for a vector.
            if (scalar == parts.nested)
            {
                m_Writer.Fail(*sub.line,
                              scalar ? "field '" + name + "' of " + where +
                                           " holds values a description cannot give member by member"
                                     : "field '" + name + "' is given member by member: " + name +
                                           (shape.isArray ? "[<index>]" : "") + ".<member> = <value>");
                continue;
            }
            // The search starts behind the name, so "m_Curve[0].time" leaves "time". A scalar
            // element has no rest and gets an empty path.
            const std::string rest =
                parts.nested ? sub.path.substr(sub.path.find('.', parts.name.size()) + 1) : std::string();
            if (shape.isArray)
                elements[parts.index].push_back(SubLine{sub.line, rest});
            else
                members.push_back(SubLine{sub.line, rest});
        }
        if (!shape.isArray)
        {
            if (shape.kind != ValueKind::None)
            {
                // When several lines give the same scalar, the first one is stored. Elements of a
                // scalar array follow the same rule below.
                if (!members.empty())
                    m_Writer.Store(*members.front().line, TargetOf(command, shape), address);
                return;
            }
            ApplyValue(command, shape, address, members);
            return;
        }
        // Every line was refused, so the field keeps the array it had.
        if (elements.empty())
            return;
        // The map is sorted by index, so its last key is the largest. Lines for [0] and [3] give a
        // length of 4, and elements 1 and 2 stay as NewArray made them. Elements the old array
        // held are not carried over.
        const int32_t length = (int32_t)elements.rbegin()->first + 1;
        ScriptingArrayPtr array = Scripting::NewArray(shape.valueClass, 0, length);
        if (array == nullptr)
        {
            m_Writer.Fail(*lines.front().line, "the array of field '" + name + "' cannot be made");
            return;
        }
        const int32_t elementSize = Scripting::GetClassValueSize(shape.valueClass);
        for (const auto& element : elements)
        {
            void* slot = Scripting::GetArrayElementAddress(array, (uint32_t)element.first, elementSize);
            if (shape.kind != ValueKind::None)
                m_Writer.Store(*element.second.front().line, TargetOf(command, shape), slot);
            else
                ApplyValue(command, shape, static_cast<uint8_t*>(slot), element.second);
        }
        ScriptingObjectPtr value = reinterpret_cast<ScriptingObjectPtr>(array);
        // For a list the new array becomes its storage, with all of its elements counted as in
        // use.
        if (Scripting::IsGenericList(data.fieldClass))
            value = NewListWith(data.fieldClass, array, length);
        if (value == nullptr)
        {
            m_Writer.Fail(*lines.front().line, "the list of field '" + name + "' cannot be made");
            return;
        }
        // Stored after everything else, so the field keeps its old value when the array or list
        // cannot be made. A refused element does not prevent the store; it is just an error in the
        // list.
        StoreManagedReference(address, value);
    }

    static FieldTarget TargetOf(const ScriptTransferCommand& command, const Shape& shape)
    {
        return FieldTarget{&command.data, shape.kind, shape.valueClass, shape.isArray};
    }

    // A record or nested value at slot (a field or an array element): its member lines.
    void ApplyValue(const ScriptTransferCommand& command, const Shape& shape, uint8_t* slot,
                    const std::vector<SubLine>& members)
    {
        // An engine record is filled by its own Transfer function and has no use for the commands
        // that follow.
        if (shape.record != RecordKind::None)
        {
            ApplyRecord(shape, slot, members);
            return;
        }
        const std::string where = "class '" + FullClassName(shape.valueClass) + "'";
        // A struct lies in place; a class is the object in the slot, made when there is none.
        uint8_t* base = nullptr;
        if (Scripting::IsValueType(shape.valueClass))
        {
            // Field offsets are added to the start of an object, as in the branch below. A struct
            // in place has no such start, so the base lies 16 bytes before the slot and a member
            // at offset 16 falls on the slot's first byte.
            base = slot - 16;
        }
        else
        {
            // An object that the script's constructor has already put here is kept, so members
            // without a line keep their values.
            ScriptingObjectPtr object = ScriptFieldDetail::LoadReference(slot);
            if (object == nullptr)
            {
                object = ScriptFieldDetail::NewConstructed(shape.valueClass);
                if (object == nullptr)
                {
                    m_Writer.Fail(*members.front().line, "no object of " + where + " can be made");
                    return;
                }
                StoreManagedReference(slot, object);
            }
            base = reinterpret_cast<uint8_t*>(object);
        }
        // The commands of the members directly follow that of the field. For an array, each
        // element is filled through this same range with its own base.
        ApplyCommands(&command + 1, command.data.followingCount, base, where, members);
    }

    // Applies member lines to a native record through its Transfer function, run twice: first to
    // write the present values into a buffer, then to take the new ones from the text. False means
    // that errors were added to the list.
    template <class T> bool ApplyLines(T& record, const char* typeName, const std::vector<SubLine>& members)
    {
        // The assigner sees paths relative to the record, such as "x", but the line numbers of the
        // source, so its errors still point to the right place.
        std::vector<FieldAssignment> lines;
        for (const SubLine& sub : members)
            lines.push_back(FieldAssignment{sub.path, sub.line->value, sub.line->line});
        dynamic_array<uint8_t> baseline(kMemSerialization);
        {
            // The present values have to be captured before the assigner changes the record. The
            // inner scope ends the writer and its cache before the buffer is used.
            MemoryCacheWriter cache(baseline);
            SequentialBinaryWriter writer(kTransferNoFlags);
            writer.GetCursor().InitWrite(cache);
            record.Transfer(writer);
            writer.CompleteWriting();
        }
        TextFieldAssigner assigner(baseline, lines, &m_Resolver, kMemTempAlloc);
        record.Transfer(assigner);
        return assigner.Finish(m_Source, typeName, m_Errors);
    }

    // A value type in place (a bit copy of its native form), or the record of a wrapper in the slot.
    template <class T>
    void ApplyInPlace(uint8_t* slot, const char* typeName, const std::vector<SubLine>& members)
    {
        // Works on a copy and writes it back only on success, so one bad member leaves the whole
        // value unchanged. T must have the size and layout of the managed struct, because both
        // copies are made byte by byte.
        T value;
        std::memcpy(&value, slot, sizeof(T));
        if (ApplyLines(value, typeName, members))
            std::memcpy(slot, &value, sizeof(T));
    }
    template <class T>
    void ApplyWrapped(const Shape& shape, uint8_t* slot, const std::vector<SubLine>& members)
    {
        // The slot holds a managed wrapper, and the values belong in the native record behind it.
        // A missing wrapper is constructed and stored first, so that the field refers to the
        // record being filled.
        ScriptingObjectPtr wrapper = ScriptFieldDetail::LoadReference(slot);
        if (wrapper == nullptr)
        {
            wrapper = ScriptFieldDetail::NewConstructed(shape.valueClass);
            if (wrapper != nullptr)
                StoreManagedReference(slot, wrapper);
        }
        T* record = ScriptFieldDetail::WrappedRecordOf<T>(wrapper);
        if (record == nullptr)
        {
            m_Writer.Fail(*members.front().line, "the managed " + FullClassName(shape.valueClass) +
                                                     " holds no native record to give values to");
            return;
        }
        // Changes the record directly, without the copy that ApplyInPlace makes. The result can be
        // ignored because any errors are already in the list.
        ApplyLines(*record, T::GetTypeString(), members);
    }

    // Chooses the native type whose Transfer function reads the member names, so a line must use
    // the names of that type. The text argument is the type name passed to the assigner's Finish.
    void ApplyRecord(const Shape& shape, uint8_t* slot, const std::vector<SubLine>& members)
    {
        switch (shape.record)
        {
        case RecordKind::Vector2:
            return ApplyInPlace<Vector2f>(slot, "Vector2f", members);
        case RecordKind::Vector3:
            return ApplyInPlace<Vector3f>(slot, "Vector3f", members);
        case RecordKind::Vector4:
            return ApplyInPlace<Vector4f>(slot, "Vector4f", members);
        case RecordKind::Rect:
            return ApplyInPlace<ScriptRectf>(slot, "Rectf", members);
        case RecordKind::Quaternion:
            return ApplyInPlace<Quaternionf>(slot, "Quaternionf", members);
        case RecordKind::Matrix:
            return ApplyInPlace<Matrix4x4f>(slot, "Matrix4x4f", members);
        case RecordKind::Bounds:
            return ApplyInPlace<AABB>(slot, "AABB", members);
        case RecordKind::Color:
            return ApplyInPlace<ColorRGBA>(slot, "ColorRGBA", members);
        case RecordKind::Color32:
            // Passes the same type name as Color, although the native type and therefore the bytes
            // copied differ.
            return ApplyInPlace<PackedColorRGBA>(slot, "ColorRGBA", members);
        case RecordKind::LayerMask:
            return ApplyInPlace<ScriptBitField>(slot, "BitField", members);
        case RecordKind::AnimationCurve:
            return ApplyWrapped<AnimationCurve>(shape, slot, members);
        case RecordKind::Gradient:
            return ApplyWrapped<Gradient>(shape, slot, members);
        case RecordKind::RectOffset:
            return ApplyWrapped<ScriptRectOffset>(shape, slot, members);
        case RecordKind::GUIStyle:
            return ApplyWrapped<ScriptGUIStyle>(shape, slot, members);
        // ApplyValue does not call this for None, so the case is there to complete the switch.
        case RecordKind::None:
            break;
        }
    }

    // The writer stores scalars and reports errors. The other three are kept as well because
    // ApplyLines passes them to TextFieldAssigner, which reports into the same list.
    ScriptFieldWriter& m_Writer;
    TextReferenceResolver& m_Resolver;
    const std::string& m_Source;
    DescriptionErrors& m_Errors;
};
} // namespace

// Finds the script class, binds an instance to the component and applies the lines to it. The
// object must be a CodeBehaviour, as the cast is unchecked. Returns true when this call added no
// error.
bool ApplyScriptFieldSources(Object& object, const std::vector<FieldAssignment>& fields,
                             bool scriptInThisFile, TextReferenceResolver& resolver,
                             const std::string& sourcePath, DescriptionErrors& errors)
{
    CodeBehaviour& behaviour = static_cast<CodeBehaviour&>(object);
    ScriptFieldWriter writer(resolver, sourcePath, errors);
    // The script is looked for only when it belongs to the file being built; otherwise the pointer
    // stays null and the class counts as unknown.
    CodeScript* script = scriptInThisFile ? behaviour.FindScriptWithoutLoading() : nullptr;
    // The script's names were given with its own fields; its class comes from the loaded assemblies.
    if (script != nullptr)
        script->RebuildScriptCache();
    ScriptingClassPtr klass = script != nullptr ? script->GetScriptingClass() : nullptr;
    if (klass == nullptr)
    {
        // Without script lines an unknown class is no error, so a component may use a script that
        // lives elsewhere as long as it gives none of that script's fields.
        if (fields.empty())
            return true;
        const std::string why = script == nullptr
                                    ? std::string("m_Script names no script asset of this file")
                                    : "the script's class '" +
                                          std::string(script->GetFullClassName().c_str()) + "' is not loaded";
        writer.Fail(fields.front(), "'" + fields.front().path + "' is no field of a " +
                                        behaviour.GetClassName() + " and " + why);
        return false;
    }
    // Has to come before GetInstance, which returns the object that the lines are written into.
    behaviour.BindScriptForRead();
    ScriptingObjectPtr instance = behaviour.GetInstance();
    // The commands made for SequentialBinaryWriter are used, so a line can reach exactly the
    // fields that this writer would store.
    const ScriptTransferCommandList* commands =
        script->GetClassCache() != nullptr ? script->GetClassCache()->GetCommands<SequentialBinaryWriter>()
                                           : nullptr;
    if (instance == nullptr || commands == nullptr)
    {
        const FieldAssignment where = fields.empty() ? FieldAssignment{"m_Script", "", 0} : fields.front();
        writer.Fail(where, "no instance of the script class '" + FullClassName(klass) +
                               "' can be made (is it a CodeBehaviour, and the engine assembly loaded?)");
        return false;
    }
    // The list may hold errors from earlier objects, so success is judged by its growth and not by
    // whether it is empty.
    const size_t errorsBefore = errors.size();
    std::vector<SubLine> lines;
    for (const FieldAssignment& line : fields)
        lines.push_back(SubLine{&line, line.path});
    ScriptInstanceWriter instanceWriter(writer, resolver, sourcePath, errors);
    // The top level starts at the instance itself, so offsets count from the start of the managed
    // object.
    instanceWriter.ApplyCommands(commands->commands.data(), (int32_t)commands->commands.size(),
                                 reinterpret_cast<uint8_t*>(instance),
                                 "script class '" + FullClassName(klass) + "'", lines);
    return errors.size() == errorsBefore;
}

namespace
{
// Static because the scripting side is given its address and not a copy; it has to last for as
// long as the table is installed.
WellKnownManagedClasses gBuildClasses;
} // namespace

// Installs the common class table for the lifetime of the scope. If one is present already, as in
// a nested scope, it is left in place and this scope has nothing to undo.
ScriptFieldBuildScope::ScriptFieldBuildScope()
{
    // The core library alone holds no script class; nothing to set up without an engine assembly.
    if (GetCommonScriptingClasses() != nullptr || zeptoc::GetImages().size() < 2)
        return;
    // Cleared before filling, so that no class pointer from an earlier scope is left behind.
    gBuildClasses = WellKnownManagedClasses();
    FillWellKnownManagedClasses(gBuildClasses);
    // Without the engine's Object class references could not be recognised, so the table is not
    // installed at all.
    if (gBuildClasses.m_Object == nullptr)
        return;
    SetCommonScriptingClasses(&gBuildClasses);
    m_Installed = true;
}

// Removes the table only if it is still the one installed by this scope; one set by other code in
// the meantime stays.
ScriptFieldBuildScope::~ScriptFieldBuildScope()
{
    if (m_Installed && GetCommonScriptingClasses() == &gBuildClasses)
        SetCommonScriptingClasses(nullptr);
}
