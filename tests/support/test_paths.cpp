/*
 * Hands tests the folder paths compiled in through two macros.
 */
#include "tests/support/test_paths.h"
namespace rp::test {
std::string sourceDir() { return RP_SOURCE_DIR; }
std::string binaryDir() { return RP_BINARY_DIR; }
}  // namespace rp::test
