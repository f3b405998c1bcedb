#include "engine/file_rules.h"

#include <cstdio>

#include "core/text.h"

namespace rp {

// Compares dates first, then times; when neither side has a date, the times alone decide. Only the
// sign is meaningful: differing dates give -1 or 1, differing times a number of seconds.
int CompareTimestamps(const RecordTimestamp& a, const RecordTimestamp& b) {
  if (a.hasDate() && b.hasDate()) {
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    if (a.month != b.month) return a.month < b.month ? -1 : 1;
    if (a.day != b.day) return a.day < b.day ? -1 : 1;
  } else if (a.hasDate() != b.hasDate()) {
    return a.hasDate() ? -1 : 1;  // the side with a date is the smaller
  }
  if (!a.hasTime()) return b.hasTime() ? 1 : 0;
  if (!b.hasTime()) return -1;
  int difference = (a.hour - b.hour) * 3600 + (a.minute - b.minute) * 60 + (a.second - b.second);
  // Times one second apart count as equal: 10:00:00 against 10:00:01 gives 0, against 10:00:02
  // gives -2.
  if (difference >= -1 && difference <= 1) return 0;
  return difference;
}

std::string formatTimestamp(const RecordTimestamp& t) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buffer;
}

bool isBlankVersion(std::string_view version) {
  for (char c : version)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') return false;
  return true;
}

bool isRecordable(int kind, uint32_t flags, bool portable) {
  if (flags & file_flag::NotRecorded) return false;
  return isInstallFolderKind(kind) || (kind == file_kind::Shared && portable);
}

