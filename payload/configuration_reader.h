#pragma once
// Reader of the decoded configuration stream into the configuration record and the language
// tables, with every limit and end marker.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "payload/language_tables.h"
#include "payload/configuration_record.h"

namespace rp {

// The typed reader over the decoded stream. A read beyond the end delivers what is left, zero
// fills the rest, moves to the end and reports failure; the record reader does not test results.
class ConfigurationStream {
 public:
  ConfigurationStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ConfigurationStream(const std::string& bytes)
      : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()) {}

  bool raw(void* destination, std::size_t n);
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64();
  double f64();
  // Counted text: length of 1, 3 or 6 bytes; a length above 0x40000000 fails and leaves the
  // position after the length.
  bool counted(std::string& bytes);
  std::u16string countedWide();      // counted text holding UTF-16 (odd last byte dropped)
  std::string countedBytes();        // counted text holding narrow text or raw bytes
  std::string byteCounted();
  std::string wordCounted();
  std::u16string wordCountedWide();
  std::string block();
  std::u16string blockWide();
  std::string cText();
  std::u16string wideCText();

  std::size_t position() const { return pos_; }
  std::size_t size() const { return size_; }
  bool atEnd() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// What the reader needs from the running program.
struct ConfigurationContext {
  bool silent = false;                 // /silent
  bool automatic = false;              // /a or /silent; updated by the start mode (field 2)
  bool startMinimised = false;         // /min
  std::u16string productNameOverride;  // /n:, empty = none
  std::u16string windowsFolder;        // "<os>"
  std::u16string programsFolder32;     // joined to the default install folder (Bitness != 1)
  std::u16string programsFolder64;     // ... when Bitness is 1
  // Path variable expansion of the default install folder, given the record as far as it is read
  // (fields 1..18: product, company, version, bitness); identity when not set.
  std::function<std::u16string(const std::u16string&, const ConfigurationRecord&)> expandPathVariables;
  // Called after field 6 unless flags 0x20000000 is set (the background window is created there).
  std::function<void(const ConfigurationRecord&)> createBackgroundWindow;
  // Called right after field 13 (Bitness), for switching off the file-system redirection.
  std::function<void(const ConfigurationRecord&)> bitnessKnown;
};

// Reads the whole stream into `record` and `languages`. `checksum` is the configuration checksum
// of the header, tested over the whole stream after field 6 (code 25). Returns 0 or the corrupt
// code of the first limit that fails (19, 24, 25, 26, 30, 31, 32, 36, 37, 38, 39, 41, 48).
int readConfiguration(const std::string& stream, std::uint32_t checksum, ConfigurationContext& context,
                      ConfigurationRecord& record, LanguageTables& languages);

// The default install folder rules for the stored text `text` (field 19).
std::u16string resolveDefaultInstallFolder(const std::u16string& text, const ConfigurationRecord& partial,
                                           const ConfigurationContext& context);

// True when `folder` is "<master>" ignoring case, or begins with "HKLM\" or "HKCU\" ignoring case.
bool isMasterFolder(const std::u16string& folder);
bool isRegistryFolder(const std::u16string& folder);

}  // namespace rp
