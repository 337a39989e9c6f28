/*
 * Locates the fields of a stored object by name and works out where their bytes lie, so a caller
 * can ask for them in its own order. BeginField searches the children of the field on top of
 * m_FieldStack, passes over unwanted data with SkipStoredNode and pushes a record holding an
 * absolute position, from which the ReadValue methods read; EndField pops it. BeginArrayField also
 * pushes a record on m_ArrayStack that counts elements. Setup must come first, and each successful
 * Begin needs its matching End. Once a bad count or an overlong walk sets m_Failed, searches find
 * nothing until the next Setup.
 */
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"

#include <cstdio>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"
#include "Runtime/Serialize/TransferFunctions/StoredCountCheck.h"

namespace
{
bool TypeNamesEqual(const char* a, const char* b)
{
    // Names inside the common-string block are the same pointer.
    return a == b || std::strcmp(a, b) == 0;
}

// With either flag set, padding depends on where the data starts, so index times size no longer
// gives an element's position.
constexpr uint32_t kVariableLayoutMetaFlags = kMetaAlignAfter | kMetaAnyChildAligned;

// Stored nodes walked per stored byte before a read is taken for damaged: a well-formed object walks
// each node a few times, a crafted tree would otherwise walk elements x members.
constexpr uint64_t kWalkedNodesPerByte = 16;
// Added on top of the per-byte share, so that even a tiny or empty object gets a usable allowance.
constexpr uint64_t kWalkedNodesAlways = 65536;

// A value read from a file stored in the other byte order, reversed where it lies.
template <class T> void ReverseBytesInPlace(void* value)
{
    // Copied out and back with memcpy because the destination is an untyped pointer that need not
    // be aligned for T. Any width other than 2 or 4 takes the 64-bit branch, so T must be 2, 4 or
    // 8 bytes wide.
    T bits;
    std::memcpy(&bits, value, sizeof(T));
    if constexpr (sizeof(T) == 2)
        bits = __builtin_bswap16(bits);
    else if constexpr (sizeof(T) == 4)
        bits = __builtin_bswap32(bits);
    else
        bits = __builtin_bswap64(bits);
    std::memcpy(value, &bits, sizeof(T));
}
} // namespace

// The walk limit set here equals what Setup computes for an object of zero bytes.
TypeTreeMatchingReader::TypeTreeMatchingReader()
    : ReadTransferBase(kTransferNoFlags, kMemSerialization), m_BasePosition(0), m_EndPosition(0),
      m_FieldStack(kMemTempAlloc), m_ArrayStack(kMemTempAlloc), m_MissingFields(kMemTempAlloc),
      m_MissingFieldCount(0), m_MissingNames(kMemTempAlloc), m_DidReadLastField(false), m_Failed(false),
      m_WalkedNodes(0), m_WalkLimit(kWalkedNodesAlways)
{
    m_FieldStack.reserve(64);
    m_ArrayStack.reserve(64);
}

// Resets all per-object state, so one reader can serve several objects in turn. The cursor is
// returned as it is: binding it to the data is left to the caller.
CacheReadCursor& TypeTreeMatchingReader::Setup(TypeTreeIterator oldBaseType, uint64_t basePosition,
                                               uint64_t storedSize, uint32_t flags, MemoryLabel label)
{
    m_OldBaseType = oldBaseType;
    m_BasePosition = basePosition;
    // Saturates instead of wrapping: a wrapped end would lie before the base, and the subtraction
    // below would give a meaningless size.
    m_EndPosition = storedSize > UINT64_MAX - basePosition ? UINT64_MAX : basePosition + storedSize;
    m_Flags = flags;
    m_MemoryLabel = label;
    m_FieldStack.clear_dealloc();
    m_ArrayStack.clear_dealloc();
    m_FieldStack.reserve(64);
    m_ArrayStack.reserve(64);
    m_DidReadLastField = false;
    m_Failed = false;
    m_WalkedNodes = 0;
    // Entries are keyed by node addresses of the previous tree and must not outlive it. Table,
    // count and names are cleared together, because the entries hold offsets into the names and
    // IsKnownMissing relies on the count to detect an empty table.
    m_MissingFields.clear();
    m_MissingFieldCount = 0;
    m_MissingNames.clear();
    const uint64_t bytes = m_EndPosition - m_BasePosition;
    // The test by division keeps the product and sum below from overflowing. For 100 stored bytes
    // the limit is 100 * 16 + 65536 = 67136 nodes.
    m_WalkLimit = bytes > (UINT64_MAX - kWalkedNodesAlways) / kWalkedNodesPerByte
                      ? UINT64_MAX
                      : bytes * kWalkedNodesPerByte + kWalkedNodesAlways;
    return m_Cursor;
}