namespace {
std::u16string fileNamePart(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Destination resolveDestination(const DestinationInput& in,
                               const std::function<std::u16string(const std::u16string&)>& expand) {
  Destination out;
  out.archiveName = in.archiveName;
  std::u16string override = in.override;
  // A bare file name renames the file.
  if (!override.empty() && override.find(u'\\') == std::u16string::npos) {
    out.archiveName = override;
    override.clear();
  }
  // Portable shared files: a relative override lives under the portable shared subfolder,
  // which itself lies in the install folder.
  bool relativeToInstallFolder = false;
  if (in.kind == file_kind::Shared && in.portable && !in.portableSharedSubfolder.empty() &&
      !override.empty()) {
    if (!isAbsolutePath(override) && override[0] != u'%') {
      override = joinPath(in.portableSharedSubfolder, override);
      relativeToInstallFolder = true;
    } else {
      // An absolute or %-led override is dropped in a portable run, so the file takes its default
      // place below.
      override.clear();
    }
  }
  if (!override.empty()) {
    std::u16string path = expand(override);
    if (path.size() >= 2 && path.ends_with(u"\\\\")) path.pop_back();
    if (!isAbsolutePath(path)) {
      const std::u16string& base =
          (in.kind == file_kind::Shared && !relativeToInstallFolder) ? in.sharedFolder : in.installFolder;
      path = joinPath(base, path);
    }
    if (!path.empty() && path.back() == u'\\') path += fileNamePart(out.archiveName);
    out.path = path;
    out.createFolders = true;
    return out;
  }
  // Tested before the kind, so even a kind the switch rejects gets a path here. createFolders
  // stays false, which makes InstallFile pass over its folder step.
  if (in.flags & file_flag::InUninstallFolder) {
    out.path = joinPath(in.uninstallFolder, out.archiveName);
    return out;
  }
  switch (in.kind) {
    case 0: case 5: case 9: case 10: case 11: case 12:
      out.path = joinPath(in.installFolder, out.archiveName);
      out.createFolders = true;
      break;
    case 1: out.path = joinPath(in.sharedFolder, out.archiveName); break;
    case 4: out.path = joinPath(in.fontsFolder, out.archiveName); break;
    case 6: case 7: case 8: out.path = joinPath(in.systemFolder, out.archiveName); break;
    default: out.invalidKind = true; break;
  }
  return out;
}

std::optional<std::string> referenceCountEntry(int kind, uint32_t flags, bool portable,
                                               const std::string& narrowDestination) {
  bool counted = ((kind == 1 || kind == 7) && !portable) || kind == 6 || kind == 8;
  if (!counted) return std::nullopt;
  std::string entry = narrowDestination;
  // This test comes first, so a NotRecorded file of kind 7 or 8 ends in a space instead of its own
  // mark. Kind 1 without that flag gets no suffix.
  bool stays = kind == 6 || (flags & file_flag::NotRecorded);
  if (stays) entry.push_back(' ');
  else if (kind == 7) entry.push_back('^');
  else if (kind == 8) entry.push_back(static_cast<char>(0xA9));
  return entry;
}

namespace {
OverwriteDecision skip(const std::string& path, std::string sentence, bool recordExisting = false) {
  OverwriteDecision d;
  d.log = path + sentence;
  d.sentence = std::move(sentence);
  d.recordExisting = recordExisting;
  return d;
}
OverwriteDecision write() {
  OverwriteDecision d;
  d.install = true;
  return d;
}
OverwriteDecision write(const std::string& path, std::string sentence) {
  OverwriteDecision d = skip(path, std::move(sentence));
  d.install = true;
  return d;
}
std::string format(const char* pattern, const std::string& a, const std::string& b) {
  std::string out;
  // patterns hold exactly two %s
  std::string_view p(pattern);
  size_t first = p.find("%s");
  size_t second = p.find("%s", first + 2);
  out.append(p.substr(0, first)).append(a).append(p.substr(first + 2, second - first - 2)).append(b);
  out.append(p.substr(second + 2));
  return out;
}

OverwriteDecision kindRule(const std::string& path, int kind, uint32_t flags, bool portable,
                           const RecordTimestamp& recordTime, std::string_view recordVersion,
                           const ExistingFile& existing,
                           const std::function<int(const std::string&, const std::string&)>& compareVersions) {
  if (!existing.exists) return write();
  if (kind == 1 || kind == 4) {
    bool outOfDate = !recordTime.complete();
    if (!outOfDate) {
      auto existingTime = existing.lastWriteTime ? existing.lastWriteTime() : std::nullopt;
      outOfDate = !existingTime || CompareTimestamps(*existingTime, recordTime) < 0;
    }
    if (outOfDate) return write(path, " is out of date and will be replaced.\r\n");
    bool keepEntry = kind == 1 && portable && !(flags & file_flag::NotRecorded);
    return skip(path, " is up to date.\r\n", keepEntry);
  }
  if (kind >= 6 && kind <= 9) {
    bool recordVersioned = kind == 9 && !(flags & file_flag::NotRecorded);
    std::string reason;
    if (!isBlankVersion(recordVersion)) {
      std::string installed = existing.version ? existing.version() : std::string();
      if (!isBlankVersion(installed)) {
        std::string newer(recordVersion);
        if (compareVersions(newer, installed) > 0) {
          reason = format("its version (%s) is newer than %s", newer, installed);
        } else {
          return skip(path, format(" was not installed because its version (%s) is not newer than %s\r\n",
                                    newer, installed),
                      recordVersioned);
        }
      }
    }
    auto existingTime = existing.lastWriteTime ? existing.lastWriteTime() : std::nullopt;
    if (existingTime) {
      if (CompareTimestamps(recordTime, *existingTime) > 0) {
        if (!reason.empty()) reason += " and ";
        reason += format("its date (%s) is newer than %s", formatTimestamp(recordTime),
                         formatTimestamp(*existingTime));
      } else {
        return skip(path, format(" was not installed because its date (%s) is not newer than %s.\r\n",
                                  formatTimestamp(recordTime), formatTimestamp(*existingTime)),
                    recordVersioned);
      }
    }
    if (!reason.empty()) return write(path, " needs replacement because " + reason + "\r\n");
    return write(path, " is out of date and will be replaced.\r\n");
  }
  return write();
}
}  // namespace

OverwriteDecision decideOverwrite(const std::string& path, int kind, uint32_t flags, bool portable,
                                  const RecordTimestamp& recordTime, std::string_view recordVersion,
                                  const ExistingFile& existing,
                                  const std::function<int(const std::string&, const std::string&)>&
                                      compareVersions) {
  bool recordable = isRecordable(kind, flags, portable);
  switch (overwriteMode(flags)) {
    case 1:
    case 5: {
      OverwriteDecision d;
      d.skipSilently = true;
      return d;
    }
    case 2:
      if (!existing.exists)
        return skip(path, " was not installed because it does not already exist.\r\n");
      break;
    case 3:
      if (existing.exists)
        return skip(path, " was not installed because it already exists.\r\n", recordable);
      break;
    case 4:
      if (existing.exists && recordTime.complete()) {
        auto existingTime = existing.lastWriteTime ? existing.lastWriteTime() : std::nullopt;
        if (existingTime && existingTime->complete() && CompareTimestamps(*existingTime, recordTime) > 0)
          return skip(path, " was not installed because the existing file is newer.\r\n", recordable);
      }
      break;
    default:
      break;
  }
  return kindRule(path, kind, flags, portable, recordTime, recordVersion, existing, compareVersions);
}

// Lower-casing comes before narrowing, so spellings that differ only in case share one key.
// InstallFile stores installed paths in this form, so lookups in that set need the same
// conversion.
std::string fileSetKey(std::u16string_view path) { return toNarrowPath(lowerCaseInvariant(path)); }

}  // namespace rp
