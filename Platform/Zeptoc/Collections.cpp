/*
 * Registers the collection classes with the runtime and holds the parts of them that need no
 * template. RegisterCollectionClasses fills gClasses, and the factories, the interface lookups and
 * the dictionary definition all read from it, so it has to run before them. Interface calls go
 * from a name to an interface method, then through ResolveInterfaceEntry to the native entry of
 * the target's class. List enumeration is shared by all element types: ListEnumerator looks at a
 * list through a common layout and leaves reading the element to a function pointer.
 */
#include "Platform/Zeptoc/Collections.h"

#include "Platform/Zeptoc/Invoke.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
// The classes that other functions here need again after registration. Each interface has its slot
// filled before a later interface or class refers to it.
struct CollectionClasses
{
    Class* enumerable;
    Class* enumerator;
    Class* disposable;
    Class* collection;
    Class* list;
    Class* dictionary;
    Class* dictionaryDefinition;
    Class* hashtable;
    Class* arrayList;
    Class* stack;
    Class* listEnumerator;
};
// Starts out all null. A lookup made before registration therefore passes a null class to
// GetInterfaceMethod, which answers null.
CollectionClasses gClasses = {};

// Copies the braced parameter list into the dynamic_array that AddInterfaceMethod takes; {}
// declares a method without parameters.
Method* AddInterface(Class* klass, const char* name, const Type* result, std::initializer_list<const Type*> parameters)
{
    dynamic_array<const Type*> list(kMemManaged);
    for (const Type* type : parameters)
        list.push_back(type);
    return AddInterfaceMethod(klass, name, result, list);
}
} // namespace

// Searches the interface's own methods and not the ones it extends: get_Count has to be asked of
// ICollection, since IList and IDictionary merely list that interface in m_Interfaces. The first
// method with the name wins, so overloads can't be told apart.
const Method* GetInterfaceMethod(const Class* interfaceClass, const char* name)
{
    if (interfaceClass == nullptr || name == nullptr)
        return nullptr;
    for (const Method* method : interfaceClass->m_Methods)
    {
        if (method->m_Name == name)
            return method;
    }
    return nullptr;
}

void* ResolveInterfaceEntry(Object* target, const Method* interfaceMethod, const std::type_info& signature,
                            const Method** run)
{
    // Has to come first, because the checks below read target->m_Class.
    if (target == nullptr)
        RaiseNullReferenceException();
    // Also catches a null interfaceMethod, as when a name was not found, and reports it as a
    // failed cast instead of reading through it.
    if (interfaceMethod == nullptr || !IsSubclassOf(target->m_Class, interfaceMethod->m_Class))
        RaiseCastException(target->m_Class, interfaceMethod != nullptr ? interfaceMethod->m_Class : nullptr);
    // From the interface's declaration to the method that the target's own class supplies for it.
    const Method* implementation = ResolveVirtualMethod(target->m_Class, interfaceMethod);
    if (implementation == nullptr || implementation->m_Native == nullptr || implementation->m_NativeType == nullptr)
        detail::RaiseAbstractCall(interfaceMethod);
    // The entry is an untyped pointer that CallInterface casts back to a function type, so the
    // types must match exactly. An implementation returning int32_t, for example, is refused to a
    // caller that asks for bool.
    if (*implementation->m_NativeType != signature)
    {
        RaiseInvalidCastException(FormatString("%s does not have the C++ signature of the caller.",
                                               implementation->m_DisplayName.c_str())
                                      .c_str());
    }
    *run = implementation;
    return implementation->m_Native;
}

// The implementation must return a C++ bool and take no arguments, or the signature check raises.
// A null enumerator raises a null reference exception.
bool EnumeratorMoveNext(Object* enumerator)
{
    return CallInterface<bool>(enumerator, GetInterfaceMethod(gClasses.enumerator, "MoveNext"));
}

// Asks for Ref<Object>, so an enumerator with a typed get_Current has to register one that returns
// the boxed element.
Ref<Object> EnumeratorCurrent(Object* enumerator)
{
    return CallInterface<Ref<Object>>(enumerator, GetInterfaceMethod(gClasses.enumerator, "get_Current"));
}

void Dispose(Object* disposable)
{
    CallInterface<void>(disposable, GetInterfaceMethod(gClasses.disposable, "Dispose"));
}

