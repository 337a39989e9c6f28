#pragma once
// The data builder's own transfer kind: it runs a class's Transfer routine as a reader would and
// assigns the values of a description to the fields whose paths it names ("a.b" for a nested field,
// "a[2]" for an array element). Every field the description does not name keeps the value the object
// had: the assigner reads it back from a baseline, the object written by SequentialBinaryWriter just
// before, so that routines which rebuild state while reading (tags, key names) see the full set.
// Arrays grow to the largest index named; new elements start from their default value.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Tools/DataBuild/TextDescription.h"

// Turns a reference value ("&<local ID>" or "&<local ID>@<file>") into an instance ID.
class TextReferenceResolver
{
public:
    virtual ~TextReferenceResolver() = default;
    // False, with the reason, when the value names nothing usable for a reference to targetClassID.
    virtual bool Resolve(const std::string& value, int32_t targetClassID, int32_t& outInstanceID,
                         std::string& error) = 0;
};

class TextFieldAssigner : public ReadTransferBase
{
public:
    // Array indices above this are refused: a typo must not allocate gigabytes.
    static constexpr int64_t kMaxArrayIndex = 65535;

    // baseline: the object's stored form; it must outlive the assigner.
    TextFieldAssigner(const dynamic_array<uint8_t>& baseline, const std::vector<FieldAssignment>& fields,
                      TextReferenceResolver* resolver, MemoryLabel label);
    ~TextFieldAssigner();

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    void SetVersion(int) {}
    // The baseline is always of the current version and holds every field.
    bool IsStoredVersion(int) const { return false; }
    bool IsStoredVersionAtMost(int) const { return false; }
    bool DidReadLastField() const { return true; }
    void AddMetaFlag(uint32_t) {}
    void Align()
    {
        if (HasBaseline())
            m_Baseline.Align();
    }

    template <class T> void TransferRoot(T& data, const char*) { data.Transfer(*this); }
    template <class T> void Transfer(T& data, const char* name, uint32_t metaFlags = 0);

    void TransferPPtr(int32_t& instanceID, int32_t classID);
    void TransferTypeless(uint32_t* size, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t size, void* data);

    // After the routine ran: appends an error for every value that did not parse, every path that
    // named no field and a baseline that did not read back whole. True when there was none.
    bool Finish(const std::string& sourcePath, const std::string& className, DescriptionErrors& errors);

private:
    struct Entry
    {
        std::string value;
        int32_t line;
        bool used;
    };

    bool HasBaseline() const { return m_NoBaselineDepth == 0; }
    size_t PushName(const char* name);
    size_t PushIndex(size_t index);
    void PopTo(size_t length) { m_Path.resize(length); }
    // The assignment of exactly the current path, marked used; null when there is none.
    Entry* Take();
    // A value given for a field made of several values.
    void RefuseCompound();
    // The largest index named below the current path as "[i]", or -1.
    int64_t LargestIndex();
    void Fail(const Entry& entry, const std::string& message);

    template <class T> void TransferValue(T& data);
    template <class T> void TransferArray(T& data);
    template <class T> void AssignBasic(T& data, Entry& entry);
    template <class T> void AssignString(T& data, Entry& entry);

    bool ParseBool(const std::string& text, bool& out);
    bool ParseSigned(const std::string& text, int64_t minimum, int64_t maximum, int64_t& out);
    bool ParseUnsigned(const std::string& text, uint64_t maximum, uint64_t& out);
    bool ParseFloat(const std::string& text, float& out);
    bool ParseDouble(const std::string& text, double& out);

    std::map<std::string, Entry> m_Fields;
    std::vector<std::pair<int32_t, std::string>> m_LineErrors;
    TextReferenceResolver* m_Resolver;
    std::string m_Path;
    MemoryCacheReader m_BaselineCache;
    SequentialBinaryReader m_Baseline;
    uint64_t m_BaselineSize;
    int32_t m_NoBaselineDepth;
};

template <class T> void TextFieldAssigner::Transfer(T& data, const char* name, uint32_t)
{
    const size_t mark = PushName(name);
    TransferValue(data);
    PopTo(mark);
}

