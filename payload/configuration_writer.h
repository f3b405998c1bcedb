#pragma once
// Writer of the configuration stream: the exact inverse of the configuration reader.
#include <cstdint>
#include <string>

#include "payload/language_tables.h"
#include "payload/configuration_record.h"

namespace rp {

// Serialises `record` (fields 1..87 in stream order, as stored: defaultInstallFolderText, not the
// resolved folder; optional fields only when their switch says so), then `languages` (field 88:
// names and strings[number][language]) and the end marker (89).
std::string writeConfigurationStream(const ConfigurationRecord& record, const LanguageTables& languages);

// The typed writer under it (also used by tests to make damaged streams).
class ConfigurationStreamWriter {
 public:
  void raw(const void* data, std::size_t size);
  void u8(std::uint8_t v);
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v);
  void f64(double v);
  // Counted text: length in 1, 3 or 6 bytes, then the bytes.
  void counted(const std::string& bytes);
  void counted(const std::u16string& text);
  void byteCounted(const std::string& bytes);   // at most 255 bytes (longer is cut)
  void wordCounted(const std::string& bytes);   // at most 65,535 bytes (longer is cut)
  void wordCounted(const std::u16string& text);
  void block(const std::string& bytes);
  void block(const std::u16string& text);
  void cText(const std::string& text);          // up to a zero byte, which is written
  void wideCText(const std::u16string& text);
  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace rp