void RaiseKeyNotFound()
{
    RaiseException(GetCoreClasses().keyNotFoundException, nullptr);
}

void RaiseDuplicateKey()
{
    RaiseArgumentException("An item with the same key has already been added.");
}

void RaiseNullKey()
{
    RaiseException(GetCoreClasses().argumentNullException, "Value cannot be null.\nParameter name: key");
}

const Class* GetDictionaryDefinition()
{
    return gClasses.dictionaryDefinition;
}

// NewObject alone leaves the table without its comparison and arrays; Initialize sets them. A
// capacity of 0 allocates no arrays until the first insert, and a negative one raises.
Ref<Hashtable> Hashtable::New(int32_t capacity)
{
    Ref<Hashtable> table = StaticRefCast<Hashtable>(NewObject(gClasses.hashtable));
    table->Initialize(capacity, KeyComparison::kDefault);
    return table;
}

Ref<ArrayList> ArrayList::New(int32_t capacity)
{
    Ref<ArrayList> list = StaticRefCast<ArrayList>(NewObject(gClasses.arrayList));
    if (capacity < 0)
        RaiseException(GetCoreClasses().argumentOutOfRangeException, nullptr);
    // With capacity 0 no array is allocated here, and m_Size is 0 either way: capacity reserves
    // room, it does not add elements.
    if (capacity > 0)
        list->m_Items = StaticRefCast<TypedArray<Ref<Object>>>(NewArray(GetCoreClasses().object, capacity));
    return list;
}

Ref<Stack> Stack::New()
{
    return StaticRefCast<Stack>(NewObject(gClasses.stack));
}

// Amortized growth: a full array is replaced by one twice as long, so the capacities run 10, 20,
// 40 and so on. The item goes into slot m_Size, which is then raised.
void Stack::Push(Ref<Object> item)
{
    const int32_t capacity = m_Items ? (int32_t)m_Items.Get()->GetLength() : 0;
    if (m_Size == capacity)
    {
        Ref<TypedArray<Ref<Object>>> items =
            StaticRefCast<TypedArray<Ref<Object>>>(NewArray(GetCoreClasses().object, capacity == 0 ? 10 : capacity * 2));
        // Moves the references instead of copying them, as the old array is dropped right after.
        for (int32_t i = 0; i < m_Size; ++i)
            items.Get()->Data()[i] = std::move(m_Items.Get()->Data()[i]);
        m_Items = std::move(items);
    }
    m_Items.Get()->Data()[m_Size++] = std::move(item);
    ++m_Version;
}

// The array keeps its length, so later pushes reuse the slot. The emptiness check must precede the
// decrement, or m_Size would become -1.
Ref<Object> Stack::Pop()
{
    if (m_Size == 0)
        RaiseException(GetCoreClasses().invalidOperationException, "Stack empty.");
    Ref<Object> item = std::move(m_Items.Get()->Data()[--m_Size]);
    ++m_Version;
    return item;
}

// Returns another reference to the top item and leaves both the size and the version alone.
Ref<Object> Stack::Peek() const
{
    if (m_Size == 0)
        RaiseException(GetCoreClasses().invalidOperationException, "Stack empty.");
    return m_Items.Get()->Data()[m_Size - 1];
}

void Stack::Clear()
{
    // Nulls the used slots so that the stack stops keeping the items alive; the array itself stays
    // for reuse. Before the first Push there is no array, but m_Size is 0 and the loop doesn't
    // run.
    for (int32_t i = 0; i < m_Size; ++i)
        m_Items.Get()->Data()[i] = nullptr;
    m_Size = 0;
    ++m_Version;
}

// list must be a non-null List<T> and read must match its T, because neither is checked here.
// GetListEnumerator is the typed way in that ensures both.
Ref<ListEnumerator> NewListEnumerator(Object* list, Ref<Object> (*read)(Object* list, int32_t index))
{
    Ref<ListEnumerator> enumerator = StaticRefCast<ListEnumerator>(NewObject(gClasses.listEnumerator));
    enumerator->m_List = list;
    enumerator->m_Index = 0;
    // The cast to List<int32_t> serves only to reach the version, whatever the real element type
    // is; MoveNext relies on the same layout.
    enumerator->m_Version = static_cast<List<int32_t>*>(list)->m_Version;
    enumerator->m_Read = read;
    return enumerator;
}

