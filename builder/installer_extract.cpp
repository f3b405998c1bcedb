#include "builder/installer_extract.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>

#include "builder/file_collection.h"
#include "core/text.h"

namespace rp::builder {

namespace fs = std::filesystem;

namespace {

std::string destinationFolder(const FileRecord& r) {
  // The override is tested first, so a font with its own destination lands in "_other", not
  // "_fonts".
  if (!r.destination.empty()) return "_other";
  if (r.flags & file_flags::kUninstallFolder) return "_uninstall";
  switch (r.fileKind()) {
    case FileKind::Shared: return "_shared";
    case FileKind::Font: return "_fonts";
    case FileKind::System:
    case FileKind::SystemComServer:
    case FileKind::SystemTypeLibrary: return "_system";
    default: return "";
  }
}

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool isDeviceName(const std::string& component) {
  // The device names count with any extension ("NUL.txt" is the device too).
  const std::string stem = upperAscii(component.substr(0, component.find('.')));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return true;
  // Needs four characters with a digit from 1 to 9: "com1.log" gives the stem "COM1" and matches,
  // while "COM10" does not.
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
      stem[3] <= '9')
    return true;
  return false;
}

bool isSafeComponent(const std::string& c) {
  if (c.empty() || c == "." || c == "..") return false;
  if (c.back() == '.' || c.back() == ' ') return false;
  for (unsigned char ch : c)
    if (ch < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(ch)) != std::string_view::npos) return false;
  return !isDeviceName(c);
}

std::string stampText(const PayloadTimestamp& t) {
  if (!t.hasDate()) return "-------------------";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hasTime() ? t.hour : 0,
                t.hasTime() ? t.minute : 0, t.hasTime() ? t.second : 0);
  return buf;
}

std::string attributeText(std::int32_t attributes) {
  // A negative value carries no attributes; without this test -1, with every bit set, would print
  // as "rhsa".
  if (attributes < 0) return "----";
  std::string s = "----";
  if (attributes & 0x1) s[0] = 'r';
  if (attributes & 0x2) s[1] = 'h';
  if (attributes & 0x4) s[2] = 's';
  if (attributes & 0x20) s[3] = 'a';
  return s;
}

void setStamp(const fs::path& file, const PayloadTimestamp& t, std::error_code& ec) {
  if (!t.hasDate()) return;
  using namespace std::chrono;
  const year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
  // An impossible date such as 30 February leaves the file with the time of writing.
  if (!date.ok()) return;
  sys_seconds when = sys_days{date};
  if (t.hasTime()) when += hours{t.hour} + minutes{t.minute} + seconds{t.second};
  fs::last_write_time(file, file_clock::from_sys(when), ec);
}

}  // namespace