uint64_t TypeTreeMatchingReader::GetStoredRootSize()
{
    if (m_OldBaseType.IsNull())
        return 0;
    // This walk counts against the same limit as the field searches that follow it.
    const uint64_t end = SkipStoredNode(m_OldBaseType, m_BasePosition);
    return end > m_BasePosition ? end - m_BasePosition : 0;
}

// True when the node's size must be found by walking its data; false when m_ByteSize alone gives
// the distance to the next element.
bool TypeTreeMatchingReader::IsVariableNode(const TypeTreeNode& node)
{
    return node.m_ByteSize < 0 || (node.m_MetaFlag & kVariableLayoutMetaFlags) != 0;
}

bool TypeTreeMatchingReader::CheckStoredCount(int64_t count, uint64_t minSize, uint64_t position,
                                              const char* what)
{
    const uint64_t remaining = position < m_EndPosition ? m_EndPosition - position : 0;
    // Dividing the remaining bytes avoids the overflow that count * minSize could cause; a minimum
    // of 0 is raised to 1 so the division is defined. With 32 bytes left and 4-byte elements, 32 /
    // 4 = 8, so a count of 8 passes and 10 is refused.
    const uint64_t unit = minSize > 0 ? minSize : 1;
    if (count >= 0 && (uint64_t)count <= remaining / unit)
        return true;
    // Only the first failure is reported, since later ones may merely follow from it.
    if (!m_Failed)
        ReportStoredCountDoesNotFit(m_Cursor, what, count, position, remaining);
    m_Failed = true;
    return false;
}

bool TypeTreeMatchingReader::SpendWalk()
{
    // Counted before the comparison, so exactly m_WalkLimit nodes are allowed and the next one
    // fails the read.
    if (++m_WalkedNodes <= m_WalkLimit)
        return true;
    if (!m_Failed)
    {
        ReportCorruptedFile(m_Cursor,
                            FormatString("Reading the stored object walks more than %llu stored nodes "
                                         "for its %llu bytes!",
                                         (unsigned long long)m_WalkLimit,
                                         (unsigned long long)(m_EndPosition - m_BasePosition))
                                .c_str());
    }
    m_Failed = true;
    return false;
}

// The name is hashed by content but the parent and requested type by address, so a value has
// meaning only within the current run and tree.
uint32_t TypeTreeMatchingReader::MissingFieldHash(const TypeTreeNode* parent, const char* requestedType,
                                                  const char* name)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char* c = name; *c != '\0'; ++c)
        hash = (hash ^ (uint8_t)*c) * 1099511628211ull;
    hash ^= (uint64_t)(uintptr_t)parent * 0x9E3779B97F4A7C15ull;
    hash ^= (uint64_t)(uintptr_t)requestedType * 0xC2B2AE3D27D4EB4Full;
    // Folds the upper half into the lower, so that all 64 bits influence the slot chosen by the
    // mask.
    return (uint32_t)(hash ^ (hash >> 32));
}

