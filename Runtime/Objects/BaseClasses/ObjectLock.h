#pragma once
// The object lock: one process-wide recursive mutex guarding the instance-ID map and the
// runtime ID counter.
#include "Runtime/Core/Threads/Mutex.h"

Mutex& GetObjectLock();

class ObjectLockScope
{
public:
    ObjectLockScope() { GetObjectLock().Lock(); }
    ~ObjectLockScope() { GetObjectLock().Unlock(); }
    ObjectLockScope(const ObjectLockScope&) = delete;
    ObjectLockScope& operator=(const ObjectLockScope&) = delete;
};
