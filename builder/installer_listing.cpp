/*
 * Reads an installer through an ArchiveSource into an Inspection and prints that as text. Each
 * stage feeds the next: the PE layout gives the .setup section, the section gives the payload
 * header, the header gives the key, the configuration block and the archive's place, and the
 * archive gives the file records. A failure that leaves the next stage without input ends the
 * read, while a wrong image or stub checksum is recorded and reading goes on. What was filled in
 * by then stays in the Inspection, so printInspection can describe a damaged installer as far as
 * it was read.
 */
#include "builder/installer_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <optional>
#include <sstream>

#include "builder/installer_source.h"
#include "core/text.h"
#include "payload/archive_reader.h"
#include "payload/configuration_reader.h"
#include "payload/payload_checksum.h"
#include "payload/payload_decoding.h"

namespace rp::builder {

namespace {

// Eight digits with leading zeros: 255 gives 0x000000FF. That is ten characters and the
// terminator, within the 16 of the buffer.
std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

std::string utf8(const std::u16string& s) { return utf16ToUtf8(s); }
// Narrow record strings are taken as code page 1252 whatever the locale of the machine that prints
// them.
std::string fromNarrow(const std::string& s) { return utf16ToUtf8(cp1252ToUtf16(s)); }
// For narrow fields that hold file names or paths (record name, icon, working folder, uninstaller
// file name), which go through fromNarrowPath instead of the plain code page conversion.
std::string fromPath(const std::string& s) { return utf16ToUtf8(fromNarrowPath(s)); }

// Keeps a value on one line of the report by writing line breaks, tabs and quotes as escapes. A
// backslash passes unchanged, so C:\Temp prints as "C:\Temp".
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

// Prints only the parts the stamp has: 5 March 2024 at 7:08:09 gives 2024-03-05T07:08:09Z, the
// same day without a time gives 2024-03-05, and no date gives "none".
std::string stampText(const PayloadTimestamp& t) {
  if (!t.hasDate()) return "none";
  char buf[40];
  if (t.hasTime())
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

// Records a failure under its corrupt code, which is never 0 because 0 means success here. It does
// not end the inspection; the caller decides whether to return.
void problem(Inspection& in, int code, const std::string& what) {
  in.problems.push_back("corrupt code " + std::to_string(code) + ": " + what);
}

}  // namespace

namespace {

// Sizes `out` before the read, so after a failure it still has the full length but no usable
// content. Callers must check the result or clear it.
bool readBytes(ArchiveSource& source, std::uint64_t offset, std::uint64_t length, std::string& out) {
  out.assign(static_cast<std::size_t>(length), '\0');
  return source.read(offset, out.data(), out.size());
}

// Adapts ArchiveSource::read to the plain callback readImageLayout takes. The context must have
// been passed as an ArchiveSource*, because the cast from void* cannot adjust a pointer to another
// type.
bool readImageBytes(void* context, std::uint64_t offset, void* destination, std::size_t size) {
  return static_cast<ArchiveSource*>(context)->read(offset, destination, size);
}

// The payload header from the section's first `mapped` bytes at `sectionOffset`, reading no more
// of them than the header, its size table and the configuration block take: a first piece, then
// what the header's own sizes say it holds. The result (and what the header holds of a damaged
// one) is the one a read of all `mapped` bytes gives: a field that fails on its value fails the
// same in the piece, and one that reaches past the mapped bytes fails at the same field.
HeaderReadResult readSectionHeader(ArchiveSource& installer, std::uint64_t sectionOffset, std::size_t mapped,
                                   PayloadHeader& header, std::string& bytes) {
  // The first piece is 1 MiB, or the whole mapped part when that is smaller.
  std::size_t length = std::min<std::size_t>(mapped, std::size_t(1) << 20);
  while (true) {
    // An emptied buffer makes the parse below fail, and its size then differs from `length`, which
    // ends the loop.
    if (!readBytes(installer, sectionOffset, length, bytes)) bytes.clear();
    const HeaderReadResult r =
        readPayloadHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), header);
    // More bytes can help only when the parse failed on a full piece that starts with the right
    // magic and is shorter than the mapped part. Past this test `length` is therefore at least 1
    // MiB, so taking 4 from the size below cannot wrap.
    if (r.ok() || r.versionMismatch || length >= mapped || bytes.size() != length || header.magic != kPayloadMagic)
      return r;
    // The version is a zero-terminated string right behind the 4-byte magic. Without a zero in the
    // piece its length is unknown, so the sizes below cannot be computed yet and the piece is
    // doubled.
    if (std::memchr(bytes.data() + 4, 0, bytes.size() - 4) == nullptr) {  // the version goes on
      length = static_cast<std::size_t>(std::min<std::uint64_t>(mapped, 2 * std::uint64_t(length)));
      continue;
    }
    // The fixed fields behind the version, the size table, the key and the block. A value that
    // failed, a table that cannot fit, or a block that cannot fit behind a table and key already
    // read fails the same with more bytes.
    const std::uint64_t tableEnd =
        4 + header.version.size() + 1 + 32 + 4 * static_cast<std::uint64_t>(std::max(0, header.fileCount));
    // Example: version "38.0" and 300000 files end the table at 4 + 4 + 1 + 32 + 1200000 =
    // 1200041. With the key that is 1200049, and a block of 5000 bytes ends at 1205049, which
    // becomes the next length because 1 MiB is only 1048576. Negative counts and sizes are taken
    // as 0 so they cannot shrink the sum.
    const std::uint64_t keyEnd = tableEnd + (header.productFlags2.has(flags2::kEnciphered) ? 8 : 0);
    const std::uint64_t blockEnd = keyEnd + static_cast<std::uint64_t>(std::max(0, header.configurationBlockSize));
    // A block that overruns the mapped bytes is not worth reading, but the table and key before it
    // are, since the parse may fail there first.
    const std::uint64_t wanted = blockEnd <= mapped ? blockEnd : std::min<std::uint64_t>(keyEnd, mapped);
    // Going on only with `wanted` above `length` makes the piece grow on every pass, which is what
    // ends the loop.
    if (blockEnd <= length || tableEnd > mapped || wanted <= length) return r;
    length = static_cast<std::size_t>(wanted);
  }
}

// A streamed record's data passed on piece by piece with the payload checksum of what went by.
class SummingStream : public RecordDataStream {
 public:
  // Keeps a reference only, so the inner stream must outlive this object.
  explicit SummingStream(RecordDataStream& inner) : inner_(inner) {}
  int nextPiece(const std::uint8_t*& piece, std::size_t& n) override {
    const int code = inner_.nextPiece(piece, n);
    // A failed piece is not summed, and a piece of size 0 marks the end of the data.
    if (code == 0 && n != 0) sum_.add(piece, n);
    return code;
  }
  // Covers only the pieces fetched so far; it is the record's checksum once the stream has been
  // read to its empty last piece.
  std::uint32_t value() const { return sum_.value(); }