bool TypeTreeMatchingReader::IsKnownMissing(const TypeTreeNode* parent, const char* requestedType,
                                            const char* name, uint32_t hash) const
{
    // Needed before the mask is formed: the table may still have size 0, and size - 1 would wrap.
    if (m_MissingFieldCount == 0)
        return false;
    const size_t mask = m_MissingFields.size() - 1;
    // Linear probing. The loop ends because the table is at most half full, and an empty slot
    // proves absence because entries are not removed one by one.
    for (size_t at = hash & mask;; at = (at + 1) & mask)
    {
        const MissingField& entry = m_MissingFields[at];
        if (entry.parent == nullptr)
            return false;
        // The cheap comparisons come first, leaving strcmp for likely matches. The requested type
        // is compared by address: equal text at another address misses, which costs one more
        // search but gives no wrong answer.
        if (entry.hash == hash && entry.parent == parent && entry.requestedType == requestedType &&
            std::strcmp(m_MissingNames.data() + entry.nameOffset, name) == 0)
            return true;
    }
}

// Does not look for duplicates, so the caller must have had a miss from IsKnownMissing for the
// same key and hash.
void TypeTreeMatchingReader::RememberMissing(const TypeTreeNode* parent, const char* requestedType,
                                             const char* name, uint32_t hash)
{
    // Keeps at least half the slots empty after the insertion. The first entry creates 64 slots;
    // the 33rd makes 33 * 2 = 66 > 64 and doubles the table to 128.
    if ((m_MissingFieldCount + 1) * 2 > m_MissingFields.size())
    {
        dynamic_array<MissingField> grown(kMemTempAlloc);
        grown.resize_initialized(m_MissingFields.empty() ? 64 : m_MissingFields.size() * 2,
                                 MissingField{nullptr, nullptr, 0, 0});
        const size_t mask = grown.size() - 1;
        for (const MissingField& entry : m_MissingFields)
        {
            if (entry.parent == nullptr)
                continue;
            // The mask has changed, so each entry gets a new slot from its kept hash; the names
            // need not be read again.
            size_t at = entry.hash & mask;
            while (grown[at].parent != nullptr)
                at = (at + 1) & mask;
            grown[at] = entry;
        }
        m_MissingFields.swap(grown);
    }
    const size_t mask = m_MissingFields.size() - 1;
    size_t at = hash & mask;
    while (m_MissingFields[at].parent != nullptr)
        at = (at + 1) & mask;
    // A copy: a caller may ask with a name from a buffer it reuses.
    const size_t offset = m_MissingNames.size();
    // The terminator is copied too, since IsKnownMissing compares with strcmp.
    const size_t length = std::strlen(name) + 1;
    m_MissingNames.resize_uninitialized(offset + length);
    std::memcpy(m_MissingNames.data() + offset, name, length);
    // An offset is kept rather than a pointer, because m_MissingNames may move when it grows.
    m_MissingFields[at] = MissingField{parent, requestedType, offset, hash};
    ++m_MissingFieldCount;
}

