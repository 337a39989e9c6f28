// VexelEngine.AttributeHelperEngine reads the engine attributes a script class carries;
// VexelEngine.SetupCoroutine calls a script method by name. The engine reaches both by name.
#include <vector>

#include "ManagedAPI/Core/CoreObjects.h"

namespace VexelEngine
{
// A marker without fields: only its presence on a class counts, and HasOwnAttribute tests for
// that.
struct SingleInstanceAttribute : zeptoc::Attribute
{
};
struct EditorScriptAttribute : zeptoc::Attribute
{
};
// One attribute carries up to three component types. An unused slot is null, so code that reads
// these fields has to expect gaps.
struct RequiredComponentsAttribute : zeptoc::Attribute
{
    Ref<zeptoc::Object> m_Type0;
    Ref<zeptoc::Object> m_Type1;
    Ref<zeptoc::Object> m_Type2;
};

namespace
{
// Null in gives null out, so the walks below simply don't start for a null type and need no check
// of their own.
const zeptoc::Class* ClassOfType(zeptoc::Object* type)
{
    return type != nullptr ? zeptoc::ClassFromSystemTypeObject(type) : nullptr;
}

// The upper end of each walk below: this class and its own bases are not searched for attributes.
const zeptoc::Class* BehaviourBase()
{
    return zeptoc::ClassOf<CodeBehaviour>::s_Class;
}

// Asks about this class alone, not its bases, so a caller that walks the chain learns which class
// carries the attribute. A null result counts the same as an empty array.
bool HasOwnAttribute(const zeptoc::Class* klass, const zeptoc::Class* attribute)
{
    Ref<zeptoc::Array> found = zeptoc::GetCustomAttributes(klass, attribute, false);
    return found && found->GetLength() != 0;
}

// The managed array is as long as the list and keeps its order. Null entries stay as null slots,
// which the short path of GetRequiredComponents relies on.
Ref<zeptoc::Object> TypeArray(const std::vector<zeptoc::Object*>& types)
{
    Ref<zeptoc::Array> array = zeptoc::NewArray(zeptoc::GetCoreClasses().type, (int64_t)types.size());
    for (size_t i = 0; i < types.size(); ++i)
        zeptoc::SetArrayReference(array.Get(), (uint32_t)i, types[i]);
    return Ref<zeptoc::Object>(std::move(array));
}
} // namespace

struct AttributeHelperEngine : zeptoc::Object
{
    // Returns the type of the most basic class that carries the attribute, or null if none does.
    // With C : B : A and the attribute on both A and C, the chain is C, B, A; the scan starts at A
    // and returns it.
    static Ref<zeptoc::Object> GetParentTypeDisallowingMultipleInclusion(zeptoc::Object* type)
    {
        std::vector<const zeptoc::Class*> chain;
        for (const zeptoc::Class* at = ClassOfType(type); at != nullptr && at != BehaviourBase();
             at = at->m_Parent)
            chain.push_back(at);
        // From the most basic class down: a base's rule covers its subclasses.
        for (size_t i = chain.size(); i-- > 0;)
        {
            if (HasOwnAttribute(chain[i], zeptoc::ClassOf<SingleInstanceAttribute>::s_Class))
                return Ref<zeptoc::Object>(zeptoc::GetSystemTypeObject(chain[i]));
        }
        return nullptr;
    }

    // Gathers the required types from the class itself first, then from each base. Null means no
    // attribute was found; an array, even an empty one, means at least one was.
    static Ref<zeptoc::Object> GetRequiredComponents(zeptoc::Object* type)
    {
        const zeptoc::Class* klass = ClassOfType(type);
        if (klass == nullptr)
            return nullptr;
        bool created = false;
        std::vector<zeptoc::Object*> list;
        // The step to the parent is in the body because the short path below has to know whether
        // this was the last class.
        for (const zeptoc::Class* at = klass; at != nullptr && at != BehaviourBase();)
        {
            // Bases are left out of each query: the walk visits them itself, and their types would
            // otherwise be listed more than once.
            Ref<zeptoc::Array> attributes =
                zeptoc::GetCustomAttributes(at, zeptoc::ClassOf<RequiredComponentsAttribute>::s_Class, false);
            at = at->m_Parent;
            const uint32_t count = attributes ? attributes->GetLength() : 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                auto* attribute = static_cast<RequiredComponentsAttribute*>(
                    static_cast<Ref<zeptoc::Object>*>(attributes->GetElements())[i].Get());
                // Here at is already the parent, so this holds when the only attribute found sits
                // on the class directly below CodeBehaviour. Its three slots are returned as they
                // are: (X, null, null) gives length 3.
                if (!created && count == 1 && at == BehaviourBase())
                    return TypeArray(
                        {attribute->m_Type0.Get(), attribute->m_Type1.Get(), attribute->m_Type2.Get()});
                // From here on the list is used, and it drops nulls: (X, null, null) on a subclass
                // and (Y, null, null) on its base give X, Y with length 2. Duplicates are kept.
                created = true;
                for (zeptoc::Object* required :
                     {attribute->m_Type0.Get(), attribute->m_Type1.Get(), attribute->m_Type2.Get()})
                {
                    if (required != nullptr)
                        list.push_back(required);
                }
            }
        }
        return created ? TypeArray(list) : nullptr;
    }

