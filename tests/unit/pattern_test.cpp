#include <gtest/gtest.h>

#include "pattern/pattern.h"

TEST(PatternPlaceholder, Builds) { EXPECT_EQ(RE_CHAR | RE_REPEAT, 3); }