 private:
  RecordDataStream& inner_;
  PayloadChecksumAccumulator sum_;
};

// Drops a record's data after checking it (the reader checks a streamed record's sum at its end).
int skipData(FileRecord& record) {
  // A record without a stream has its data in memory already, so nothing is left to read.
  if (record.dataStream == nullptr) return 0;
  const std::uint8_t* piece = nullptr;
  std::size_t n = 0;
  do {
    if (int code = record.dataStream->nextPiece(piece, n)) return code;
  } while (n != 0);
  return 0;
}

}  // namespace

// Runs the streaming inspection over memory with a visitor that copies each record's data into its
// entry. When takeWholeData fails, the code goes back to the inspection, which then drops the
// entry.
Inspection inspectInstaller(const Bytes& image) {
  MemoryArchiveSource source(image.data(), image.size());
  return inspectInstaller(source, [](std::int32_t, FileRecord& r, InspectedFile& f) {
    std::string data;
    const int code = takeWholeData(r, data);
    f.data.assign(data.begin(), data.end());
    return code;
  });
}

// `ok` stays false until the last line, so every early return reports failure. Except for a
// visitor's stop, each of them adds a problem first.
Inspection inspectInstaller(ArchiveSource& installer, const RecordVisitor& visit) {
  Inspection in;
  std::string error;
  const std::uint64_t fileSize = installer.size();
  // Only the start of the file is held, at most kPeHeadersReach bytes, so the true file size is
  // handed to readPeLayout separately.
  Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kPeHeadersReach)));
  if (!installer.read(0, head.data(), head.size())) head.clear();
  const auto pe = readPeLayout(head, fileSize, &error);
  if (!pe) {
    in.problems.push_back("not an executable: " + error);
    return in;
  }
  // A PE checksum is computed as if its own field were zero and has the file length added at the
  // end. The sum therefore needs the field's offset now and the size when it is read out.
  ImageChecksumSum sum(pe->checksumOffset);
  readInPieces(installer, 0, fileSize, [&](std::uint64_t at, const std::uint8_t* piece, std::size_t n) {
    sum.add(at, piece, n);
  });
  // A mismatch does not end the inspection, so damage further in is still found and named.
  in.imageChecksumMatches = readU32(head, pe->checksumOffset) == sum.value(fileSize);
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
  std::ostringstream note;
  note << "section .setup: file offset " << hex32(s.rawOffset) << ", raw size " << s.rawSize << ", virtual address "
       << hex32(s.virtualAddress) << ", virtual size " << s.virtualSize;
  in.notes.push_back(note.str());

  std::string section;  // the section's first bytes: the header and the configuration block
  // in.header is filled directly, so whatever was parsed before a failure can still be printed.
  const HeaderReadResult hr = readSectionHeader(installer, s.rawOffset, mapped, in.header, section);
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
  // A layout that cannot be read is not a problem by itself: the stub then counts as not matching,
  // the archive is taken to run to the end of the file, and the uninstaller check is left out.
  const bool layoutRead = readImageLayout(readImageBytes, &installer, layout) == 0 && layout.setupIndex >= 0;
  std::string headers;  // the file before the section: the runtime's own image
  const bool headersRead = readBytes(installer, 0, s.rawOffset, headers);
  in.stubChecksumMatches = layoutRead && headersRead && stubChecksumMatches(headers, layout, h.stubChecksum);

  PayloadCipher cipher;
  const bool enciphered = h.productFlags2.has(flags2::kEnciphered);
  // The same cipher serves the configuration block and the archive. Both get a null pointer when
  // the payload is not enciphered, and the reader gets the object's address, so it has to live as
  // long as the reader.
  if (enciphered && !cipher.setKey(h.cipherKey.data(), h.cipherKey.size())) {
    in.problems.push_back("the cipher key is refused");
    return in;
  }
  // The block's offset counts from the start of the section, which is also where `section` starts.
  std::string block = section.substr(h.configurationBlockOffset, static_cast<std::size_t>(h.configurationBlockSize));
  // Assigning a new string gives the memory back; clear() would usually keep the capacity for the
  // rest of the run.
  section = std::string();
  // Decoding works on `block` itself, and readConfiguration below parses the result, so the two
  // calls cannot change places.
  if (int code = decodeConfiguration(block, h.configurationChecksum, enciphered ? &cipher : nullptr); code != 0) {
    problem(in, code, "configuration block");
    return in;
  }
  // Fixed folders instead of those of the running system, so the record reads the same wherever
  // the inspection runs.
  ConfigurationContext context;
  context.windowsFolder = u"C:\\Windows";
  context.programsFolder32 = u"C:\\Program Files (x86)";
  context.programsFolder64 = u"C:\\Program Files";
  if (int code = readConfiguration(block, h.configurationChecksum, context, in.record, in.languages); code != 0) {
    problem(in, code, "configuration record");
    return in;
  }
  block = std::string();
  // The comparison counts as a failure only when the configuration asks for it. Otherwise a
  // mismatch shows just in the header part of the report. Either way the archive is still read.
  if ((in.record.productFlags.flagsHigh & flags_high::kVerifyStubChecksum) && !in.stubChecksumMatches)
    problem(in, 40, "the stub checksum does not match the executable's headers");

  // The archive region: within the mapped section, or in the file up to its end.
  std::uint64_t regionStart = 0;
  std::uint64_t regionLength = 0;
  if (in.record.archiveInFile) {
    // With the section at 4096, the archive at 1000 within it and the data ending at 105096, the
    // region starts at 5096 and is 100000 bytes long. A signature behind the archive is not part
    // of it.
    const std::uint64_t position = static_cast<std::uint64_t>(s.rawOffset) + h.archiveOffset;
    const std::uint64_t fileEnd = layoutRead ? lengthBeforeSignature(layout, fileSize) : fileSize;
    // A start behind the end gives an empty region instead of a wrapped subtraction, and
    // checkArchiveRegionLength then judges that length.
    regionLength = position <= fileEnd ? fileEnd - position : 0;
    regionStart = std::min<std::uint64_t>(position, fileSize);
  } else {
    // A payload of 50000 bytes with the archive at 2000 gives 48000. If only 40000 bytes are
    // mapped, the next line cuts that to 38000. A payload that ends before the archive starts
    // gives 0.
    regionLength = h.payloadSize >= static_cast<std::int64_t>(h.archiveOffset) ? h.payloadSize - h.archiveOffset : 0;
    if (h.archiveOffset + regionLength > mapped) regionLength = mapped > h.archiveOffset ? mapped - h.archiveOffset : 0;
    regionStart = static_cast<std::uint64_t>(s.rawOffset) + std::min<std::size_t>(h.archiveOffset, mapped);
  }
  if (int code = checkArchiveRegionLength(regionLength, h.archiveSize); code != 0) {
    problem(in, code, "archive region length " + std::to_string(regionLength) + " against archive size " +
                          std::to_string(h.archiveSize));
    return in;
  }
  // Gives the reader offsets that start at 0 with the archive and refuses reads outside the
  // region. It refers to `installer` and the reader refers to it, so the order of these
  // declarations matters.
  RegionSource source(installer, regionStart, regionLength);
  ArchiveReader reader(source, ArchiveSettings::from(h, in.record.productFlags, enciphered ? &cipher : nullptr, false));
  if (int code = reader.open(); code != 0) {
    problem(in, code, "archive");
    return in;
  }
  // Records come one after another from the reader, so the first failure ends the read; entries
  // already added stay in in.files.
  for (std::int32_t i = 0; i < h.fileCount; ++i) {
    FileRecord r;
    if (int code = reader.next(r); code != 0) {
      problem(in, code, "file record " + std::to_string(i));
      return in;
    }
    InspectedFile f;
    f.dataSize = r.dataSize;
    std::optional<SummingStream> summed;
    // The wrapper is built around the reader's stream before r.dataStream is pointed at the
    // wrapper, so the visitor reads through the sum without knowing of it.
    if (r.dataStream != nullptr) r.dataStream = &summed.emplace(*r.dataStream);
    const int code = visit ? visit(i, r, f) : skipData(r);
    // A visitor may return 0 before the end of the stream. The rest is drained through the wrapper
    // so that the checksum covers the whole record.
    if (code == 0 && summed) skipData(r);  // whatever the visitor left
    // Data held in memory is summed after the visit, so a visitor must leave r.data and r.dataSize
    // as they were.
    f.dataChecksum = summed ? summed->value() : payloadChecksum(r.data, r.dataSize);
    // A stop adds neither this file nor a problem. The caller sees ok == false, possibly with an
    // empty problem list, and must know that its own visitor stopped.
    if (code == kRecordVisitStopped) return in;
    if (code != 0) {
      problem(in, code, "file record " + std::to_string(i));
      return in;
    }
    f.record = r;
    // The wrapper ends with this pass of the loop and the reader with this function, so the copy
    // in the result must not keep pointers to their data.
    f.record.data = nullptr;
    f.record.dataStream = nullptr;
    in.files.push_back(std::move(f));
  }
  // Asked only after the last record, since it checks how the archive ends.
  if (int code = reader.finish(); code != 0) {
    problem(in, code, "archive end");
    return in;
  }
  // The uninstaller the installation writes when ProductFlags2 0x20 is set: the image without the
  // payload section must still be an executable the loader takes.
  if (layoutRead) {
    // Whatever follows the section in the file is handed over apart from the headers, because the
    // section between them is what gets left out.
    const std::uint64_t end = static_cast<std::uint64_t>(s.rawOffset) + s.rawSize;
    std::string trailing;
    if (end < fileSize && !readBytes(installer, end, fileSize - end, trailing)) trailing.clear();
    std::string uninstaller;
    const bool built = headersRead && buildUninstallerImage(headers, trailing, layout, uninstaller);
    headers = std::string();
    const Bytes bytes(uninstaller.begin(), uninstaller.end());
    const auto un = built ? readPeLayout(bytes) : std::nullopt;
    // The rebuilt image must have exactly one section fewer, and none named .setup: an installer
    // with 6 sections has to give 5.
    if (!un || un->sections.size() + 1 != pe->sections.size() || un->findSection(kSetupSectionName) >= 0)
      in.problems.push_back("the uninstaller image (the installer without its payload) is not a valid executable");
    else
      in.notes.push_back("uninstaller image: " + std::to_string(bytes.size()) + " bytes, " +
                         std::to_string(un->sections.size()) + " sections, size of image " + hex32(un->sizeOfImage));
  }
  // Problems that did not end the read, such as a wrong image checksum, still make the result fail
  // here.
  in.ok = in.problems.empty();
  return in;
}