std::optional<std::string> extractionName(const FileRecord& record) {
  const std::string name = utf16ToUtf8(fromNarrowPath(record.name));
  std::string out = destinationFolder(record);
  std::size_t start = 0;
  // "sub\a.txt" of a shared file becomes "_shared/sub/a.txt". A leading, doubled or trailing
  // separator yields an empty component, which is refused.
  while (true) {
    const std::size_t end = name.find_first_of("\\/", start);
    const std::string component = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!isSafeComponent(component)) return std::nullopt;
    out += (out.empty() ? "" : "/") + component;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The prefix is the one problem() writes in the listing code, so both must change together. An
// image checksum mismatch is recorded before a corrupt code, yet the code wins here.
std::string damageText(const Inspection& in) {
  for (const std::string& p : in.problems)
    if (p.rfind("corrupt code ", 0) == 0) return p;
  return in.problems.empty() ? "the installer is damaged" : in.problems.front();
}

void printFileList(const Inspection& in, std::ostream& out) {
  for (const InspectedFile& f : in.files) {
    const auto name = extractionName(f.record);
    const std::string size = std::to_string(f.dataSize);
    out << std::string(size.size() < 12 ? 12 - size.size() : 0, ' ') << size << "  " << stampText(f.record.timestamp) << "  " << attributeText(f.record.attributes) << "  "
        << (name ? *name : "(unsafe name) " + utf16ToUtf8(fromNarrowPath(f.record.name))) << "\n";
  }
}

namespace {

// Every name is checked before the first byte is written: the names below `folder`, in order.
bool planExtraction(const Inspection& in, const fs::path& folder, bool overwrite, std::vector<std::string>& names,
                    ExtractResult& result) {
  if (!in.ok) {
    result.error = damageText(in);
    return false;
  }
  std::map<std::string, std::string> byFoldedName;
  for (const InspectedFile& f : in.files) {
    const auto name = extractionName(f.record);
    if (!name) {
      result.error = "unsafe file name in the installer: \"" + utf16ToUtf8(fromNarrowPath(f.record.name)) + "\"";
      return false;
    }
    const auto [at, fresh] = byFoldedName.emplace(upperAscii(*name), *name);
    if (!fresh) {
      result.error = "two files of the installer name the same file: \"" + at->second + "\" and \"" + *name + "\"";
      return false;
    }
    const fs::path target = folder / fs::u8path(*name);
    std::error_code ec;
    if (!overwrite && fs::exists(target, ec)) {
      result.error = "the file exists (use --force to overwrite it): " + pathText(target);
      return false;
    }
    names.push_back(*name);
  }
  return true;
}

// Makes room for `target`: its folders, and no file of that name (a read-only one included).
void prepareTarget(const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (fs::exists(target, ec)) {
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(target, ec);
  }
}

void finishTarget(const fs::path& target, const FileRecord& record) {
  std::error_code ec;
  setStamp(target, record.timestamp, ec);
  if (record.attributes >= 0 && (record.attributes & 0x1))
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
}

// Writes the record's data to `target` as it comes: whole, or a decoded piece at a time. A
// corrupt code (the data checksum of a streamed record) removes what was written and is returned;
// a file that cannot be written sets `cannotWrite`.
int writeRecordData(FileRecord& record, const fs::path& target, bool& cannotWrite) {
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  int code = 0;
  if (record.dataStream == nullptr) {
    file.write(reinterpret_cast<const char*>(record.data), static_cast<std::streamsize>(record.dataSize));
  } else {
    const std::uint8_t* piece = nullptr;
    std::size_t n = 0;
    do {
      code = record.dataStream->nextPiece(piece, n);
      if (code == 0 && n) file.write(reinterpret_cast<const char*>(piece), static_cast<std::streamsize>(n));
    } while (code == 0 && n != 0 && file);
  }
  file.close();
  cannotWrite = code == 0 && !file;
  if (code != 0 || cannotWrite) {
    std::error_code ec;
    fs::remove(target, ec);
  }
  return code;
}

}  // namespace

ExtractResult extractFiles(const Inspection& in, const fs::path& folder, bool overwrite) {
  ExtractResult result;
  std::vector<std::string> names;
  if (!planExtraction(in, folder, overwrite, names, result)) return result;
  for (std::size_t i = 0; i < in.files.size(); ++i) {
    const InspectedFile& f = in.files[i];
    const fs::path target = folder / fs::u8path(names[i]);
    prepareTarget(target);
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    file.close();
    if (!file) {
      result.error = "cannot write " + pathText(target);
      return result;
    }
    finishTarget(target, f.record);
    ++result.written;
  }
  result.ok = true;
  return result;
}

ExtractResult extractFiles(ArchiveSource& installer, const Inspection& in, const fs::path& folder, bool overwrite) {
  ExtractResult result;
  std::vector<std::string> names;
  if (!planExtraction(in, folder, overwrite, names, result)) return result;
  const Inspection written = inspectInstaller(installer, [&](std::int32_t index, FileRecord& r, InspectedFile&) {
    const std::size_t i = static_cast<std::size_t>(index);
    if (i >= names.size() || r.name != in.files[i].record.name) {
      result.error = "the installer changed while it was read";
      return kRecordVisitStopped;
    }
    const fs::path target = folder / fs::u8path(names[i]);
    prepareTarget(target);
    bool cannotWrite = false;
    if (int code = writeRecordData(r, target, cannotWrite)) return code;
    if (cannotWrite) {
      result.error = "cannot write " + pathText(target);
      return kRecordVisitStopped;
    }
    finishTarget(target, r);
    ++result.written;
    return 0;
  });
  if (!result.error.empty()) return result;
  if (!written.ok) {
    result.error = damageText(written);
    result.damaged = true;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace rp::builder
