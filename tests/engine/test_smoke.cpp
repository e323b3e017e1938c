/*
 * Checks the engine links: the squared distance from (0, 0) to (3, 4) is 25.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

TEST(Smoke, Builds)
{
    EXPECT_EQ(squaredDistance(2, (const double[]){0, 0}, (const double[]){3, 4}), 25);
}
