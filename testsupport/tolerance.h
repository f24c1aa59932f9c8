#pragma once
#include <gtest/gtest.h>

namespace nvtest {

// True when |actual - expected| <= rel * max(|expected|, |actual|), or both are
// within abs_floor of each other (for values near zero).
::testing::AssertionResult RelNear(double actual, double expected, double rel, double abs_floor = 0.0);

}  // namespace nvtest

// EXPECT_REL_NEAR(actual, expected, rel): relative-tolerance comparison shared by all tests.
#define EXPECT_REL_NEAR(actual, expected, rel) EXPECT_TRUE(::nvtest::RelNear((actual), (expected), (rel)))
#define ASSERT_REL_NEAR(actual, expected, rel) ASSERT_TRUE(::nvtest::RelNear((actual), (expected), (rel)))