Ref<IEnumerator> NewListEnumeratorObject(Object* list, Ref<Object> (*read)(Object* list, int32_t index))
{
    // The interface's stand-in type: the same object seen through IEnumerator.
    return StaticRefCast<IEnumerator>(StaticRefCast<Object>(NewListEnumerator(list, read)));
}

// Checks for disposal first, then for a change, then for the end, so a changed list raises even
// when the enumerator already stands at its end. For a list of two elements the calls give true,
// true, false; further calls keep giving false, since m_Index stays at 2.
bool ListEnumerator::MoveNext()
{
    if (!m_List)
        RaiseException(ClassFromName(GetCorlibImage(), "System", "ObjectDisposedException"), nullptr);
    // Every List<T> has the same layout up to the version: items, size, version.
    const List<int32_t>* list = static_cast<const List<int32_t>*>(m_List.Get());
    if (list->m_Version != m_Version)
        RaiseListChangedException();
    if (m_Index >= list->m_Size)
    {
        m_Current = nullptr;
        return false;
    }
    // Reads the element at the old index and leaves m_Index at the next one. The boxed element is
    // kept, so get_Current can be called repeatedly without boxing again.
    m_Current = m_Read(m_List.Get(), m_Index++);
    return true;
}

Ref<Object> ListEnumerator::get_Current()
{
    return m_Current;
}

// Keeps m_Version as it was taken at creation, so after a change to the list the next MoveNext
// still raises.
void ListEnumerator::Reset()
{
    m_Index = 0;
    m_Current = nullptr;
}

// Clearing m_List also marks the enumerator as disposed, which MoveNext tests. A second call
// changes nothing.
void ListEnumerator::Dispose()
{
    m_List = nullptr;
    m_Current = nullptr;
}

