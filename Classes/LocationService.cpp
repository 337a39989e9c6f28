/*
 * Keeps the latest location and heading, along with the status of both services, in file-level
 * records that callers read through getters. The delegate methods write those records, turning
 * headings to the main view's orientation on the way. LocationServiceInitStatics should run first:
 * until then the rotation table holds only identities and the accuracy and distance settings are
 * 0.
 */
#include "Classes/LocationService.h"

#include "Classes/LifecycleListeners.h"

#include <cmath>
#include <cstdlib>

namespace
{
LocationServiceState gState;
LastLocationRecord gLastLocation;
LastHeadingRecord gLastHeading;
// Index 0 portrait, 1 landscape left (3), 2 upside down (2), 3 landscape right (4).
float gRotations[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
bool gInitialised = false;

void ReleaseAtExit()
{
    LocationServiceRelease();
}
} // namespace

void LocationServiceInitStatics()
{
    if (gInitialised)
        return;
    gInitialised = true;
    // Half the square root of two, the sine and cosine of 45 degrees. Each row is a quaternion
    // about z, so row 2 (z 1, w 0) is a half turn and rows 1 and 3 are quarter turns in opposite
    // directions.
    const float h = 0.70710677f;
    const float table[4][4] = {{0, 0, 0, 1}, {0, 0, h, -h}, {0, 0, 1, 0}, {0, 0, -h, -h}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            gRotations[i][c] = table[i][c];
    // The reset must precede the two settings, or it would wipe them.
    gState = LocationServiceState();
    gState.desiredAccuracy = (float)kLocationAccuracyKilometer;
    gState.distanceFilter = 500.0f;
    std::atexit(&ReleaseAtExit);
}

void LocationServiceRelease()
{
    // Nothing here retains real objects; the references are dropped, the second first.
    gState.secondObject = nullptr;
    gState.firstObject = nullptr;
}

LocationServiceState& GetLocationServiceState()
{
    return gState;
}

const LastLocationRecord& GetLastLocation()
{
    return gLastLocation;
}

const LastHeadingRecord& GetLastHeading()
{
    return gLastHeading;
}

// Orientation numbers are not row numbers: 3 reads row 1 and 4 reads row 3, while 2 matches its
// own row.
void GetOrientationRotation(int32_t contentOrientation, float out[4])
{
    int index = 0;
    switch (contentOrientation)
    {
    case 2:
        index = 2;
        break;
    case 3:
        index = 1;
        break;
    case 4:
        index = 3;
        break;
    default:
        index = 0;
        break;
    }
    for (int c = 0; c < 4; ++c)
        out[c] = gRotations[index][c];
}

bool SensorsFollowOrientation()
{
    return true;
}

// Turns x and y by quarter or half turns and shifts both headings to match; z is only narrowed to
// float. out is also read, because its headingAccuracy carries over into the new record.
void TurnHeadingToOrientation(int32_t o, const HeadingSample& in, LastHeadingRecord& out)
{
    float x = (float)in.x, y = (float)in.y;
    float magnetic = (float)in.magneticHeading, trueHeading = (float)in.trueHeading;
    if (SensorsFollowOrientation())
    {
        float d = 0;
        // Copies of the old values, since x is overwritten before y is worked out from it.
        const float rx = x, ry = y;
        if (o == 2)
        {
            x = -rx;
            y = -ry;
            d = -180;
        }
        else if (o == 3)
        {
            x = -ry;
            y = rx;
            d = -270;
        }
        else if (o == 4)
        {
            x = ry;
            y = -rx;
            d = -90;
        }
        // Adding 360 first keeps a heading of 0 or more from going negative. With orientation 4,
        // 10 becomes 280; with orientation 3, 300 becomes 390 and wraps to 30.
        magnetic = fmodf(magnetic + 360 + d, 360);
        trueHeading = fmodf(trueHeading + 360 + d, 360);
    }
    // One store of every field but the one the delegate leaves alone.
    out = LastHeadingRecord{magnetic, trueHeading, out.headingAccuracy, x, y, (float)in.z, in.timestamp};
}

void LocationServiceDelegate::didUpdateLocations(const LocationFix* fixes, int count)
{
    if (fixes == nullptr || count <= 0)
        return;
    const LocationFix& fix = fixes[count - 1];
    gState.locationStatus = kLocationServiceRunning;
    gLastLocation =
        LastLocationRecord{fix.timestamp,       (float)fix.latitude,           (float)fix.longitude,
                           (float)fix.altitude, (float)fix.horizontalAccuracy, (float)fix.verticalAccuracy};
}

void LocationServiceDelegate::didUpdateHeading(const HeadingSample& heading)
{
    gState.headingStatus = kLocationServiceRunning;
    TurnHeadingToOrientation(GetMainViewOrientation(), heading, gLastHeading);
}

// Only the statuses change; the last location and heading stay readable after a failure.
void LocationServiceDelegate::didFailWithError()
{
    gState.locationStatus = kLocationServiceFailed;
    gState.headingStatus = kLocationServiceFailed;
}
