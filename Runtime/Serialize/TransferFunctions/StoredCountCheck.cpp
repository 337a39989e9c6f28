/*
 * Keeps a damaged count in stored data from driving a read or an allocation. CheckStoredCountFits
 * compares the count with the bytes left; on a misfit it logs through the two report functions and
 * uses up the cursor's range.
 */
#include "Runtime/Serialize/TransferFunctions/StoredCountCheck.h"

#include "Runtime/Core/Logging/LogAssert.h"

void ReportCorruptedFile(const CacheReadCursor& cursor, const char* detail)
{
    const char* path = cursor.GetCache() != nullptr && cursor.GetCache()->GetPathName() != nullptr
                           ? cursor.GetCache()->GetPathName()
                           : "";
    VEXEL_LOG_MODE(
        kLogModeGraveError,
        FormatString("The file '%s' is corrupted! Remove it and launch vexel again!\n[%s]", path, detail)
            .c_str(),
        0);
}

void ReportStoredCountDoesNotFit(const CacheReadCursor& cursor, const char* what, int64_t count,
                                 uint64_t position, uint64_t remaining)
{
    ReportCorruptedFile(cursor,
                        FormatString("Stored %s %lld at position %llu does not fit in the %llu bytes that "
                                     "remain!",
                                     what, (long long)count, (unsigned long long)position,
                                     (unsigned long long)remaining)
                            .c_str());
}

bool CheckStoredCountFits(CacheReadCursor& cursor, int64_t count, uint64_t minSize, const char* what,
                          bool alreadyFailed)
{
    const uint64_t remaining = cursor.GetRemainingBytes();
    // A minimum size of 0 counts as 1, which also keeps the division below defined.
    const uint64_t unit = minSize > 0 ? minSize : 1;
    // Dividing the remainder, not multiplying the count, rules out overflow: with 10 bytes left
    // and a unit of 4, 2 passes and 3 fails. The sign test must precede the unsigned cast.
    if (count >= 0 && (uint64_t)count <= remaining / unit)
        return true;
    if (!alreadyFailed && !cursor.HasFailed())
        ReportStoredCountDoesNotFit(cursor, what, count, cursor.GetPosition(), remaining);
    cursor.Skip(remaining);
    return false;
}
