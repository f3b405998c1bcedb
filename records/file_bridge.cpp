/*
 * Wraps the core File class in calls that handle a whole file at once and turn each failure into a
 * number and a text. An opening error keeps its own FileError number, while later failures are
 * folded into one code for reading and one for writing. The text is fetched from the File while it
 * still exists. The path helpers at the end build on the core's file and folder tests.
 */
#include "records/file_bridge.h"

#include "core/file.h"

namespace rp::records_file {
namespace {

constexpr int kWriteFailed = static_cast<int>(FileError::WriteFailed);
constexpr int kReadFailed = static_cast<int>(FileError::MemoryLoadFailed);

}  // namespace

Result readAll(std::u16string_view path, std::string& bytes) {
  bytes.clear();
  File file;
  FileError code = file.open(path, kOpenForReading, kAttributeSequentialScan);
  if (code != FileError::Success) return {static_cast<int>(code), file.errorText()};
  std::int64_t size = file.size();
  // The read length below is a signed 32-bit number, so 0x7FFFFFFF bytes is the largest file
  // accepted. A negative size counts as a read failure too.
  if (size < 0 || size > 0x7FFFFFFF) return {kReadFailed, fileErrorText(kReadFailed)};
  bytes.resize(static_cast<size_t>(size));
  if (size > 0 && !file.readExact(bytes.data(), static_cast<std::int32_t>(size))) {
    // A failed read leaves the caller an empty string, not a partly filled one.
    bytes.clear();
    return {kReadFailed, file.errorText()};
  }
  return {};
}

Result writeAll(std::u16string_view path, std::string_view bytes) {
  File file;
  FileError code = file.open(path, kOpenForWriting);
  if (code != FileError::Success) return {static_cast<int>(code), file.errorText()};
  // An empty text skips the write; opening has already created or emptied the file.
  if (!bytes.empty() && !file.write(bytes.data(), static_cast<std::int32_t>(bytes.size())))
    return {kWriteFailed, file.errorText()};
  file.close();
  return {};
}

Result replaceAll(std::u16string_view path, std::string_view bytes) {
  // Next to the target, so that the rename stays inside one folder.
  const std::u16string temp = std::u16string(path) + u".new";
  Result result;
  {
    File file;
    FileError code = file.open(temp, kOpenForWriting);
    // Returns before the clean-up below, as this call has written no temporary file to remove.
    if (code != FileError::Success) return {static_cast<int>(code), file.errorText()};
    // The flush comes before the rename: otherwise the final name could point at data that has not
    // reached the disk.
    if ((!bytes.empty() && !file.write(bytes.data(), static_cast<std::int32_t>(bytes.size()))) || !file.flush())
      result = {kWriteFailed, file.errorText()};
  }
  // Runs after the inner scope has ended the File's life, so the temporary file is no longer held
  // open when it is renamed or deleted.
  if (result.ok() && !replaceFile(temp, path)) result = {kWriteFailed, lastErrorText()};
  if (!result.ok()) deleteFile(temp);
  return result;
}

bool exists(std::u16string_view path) { return isExistingFile(path) || isExistingFolder(path); }

bool isDirectory(std::u16string_view path) { return isExistingFolder(path); }

bool remove(std::u16string_view path) { return deleteFile(path); }

std::u16string join(std::u16string_view folder, std::u16string_view name) {
#ifdef _WIN32
  constexpr char16_t sep = u'\\';
#else
  constexpr char16_t sep = u'/';
#endif
  std::u16string out(folder);
  // Either slash counts as a separator on each platform, so none is doubled. An empty folder gives
  // the bare name, which is relative to the current folder.
  if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out += sep;
  out += name;
  return out;
}

}  // namespace rp::records_file
