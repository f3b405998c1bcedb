/*
 * One check that the runtime version text reads exactly 38.0.
 */
#include <gtest/gtest.h>
#include <string>
#include "core/build_info.h"
TEST(BuildInfo, RuntimeVersionIs38) { EXPECT_EQ(std::string(rp::runtimeVersionText()), "38.0"); }
