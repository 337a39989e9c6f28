#include "Tools/DataBuild/ScriptFieldSources.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace
{
// The kinds of value a line can give.
enum class ValueKind
{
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

int32_t ClassTypeCode(ScriptingClassPtr klass)
{
    return klass != nullptr ? Scripting::GetTypeCode(Scripting::GetClassType(klass)) : 0;
}

// What a field or an array element of this class and type code takes; None for what a
// description cannot give (nested classes, the engine's value types, char).
ValueKind KindOfClass(ScriptingClassPtr klass, int32_t typeCode)
{
    const ValueKind kind = KindOfCode(typeCode);
    if (kind != ValueKind::None || klass == nullptr)
        return kind;
    // An enumeration is stored as its underlying number, which the serializer takes as int or byte.
    if (Scripting::IsEnum(klass))
    {
        const ValueKind underlying = KindOfCode(ClassTypeCode(Scripting::GetElementClass(klass)));
        return underlying == ValueKind::SInt32 || underlying == ValueKind::UInt8 ? underlying
                                                                                 : ValueKind::None;
    }
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (typeCode == zeptoc::kTypeClass && common != nullptr && common->m_Object != nullptr &&
        Scripting::IsSubclassOf(klass, common->m_Object))
        return ValueKind::Reference;
    return ValueKind::None;
}

size_t KindSize(ValueKind kind)
{
    switch (kind)
    {
    case ValueKind::Bool:
    case ValueKind::SInt8:
    case ValueKind::UInt8:
        return 1;
    case ValueKind::SInt16:
    case ValueKind::UInt16:
        return 2;
    case ValueKind::SInt32:
    case ValueKind::UInt32:
    case ValueKind::Float:
        return 4;
    case ValueKind::SInt64:
    case ValueKind::UInt64:
    case ValueKind::Double:
        return 8;
    default:
        return sizeof(void*);
    }
}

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
    if (end - at > 2 && at[0] == '0' && (at[1] == 'x' || at[1] == 'X'))
    {
        base = 16;
        at += 2;
    }
    if (at == end)
        return false;
    const auto parsed = std::from_chars(at, end, magnitude, base);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

template <class T> bool ParseIntegerAs(const std::string& text, T& out)
{
    uint64_t magnitude = 0;
    bool negative = false;
    if (!ParseInteger(text, std::is_signed_v<T>, magnitude, negative))
        return false;
    if constexpr (std::is_signed_v<T>)
    {
        const uint64_t limit =
            negative ? (uint64_t)std::numeric_limits<T>::max() + 1 : (uint64_t)std::numeric_limits<T>::max();
        if (magnitude > limit)
            return false;
        out = negative ? (T)(0 - magnitude) : (T)magnitude;
    }
    else
    {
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
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || !std::isfinite(value))
        return false;
    if (std::fabs(value) > (double)std::numeric_limits<T>::max())
        return false;
    out = (T)value;
    return true;
}

template <class T> bool StoreInteger(const std::string& text, void* address)
{
    T value{};
    if (!ParseIntegerAs(text, value))
        return false;
    std::memcpy(address, &value, sizeof(value));
    return true;
}

template <class T> bool StoreFloating(const std::string& text, void* address)
{
    T value{};
    if (!ParseFloatingAs(text, value))
        return false;
    std::memcpy(address, &value, sizeof(value));
    return true;
}

void StoreManagedReference(void* slot, ScriptingObjectPtr value)
{
    *static_cast<zeptoc::Ref<zeptoc::Object>*>(slot) = zeptoc::Ref<zeptoc::Object>(ToManaged(value));
}

// The native class a reference field of this managed class may name: the engine class of that
// name, any script component for a script class, any object otherwise.
int32_t NativeClassOfReference(ScriptingClassPtr fieldClass)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common != nullptr && common->m_CodeBehaviour != nullptr &&
        Scripting::IsSubclassOf(fieldClass, common->m_CodeBehaviour))
        return ClassID::CodeBehaviour;
    const int32_t classID = StringToClassID(Scripting::GetClassName(fieldClass));
    return classID >= 0 ? classID : (int32_t)ClassID::Object;
}

