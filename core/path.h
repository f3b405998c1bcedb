#pragma once
// Path text of the core library, portable: Windows paths with backslashes, as the runtime and its
// records store them (a slash is accepted where a separator is looked for).
#include <string>
#include <string_view>

namespace rp {

// Two leading backslashes (a network path), or a letter, a colon and a backslash.
bool isAbsolutePath(std::u16string_view path);

// Joins a folder and a name with one backslash, unless the folder already ends with a backslash,
// a slash or a colon; when either part is empty the other is the result.
std::u16string joinPath(std::u16string_view folder, std::u16string_view name);
std::string joinPath(std::string_view folder, std::string_view name);

// The folder part of a path (trailing separators dropped first); empty when there is none.
std::u16string parentFolder(std::u16string_view path);

}  // namespace rp
