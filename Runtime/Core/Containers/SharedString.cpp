#include "Runtime/Core/Containers/SharedString.h"

#include <atomic>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/CommonString.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
constexpr uint32_t kCountMask = 0xFFFF;
constexpr uint32_t kHeaderSize = 4;

inline uint32_t* HeaderOf(const char* text)
{
    return reinterpret_cast<uint32_t*>(const_cast<char*>(text) - kHeaderSize);
}

// Text with nothing to count: the block (and the block's empty string).
inline bool IsHeapCopy(const char* text)
{
    return text != nullptr && !IsInCommonStringBlock(text);
}
} // namespace

SharedString::SharedString() : m_Text(CommonStringEmpty()) {}

SharedString::SharedString(const char* text, MemoryLabel label) : m_Text(CommonStringEmpty())
{
    AssignWithLabel(text, label);
}

SharedString::SharedString(const SharedString& other) : m_Text(Acquire(other.m_Text)) {}

SharedString::SharedString(SharedString&& other) noexcept : m_Text(other.m_Text)
{
    other.m_Text = CommonStringEmpty();
}

SharedString::~SharedString()
{
    Release(m_Text);
    m_Text = nullptr;
}

SharedString& SharedString::operator=(SharedString&& other) noexcept
{
    if (this != &other)
    {
        Release(m_Text);
        m_Text = other.m_Text;
        other.m_Text = CommonStringEmpty();
    }
    return *this;
}

void SharedString::Assign(const SharedString& other)
{
    // Acquire before release, so assigning a handle to itself (or to another handle of the same
    // copy) never frees the text it is about to point at.
    const char* text = Acquire(other.m_Text);
    Release(m_Text);
    m_Text = text;
}

void SharedString::AssignWithLabel(const char* text, MemoryLabel label)
{
    if (text == nullptr)
        text = CommonStringEmpty();
    const char* common = CommonStringTable::Find(text);
    // The new text is made before the old one is released: text may point into our own copy.
    const char* newText = common != nullptr ? common : AllocateCopy(text, label);
    Release(m_Text);
    m_Text = newText != nullptr ? newText : CommonStringEmpty();
}

void SharedString::SetEmpty()
{
    Release(m_Text);
    m_Text = CommonStringEmpty();
}

const char* SharedString::AllocateCopy(const char* text, MemoryLabel label)
{
    // The header keeps 16 bits of label; a wider one would be freed with the wrong label.
    if (label < 0 || label > 0xFFFF)
        label = kMemString;
    const size_t length = strlen(text);
    char* block = static_cast<char*>(AllocateWithLabel((uint64_t)length + kHeaderSize + 1, 16, label,
                                                       kAllocateOptionReturnNullIfOutOfMemory, "", __LINE__));
    if (block == nullptr)
    {
        ErrorString(
            FormatString("SharedString: could not allocate %zu bytes for a copy of a text", length + 5)
                .c_str());
        return nullptr;
    }
    const uint32_t header = 1u | ((uint32_t)label << 16);
    memcpy(block, &header, sizeof(header));
    memcpy(block + kHeaderSize, text, length + 1);
    return block + kHeaderSize;
}

const char* SharedString::Acquire(const char* text)
{
    if (!IsHeapCopy(text))
        return text;
    std::atomic_ref<uint32_t> header(*HeaderOf(text));
    uint32_t value = header.load();
    for (;;)
    {
        if ((value & kCountMask) == kCountMask)
        {
            // A full count would carry into the label bits: share a fresh copy instead.
            const char* copy = AllocateCopy(text, (MemoryLabel)(value >> 16));
            return copy != nullptr ? copy : CommonStringEmpty();
        }
        if (header.compare_exchange_weak(value, value + 1))
            return text;
    }
}

void SharedString::Release(const char* text)
{
    if (!IsHeapCopy(text))
        return;
    uint32_t* headerWord = HeaderOf(text);
    const uint32_t value = std::atomic_ref<uint32_t>(*headerWord).fetch_sub(1) - 1;
    if ((value & kCountMask) == 0)
        FreeWithLabel(headerWord, (MemoryLabel)(value >> 16));
}
