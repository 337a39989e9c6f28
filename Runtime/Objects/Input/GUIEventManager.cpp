/*
 * Keeps input events in a first-in, first-out queue and owns the one shared queue object.
 * QueueEvent stores a copy with a serial number, and PopEvent hands out the oldest. An InputEvent
 * owns its command text, so copying one duplicates the text and destroying one frees it. The
 * queue's record is registered during static initialisation, and GetGUIEventManager creates the
 * queue on first use if needed.
 */
#include "Runtime/Objects/Input/GUIEventManager.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"

namespace
{
// constinit makes this ready before any dynamic initialiser runs, so RegisterQueueRecord can use
// it at any time during start-up.
constinit RuntimeStatic<GUIEventManager> gGUIEventManager(kMemInput);
bool gGUIEventManagerRegistered = false;

void RegisterQueueRecord()
{
    if (gGUIEventManagerRegistered)
        return;
    gGUIEventManagerRegistered = true;
    gGUIEventManager.Initialize("GUIEventManager", "GUIEventManager", kRuntimeStaticCreateInStartupPass, 0);
}

// Registered while statics initialise, so the start-up pass creates the queue and the clean-up pass
// frees it without any caller having to remember to register it.
[[maybe_unused]] const bool gGUIEventManagerRecord = (RegisterQueueRecord(), true);

char* DuplicateText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    // One byte more than the length, for the closing null that memcpy copies along.
    char* copy = static_cast<char*>(VEXEL_MALLOC(kMemNewDelete, length + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeText(char* text)
{
    if (text != nullptr)
        VEXEL_FREE(kMemNewDelete, text);
}
} // namespace

InputEvent::InputEvent()
    : type(kInputEventNone), typeUpperHalf(0), mousePosition(), delta(), button(0), modifiers(0),
      pressure(0.0f), clickCount(0), character(0), keyCode(0), commandName(nullptr)
{
}

InputEvent::InputEvent(const InputEvent& other)
    : type(other.type), typeUpperHalf(0), mousePosition(other.mousePosition), delta(other.delta),
      button(other.button), modifiers(other.modifiers), pressure(other.pressure),
      clickCount(other.clickCount), character(other.character), keyCode(other.keyCode),
      commandName(DuplicateText(other.commandName))
{
}

InputEvent& InputEvent::operator=(const InputEvent& other)
{
    if (this == &other)
        return *this;
    // Copied before the old text goes, so assigning from a record sharing nothing is always safe.
    char* copy = DuplicateText(other.commandName);
    FreeText(commandName);
    type = other.type;
    typeUpperHalf = 0;
    mousePosition = other.mousePosition;
    delta = other.delta;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    commandName = copy;
    return *this;
}

InputEvent::~InputEvent()
{
    FreeText(commandName);
}

void InputEvent::SetCommandName(const char* name)
{
    // Copied before the old text is freed, so name may point at the current commandName.
    char* copy = DuplicateText(name);
    FreeText(commandName);
    commandName = copy;
}

void GUIEventManager::QueueEvent(const InputEvent& event)
{
    // Events of these two types are dropped before a serial is taken, so they leave no gap in the
    // numbers.
    if (event.type == kInputEventNone || event.type == kInputEventIgnoredByQueue)
        return;
    m_Events.push_back(Entry{event, m_NextSerial++});
}

bool GUIEventManager::PopEvent(InputEvent& out)
{
    if (m_Events.empty())
        return false;
    // Copied out first, since pop_front destroys the entry together with its command text.
    out = m_Events.front().event;
    m_Events.pop_front();
    return true;
}

void GUIEventManager::RemoveEventAt(int32_t index)
{
    if (index < 0 || (size_t)index >= m_Events.size())
        return;
    m_Events.erase(m_Events.begin() + index);
}

// A serial stays with its entry while indices shift: once the front is popped, the entry at index
// 2 is at index 1 with the same serial.
bool GUIEventManager::RemoveEventWithSerial(uint64_t serial)
{
    for (auto entry = m_Events.begin(); entry != m_Events.end(); ++entry)
    {
        if (entry->serial == serial)
        {
            m_Events.erase(entry);
            return true;
        }
    }
    return false;
}

void GUIEventManager::Clear()
{
    // m_NextSerial keeps counting, so a serial from before the clear can't match an event queued
    // later.
    m_Events.clear();
}

void RegisterGUIEventManagerStatic()
{
    RegisterQueueRecord();
}

RuntimeStatic<GUIEventManager>& GetGUIEventManagerStatic()
{
    return gGUIEventManager;
}

GUIEventManager& GetGUIEventManager()
{
    // Created on demand as well, so a caller before the start-up pass never meets a missing queue.
    return *gGUIEventManager.GetOrCreate();
}