struct FieldTarget
{
    const ScriptCommandData* data;
    ValueKind kind;
    // The element class of an array or list, else the field's class.
    ScriptingClassPtr valueClass;
    bool isArray;
};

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
            return StoreReference(line, target, address);
        case ValueKind::None:
            break;
        }
        if (!ok)
            Fail(line, "'" + text + "' is not a value of type " + KindName(target.kind) + " for field '" +
                           line.path + "'");
        return ok;
    }

    void Fail(const FieldAssignment& line, const std::string& message)
    {
        m_Errors.push_back(FormatDescriptionError(m_Source, line.line, message));
    }

private:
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
    int64_t index = -1;
    bool indexed = false;
    bool valid = true;
    bool nested = false;
};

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
    if (close == std::string::npos || close == stop + 1)
    {
        parts.valid = false;
        return parts;
    }
    const std::string digits = path.substr(stop + 1, close - stop - 1);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), parts.index);
    parts.valid = parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size() &&
                  parts.index >= 0 && parts.index <= TextFieldAssigner::kMaxArrayIndex;
    if (close + 1 != path.size())
        parts.nested = true;
    return parts;
}

std::string FullClassName(ScriptingClassPtr klass)
{
    const char* nameSpace = Scripting::GetClassNamespace(klass);
    std::string name = nameSpace != nullptr && nameSpace[0] != '\0' ? std::string(nameSpace) + "." : "";
    return name + Scripting::GetClassName(klass);
}

// A list of the element class with count elements in use, made through its constructor.
ScriptingObjectPtr NewListWith(ScriptingClassPtr listClass, ScriptingArrayPtr items, int32_t count)
{
    ScriptingFieldPtr itemsField = Scripting::GetListItemsField(listClass);
    if (itemsField == nullptr || listClass->m_Fields.size() < 4)
        return nullptr;
    ScriptingObjectPtr list = Scripting::NewObject(listClass);
    if (list == nullptr)
        return nullptr;
    Scripting::ConstructObject(list);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(list);
    StoreManagedReference(bytes + Scripting::GetFieldOffset(itemsField),
                          reinterpret_cast<ScriptingObjectPtr>(items));
    std::memcpy(bytes + Scripting::GetFieldOffset(listClass->m_Fields[2]), &count, sizeof(count));
    return list;
}
} // namespace

bool IsScriptComponent(const Object& object)
{
    return object.IsDerivedFromClassID(ClassID::CodeBehaviour);
}

int32_t ScriptInstanceIDOf(const Object& behaviour)
{
    return static_cast<const CodeBehaviour&>(behaviour).GetScript().GetInstanceID();
}

void SplitScriptFieldSources(Object& behaviour, const std::vector<FieldAssignment>& fields,
                             std::vector<FieldAssignment>& native, std::vector<FieldAssignment>& script)
{
    // The component's own fields are the children of its tree while it has no instance.
    TypeTree tree;
    GenerateTypeTree(behaviour, tree, 0);
    std::set<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); !child.IsNull(); child = child.Next())
        names.insert(child.Name());
    for (const FieldAssignment& field : fields)
    {
        if (names.count(SplitPath(field.path).name) != 0)
            native.push_back(field);
        else
            script.push_back(field);
    }
}