// The order matters: an interface must exist before another one extends it or names it as a result
// type, as GetEnumerator does with IEnumerator. Each s_Class assignment ties the C++ interface
// type to its registered class.
void RegisterCollectionClasses(Image* corlib)
{
    const CoreClasses& core = GetCoreClasses();
    const Type* object = &core.object->m_Type;
    const Type* boolean = &core.boolean->m_Type;
    const Type* int32 = &core.int32->m_Type;
    const Type* voidType = &core.voidClass->m_Type;

    gClasses.disposable = RegisterInterface(corlib, "System", "IDisposable");
    AddInterface(gClasses.disposable, "Dispose", voidType, {});
    ClassOf<IDisposable>::s_Class = gClasses.disposable;

    gClasses.enumerator = RegisterInterface(corlib, "System.Collections", "IEnumerator");
    AddInterface(gClasses.enumerator, "MoveNext", boolean, {});
    AddInterface(gClasses.enumerator, "get_Current", object, {});
    AddInterface(gClasses.enumerator, "Reset", voidType, {});
    ClassOf<IEnumerator>::s_Class = gClasses.enumerator;

    gClasses.enumerable = RegisterInterface(corlib, "System.Collections", "IEnumerable");
    // Takes the address of the enumerator class's type, so IEnumerator has to be registered above.
    AddInterface(gClasses.enumerable, "GetEnumerator", &gClasses.enumerator->m_Type, {});
    ClassOf<IEnumerable>::s_Class = gClasses.enumerable;

    gClasses.collection = RegisterInterface(corlib, "System.Collections", "ICollection");
    gClasses.collection->m_Interfaces.push_back(gClasses.enumerable);
    AddInterface(gClasses.collection, "get_Count", int32, {});
    ClassOf<ICollection>::s_Class = gClasses.collection;

    gClasses.list = RegisterInterface(corlib, "System.Collections", "IList");
    gClasses.list->m_Interfaces.push_back(gClasses.collection);
    AddInterface(gClasses.list, "get_Item", object, {int32});
    AddInterface(gClasses.list, "set_Item", voidType, {int32, object});
    AddInterface(gClasses.list, "Add", int32, {object});
    AddInterface(gClasses.list, "Clear", voidType, {});
    ClassOf<IList>::s_Class = gClasses.list;

    gClasses.dictionary = RegisterInterface(corlib, "System.Collections", "IDictionary");
    gClasses.dictionary->m_Interfaces.push_back(gClasses.collection);
    AddInterface(gClasses.dictionary, "get_Item", object, {object});
    AddInterface(gClasses.dictionary, "set_Item", voidType, {object, object});
    AddInterface(gClasses.dictionary, "Contains", boolean, {object});
    AddInterface(gClasses.dictionary, "Remove", voidType, {object});
    ClassOf<IDictionary>::s_Class = gClasses.dictionary;

    // Only the open definition is made here; Dictionary<K,V>::GetManagedClass asks for the closed
    // instance for its own K and V.
    gClasses.dictionaryDefinition = NewGenericDefinition(corlib, "System.Collections.Generic", "Dictionary`2");
    gClasses.dictionaryDefinition->m_Flags |= kTypeSerializable;

    using Storage = HashStorage<Ref<Object>, Ref<Object>>;
    gClasses.hashtable = NewClass(corlib, "System.Collections", "Hashtable");
    // Describes the inherited storage fields on the class itself, which is why the class is made
    // with NewClass before a builder is attached to it.
    Storage::DescribeFields(gClasses.hashtable);
    ClassBuilder<Hashtable, Object> hashtable(gClasses.hashtable);
    // get_Item is bound to Get, not to the inherited get_Item, so a missing key gives null instead
    // of raising. ContainsKey is registered under two names, as IDictionary calls it Contains.
    hashtable.Flags(kTypeSerializable)
        .Interface(gClasses.dictionary)
        .Method<&Hashtable::get_Count>("get_Count")
        .Method<&Hashtable::Get>("get_Item")
        .Method<&Hashtable::set_Item>("set_Item")
        .Method<&Hashtable::ContainsKey>("Contains")
        .Method<&Hashtable::ContainsKey>("ContainsKey")
        .Method<&Hashtable::Add>("Add")
        .Method<&Hashtable::Clear>("Clear");

    ClassBuilder<ArrayList, Object> arrayList(corlib, "System.Collections", "ArrayList");
    arrayList.Flags(kTypeSerializable)
        .Interface(gClasses.list)
        .Field("_items", &ArrayList::m_Items, kFieldPrivate)
        .Field("_size", &ArrayList::m_Size, kFieldPrivate)
        .Field("_version", &ArrayList::m_Version, kFieldPrivate)
        .Method<&ArrayList::get_Count>("get_Count")
        .Method<&ArrayList::get_Item>("get_Item")
        .Method<&ArrayList::set_Item>("set_Item")
        .Method<&ArrayList::Clear>("Clear")
        .Method<&ArrayList::Contains>("Contains")
        .Method<&ArrayList::RemoveAt>("RemoveAt");
    gClasses.arrayList = arrayList.Get();

    ClassBuilder<Stack> stack(corlib, "System.Collections", "Stack");
    stack.Flags(kTypeSerializable)
        .Interface(gClasses.collection)
        .Field("_array", &Stack::m_Items, kFieldPrivate)
        .Field("_size", &Stack::m_Size, kFieldPrivate)
        .Field("_version", &Stack::m_Version, kFieldPrivate)
        .Method<&Stack::get_Count>("get_Count")
        .Method<&Stack::Push>("Push")
        .Method<&Stack::Pop>("Pop")
        .Method<&Stack::Peek>("Peek")
        .Method<&Stack::Clear>("Clear");
    gClasses.stack = stack.Get();

    ClassBuilder<ListEnumerator> listEnumerator(corlib, "System.Collections.Generic", "ListEnumerator");
    // m_Read is a native function pointer and is not described as a field, so an enumerator has to
    // come from NewListEnumerator, which sets it.
    listEnumerator.Interface(gClasses.enumerator)
        .Interface(gClasses.disposable)
        .Field("_list", &ListEnumerator::m_List, kFieldPrivate)
        .Field("_index", &ListEnumerator::m_Index, kFieldPrivate)
        .Field("_version", &ListEnumerator::m_Version, kFieldPrivate)
        .Field("_current", &ListEnumerator::m_Current, kFieldPrivate)
        .Method<&ListEnumerator::MoveNext>("MoveNext")
        .Method<&ListEnumerator::get_Current>("get_Current")
        .Method<&ListEnumerator::Reset>("Reset")
        .Method<&ListEnumerator::Dispose>("Dispose");
    gClasses.listEnumerator = listEnumerator.Get();
}
} // namespace zeptoc