// Returns where the next sibling's data starts, without creating a field record. The tree gives
// the layout, and the data is consulted just for array counts.
uint64_t TypeTreeMatchingReader::SkipStoredNode(TypeTreeIterator node, uint64_t position)
{
    const TypeTreeNode* n = node.GetNode();
    if (n == nullptr)
        return position;
    // Returning the end of the object stops the callers' element loops, which run only while the
    // position lies before it.
    if (m_Failed || !SpendWalk())
        return m_EndPosition;
    // A fixed subtree is passed in one addition and counts as one walked node, however many
    // members it has. An aligned descendant rules this out, as its padding depends on the
    // position.
    if (n->m_ByteSize >= 0 && (n->m_MetaFlag & kMetaAnyChildAligned) == 0)
    {
        position += (uint64_t)n->m_ByteSize;
    }
    else if (n->m_IsArray != 0)
    {
        // The count is read directly and swapped by hand, because ReadValue32 would read at the
        // current field's position, not at this one.
        int32_t count = 0;
        m_Cursor.ReadAt32(&count, position);
        if (IsSwapped())
            count = (int32_t)__builtin_bswap32((uint32_t)count);
        position += 4;
        // An array node's first child describes the count and the second describes one element.
        const TypeTreeIterator element = node.FirstChild().Next();
        const TypeTreeNode* e = element.GetNode();
        if (e != nullptr && count != 0)
        {
            const bool variable = IsVariableNode(*e);
            // A damaged count would jump far past the object: stop at its end instead. Variable
            // elements need no bound here: the walk below stops when one occupies nothing.
            const uint64_t minSize = variable ? 0 : (uint64_t)e->m_ByteSize;
            if (count < 0 || (minSize != 0 && !CheckStoredCount(count, minSize, position, "array size")))
            {
                // A negative count short-circuits the condition above, so it has not been reported
                // yet; this call logs it and sets m_Failed.
                if (count < 0)
                    CheckStoredCount(count, 1, position, "array size");
                return m_EndPosition;
            }
            if (variable)
            {
                // Each element occupies at least a byte or the walk ends: an element that occupies
                // nothing makes every later one occupy nothing (they start at the same bytes), and
                // none lies past the end of the object.
                for (int32_t i = 0; i < count && !m_Failed && position < m_EndPosition; ++i)
                {
                    const uint64_t next = SkipStoredNode(element, position);
                    if (next == position)
                        break;
                    position = next;
                }
            }
            else
            {
                // The product cannot overflow: either the element size is 0 or the count was
                // checked against the remaining bytes.
                position += (uint64_t)count * (uint64_t)e->m_ByteSize;
            }
        }
    }
    else
    {
        for (TypeTreeIterator child = node.FirstChild(); !child.IsNull() && !m_Failed; child = child.Next())
            position = SkipStoredNode(child, position);
    }
    // Applies to fixed, array and struct nodes alike and rounds the absolute position up to a
    // multiple of 4: 13 becomes 16, while 16 stays.
    if ((n->m_MetaFlag & kMetaAlignAfter) != 0)
        position = (position + 3) & ~(uint64_t)3;
    return position;
}

void TypeTreeMatchingReader::PushField(TypeTreeIterator node, uint64_t position, const char* requestedType)
{
    FieldRecord record;
    record.node = node;
    record.requestedType = requestedType;
    record.dataPosition = position;
    // Version 1 holds unless the field's routine calls SetVersion.
    record.declaredVersion = 1;
    // The scan pair must stay in step: scanPosition is where the data of scanCursor starts, which
    // for the first child is where the field itself starts.
    record.scanPosition = position;
    record.scanCursor = node.FirstChild();
    m_FieldStack.push_back(record);
}

