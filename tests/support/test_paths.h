#pragma once
#include <string>
namespace rp::test {
// Folder of the source tree and of the build tree this test binary belongs to.
std::string sourceDir();
std::string binaryDir();
}  // namespace rp::test
