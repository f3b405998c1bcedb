/*
 * Gives callers the version constant through a function they can link against.
 */
#include "core/build_info.h"
namespace rp {
const char* runtimeVersionText() { return kRuntimeVersion; }
}  // namespace rp
