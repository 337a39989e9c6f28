#pragma once
// A one-pointer handle to read-only text. The text either lies in the common-string block (free, never
// counted) or follows a 4-byte header in a heap copy: reference count in bits 0-15, memory label of
// the copy in bits 16-31. Counts change atomically, so handles to one copy may live on different threads.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"

class SharedString
{
public:
    // Empty: the block's empty string, no allocation.
    SharedString();
    SharedString(const char* text, MemoryLabel label);
    SharedString(const SharedString& other);
    SharedString(SharedString&& other) noexcept;
    ~SharedString();

    SharedString& operator=(const SharedString& other)
    {
        Assign(other);
        return *this;
    }
    SharedString& operator=(SharedString&& other) noexcept;

    // Shares the other handle's text. A copy whose count is full (65,535) is not shared further:
    // this handle gets a fresh copy with the same label instead.
    void Assign(const SharedString& other);
    // Points into the common-string block when the text is there, else at a new copy with the label.
    // Null text is the empty text. Labels that do not fit in 16 bits are stored as String.
    void AssignWithLabel(const char* text, MemoryLabel label);
    void SetEmpty();

    const char* c_str() const { return m_Text; }
    bool empty() const { return m_Text[0] == '\0'; }

private:
    static const char* AllocateCopy(const char* text, MemoryLabel label);
    // Takes one more reference on text (or a fresh copy of it when its count is full).
    static const char* Acquire(const char* text);
    static void Release(const char* text);

    const char* m_Text;
};
