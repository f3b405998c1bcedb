/*
 * Takes an installer image apart in memory and prints what it holds. inspectInstaller goes from
 * the executable's layout to the .setup section, the payload header, the configuration and the
 * archive's files, and each of these steps relies on values read before it. The findings gather in
 * one Inspection, whose problem list decides the verdict. When a step cannot go on, the function
 * returns what it has so far, and printInspection shows the parts that were reached. Extraction
 * works from the same Inspection.
 */
#include "builder/installer_listing.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

#include "core/text.h"
#include "payload/archive_reader.h"
#include "payload/configuration_reader.h"
#include "payload/payload_checksum.h"
#include "payload/payload_decoding.h"

namespace rp::builder {

namespace {

std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

std::string utf8(const std::u16string& s) { return utf16ToUtf8(s); }
// Plain narrow texts are read as Windows-1252, while path fields go through fromNarrowPath below.
// A new line in the printout must use the helper that suits its field.
std::string fromNarrow(const std::string& s) { return utf16ToUtf8(cp1252ToUtf16(s)); }
std::string fromPath(const std::string& s) { return utf16ToUtf8(fromNarrowPath(s)); }

// Escapes line breaks, tabs and quotation marks so that a value stays on one output line. A
// backslash is copied unchanged, which leaves Windows paths as they are; the result is meant for
// reading, not for parsing back.
std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

std::string stampText(const PayloadTimestamp& t) {
  if (!t.hasDate()) return "none";
  char buf[40];
  // A stamp with a date but no time prints the date alone, so the reader can tell it from a true
  // midnight, which prints as T00:00:00Z.
  if (t.hasTime())
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

// For faults that have a number. Faults without one are pushed as plain text, and damageText
// prefers the numbered ones.
void problem(Inspection& in, int code, const std::string& what) {
  in.problems.push_back("corrupt code " + std::to_string(code) + ": " + what);
}

}  // namespace

// Each early return leaves the reason in problems and keeps the notes, header, configuration and
// files gathered up to that point. ok is worked out only at the very end, after the last check.
Inspection inspectInstaller(const Bytes& image) {
  Inspection in;
  std::string error;
  const auto pe = readPeLayout(image, &error);
  if (!pe) {
    in.problems.push_back("not an executable: " + error);
    return in;
  }
  // A mismatch is recorded without returning, so the steps below can still find a more exact
  // fault. It is enough to make the final verdict fail.
  in.imageChecksumMatches = readU32(image, pe->checksumOffset) == imageChecksum(image, pe->checksumOffset);
  if (!in.imageChecksumMatches) in.problems.push_back("the image checksum field does not match the file");
  const int index = pe->findSection(kSetupSectionName);
  if (index < 0) {
    in.problems.push_back("no .setup section: the executable carries no installation data");
    return in;
  }
  const PeSection& s = pe->sections[static_cast<std::size_t>(index)];
  in.sectionOffset = s.rawOffset;
  if (s.rawOffset == 0) {
    problem(in, 9, "the .setup section has no raw data");
    return in;
  }
  // The loader maps at most the virtual size of the section's raw data.
  const std::size_t mapped = std::min<std::size_t>(s.rawSize, s.virtualSize ? s.virtualSize : s.rawSize);
  // The offsets in the payload header count from this pointer, not from the start of the image.
  // With a raw size of 0x600 and a virtual size of 0x5F0, only 0x5F0 bytes from here count as
  // mapped; a virtual size of 0 means the raw size is used.
  const std::uint8_t* section = image.data() + s.rawOffset;
  std::ostringstream note;
  note << "section .setup: file offset " << hex32(s.rawOffset) << ", raw size " << s.rawSize << ", virtual address "
       << hex32(s.virtualAddress) << ", virtual size " << s.virtualSize;
  in.notes.push_back(note.str());

  const HeaderReadResult hr = readPayloadHeader(section, mapped, in.header);
  // Tested before the corrupt code, so a payload of another version is reported as such and not as
  // damage with a number.
  if (hr.versionMismatch) {
    in.problems.push_back("payload version " + quote(in.header.version) + " does not match the runtime's 38.0");
    return in;
  }
  if (hr.corruptCode != 0) {
    problem(in, hr.corruptCode, "payload header");
    return in;
  }
  const PayloadHeader& h = in.header;

  ImageLayout layout;
  // A second reading of the headers, kept apart from pe. If it fails, that alone is no problem
  // entry: the stub checksum counts as not matching, the end of the file stands in for the start
  // of a signature, and the uninstaller check is left out.
  const bool layoutRead = readImageLayout(image.data(), image.size(), layout) == 0 && layout.setupIndex >= 0;
  // The bytes handed over are those before the section's raw data. The outcome is only stored
  // here; it becomes a problem further down if the configuration asks for the check.
  in.stubChecksumMatches =
      layoutRead && stubChecksumMatches(std::string(reinterpret_cast<const char*>(image.data()), s.rawOffset), layout,
                                        h.stubChecksum);

  PayloadCipher cipher;
  const bool enciphered = h.productFlags2.has(flags2::kEnciphered);
  // The key must be set before the configuration is decoded, because this one cipher object serves
  // both the configuration block and the archive. Without encipherment both get a null pointer.
  if (enciphered && !cipher.setKey(h.cipherKey.data(), h.cipherKey.size())) {
    in.problems.push_back("the cipher key is refused");
    return in;
  }
  // A copy, so that decoding does not alter the image, whose bytes are used again for the archive
  // and the uninstaller check.
  std::string block(reinterpret_cast<const char*>(section) + h.configurationBlockOffset,
                    static_cast<std::size_t>(h.configurationBlockSize));
  if (int code = decodeConfiguration(block, h.configurationChecksum, enciphered ? &cipher : nullptr); code != 0) {
    problem(in, code, "configuration block");
    return in;
  }
  ConfigurationContext context;
  // Fixed folders take the place of those of a real target machine, so the inspection gives the
  // same result wherever the builder runs.
  context.windowsFolder = u"C:\\Windows";
  context.programsFolder32 = u"C:\\Program Files (x86)";
  context.programsFolder64 = u"C:\\Program Files";
  if (int code = readConfiguration(block, h.configurationChecksum, context, in.record, in.languages); code != 0) {
    problem(in, code, "configuration record");
    return in;
  }
  // Does not return: the archive can still be read, and its own faults are then reported beside
  // this one.
  if ((in.record.productFlags.flagsHigh & flags_high::kVerifyStubChecksum) && !in.stubChecksumMatches)
    problem(in, 40, "the stub checksum does not match the executable's headers");

  // The archive region: from the mapped section, or from the file up to its end.
  const std::uint8_t* region = nullptr;
  std::uint64_t regionLength = 0;
  if (in.record.archiveInFile) {
    // Widened to 64 bits before the addition, so a large offset cannot wrap round. With raw data
    // at 0x1000, an archive offset of 0x200 and a file end of 0x5000, the region starts at 0x1200
    // and is 0x3E00 bytes long. It may run on past the section.
    const std::uint64_t position = static_cast<std::uint64_t>(s.rawOffset) + h.archiveOffset;
    const std::uint64_t fileEnd = layoutRead ? lengthBeforeSignature(layout, image.size()) : image.size();
    regionLength = position <= fileEnd ? fileEnd - position : 0;
    // Clamped to the end of the image, so a position beyond it gives a pointer that is still valid
    // to form, together with a length of 0.
    region = image.data() + std::min<std::uint64_t>(position, image.size());
  } else {
    // The comparison comes first because a payload size below the archive offset would otherwise
    // give a huge unsigned length.
    regionLength = h.payloadSize >= static_cast<std::int64_t>(h.archiveOffset) ? h.payloadSize - h.archiveOffset : 0;
    // Cuts the region off at the mapped part. A payload size of 5000 with the archive at 1000
    // gives 4000 bytes, but if only 4500 bytes are mapped, 3500 remain.
    if (h.archiveOffset + regionLength > mapped) regionLength = mapped > h.archiveOffset ? mapped - h.archiveOffset : 0;
    region = section + std::min<std::size_t>(h.archiveOffset, mapped);
  }
  // Checked before the reader is opened, and both lengths go into the message because their
  // relation is what failed.
  if (int code = checkArchiveRegionLength(regionLength, h.archiveSize); code != 0) {
    problem(in, code, "archive region length " + std::to_string(regionLength) + " against archive size " +
                          std::to_string(h.archiveSize));
    return in;
  }
  MemoryArchiveSource source(region, static_cast<std::size_t>(regionLength));
  ArchiveReader reader(source, ArchiveSettings::from(h, in.record.productFlags, enciphered ? &cipher : nullptr, false));
  if (int code = reader.open(); code != 0) {
    problem(in, code, "archive");
    return in;
  }
  // The header's count decides how many records are read. If one fails, the files before it stay
  // in the inspection and are still listed, but ok is not reached.
  for (std::int32_t i = 0; i < h.fileCount; ++i) {
    FileRecord r;
    if (int code = reader.next(r); code != 0) {
      problem(in, code, "file record " + std::to_string(i));
      return in;
    }
    InspectedFile f;
    std::string data;
    // The contents are taken in full before the next call of reader.next, and an error in them is
    // reported under the same record number.
    if (int code = takeWholeData(r, data); code != 0) {
      problem(in, code, "file record " + std::to_string(i));
      return in;
    }
    f.data.assign(data.begin(), data.end());
    f.record = r;
    // The bytes now live in f.data. The reader and its source end with this function, so the kept
    // record must not hold pointers to their data.
    f.record.data = nullptr;
    f.record.dataStream = nullptr;
    in.files.push_back(std::move(f));
  }
  // Comes after the last record, since the end of the archive can only be checked once the records
  // have been read.
  if (int code = reader.finish(); code != 0) {
    problem(in, code, "archive end");
    return in;
  }
  // The uninstaller the installation writes when ProductFlags2 0x20 is set: the image without the
  // payload section must still be an executable the loader takes.
  if (layoutRead) {
    const std::string headers(reinterpret_cast<const char*>(image.data()), s.rawOffset);
    // Whatever follows the section's raw data is handed over too. With the section at 0x1000, a
    // raw size of 0x3000 and a file of 0x4800 bytes, the trailing part is the 0x800 bytes from
    // 0x4000.
    const std::size_t end = static_cast<std::size_t>(s.rawOffset) + s.rawSize;
    const std::string trailing = end < image.size() ? std::string(reinterpret_cast<const char*>(image.data()) + end,
                                                                  image.size() - end)
                                                    : std::string();
    std::string uninstaller;
    const bool built = buildUninstallerImage(headers, trailing, layout, uninstaller);
    const Bytes bytes(uninstaller.begin(), uninstaller.end());
    // The result is parsed again like any other executable; a failed build counts the same as an
    // unreadable image.
    const auto un = built ? readPeLayout(bytes) : std::nullopt;
    // Exactly one section must be gone, and it must be .setup: an installer with 5 sections has to
    // give an uninstaller with 4.
    if (!un || un->sections.size() + 1 != pe->sections.size() || un->findSection(kSetupSectionName) >= 0)
      in.problems.push_back("the uninstaller image (the installer without its payload) is not a valid executable");
    else
      in.notes.push_back("uninstaller image: " + std::to_string(bytes.size()) + " bytes, " +
                         std::to_string(un->sections.size()) + " sections, size of image " + hex32(un->sizeOfImage));
  }
  // A single entry is enough to fail, whether numbered or not, and extractFiles refuses an
  // inspection that is not ok.
  in.ok = in.problems.empty();
  return in;
}

// Accepts an inspection that stopped early. The header, configuration and file parts are each left
// out when their data is absent, while the notes and the checks are printed in every case.
void printInspection(const Inspection& in, std::ostream& out) {
  for (const std::string& n : in.notes) out << n << "\n";
  const PayloadHeader& h = in.header;
  // A magic of 0 is taken to mean that no header was read.
  if (h.magic != 0) {
    out << "[header]\n";
    out << "  magic: " << hex32(h.magic) << "\n";
    out << "  version: " << quote(h.version) << "\n";
    out << "  ProductFlags2: " << hex32(h.productFlags2.bits) << "\n";
    out << "  configuration block: " << h.configurationBlockSize << " bytes at " << h.configurationBlockOffset
        << ", checksum " << hex32(h.configurationChecksum) << "\n";
    out << "  stub checksum: " << hex32(h.stubChecksum) << (in.stubChecksumMatches ? " (matches)" : " (does not match)")
        << "\n";
    out << "  payload size: " << h.payloadSize << "\n";
    out << "  archive: " << h.archiveSize << " bytes at " << h.archiveOffset << ", checksum " << hex32(h.archiveChecksum)
        << "\n";
    out << "  files: " << h.fileCount << "\n";
    if (h.productFlags2.has(flags2::kEnciphered)) {
      out << "  cipher key: ";
      // The cast makes the byte print as a number instead of a character. The width lasts for one
      // output only, so it is set again for each byte; base and fill persist and are put back
      // below, or later counts would come out in hexadecimal.
      for (std::uint8_t b : h.cipherKey) out << std::hex << std::setw(2) << std::setfill('0') << int(b);
      out << std::dec << std::setfill(' ') << "\n";
    }
  }
  // An empty language list is taken to mean that the configuration was not read, which keeps a
  // record of mere defaults from being shown as the installer's own.
  if (!in.languages.names.empty()) {
    const ConfigurationRecord& r = in.record;
    out << "[configuration]\n";
    // line and num give every setting the same indented form. num takes a long long, so flags,
    // small integers and sizes can share it.
    auto line = [&](const char* name, const std::string& value) { out << "  " << name << ": " << value << "\n"; };
    auto num = [&](const char* name, long long v) { line(name, std::to_string(v)); };
    line("flags", hex32(r.productFlags.flags));
    line("flags-high", hex32(r.productFlags.flagsHigh));
    num("start mode", r.startMode);
    line("TaskbarText", quote(utf8(r.TaskbarText)));
    line("DisplayTitle", quote(utf8(r.DisplayTitle)));
    line("TitleSize", std::to_string(r.TitleSize));
    num("progress window position", r.progressWindowPosition);
    num("status pause", r.statusPause);
    num("ShortcutMode", r.ShortcutMode);
    line("uninstaller time stamp", stampText(r.uninstallerTimestamp));
    line("Publisher", quote(utf8(r.Publisher)));
    line("DisplayName", quote(utf8(r.DisplayName)));
    line("product description", quote(utf8(r.productDescription)));
    num("Bitness", r.Bitness);
    num("shared folder base", r.sharedFolderBase);
    line("SharedPath", quote(utf8(r.SharedPath)));
    line("portable shared subfolder", quote(utf8(r.portableSharedSubfolder)));
    line("ProductStartMenu", quote(utf8(r.ProductStartMenu)));
    line("DisplayVersion", quote(fromNarrow(r.DisplayVersion)));
    line("default install folder", quote(utf8(r.defaultInstallFolderText)));
    line("ProductRegistry", quote(utf8(r.ProductRegistry)));
    line("registry entry text", quote(utf8(r.registryEntryText)));
    // Bulky contents such as this text, bitmaps, icons and sounds are shown by their byte count
    // only.
    num("registry merge text bytes", static_cast<long long>(r.registryMergeText.size()));
    num("BitmapSize", r.BitmapSize);
    num("StretchMode", r.StretchMode);
    line("greeting link", quote(utf8(r.greetingLinkAddress)));
    num("licence texts", static_cast<long long>(r.licenceTexts.size()));
    num("readme texts", static_cast<long long>(r.readmeTexts.size()));
    line("UninstallSubdir", quote(utf8(r.UninstallSubdir)));
    line("uninstaller file name", quote(fromPath(r.uninstallerFileName)));
    line("uninstall key name", quote(utf8(r.uninstallKeyName)));
    line("install-folder registry value", quote(fromNarrow(r.installFolderRegistryValue)));
    line("header text", quote(utf8(r.headerText)));
    num("dialog transition", r.dialogTransition);
    line("TitleColor", hex32(r.TitleColor));
    num("TitleShadow", r.TitleShadow);
    num("TitlePosition", r.TitlePosition);
    line("TitleFont", quote(fromNarrow(r.TitleFont)));
    line("TopColor", hex32(r.TopColor));
    line("BottomColor", hex32(r.BottomColor));
    num("background bitmap bytes", static_cast<long long>(r.backgroundBitmap.size()));
    num("BitmapTPI", r.BitmapTPI);
    num("CopyrightPos", r.CopyrightPos);
    // The details follow only when the position is not 0; the master product lines below likewise
    // depend on their flag.
    if (r.CopyrightPos) {
      line("CopyrightColor", hex32(r.CopyrightColor));
      line("CopyrightSize", std::to_string(r.CopyrightSize));
      line("CopyrightText", quote(utf8(r.CopyrightText)));
      line("CopyrightFont", quote(utf8(r.CopyrightFont)));
    }
    if (r.productFlags.has(flags::kRequiresMasterProduct)) {
      line("master uninstall key", quote(utf8(r.masterUninstallKeyName)));
      line("master display name", quote(utf8(r.masterDisplayName)));
      line("master minimum version", quote(fromNarrow(r.masterMinimumVersion)));
    }
    num("start sound bytes", static_cast<long long>(r.startSound.size()));
    line("DesktopFolder", quote(utf8(r.DesktopFolder)));
    num("desktop folder icon bytes", static_cast<long long>(r.desktopFolderIcon.size()));
    line("Pre-Installation batch", quote(fromNarrow(r.preInstallationBatch)));
    line("Post-Installation batch", quote(fromNarrow(r.postInstallationBatch)));
    line("Installation-Exit batch", quote(fromNarrow(r.installationExitBatch)));
    line("UninstallBatch1", quote(fromNarrow(r.UninstallBatch1)));
    line("UninstallBatch2", quote(fromNarrow(r.UninstallBatch2)));
    line("Upgrade batch", quote(fromNarrow(r.upgradeBatch)));
    line("Reinstall batch", quote(fromNarrow(r.reinstallBatch)));
    line("excluded systems", hex32(r.excludedSystems));
    num("archive in file", r.archiveInFile);
    line("end program", quote(utf8(r.endProgram)));
    line("end file 1", quote(utf8(r.endFile1)));
    line("end file 2", quote(utf8(r.endFile2)));
    line("start notification", quote(fromNarrow(r.startNotificationUrl)));
    line("install notification", quote(fromNarrow(r.installNotificationUrl)));
    line("new-installation notification", quote(fromNarrow(r.newInstallationNotificationUrl)));
    line("upgrade notification", quote(fromNarrow(r.upgradeNotificationUrl)));
    line("downgrade notification", quote(fromNarrow(r.downgradeNotificationUrl)));
    line("reinstall notification", quote(fromNarrow(r.reinstallNotificationUrl)));
    line("NotifyURL", quote(fromNarrow(r.NotifyURL)));
    line("link notification", quote(fromNarrow(r.linkNotificationUrl)));
    line("upgrade question limit", quote(fromNarrow(r.upgradeQuestionLimit)));
    line("NoDowngradeBelow", quote(fromNarrow(r.NoDowngradeBelow)));
    // Tells only whether a password is set; the stored value is not printed.
    line("password set", r.installationPassword.empty() ? "no" : "yes");
    line("must-uninstall limit", quote(fromNarrow(r.mustUninstallLimit)));
    line("firewall text", quote(fromNarrow(r.firewallText)));
    line("AddToPathSubfolder", quote(utf8(r.AddToPathSubfolder)));
    num("extra space", static_cast<long long>(r.extraSpace));
    std::string styles;
    // Joined with single blanks and none in front: 1, 0 and 2 give "1 0 2".
    for (int v : r.pageStyles) styles += (styles.empty() ? "" : " ") + std::to_string(v);
    line("page styles", styles);
    num("uninstaller icon bytes", static_cast<long long>(r.uninstallerIcon.size()));
    num("FileDeletion rules", static_cast<long long>(r.fileDeletions.size()));
    num("FileAssociation records", static_cast<long long>(r.fileAssociations.size()));
    num("shortcut records", static_cast<long long>(r.shortcuts.size()));
    // Target first, then name. Both are quoted even when empty, so the two values can be told
    // apart.
    line("root shortcut", quote(utf8(r.rootShortcutTarget)) + " " + quote(utf8(r.rootShortcutName)));
    line("taskbar pin", quote(utf8(r.taskbarPinTarget)) + " " + quote(utf8(r.taskbarPinName)));
    num("extra uninstall values", static_cast<long long>(r.extraUninstallValues.size()));
    line("SupportOffer", quote(fromNarrow(r.SupportOffer)));
    num("product icon bytes", static_cast<long long>(r.productIcon.size()));
    num("AutoClose rules", static_cast<long long>(r.autoCloseRules.size()));

    out << "[languages]\n";
    out << "  " << in.languages.names.size() << " languages, " << in.languages.strings.size() << " strings\n";
    // The number printed is the index that languages.current refers to, and the entry it points at
    // is marked as the start language.
    for (std::size_t i = 0; i < in.languages.names.size(); ++i)
      out << "  " << i << ": " << quote(utf8(in.languages.names[i])) << (i == in.languages.current ? " (start)" : "")
          << "\n";
  }
  if (!in.files.empty()) {
    out << "[files]\n";
    for (const InspectedFile& f : in.files) {
      const FileRecord& r = f.record;
      // The checksum is computed here from the unpacked bytes, so it describes the very data that
      // extraction writes.
      out << "  " << quote(fromPath(r.name)) << " kind " << r.kind << " flags " << hex32(r.flags) << " attributes "
          << r.attributes << " " << stampText(r.timestamp) << " " << f.data.size() << " bytes, checksum "
          << hex32(payloadChecksum(f.data.data(), f.data.size())) << "\n";
      // Unlike the fields below, info is printed without conversion from another character set.
      // These optional lines appear only for fields that are filled.
      if (!r.info.empty()) out << "    info " << quote(r.info) << "\n";
      if (!r.destination.empty()) out << "    destination " << quote(utf8(r.destination)) << "\n";
      if (!r.arguments.empty()) out << "    arguments " << quote(fromNarrow(r.arguments)) << "\n";
      if (!r.icon.empty()) out << "    icon " << quote(fromPath(r.icon)) << "\n";
      if (!r.workingFolder.empty()) out << "    working folder " << quote(fromPath(r.workingFolder)) << "\n";
    }
  }
  // Printed last and without condition, so even an image that is not an executable gets a reason
  // and a verdict.
  out << "[checks]\n";
  out << "  image checksum: " << (in.imageChecksumMatches ? "matches" : "does not match") << "\n";
  for (const std::string& p : in.problems) out << "  FAILED " << p << "\n";
  out << (in.ok ? "  all checksums and limits verified\n" : "  the installer is damaged\n");
}

}  // namespace rp::builder