int TypeTreeMatchingReader::BeginField(const char* name, const char* typeName,
                                       TypeTreeConversionFunction* conversion, bool acceptAnyType)
{
    // Cleared on entry, so a caller that gets kNeedsConversion can tell from null that there is
    // nothing to convert with.
    if (conversion != nullptr)
        *conversion = nullptr;
    m_DidReadLastField = false;
    // After a failure nothing more is looked for: the object is not kept.
    if (m_Failed)
        return kNotFound;

    // The first field opened is the root. It is accepted whatever its name or type; a different
    // name is logged and the read goes on.
    if (m_FieldStack.empty())
    {
        if (std::strcmp(name, m_OldBaseType.Name()) != 0)
            ErrorString("name != m_OldBaseType.Name ()");
        PushField(m_OldBaseType, m_BasePosition, typeName);
        return kMatchesVariable;
    }

    FieldRecord& current = m_FieldStack.back();
    // Without a stored tree nothing is stored.
    if (current.node.IsNull())
        return kNotFound;
    const TypeTreeNode* parent = current.node.GetNode();
    const uint32_t missingHash = MissingFieldHash(parent, current.requestedType, name);
    // A hit returns without skipping any data, so it uses none of the walk limit.
    if (IsKnownMissing(parent, current.requestedType, name, missingHash))
        return kNotFound;
    TypeTreeIterator match;
    uint64_t matchPosition = 0;
    // From child (its data at position) to the first child whose name is wanted; the data of every
    // child passed over is skipped.
    auto scan = [&](TypeTreeIterator child, uint64_t position, auto isWanted)
    {
        for (; !child.IsNull(); child = child.Next())
        {
            if (isWanted(child.Name()))
            {
                match = child;
                matchPosition = position;
                return;
            }
            position = SkipStoredNode(child, position);
        }
    };

    // The search starts at the child found last, so fields asked for in stored order are found
    // after one skip, without a full search.
    scan(current.scanCursor, current.scanPosition,
         [&](const char* childName) { return TypeNamesEqual(childName, name); });

    // The second pass restarts at the first child, for fields asked for out of order or stored
    // under an older name. With children a, b, c and b found last, a request for a passes b and c
    // in the first scan and is found here.
    if (match.IsNull() && !m_Failed)
    {
        const RenamedFieldNames* olderNames = FindRenamedFields(current.requestedType, name);
        scan(current.node.FirstChild(), current.dataPosition,
             [&](const char* childName) {
                 return TypeNamesEqual(childName, name) ||
                        (olderNames != nullptr && olderNames->count(childName) != 0);
             });
    }
    // A damaged count met while skipping fails the read part-way; nothing is matched then.
    if (match.IsNull() || m_Failed)
    {
        // A search cut short by a failure proves nothing about the name, so it is not recorded.
        if (!m_Failed)
            RememberMissing(parent, current.requestedType, name, missingHash);
        return kNotFound;
    }

    // Saved before the element offset is added below. For an array element the position must
    // remain that of element 0, because each index is applied from there.
    current.scanCursor = match;
    current.scanPosition = matchPosition;

    const TypeTreeNode& matched = *match.GetNode();
    // The first child, the count, lies at a plain position and needs no array record, which lets
    // BeginArrayField read it before pushing one.
    if (current.node.GetNode()->m_IsArray != 0 && !(match == current.node.FirstChild()))
    {
        // The element: the array record says which one is wanted.
        if (m_ArrayStack.empty())
            return kNotFound;
        ArrayRecord& array = m_ArrayStack.back();
        const int32_t index = array.elementIndex;
        // Asking for more elements than are stored finds nothing rather than reading past the array.
        if (index >= array.storedCount)
            return kNotFound;
        if (IsVariableNode(matched))
        {
            int32_t walked = 0;
            uint64_t at = matchPosition;
            // Resumes from the element found last if it is not beyond the wanted one, so going
            // from element 4 to 5 takes one skip instead of five. INT_MAX marks an empty cache,
            // and a lower index walks again from element 0.
            if (array.cachedIndex != INT_MAX && index >= array.cachedIndex)
            {
                walked = array.cachedIndex;
                at = (uint64_t)array.cachedPosition;
            }
            for (; walked < index && !m_Failed; ++walked)
            {
                const uint64_t next = SkipStoredNode(match, at);
                // An element that occupies nothing leaves the following ones at the same position,
                // so further walking would change nothing.
                if (next == at)
                    break;
                at = next;
            }
            array.cachedIndex = index;
            array.cachedPosition = (int64_t)at;
            matchPosition = at;
        }
        else
        {
            // Fixed elements need no walk: index 3 of 12-byte elements starting at 100 lies at
            // 136.
            matchPosition += (uint64_t)index * (uint64_t)matched.m_ByteSize;
        }
        // Advances on each successful match, so repeated requests for the element name step
        // through the array.
        ++array.elementIndex;
    }

    // current may be invalidated by the push.
    PushField(match, matchPosition, typeName);

    // The record is already pushed here, so even a result of kNeedsConversion obliges the caller
    // to close the field. The conversion can then read from the current field's position.
    const char* storedType = match.Type();
    if (acceptAnyType || TypeNamesEqual(storedType, typeName))
        return IsVariableNode(matched) ? kMatchesVariable : kMatchesFixed;
    if (conversion != nullptr)
        *conversion = FindConversion(storedType, typeName);
    return kNeedsConversion;
}

// The enclosing record comes back on top with its scan state intact, so the next search goes on
// from the child just closed.
void TypeTreeMatchingReader::EndField()
{
    if (!m_FieldStack.empty())
        m_FieldStack.pop_back();
    m_DidReadLastField = true;
}

