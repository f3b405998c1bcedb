#pragma once
// Numeric comparison of dotted version texts with an optional trailing letter ("1.10b").
#include <string_view>

namespace rp {

// Each run of digits is one number; a "." met before any number adds a 0; a letter sets the
// suffix letter (the last one wins); other characters are skipped. Numbers are compared pairwise;
// the text that runs out first is lower; equal number lists are decided by the suffix letters
// (none counts as 0). Negative, zero or positive.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace rp
