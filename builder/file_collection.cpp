#include "builder/file_collection.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

#include "core/text.h"

namespace rp::builder {

namespace fs = std::filesystem;

std::string pathText(const fs::path& p, bool backslashes) {
  // The generic form separates components with "/" on Windows too, so the result does not depend
  // on the build machine.
  const std::u8string u8 = p.generic_u8string();
  std::string text(u8.begin(), u8.end());
  if (backslashes) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

namespace {

// Walks one folder into `found`. A link is taken as the file or folder it points to, under the
// link's own name (as the Windows build sees links); a link that points nowhere, or to a folder
// the walk is already inside (it would never end), is an error rather than files silently left
// out. `inside` holds the real paths of the folders on the way down.
bool walkFolder(const fs::path& top, const fs::path& folder, bool recursive, std::vector<fs::path>& inside,
                std::vector<FolderEntry>& found, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const fs::path relative = entry.path().lexically_relative(top);
    std::error_code e;
    if (entry.is_symlink(e) && !fs::exists(entry.path(), e)) {
      error = "the link " + pathText(relative) + " points to nothing";
      return false;
    }
    if (entry.is_regular_file(e)) {
      const std::string name = pathText(relative, true);
      // Linux names are bytes; one that is no UTF-8 would reach the archive garbled.
      if (utf16ToUtf8(utf8ToUtf16(name)) != name) {
        error = "the name " + name + " is not UTF-8 text";
        return false;
      }
      found.push_back(FolderEntry{entry.path(), name});
    } else if (recursive && entry.is_directory(e)) {
      const fs::path real = fs::canonical(entry.path(), e);
      if (std::find(inside.begin(), inside.end(), real) != inside.end()) {
        error = "the link " + pathText(relative) + " leads back into a folder it is in";
        return false;
      }
      inside.push_back(real);
      if (!walkFolder(top, entry.path(), recursive, inside, found, error)) return false;
      inside.pop_back();
    }
  }
  if (ec) {
    error = "cannot read folder " + pathText(folder) + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool listFolder(const fs::path& folder, bool recursive, std::vector<FolderEntry>& out, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = fs::exists(folder, ec) ? pathText(folder) + " is not a folder" : "the folder " + pathText(folder) + " does not exist";
    return false;
  }
  std::vector<FolderEntry> found;
  std::vector<fs::path> inside{fs::canonical(folder, ec)};
  if (!walkFolder(folder, folder, recursive, inside, found, error)) return false;
  std::sort(found.begin(), found.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.relativeName < b.relativeName; });
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

std::optional<StampValue> fileStamp(const fs::path& file) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  using namespace std::chrono;
  const auto utc = floor<seconds>(file_clock::to_sys(written));  // down, also before 1970
  const auto day = floor<days>(utc);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{utc - day};
  StampValue s;
  s.year = static_cast<int>(date.year());
  s.month = static_cast<int>(static_cast<unsigned>(date.month()));
  s.day = static_cast<int>(static_cast<unsigned>(date.day()));
  s.hour = static_cast<int>(time.hours().count());
  s.minute = static_cast<int>(time.minutes().count());
  s.second = static_cast<int>(time.seconds().count());
  return s;
}

bool readWholeFile(const fs::path& file, std::vector<std::uint8_t>& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  out.resize(static_cast<std::size_t>(size));
  if (size > 0) in.read(reinterpret_cast<char*>(out.data()), size);
  return static_cast<bool>(in) || size == 0;
}

bool wildcardMatch(const std::string& pattern, const std::string& name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      // After a mismatch the last star takes one more character and matching resumes behind it.
      // With "*.dll" and "a.b.dll" the first dot leads to a mismatch at "b"; the star then grows
      // to "a.b" and the rest matches.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars may be left over once the name is used up: "a*" accepts "a", "a?" does not.
  return p == pattern.size();
}

}  // namespace rp::builder