template <class T> void TextFieldAssigner::TransferValue(T& data)
{
    using Traits = SerializeTraits<T>;
    if constexpr (Traits::kKind == SerializeKind::Basic)
    {
        if (HasBaseline())
            m_Baseline.Transfer(data, "value");
        if (Entry* entry = Take())
            AssignBasic(data, *entry);
    }
    else if constexpr (Traits::kKind == SerializeKind::String)
    {
        if (HasBaseline())
            m_Baseline.Transfer(data, "value");
        if (Entry* entry = Take())
            AssignString(data, *entry);
    }
    else if constexpr (Traits::kKind == SerializeKind::Array)
    {
        RefuseCompound();
        TransferArray(data);
    }
    else if constexpr (Traits::kKind == SerializeKind::Pair)
    {
        RefuseCompound();
        Transfer(data.first, "first");
        Transfer(data.second, "second");
    }
    else if constexpr (Traits::kKind == SerializeKind::PPtr)
    {
        data.Transfer(*this);
    }
    else
    {
        RefuseCompound();
        data.Transfer(*this);
    }
}

template <class T> void TextFieldAssigner::TransferArray(T& data)
{
    using Traits = SerializeTraits<T>;
    using Element = typename Traits::value_type;

    // Elements below this count come from the baseline; later ones are new.
    size_t kept = Traits::Size(data);
    if (HasBaseline())
    {
        int32_t stored = 0;
        m_Baseline.Transfer(stored, "size");
        if (stored < 0 ||
            !m_Baseline.CheckStoredCount(stored, SerializeTraits<Element>::kMinStoredSize, "array size"))
            stored = 0;
        kept = (size_t)stored;
    }
    const int64_t largest = LargestIndex();
    const size_t count = largest >= 0 && (size_t)largest + 1 > kept ? (size_t)largest + 1 : kept;
    Traits::Resize(data, count, m_MemoryLabel);
    Element* elements = Traits::Data(data);
    for (size_t i = 0; i < count; ++i)
    {
        const bool isNew = i >= kept;
        if (i >= kept)
            elements[i] = Element{};
        if (isNew)
            ++m_NoBaselineDepth;
        const size_t mark = PushIndex(i);
        TransferValue(elements[i]);
        PopTo(mark);
        if (isNew)
            --m_NoBaselineDepth;
    }
}

template <class T> void TextFieldAssigner::AssignBasic(T& data, Entry& entry)
{
    using Stored = typename SerializeTraits<T>::StoredType;
    const std::string& text = entry.value;
    bool ok = false;
    if constexpr (std::is_same_v<Stored, bool>)
    {
        bool value = false;
        ok = ParseBool(text, value);
        if (ok)
            data = value;
    }
    else if constexpr (std::is_same_v<Stored, float>)
    {
        float value = 0.0f;
        ok = ParseFloat(text, value);
        if (ok)
            data = value;
    }
    else if constexpr (std::is_same_v<Stored, double>)
    {
        double value = 0.0;
        ok = ParseDouble(text, value);
        if (ok)
            data = value;
    }
    else if constexpr (std::is_signed_v<Stored>)
    {
        int64_t value = 0;
        ok = ParseSigned(text, (int64_t)std::numeric_limits<Stored>::min(),
                         (int64_t)std::numeric_limits<Stored>::max(), value);
        if (ok)
            data = (T)(Stored)value;
    }
    else
    {
        uint64_t value = 0;
        ok = ParseUnsigned(text, (uint64_t)std::numeric_limits<Stored>::max(), value);
        if (ok)
            data = (T)(Stored)value;
    }
    if (!ok)
        Fail(entry, "'" + text + "' is not a value of type " + SerializeTraits<T>::GetTypeString() +
                        " for field '" + m_Path + "'");
}

template <class T> void TextFieldAssigner::AssignString(T& data, Entry& entry)
{
    std::string text;
    if (!ParseQuotedText(entry.value, text))
    {
        Fail(entry, "'" + entry.value + "' is not a quoted text for field '" + m_Path + "'");
        return;
    }
    if constexpr (std::is_same_v<T, SharedString>)
        data.AssignWithLabel(text.c_str(), m_MemoryLabel);
    else
        data.assign(text.data(), text.size());
}
