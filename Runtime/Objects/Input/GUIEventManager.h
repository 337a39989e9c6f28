#pragma once
// The GUI event queue: keyboard and pointer events for the immediate-mode GUI, queued by the host's
// input handling and taken out once per frame by the GUI module (and one by one by scripts).
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"

enum InputEventType : int32_t
{
    kInputEventRepaint = 7,
    kInputEventNone = 11,
    kInputEventUsed = 12,
    kInputEventIgnoredByQueue = 16,
};

class InputEvent
{
public:
    InputEvent();
    InputEvent(const InputEvent& other);
    InputEvent& operator=(const InputEvent& other);
    ~InputEvent();

    void Use() { type = kInputEventUsed; }
    // Null reads as "".
    const char* GetCommandName() const { return commandName != nullptr ? commandName : ""; }
    void SetCommandName(const char* name);

    // The type sits in a 64-bit slot whose upper half is always 0.
    int32_t type;
    int32_t typeUpperHalf;
    Vector2f mousePosition;
    Vector2f delta;
    int32_t button;
    int32_t modifiers;
    float pressure;
    int32_t clickCount;
    uint16_t character;
    uint16_t keyCode;

private:
    char* commandName;
};

class GUIEventManager
{
public:
    // Drops events of type none (11) and 16; queues a copy of any other.
    void QueueEvent(const InputEvent& event);
    // False when empty (out untouched); else the oldest event is copied into out and removed.
    bool PopEvent(InputEvent& out);
    int32_t GetEventCount() const { return (int32_t)m_Events.size(); }
    // The caller guarantees index < count.
    const InputEvent& GetEvent(int32_t index) const { return m_Events[(size_t)index].event; }
    // A number of the entry's own, never given to another entry: an entry is found again by it after
    // the queue has moved its entries.
    uint64_t GetEventSerial(int32_t index) const { return m_Events[(size_t)index].serial; }
    void RemoveEventAt(int32_t index);
    // False when no entry has that serial.
    bool RemoveEventWithSerial(uint64_t serial);
    void Clear();

private:
    struct Entry
    {
        InputEvent event;
        uint64_t serial;
    };
    core::deque<Entry, kMemInput> m_Events;
    uint64_t m_NextSerial = 1;
};

// Registers the queue's record with the start-up registry (area "GUIEventManager"): the start-up pass
// creates it, the clean-up pass destroys it.
void RegisterGUIEventManagerStatic();
// The queue's record; registered with the start-up registry while statics initialise.
RuntimeStatic<GUIEventManager>& GetGUIEventManagerStatic();
GUIEventManager& GetGUIEventManager();