// Opens the field, reads and closes its count, then pushes the array record. The stored type name
// is ignored; the node's m_IsArray decides.
bool TypeTreeMatchingReader::BeginArrayField(const char* name, const char* typeName, int32_t& size)
{
    if (BeginField(name, typeName, nullptr, true) == kNotFound)
        return false;
    const FieldRecord& field = m_FieldStack.back();
    if (field.node.GetNode() == nullptr || field.node.GetNode()->m_IsArray == 0)
    {
        // Stored under this name but not as an array: nothing to read it as.
        EndField();
        return false;
    }
    // Copied out now, because opening the count pushes onto m_FieldStack and may invalidate the
    // reference to the field.
    const uint64_t arrayPosition = field.dataPosition;
    const TypeTreeIterator element = field.node.FirstChild().Next();

    // Starts from the caller's size, which therefore survives if the count is stored under a type
    // that cannot be converted.
    int32_t stored = size;
    TypeTreeConversionFunction conversion = nullptr;
    const int result = BeginField("size", "int", &conversion, false);
    if (result > 0)
        ReadStoredValue(stored);
    else if (result < 0 && conversion != nullptr)
        conversion(&stored, *this);
    if (result != kNotFound)
    {
        EndField();
        const TypeTreeNode* e = element.GetNode();
        // Variable elements are assumed to take at least one byte each. The check starts 4 bytes
        // into the array, behind the count.
        const uint64_t minSize = e == nullptr || IsVariableNode(*e) ? 1 : (uint64_t)e->m_ByteSize;
        // The caller allocates this many elements: refuse a count the object cannot hold.
        if (stored != 0 && !CheckStoredCount(stored, minSize, arrayPosition + 4, "array size"))
        {
            EndField();
            // EndField has just set this to true, but no array was read.
            m_DidReadLastField = false;
            return false;
        }
        size = stored;
    }

    ArrayRecord array;
    array.elementIndex = 0;
    array.cachedPosition = -1;
    array.cachedIndex = INT_MAX;
    // BeginField refuses indices from this value on. When no count is stored, it comes from the
    // caller's size, which may be negative.
    array.storedCount = size < 0 ? 0 : size;
    m_ArrayStack.push_back(array);
    return true;
}

// Undoes both pushes of BeginArrayField, so it must be called only after that returned true.
void TypeTreeMatchingReader::EndArrayField()
{
    if (!m_ArrayStack.empty())
        m_ArrayStack.pop_back();
    if (!m_FieldStack.empty())
        m_FieldStack.pop_back();
    m_DidReadLastField = true;
}

// Applies to the innermost open field, so it must be called inside that field and before
// IsCurrentVersion.
void TypeTreeMatchingReader::SetVersion(int version)
{
    if (!m_FieldStack.empty())
        m_FieldStack.back().declaredVersion = version;
}

const TypeTreeNode* TypeTreeMatchingReader::GetCurrentNode() const
{
    return m_FieldStack.empty() ? nullptr : m_FieldStack.back().node.GetNode();
}

bool TypeTreeMatchingReader::IsCurrentVersion() const
{
    const TypeTreeNode* node = GetCurrentNode();
    // A non-null node implies a non-empty stack, which makes back() valid here.
    return node != nullptr && node->m_Version == m_FieldStack.back().declaredVersion;
}

bool TypeTreeMatchingReader::IsStoredVersion(int version) const
{
    const TypeTreeNode* node = GetCurrentNode();
    return node != nullptr && node->m_Version == version;
}

bool TypeTreeMatchingReader::IsStoredVersionAtMost(int version) const
{
    const TypeTreeNode* node = GetCurrentNode();
    // Without a current node the answer is false, even though no version is stored that could be
    // too new.
    return node != nullptr && node->m_Version <= version;
}

