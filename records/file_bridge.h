#pragma once
// Whole-file reads and writes for the records, on UTF-16 paths, until the core file module is
// available. Error codes follow the file error numbering (3 not found, 4 no folder, 12 access
// denied, 6 read failure, 7 write failure).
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
Result append(std::u16string_view path, std::string_view bytes);    // create when missing
bool exists(std::u16string_view path);
bool isDirectory(std::u16string_view path);
bool remove(std::u16string_view path);
// Joins a folder and a name with the platform's separator (a backslash on Windows).
std::u16string join(std::u16string_view folder, std::u16string_view name);
// A new empty file with a generated name in the temporary folder; empty on failure.
std::u16string makeTempFile(std::u16string_view extension);

}  // namespace rp::records_file