    // One marked class anywhere between the type and CodeBehaviour is enough, so a subclass of an
    // editor script counts as one too. A null type gives false.
    static bool CheckIsEditorScript(zeptoc::Object* type)
    {
        for (const zeptoc::Class* at = ClassOfType(type); at != nullptr && at != BehaviourBase();
             at = at->m_Parent)
        {
            if (HasOwnAttribute(at, zeptoc::ClassOf<EditorScriptAttribute>::s_Class))
                return true;
        }
        return false;
    }
};

struct SetupCoroutine : zeptoc::Object
{
    static Ref<zeptoc::Object> Invoke(const zeptoc::Class* klass, zeptoc::Object* target,
                                      zeptoc::String* name, zeptoc::Object* argument, uint32_t flags)
    {
        Ref<zeptoc::Array> arguments;
        // A null argument leaves the array null, so the method is invoked without arguments, not
        // with a single null one.
        if (argument != nullptr)
        {
            arguments = zeptoc::NewArray(zeptoc::GetCoreClasses().object, 1);
            zeptoc::SetArrayReference(arguments.Get(), 0, argument);
        }
        return zeptoc::InvokeMember(klass, zeptoc::StringToUtf8(name).c_str(), flags, target,
                                    arguments.Get());
    }
    // The lookup starts at the target's actual class. The null check has to come first, since that
    // class is read from the target.
    static Ref<zeptoc::Object> InvokeMember(zeptoc::Object* target, Ref<zeptoc::String> name,
                                            Ref<zeptoc::Object> argument)
    {
        if (target == nullptr)
            zeptoc::RaiseNullReferenceException();
        return Invoke(target->m_Class, target, name.Get(), argument.Get(), 308);
    }
    // There is no object to take the class from, so it comes from the type object, and the target
    // passed on is null.
    static Ref<zeptoc::Object> InvokeStatic(zeptoc::Object* type, Ref<zeptoc::String> name,
                                            Ref<zeptoc::Object> argument)
    {
        const zeptoc::Class* klass = ClassOfType(type);
        if (klass == nullptr)
            zeptoc::RaiseNullReferenceException();
        return Invoke(klass, nullptr, name.Get(), argument.Get(), 312);
    }
};

void RegisterAttributeHelperClasses(zeptoc::Image* image)
{
    const char* ns = "VexelEngine";
    zeptoc::ClassBuilder<SingleInstanceAttribute, zeptoc::Attribute>(image, ns, "SingleInstanceAttribute");
    zeptoc::ClassBuilder<EditorScriptAttribute, zeptoc::Attribute>(image, ns, "EditorScriptAttribute");
    zeptoc::ClassBuilder<RequiredComponentsAttribute, zeptoc::Attribute>(image, ns,
                                                                         "RequiredComponentsAttribute")
        .Field("m_Type0", &RequiredComponentsAttribute::m_Type0)
        .Field("m_Type1", &RequiredComponentsAttribute::m_Type1)
        .Field("m_Type2", &RequiredComponentsAttribute::m_Type2);
    zeptoc::ClassBuilder<AttributeHelperEngine>(image, ns, "AttributeHelperEngine")
        .Method<&AttributeHelperEngine::GetParentTypeDisallowingMultipleInclusion>(
            "GetParentTypeDisallowingMultipleInclusion")
        .Method<&AttributeHelperEngine::GetRequiredComponents>("GetRequiredComponents")
        .Method<&AttributeHelperEngine::CheckIsEditorScript>("CheckIsEditorScript");
    zeptoc::ClassBuilder<SetupCoroutine>(image, ns, "SetupCoroutine")
        .Method<&SetupCoroutine::InvokeMember>("InvokeMember")
        .Method<&SetupCoroutine::InvokeStatic>("InvokeStatic");
}
} // namespace VexelEngine