// Takes an Inspection in whatever state the read ended: a part is printed when its data shows that
// it was reached, and the checks are printed in any case.
void printInspection(const Inspection& in, std::ostream& out) {
  for (const std::string& n : in.notes) out << n << "\n";
  const PayloadHeader& h = in.header;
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
      // The cast makes a byte print as a number, not a character. setw holds for one output only
      // and is repeated, so 10 prints as 0a.
      for (std::uint8_t b : h.cipherKey) out << std::hex << std::setw(2) << std::setfill('0') << int(b);
      // hex and the fill character stay set on the stream. Without this reset, the sizes and
      // counts further down would print in hexadecimal.
      out << std::dec << std::setfill(' ') << "\n";
    }
  }
  // An empty name list stands for a configuration that was not read, which keeps the record's
  // default values from being printed as if the installer held them.
  if (!in.languages.names.empty()) {
    const ConfigurationRecord& r = in.record;
    out << "[configuration]\n";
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
    // Binary data, long texts and rule lists appear by size or count only, here and below.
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
    // The report says only whether a password is set and never shows its value.
    line("password set", r.installationPassword.empty() ? "no" : "yes");
    line("must-uninstall limit", quote(fromNarrow(r.mustUninstallLimit)));
    line("firewall text", quote(fromNarrow(r.firewallText)));
    line("AddToPathSubfolder", quote(utf8(r.AddToPathSubfolder)));
    num("extra space", static_cast<long long>(r.extraSpace));
    std::string styles;
    // Joins with single spaces and none in front: styles 1, 0 and 2 give "1 0 2".
    for (int v : r.pageStyles) styles += (styles.empty() ? "" : " ") + std::to_string(v);
    line("page styles", styles);
    num("uninstaller icon bytes", static_cast<long long>(r.uninstallerIcon.size()));
    num("FileDeletion rules", static_cast<long long>(r.fileDeletions.size()));
    num("FileAssociation records", static_cast<long long>(r.fileAssociations.size()));
    num("shortcut records", static_cast<long long>(r.shortcuts.size()));
    line("root shortcut", quote(utf8(r.rootShortcutTarget)) + " " + quote(utf8(r.rootShortcutName)));
    line("taskbar pin", quote(utf8(r.taskbarPinTarget)) + " " + quote(utf8(r.taskbarPinName)));
    num("extra uninstall values", static_cast<long long>(r.extraUninstallValues.size()));
    line("SupportOffer", quote(fromNarrow(r.SupportOffer)));
    num("product icon bytes", static_cast<long long>(r.productIcon.size()));
    num("AutoClose rules", static_cast<long long>(r.autoCloseRules.size()));

    out << "[languages]\n";
    out << "  " << in.languages.names.size() << " languages, " << in.languages.strings.size() << " strings\n";
    // The printed number is the table index, which is also what `current` holds, so it tells which
    // language is marked as the start.
    for (std::size_t i = 0; i < in.languages.names.size(); ++i)
      out << "  " << i << ": " << quote(utf8(in.languages.names[i])) << (i == in.languages.current ? " (start)" : "")
          << "\n";
  }
  if (!in.files.empty()) {
    out << "[files]\n";
    for (const InspectedFile& f : in.files) {
      const FileRecord& r = f.record;
      // The size and checksum come from the entry, not the record: they describe the data as it
      // was read.
      out << "  " << quote(fromPath(r.name)) << " kind " << r.kind << " flags " << hex32(r.flags) << " attributes "
          << r.attributes << " " << stampText(r.timestamp) << " " << f.dataSize << " bytes, checksum "
          << hex32(f.dataChecksum) << "\n";
      // These lines appear only for fields that are set, so an ordinary file takes a single line.
      if (!r.info.empty()) out << "    info " << quote(r.info) << "\n";
      if (!r.destination.empty()) out << "    destination " << quote(utf8(r.destination)) << "\n";
      if (!r.arguments.empty()) out << "    arguments " << quote(fromNarrow(r.arguments)) << "\n";
      if (!r.icon.empty()) out << "    icon " << quote(fromPath(r.icon)) << "\n";
      if (!r.workingFolder.empty()) out << "    working folder " << quote(fromPath(r.workingFolder)) << "\n";
    }
  }
  out << "[checks]\n";
  out << "  image checksum: " << (in.imageChecksumMatches ? "matches" : "does not match") << "\n";
  for (const std::string& p : in.problems) out << "  FAILED " << p << "\n";
  // Follows `ok` rather than the problem list, so a read that ended early is not reported as
  // verified.
  out << (in.ok ? "  all checksums and limits verified\n" : "  the installer is damaged\n");
}

}  // namespace rp::builder
