#pragma once
namespace rp {
// The runtime's version text; a payload must carry the same version.
inline constexpr const char* kRuntimeVersion = "38.0";
const char* runtimeVersionText();
}  // namespace rp
