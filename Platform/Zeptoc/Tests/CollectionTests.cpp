// Dictionaries, hash tables, array lists, stacks and enumerators.
#include <cmath>
#include <cstring>

#include "Platform/Zeptoc/Tests/TestClasses.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace zeptoc::CollectionTesting
{
namespace
{
// An enumerator implemented by a base class and inherited by the class that is run.
struct CountingRoutine : Object
{
    // Nothing here sets the first value, so the count relies on NewObject giving zeroed fields. It
    // is raised before the check: three calls yield 1, 2 and 3, and the fourth returns false.
    int32_t m_Step;
    bool MoveNext() { return ++m_Step <= 3; }
    Ref<Object> get_Current() { return BoxValue(GetCoreClasses().int32, &m_Step); }
    void Reset() { m_Step = 0; }
};
// Stays empty on purpose for the test: MoveNext and the others can only be found on the base
// class.
struct DerivedRoutine : CountingRoutine
{
};
// Routine reads the class of DerivedRoutine when it is called, so that class must be registered
// before Routine is invoked.
struct Owner : Object
{
    // A method declared as returning IEnumerator.
    Ref<IEnumerator> Routine() { return StaticRefCast<IEnumerator>(NewObject(ClassOf<DerivedRoutine>::s_Class)); }
};
} // namespace

// Adds only a short helper for making managed strings. Tests that need classes of their own
// register them in the inherited m_Image.
class CollectionTests : public ZeptocFixture
{
protected:
    // Makes a new string object on each call, so a lookup that succeeds with it has compared the
    // text and not the pointer.
    static Ref<String> S(const char* text) { return NewStringFromUtf8(text); }
};

TEST_F(CollectionTests, DictionaryOfAHundredThousandEntries)
{
    Ref<Dictionary<int32_t, Ref<String>>> dictionary = Dictionary<int32_t, Ref<String>>::New();
    // Every thousandth key gets a string and the others a null value, which is allowed; only a
    // null key is refused, as the next test shows.
    for (int32_t i = 0; i < 100000; ++i)
        dictionary->Add(i, i % 1000 == 0 ? S("thousand") : nullptr);
    EXPECT_EQ(dictionary->get_Count(), 100000);
    EXPECT_TRUE(dictionary->ContainsKey(99999));
    EXPECT_FALSE(dictionary->ContainsKey(100000));
    EXPECT_EQ(StringToUtf8(dictionary->get_Item(5000).Get()), "thousand");
    // Removes the even keys, 5000 among them, and leaves the 50000 odd ones.
    for (int32_t i = 0; i < 100000; i += 2)
        EXPECT_TRUE(dictionary->Remove(i));
    EXPECT_EQ(dictionary->get_Count(), 50000);
    EXPECT_FALSE(dictionary->ContainsKey(5000));
    // Freed entries are reused.
    dictionary->Add(-1, S("new"));
    EXPECT_EQ(dictionary->get_Count(), 50001);
    // Key 4 was removed, so reading it raises instead of giving a default value. Key 1 is odd and
    // still present, so adding it again raises too.
    EXPECT_THROW(dictionary->get_Item(4), ManagedException);
    EXPECT_THROW(dictionary->Add(1, nullptr), ManagedException);
    // set_Item replaces the value of an existing key, where Add would raise.
    dictionary->set_Item(1, S("one"));
    Ref<String> value;
    EXPECT_TRUE(dictionary->TryGetValue(1, &value));
    EXPECT_EQ(StringToUtf8(value.Get()), "one");
    EXPECT_EQ(GetTypeFullName(&dictionary->m_Class->m_Type),
              "System.Collections.Generic.Dictionary`2[System.Int32,System.String]");
}

TEST_F(CollectionTests, StringKeysWithOrdinalAndIgnoreCaseComparers)
{
    Ref<Dictionary<Ref<String>, int32_t>> ordinal = Dictionary<Ref<String>, int32_t>::New(16, KeyComparison::kOrdinal);
    Ref<Dictionary<Ref<String>, int32_t>> ignoreCase =
        Dictionary<Ref<String>, int32_t>::New(0, KeyComparison::kOrdinalIgnoreCase);
    ordinal->Add(S("Key"), 1);
    ignoreCase->Add(S("Key"), 1);
    EXPECT_TRUE(ordinal->ContainsKey(S("Key")));
    EXPECT_FALSE(ordinal->ContainsKey(S("KEY")));
    EXPECT_TRUE(ignoreCase->ContainsKey(S("kEY")));
    // Under this comparer "KEY" is the same key as "Key", so it counts as a duplicate.
    EXPECT_THROW(ignoreCase->Add(S("KEY"), 2), ManagedException);
    EXPECT_THROW(ordinal->Add(nullptr, 2), ManagedException);
    std::string order;
    ordinal->Add(S("b"), 2);
    ordinal->Add(S("a"), 3);
    // Nothing was removed from this dictionary, so no freed entry is reused and the entries come
    // in the order they were added. Sorted output would differ, since "b" was added before "a".
    ordinal->ForEach([&](const Ref<String>& key, int32_t) { order += StringToUtf8(key.Get()).c_str(); });
    EXPECT_EQ(order, "Keyba"); // insertion order
}

TEST_F(CollectionTests, HashtableArrayListAndStack)
{
    Ref<Hashtable> table = Hashtable::New();
    // Keys of different types live in one table. The lookups below pass new strings and boxes, so
    // keys must match by value.
    table->set_Item(S("x"), Box<int32_t>(1));
    table->set_Item(Box<int32_t>(7), S("seven"));
    EXPECT_EQ(Unbox<int32_t>(table->Get(S("x")).Get()), 1);
    EXPECT_EQ(StringToUtf8(static_cast<String*>(table->Get(Box<int32_t>(7)).Get())), "seven");
    // A missing key gives null here, unlike Dictionary::get_Item, which raises.
    EXPECT_EQ(table->Get(S("missing")), nullptr);
    // IsSubclassOf also answers true for interfaces that the class implements.
    EXPECT_TRUE(IsSubclassOf(table->m_Class, ClassOf<IDictionary>::s_Class));
    EXPECT_TRUE(IsSubclassOf(table->m_Class, ClassOf<IEnumerable>::s_Class));

    Ref<ArrayList> list = ArrayList::New();
    list->Add(S("a"));
    list->Add(Box<int32_t>(2));
    EXPECT_EQ(list->get_Count(), 2);
    EXPECT_EQ(list->m_Class->m_Name, "ArrayList");
    // The box is a different object from the one added, so Contains compares the boxed values.
    EXPECT_TRUE(list->Contains(Box<int32_t>(2)));

    Ref<Stack> stack = Stack::New();
    stack->Push(S("1"));
    stack->Push(S("2"));
    EXPECT_EQ(StringToUtf8(static_cast<String*>(stack->Pop().Get())), "2");
    // Peek leaves "1" on the stack. The next Pop takes it, and the one after that finds the stack
    // empty and raises.
    EXPECT_EQ(StringToUtf8(static_cast<String*>(stack->Peek().Get())), "1");
    stack->Pop();
    EXPECT_THROW(stack->Pop(), ManagedException);
}

TEST_F(CollectionTests, EnumeratorsThroughTheInterface)
{
    ClassBuilder<CountingRoutine>(m_Image, "Game", "CountingRoutine")
        .Interface(ClassOf<IEnumerator>::s_Class)
        .Method<&CountingRoutine::MoveNext>("MoveNext")
        .Method<&CountingRoutine::get_Current>("get_Current")
        .Method<&CountingRoutine::Reset>("Reset");
    // Registered after CountingRoutine, which it names as its parent.
    ClassBuilder<DerivedRoutine, CountingRoutine>(m_Image, "Game", "DerivedRoutine");
    ClassBuilder<Owner> owner(m_Image, "Game", "Owner");
    owner.Method<&Owner::Routine>("Routine");
    // Index 0 is safe to use because Owner registers exactly one method.
    const Method* routine = owner.Get()->m_Methods[0];
    // The managed return type follows the C++ signature, not the class of the object that Routine
    // really creates.
    EXPECT_EQ(routine->m_ReturnType->m_Class, ClassOf<IEnumerator>::s_Class);

    Ref<Object> holder = NewObject(owner.Get());
    Ref<Exception> error;
    Ref<Object> enumerator = Invoke(routine, holder.Get(), nullptr, 0, error);
    ASSERT_TRUE(enumerator);
    // Found through IEnumerator although the class itself declares nothing.
    const Method* moveNext = GetInterfaceMethod(ClassOf<IEnumerator>::s_Class, "MoveNext");
    const Method* resolved = ResolveVirtualMethod(enumerator->m_Class, moveNext);
    EXPECT_EQ(resolved->m_Class->m_Name, "CountingRoutine");
    int32_t sum = 0;
    while (EnumeratorMoveNext(enumerator.Get()))
        sum += Unbox<int32_t>(EnumeratorCurrent(enumerator.Get()).Get());
    // The steps 1, 2 and 3 add up to 6.
    EXPECT_EQ(sum, 6);

    // A list's enumerator: a change while enumerating raises; Dispose drops the list at once.
    Ref<List<int32_t>> list = List<int32_t>::New();
    list->Add(1);
    list->Add(2);
    Ref<ListEnumerator> items = GetListEnumerator(list.Get());
    EXPECT_TRUE(EnumeratorMoveNext(items.Get()));
    EXPECT_EQ(Unbox<int32_t>(EnumeratorCurrent(items.Get()).Get()), 1);
    list->Add(3);
    // The enumerator raises after the change even though elements are left to visit.
    EXPECT_THROW(EnumeratorMoveNext(items.Get()), ManagedException);
    // This count includes the enumerator's reference. The variable items stays alive, so the drop
    // by one comes from Dispose and not from destroying the enumerator.
    const uint32_t before = list->m_RefCount.load();
    Dispose(items.Get());
    EXPECT_EQ(list->m_RefCount.load(), before - 1);
    EXPECT_THROW(EnumeratorMoveNext(holder.Get()), ManagedException); // not an enumerator

    // A list is enumerable through IEnumerable.GetEnumerator, reflectively.
    Ref<List<Ref<String>>> names = List<Ref<String>>::New();
    names->Add(NewStringFromUtf8("a"));
    names->Add(NewStringFromUtf8("b"));
    const Method* getEnumerator = GetInterfaceMethod(ClassOf<IEnumerable>::s_Class, "GetEnumerator");
    // The interface method is passed unresolved, so Invoke itself must find the list's
    // implementation from the target.
    Ref<Object> each = Invoke(getEnumerator, names.Get(), nullptr, 0, error);
    ASSERT_TRUE(each) << (error ? StringToUtf8(error->m_Message.Get()).c_str() : "");
    std::string joined;
    while (EnumeratorMoveNext(each.Get()))
        joined += StringToUtf8(static_cast<String*>(EnumeratorCurrent(each.Get()).Get())).c_str();
    EXPECT_EQ(joined, "ab");
}

namespace
{
// A value type holding a reference, without an equality operator of its own.
struct Entry
{
    Ref<String> m_Name;
    int32_t m_Count;
    float m_Weight;
};
} // namespace

TEST_F(CollectionTests, ListOfAValueTypeHoldingReferencesComparesFieldByField)
{
    ClassBuilder<Entry> entry(m_Image, "Game", "Entry");
    // Entry has no operator==, so the list needs these field descriptions to compare entries. They
    // are registered before the list is created.
    entry.Field("m_Name", &Entry::m_Name)
        .Field("m_Count", &Entry::m_Count)
        .Field("m_Weight", &Entry::m_Weight);
    Ref<List<Entry>> list = List<Entry>::New();
    list->Add(Entry{S("a"), 1, 0.0f});
    list->Add(Entry{S("b"), 2, NAN});
    list->Add(Entry{nullptr, 3, 0.0f});
    // Other string objects with the same text; NaN equals NaN and -0 equals 0, as the managed
    // default equality of values says.
    EXPECT_EQ(list->IndexOf(Entry{S("b"), 2, NAN}), 1);
    EXPECT_EQ(list->IndexOf(Entry{S("a"), 1, -0.0f}), 0);
    EXPECT_EQ(list->IndexOf(Entry{nullptr, 3, 0.0f}), 2);
    // Differs from the second element only in the count, 3 against 2, so one unequal field is
    // enough to miss.
    EXPECT_EQ(list->IndexOf(Entry{S("b"), 3, NAN}), -1);
    // The null name matches only the third element, whose count is 3, while the count of 1 matches
    // only the first, whose name is "a". Comparing a null name with a real one must work without
    // reading its text.
    EXPECT_EQ(list->IndexOf(Entry{nullptr, 1, 0.0f}), -1);
    EXPECT_TRUE(list->Remove(Entry{S("a"), 1, 0.0f}));
    EXPECT_EQ(list->get_Count(), 2);
}

namespace
{
// A plain value type with padding after its byte and after its short.
struct Padded
{
    // With the usual alignment, three unused bytes follow the flag and six follow m_Code, which
    // puts m_Scale at offset 16.
    uint8_t m_Flag;
    float m_Weight;
    int16_t m_Code;
    double m_Scale;
};
} // namespace

TEST_F(CollectionTests, ListOfAPlainValueTypeComparesFieldByFieldNotItsBytes)
{
    ClassBuilder<Padded> padded(m_Image, "Game", "Padded");
    padded.Field("m_Flag", &Padded::m_Flag)
        .Field("m_Weight", &Padded::m_Weight)
        .Field("m_Code", &Padded::m_Code)
        .Field("m_Scale", &Padded::m_Scale);
    auto make = [](unsigned char fill, float weight, int16_t code, double scale)
    {
        Padded value;
        // The fill comes before the fields are set, so the fill value remains in the padding only.
        // Doing it later would wipe the fields.
        memset(&value, fill, sizeof(value));
        value.m_Flag = 1;
        value.m_Weight = weight;
        value.m_Code = code;
        value.m_Scale = scale;
        return value;
    };
    Ref<List<Padded>> list = List<Padded>::New();
    list->Add(make(0xAB, 0.0f, 7, 1.0));
    list->Add(make(0xCD, NAN, 8, -0.0));
    // Other padding bytes, -0 against 0 and NaN against NaN: equal, as the managed default says.
    struct Case
    {
        Padded probe;
        int32_t index;
    };
    // The first two probes match although zero signs and padding differ. The third has code 8 but
    // a weight of 0 where the element holds NaN. The fourth has a weight just above zero, which
    // shows that floats are compared without a tolerance.
    const Case cases[] = {
        {make(0x00, -0.0f, 7, 1.0), 0},
        {make(0x11, NAN, 8, 0.0), 1},
        {make(0x00, 0.0f, 8, 1.0), -1},
        {make(0x00, 1e-45f, 7, 1.0), -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(list->IndexOf(c.probe), c.index) << c.probe.m_Weight << " " << c.probe.m_Code;
        // Contains must agree with IndexOf for each probe.
        EXPECT_EQ(list->Contains(c.probe), c.index >= 0);
    }
    EXPECT_TRUE(list->Remove(make(0x00, -0.0f, 7, 1.0)));
    ASSERT_EQ(list->get_Count(), 1);
    EXPECT_EQ(list->get_Item(0).m_Code, 8);
}

TEST_F(CollectionTests, ListSortKeepsEveryElementWhenTheComparisonFailsOrChangesTheList)
{
    Ref<List<Ref<String>>> list = List<Ref<String>>::New();
    const char* names[] = {"m", "c", "x", "a", "q", "b", "z", "k", "e",
                           "t", "h", "o", "d", "w", "g", "s", "f"};
    for (const char* name : names)
        list->Add(S(name));
    // Reads the list afresh on each call, so it shows the order at that moment.
    auto text = [&]
    {
        std::string joined;
        for (int32_t i = 0; i < list->get_Count(); ++i)
            joined += StringToUtf8(list->get_Item(i).Get()).c_str();
        return joined;
    };
    auto less = [](const Ref<String>& a, const Ref<String>& b) { return View(a.Get()) < View(b.Get()); };
    const std::string before = text();
    // The comparison fails at the first call and at later ones. The expected throw also means that
    // the sort has to make at least failAt comparisons.
    for (int32_t failAt : {1, 5, 20, 40})
    {
        SCOPED_TRACE(failAt);
        int32_t calls = 0;
        EXPECT_THROW(list->Sort(
                         [&](const Ref<String>& a, const Ref<String>& b)
                         {
                             if (++calls == failAt)
                                 RaiseArgumentException("comparison failed");
                             return less(a, b);
                         }),
                     ManagedException);
        // A failed sort must leave the original order, so no half-sorted state may be visible in
        // the list.
        EXPECT_EQ(text(), before);
    }
    // A comparison that grows the list (and so replaces its items array) is refused.
    bool grown = false;
    EXPECT_THROW(list->Sort(
                     [&](const Ref<String>& a, const Ref<String>& b)
                     {
                         if (!grown)
                         {
                             // The flag is set before the additions, so the list grows only once.
                             // The callback goes on giving valid answers, which means the
                             // exception comes from Sort noticing the change.
                             grown = true;
                             for (int32_t i = 0; i < 40; ++i)
                                 list->Add(S("+"));
                         }
                         return less(a, b);
                     }),
                 ManagedException);
    // The 40 added strings stay, since only the sort is refused, and the first 17 keep their
    // order.
    EXPECT_EQ(list->get_Count(), 17 + 40);
    EXPECT_EQ(text().substr(0, 17), before);
    // Each removal moves the later elements down, so index 17 always names the next "+" to drop.
    for (int32_t i = 0; i < 40; ++i)
        list->RemoveAt(17);
    // The same list can still be sorted after all the failures.
    list->Sort(less);
    EXPECT_EQ(text(), "abcdefghkmoqstwxz");
}
} // namespace zeptoc::CollectionTesting