bool TypeTreeMatchingReader::ReadTypelessDataSize(int32_t* size, const char* name)
{
    int32_t stored = 0;
    if (!BeginArrayField(name, "TypelessData", stored))
    {
        *size = 0;
        return false;
    }
    // Taken before EndArrayField pops the record that holds it; the 4 bytes are the stored count.
    const uint64_t dataPosition = m_FieldStack.back().dataPosition + 4;
    EndArrayField();
    // ReadTypelessData reads on from the cursor rather than from a field position, so the cursor
    // must not be moved between the two calls.
    m_Cursor.Seek(dataPosition);
    *size = stored < 0 ? 0 : stored;
    return true;
}

void TypeTreeMatchingReader::ReadTypelessData(uint32_t size, void* destination)
{
    if (size == 0 || destination == nullptr)
        return;
    // The bytes are copied as stored, with no reversal even when the data is swapped.
    m_Cursor.Read(destination, size);
}

void TypeTreeMatchingReader::SetRequestedTypeName(const char* typeName)
{
    // The pointer is stored, not the text, so the string must last as long as the field is open.
    if (!m_FieldStack.empty())
        m_FieldStack.back().requestedType = typeName;
}

TypeTreeIterator TypeTreeMatchingReader::GetCurrentStoredNode() const
{
    return m_FieldStack.empty() ? TypeTreeIterator() : m_FieldStack.back().node;
}

uint64_t TypeTreeMatchingReader::GetCurrentDataPosition() const
{
    return m_FieldStack.empty() ? m_BasePosition : m_FieldStack.back().dataPosition;
}

// Requires the element's record on top of the stack and elements of fixed size. It replaces a
// BeginField and EndField pair per element: from 200 with size 16, index 3 moves to 248.
void TypeTreeMatchingReader::MoveFieldToElement(uint64_t firstPosition, int32_t elementSize, int32_t index)
{
    FieldRecord& field = m_FieldStack.back();
    field.dataPosition = firstPosition + (uint64_t)index * (uint64_t)elementSize;
    // Without this reset, member searches would resume at positions belonging to the previous
    // element.
    field.scanCursor = field.node.FirstChild();
    field.scanPosition = field.dataPosition;
}

void TypeTreeMatchingReader::ReadValue8(void* destination)
{
    // A single byte has no byte order, so there is nothing to reverse.
    m_Cursor.ReadAt8(destination, GetCurrentDataPosition());
}

void TypeTreeMatchingReader::ReadValue16(void* destination)
{
    m_Cursor.ReadAt16(destination, GetCurrentDataPosition());
    if (IsSwapped())
        ReverseBytesInPlace<uint16_t>(destination);
}

void TypeTreeMatchingReader::ReadValue32(void* destination)
{
    m_Cursor.ReadAt32(destination, GetCurrentDataPosition());
    if (IsSwapped())
        ReverseBytesInPlace<uint32_t>(destination);
}

void TypeTreeMatchingReader::ReadValue64(void* destination)
{
    m_Cursor.ReadAt64(destination, GetCurrentDataPosition());
    if (IsSwapped())
        ReverseBytesInPlace<uint64_t>(destination);
}

const char* TypeTreeMatchingReader::PPtrTypeName(int32_t classID, char (&buffer)[160])
{
    // Class names are short; a longer one is cut, never overrun (as the tree builder does).
    std::snprintf(buffer, sizeof(buffer), "PPtr<%s>", ClassIDToString(classID));
    return buffer;
}

void TypeTreeMatchingReader::TransferPPtr(int32_t& instanceID, int32_t)
{
    if (NeedsFileRelativeReferences())
    {
        LocalSerializedObjectIdentifier identifier;
        // Members that are not stored leave their variables untouched, so both need a defined
        // value before the mapping below.
        identifier.fileID = 0;
        identifier.pathID = 0;
        Transfer(identifier.fileID, "m_FileID");
        Transfer(identifier.pathID, "m_PathID");
        LocalSerializedIdentifierToInstanceID(identifier, instanceID);
    }
    else
    {
        // Here the stored m_FileID is taken directly as the instance ID, and instanceID keeps its
        // value if that member is not found. The m_PathID value is read and dropped.
        int64_t discarded = 0;
        Transfer(instanceID, "m_FileID");
        Transfer(discarded, "m_PathID");
    }
}
