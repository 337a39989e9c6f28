#include "Runtime/Serialize/TransferFunctions/StoredCountCheck.h"

#include "Runtime/Core/Logging/LogAssert.h"

bool CheckStoredCountFits(CacheReadCursor& cursor, int64_t count, uint64_t minSize, const char* what,
                          bool alreadyFailed)
{
    const uint64_t remaining = cursor.GetRemainingBytes();
    const uint64_t unit = minSize > 0 ? minSize : 1;
    if (count >= 0 && (uint64_t)count <= remaining / unit)
        return true;
    if (!alreadyFailed && !cursor.HasFailed())
    {
        const char* path = cursor.GetCache() != nullptr ? cursor.GetCache()->GetPathName() : "";
        VEXEL_LOG_MODE(kLogModeGraveError,
                       FormatString("The file '%s' is corrupted! Remove it and launch vexel again!\n"
                                    "[Stored %s %lld at position %llu does not fit in the %llu bytes that "
                                    "remain!]",
                                    path, what, (long long)count, (unsigned long long)cursor.GetPosition(),
                                    (unsigned long long)remaining)
                           .c_str(),
                       0);
    }
    cursor.Skip(remaining);
    return false;
}
