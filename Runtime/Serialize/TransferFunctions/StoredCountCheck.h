#pragma once
// The check both stream readers make before they allocate for a stored count.
#include <cstdint>

#include "Runtime/Serialize/CacheReadCursor.h"

// True when count values of at least minSize stored bytes each fit in what remains of the cursor's
// range. Otherwise logs the damaged data (mode 0x8011) unless the reader already failed, and moves
// the cursor to the end of its range so that every later field reads as zero.
bool CheckStoredCountFits(CacheReadCursor& cursor, int64_t count, uint64_t minSize, const char* what,
                          bool alreadyFailed);
