#pragma once
// Strong handles: slots of one table that each hold a reference to their object. A handle is
// the slot index plus one in the low 24 bits and the slot's generation in the high 8, so a freed
// handle (or one never issued) finds nothing. A slot whose generation would wrap is retired, so
// a stale handle is refused for the life of the process. One lock guards the table; any thread
// may use it.
#include <cstdint>

#include "Platform/Zeptoc/Ref.h"

namespace zeptoc
{
// 0 for a null object.
uint32_t NewStrongHandle(Object* object);
// The object alone: valid only while no other thread can free the handle.
Object* GetHandleTarget(uint32_t handle);
// The object with a reference taken under the table's lock; safe against a concurrent free.
Ref<Object> GetHandleTargetRetained(uint32_t handle);
// Unknown and already freed handles are ignored.
void FreeHandle(uint32_t handle);
int32_t GetLiveHandleCount();
// Releases every handle (runtime shutdown).
void FreeAllHandles();
// Calls visit for each handle's object while holding the table's lock.
void ForEachHandleTarget(void (*visit)(Object* object, void* userData), void* userData);
} // namespace zeptoc
