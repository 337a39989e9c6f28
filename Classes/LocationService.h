#pragma once
// The location service: the state of location and heading use and the delegate that copies fixes and
// headings into the last-location and last-heading records. This machine has no location manager, so
// nothing creates one and the delegate only runs when a caller feeds it. The module's start-up also
// fills the orientation rotations the motion sensors turn their attitude by.
#include <cstdint>

enum LocationServiceStatus : int32_t
{
    kLocationServiceStopped = 0,
    kLocationServiceRunning = 2,
    kLocationServiceFailed = 3,
};

struct LocationServiceState
{
    // Retained object references; nothing sets them here. Released at exit, the second first.
    void* firstObject = nullptr;
    void* secondObject = nullptr;
    int32_t locationStatus = kLocationServiceStopped;
    int32_t headingStatus = kLocationServiceStopped;
    float desiredAccuracy = 0;
    float distanceFilter = 0;
};

struct LastLocationRecord
{
    double timestamp = 0; // seconds since 1970
    float latitude = 0, longitude = 0, altitude = 0, horizontalAccuracy = 0, verticalAccuracy = 0;
};

struct LastHeadingRecord
{
    float magneticHeading = 0, trueHeading = 0;
    float headingAccuracy = 0; // the delegate leaves it as it was
    float x = 0, y = 0, z = 0;
    double timestamp = 0; // seconds since 1970
};

// A location fix and a heading as the location manager hands them over.
struct LocationFix
{
    double timestamp = 0;
    double latitude = 0, longitude = 0, altitude = 0, horizontalAccuracy = 0, verticalAccuracy = 0;
};
struct HeadingSample
{
    double magneticHeading = 0, trueHeading = 0;
    double x = 0, y = 0, z = 0;
    double timestamp = 0;
};

// The location manager's "kilometer" accuracy, in metres.
constexpr double kLocationAccuracyKilometer = 1000.0;

// Module start-up: fills the rotation table, resets the state and registers the release at exit.
// Runs its work once; later calls do nothing.
void LocationServiceInitStatics();
void LocationServiceRelease();

LocationServiceState& GetLocationServiceState();
const LastLocationRecord& GetLastLocation();
const LastHeadingRecord& GetLastHeading();

// The turn of the attitude for a content orientation (x, y, z, w), from the start-up's table;
// orientations other than 2, 3 and 4 take the identity.
void GetOrientationRotation(int32_t contentOrientation, float out[4]);
// The motion sensors and the heading follow the content orientation; always true here.
bool SensorsFollowOrientation();

class LocationServiceDelegate
{
public:
    // The last fix of the list counts; an empty list changes nothing.
    void didUpdateLocations(const LocationFix* fixes, int count);
    void didUpdateHeading(const HeadingSample& heading);
    bool shouldDisplayHeadingCalibration() const { return false; }
    void didFailWithError();
};

// The heading turned to a content orientation (the delegate uses the main view's).
void TurnHeadingToOrientation(int32_t contentOrientation, const HeadingSample& in, LastHeadingRecord& out);
