// The location service on a device without a location manager: the start-up state, and the delegate's
// records when a caller feeds it.
#include <gtest/gtest.h>

#include <cmath>

#include "Classes/LocationService.h"

TEST(LocationServiceTest, StartUpFillsTheStateAndTheRotationTable)
{
    LocationServiceInitStatics();
    const LocationServiceState& state = GetLocationServiceState();
    EXPECT_EQ(nullptr, state.firstObject);
    EXPECT_EQ(nullptr, state.secondObject);
    EXPECT_EQ(500.0f, state.distanceFilter);
    EXPECT_EQ(1000.0f, state.desiredAccuracy);
    EXPECT_TRUE(SensorsFollowOrientation());
    // This is the sine and cosine of 45 degrees as a float. The components are compared exactly,
    // so the literal has to be the very float the table holds.
    const float h = 0.70710677f;
    // Each quaternion is x, y, z, w and turns about z. For orientation 3 the half angle is 135
    // degrees, a turn of 270. Orientations 0 and 7 lie outside 1 to 4 and expect the identity.
    const struct
    {
        int32_t orientation;
        float q[4];
    } cases[] = {{1, {0, 0, 0, 1}}, {2, {0, 0, 1, 0}}, {3, {0, 0, h, -h}}, {4, {0, 0, -h, -h}}, {0, {0, 0, 0, 1}},
                 {7, {0, 0, 0, 1}}};
    for (const auto& c : cases)
    {
        // No expected component is 9, so one that the call leaves unwritten fails the comparison.
        float q[4] = {9, 9, 9, 9};
        GetOrientationRotation(c.orientation, q);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.q[i], q[i]) << c.orientation << " " << i;
    }
}

TEST(LocationServiceTest, HeadingTurnsToTheContentOrientation)
{
    // A heading of 10 loses the orientation's angle and wraps below 360: orientation 2 gives 370 -
    // 180 = 190, orientation 3 gives 370 - 270 = 100, and orientation 4 gives 280. The pair x, y =
    // 1, 2 turns along with it, while z stays 3.
    const struct
    {
        int32_t orientation;
        float magnetic, x, y;
    } cases[] = {{1, 10, 1, 2}, {2, fmodf(10 + 360 - 180.0f, 360), -1, -2}, {3, fmodf(10 + 360 - 270.0f, 360), -2, 1},
                 {4, 280, 2, -1}, {0, 10, 1, 2}};
    for (const auto& c : cases)
    {
        HeadingSample in;
        in.magneticHeading = 10;
        in.trueHeading = 10;
        in.x = 1;
        in.y = 2;
        in.z = 3;
        in.timestamp = 1.5e9;
        LastHeadingRecord out;
        out.headingAccuracy = 42;
        TurnHeadingToOrientation(c.orientation, in, out);
        EXPECT_EQ(c.magnetic, out.magneticHeading) << c.orientation;
        EXPECT_EQ(c.magnetic, out.trueHeading) << c.orientation;
        EXPECT_EQ(c.x, out.x) << c.orientation;
        EXPECT_EQ(c.y, out.y) << c.orientation;
        EXPECT_EQ(3.0f, out.z) << c.orientation;
        EXPECT_EQ(42.0f, out.headingAccuracy) << "left as it was";
        EXPECT_EQ(1.5e9, out.timestamp);
    }
}

TEST(LocationServiceTest, DelegateRecordsFixesHeadingsAndFailures)
{
    LocationServiceInitStatics();
    LocationServiceState& state = GetLocationServiceState();
    // The state is shared and taken by reference, so both statuses are set to a known value before
    // the delegate changes them.
    state.locationStatus = state.headingStatus = kLocationServiceStopped;
    LocationServiceDelegate delegate;
    EXPECT_FALSE(delegate.shouldDisplayHeadingCalibration());
    delegate.didUpdateLocations(nullptr, 0);
    EXPECT_EQ(kLocationServiceStopped, state.locationStatus) << "an empty list is no fix";
    LocationFix fixes[2];
    // The first fix differs from the second in latitude, so the checks below show that the last
    // fix of the list is the one recorded.
    fixes[0].latitude = 1;
    fixes[1] = LocationFix{1.7e9, 48.25, 16.5, 200, 5, 7};
    delegate.didUpdateLocations(fixes, 2);
    EXPECT_EQ(kLocationServiceRunning, state.locationStatus);
    // A location fix changes only the location status; the heading status waits for a heading of
    // its own.
    EXPECT_EQ(kLocationServiceStopped, state.headingStatus);
    const LastLocationRecord& location = GetLastLocation();
    EXPECT_EQ(1.7e9, location.timestamp);
    // 48.25 and 16.5 have exact float values, so narrowing from double does not disturb the
    // equality checks.
    EXPECT_EQ(48.25f, location.latitude);
    EXPECT_EQ(16.5f, location.longitude);
    EXPECT_EQ(200.0f, location.altitude);
    EXPECT_EQ(5.0f, location.horizontalAccuracy);
    EXPECT_EQ(7.0f, location.verticalAccuracy);
    HeadingSample heading;
    heading.magneticHeading = 33;
    heading.x = 4;
    delegate.didUpdateHeading(heading);
    EXPECT_EQ(kLocationServiceRunning, state.headingStatus);
    // No main view in this test: orientation 0 leaves the heading as it came.
    EXPECT_EQ(33.0f, GetLastHeading().magneticHeading);
    EXPECT_EQ(4.0f, GetLastHeading().x);
    // Only location updates were running before; a failure sets both.
    state.headingStatus = kLocationServiceStopped;
    delegate.didFailWithError();
    EXPECT_EQ(kLocationServiceFailed, state.locationStatus);
    EXPECT_EQ(kLocationServiceFailed, state.headingStatus);
}
