#pragma once
// Whole-file reads and writes of the records on UTF-16 paths, through the core File class.
// Failures carry the FileError number and the error text of the File.
#include <string>
#include <string_view>

namespace rp::records_file {

struct Result {
  int code = 0;
  std::string text;
  bool ok() const { return code == 0; }
};

Result readAll(std::u16string_view path, std::string& bytes);
Result writeAll(std::u16string_view path, std::string_view bytes);  // create or truncate
// Writes the bytes to "<path>.new", flushes them to the disk and renames that file over `path`:
// the file at `path` is the old one or the whole new one, never a part (a full disk, a kill).
// On failure the temporary file is removed and `path` is left as it was.
Result replaceAll(std::u16string_view path, std::string_view bytes);
bool exists(std::u16string_view path);
bool isDirectory(std::u16string_view path);
bool remove(std::u16string_view path);
// Joins a folder and a name with the platform's separator (a backslash on Windows).
std::u16string join(std::u16string_view folder, std::u16string_view name);

}  // namespace rp::records_file