bool ApplyScriptFieldSources(Object& object, const std::vector<FieldAssignment>& fields,
                             bool scriptInThisFile, TextReferenceResolver& resolver,
                             const std::string& sourcePath, DescriptionErrors& errors)
{
    CodeBehaviour& behaviour = static_cast<CodeBehaviour&>(object);
    ScriptFieldWriter writer(resolver, sourcePath, errors);
    CodeScript* script = scriptInThisFile ? behaviour.FindScriptWithoutLoading() : nullptr;
    // The script's names were given with its own fields; its class comes from the loaded assemblies.
    if (script != nullptr)
        script->RebuildScriptCache();
    ScriptingClassPtr klass = script != nullptr ? script->GetScriptingClass() : nullptr;
    if (klass == nullptr)
    {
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
    behaviour.BindScriptForRead();
    ScriptingObjectPtr instance = behaviour.GetInstance();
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

    // The stored fields, by name: the first command of each top-level field.
    std::map<std::string, FieldTarget> targets;
    const dynamic_array<ScriptTransferCommand>& list = commands->commands;
    for (size_t i = 0; i < list.size(); i += 1 + (size_t)std::max(0, list[i].data.followingCount))
    {
        const ScriptCommandData& data = list[i].data;
        if (data.field == nullptr || data.fieldName == nullptr)
            continue;
        const bool isArray = data.elementExecutor != nullptr || IsArrayOrListClass(data.fieldClass);
        FieldTarget target{&data, ValueKind::None, isArray ? data.targetClass : data.fieldClass, isArray};
        target.kind = isArray ? KindOfClass(data.targetClass, data.targetTypeCode)
                              : KindOfClass(data.fieldClass, data.typeCode);
        targets.emplace(data.fieldName, target);
    }

    const size_t errorsBefore = errors.size();
    // Array lines are gathered per field, to size each array once.
    std::map<std::string, std::vector<std::pair<int64_t, const FieldAssignment*>>> elements;
    for (const FieldAssignment& line : fields)
    {
        const PathParts parts = SplitPath(line.path);
        const auto found = targets.find(parts.name);
        if (found == targets.end())
        {
            writer.Fail(line,
                        "script class '" + FullClassName(klass) + "' stores no field '" + parts.name + "'");
            continue;
        }
        const FieldTarget& target = found->second;
        if (!parts.valid)
        {
            writer.Fail(line, "'" + line.path + "' is not a field path");
            continue;
        }
        if (target.kind == ValueKind::None || parts.nested)
        {
            writer.Fail(line, "field '" + parts.name + "' of script class '" + FullClassName(klass) +
                                  "' holds values a description cannot give (only numbers, bool, strings, "
                                  "enumerations, references and arrays or lists of them)");
            continue;
        }
        if (target.isArray != parts.indexed)
        {
            writer.Fail(line, target.isArray
                                  ? "field '" + parts.name + "' is an array: give its elements as " +
                                        parts.name + "[<index>] = <value>"
                                  : "field '" + parts.name + "' is not an array");
            continue;
        }
        uint8_t* address = reinterpret_cast<uint8_t*>(instance) + target.data->fieldOffset;
        if (!target.isArray)
            writer.Store(line, target, address);
        else
            elements[parts.name].emplace_back(parts.index, &line);
    }

    for (const auto& field : elements)
    {
        const FieldTarget& target = targets.at(field.first);
        int64_t largest = -1;
        for (const auto& element : field.second)
            largest = std::max(largest, element.first);
        const int32_t count = (int32_t)largest + 1;
        ScriptingArrayPtr array = Scripting::NewArray(target.valueClass, 0, count);
        if (array == nullptr)
        {
            writer.Fail(*field.second.front().second,
                        "the array of field '" + field.first + "' cannot be made");
            continue;
        }
        const bool references = target.kind == ValueKind::String || target.kind == ValueKind::Reference;
        for (const auto& element : field.second)
        {
            void* slot =
                references ? (void*)Scripting::GetArrayElementReferenceAddress(array, (uint32_t)element.first)
                           : Scripting::GetArrayElementAddress(array, (uint32_t)element.first,
                                                               (int32_t)KindSize(target.kind));
            writer.Store(*element.second, target, slot);
        }
        ScriptingObjectPtr value = reinterpret_cast<ScriptingObjectPtr>(array);
        if (Scripting::IsGenericList(target.data->fieldClass))
            value = NewListWith(target.data->fieldClass, array, count);
        if (value == nullptr)
        {
            writer.Fail(*field.second.front().second,
                        "the list of field '" + field.first + "' cannot be made");
            continue;
        }
        StoreManagedReference(reinterpret_cast<uint8_t*>(instance) + target.data->fieldOffset, value);
    }
    return errors.size() == errorsBefore;
}

namespace
{
WellKnownManagedClasses gBuildClasses;
} // namespace

ScriptFieldBuildScope::ScriptFieldBuildScope()
{
    // The core library alone holds no script class; nothing to set up without an engine assembly.
    if (GetCommonScriptingClasses() != nullptr || zeptoc::GetImages().size() < 2)
        return;
    gBuildClasses = WellKnownManagedClasses();
    FillWellKnownManagedClasses(gBuildClasses);
    if (gBuildClasses.m_Object == nullptr)
        return;
    SetCommonScriptingClasses(&gBuildClasses);
    m_Installed = true;
}

ScriptFieldBuildScope::~ScriptFieldBuildScope()
{
    if (m_Installed && GetCommonScriptingClasses() == &gBuildClasses)
        SetCommonScriptingClasses(nullptr);
}
