/*
 * Keeps the test target non-empty with a test that always succeeds.
 */
#include <gtest/gtest.h>

TEST(SerializePlaceholder, Builds) { SUCCEED(); }
