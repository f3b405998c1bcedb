/*
 * Writes and reads one comma-separated line, with quoting that lets a field hold commas, quotes
 * and outer blanks. The writer quotes a field only where its content calls for it, and the
 * splitter walks the line once with a single index, taking either a quoted or a plain field at
 * each turn.
 */
#include "records/csv_fields.h"

#include "core/text.h"

namespace rp {
namespace {

bool needsQuotes(const std::string& f) {
  if (f.find_first_of(",\"\t\r\n;|") != std::string::npos) return true;
  // An empty field needs no quotes between commas: two empty fields give a single comma, which
  // splits back into two.
  if (!f.empty() && (f.front() == ' ' || f.front() == '\'' || f.front() == '#')) return true;
  return !f.empty() && f.back() == ' ';
}

}  // namespace

std::string writeCsvLine(const std::vector<std::string>& fields) {
  // Without this case the result would be an empty line, which splitCsvLine reads as no fields at
  // all.
  if (fields.size() == 1 && fields[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string& f = fields[i];
    if (!needsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::vector<std::string> splitCsvLine(std::string_view line, bool trimBlanks) {
  std::vector<std::string> fields;
  if (line.empty()) return fields;
  size_t i = 0;
  while (true) {
    std::string field;
    if (trimBlanks)
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size()) {
        if (line[i] == '"') {
          // Two quotes in a row stand for one and the field goes on; a single one closes it. A
          // line that ends before the closing quote yields what was collected so far.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      // Text between a closing quote and the next comma is kept (trimmed when asked to).
      std::string after;
      while (i < line.size() && line[i] != ',') after += line[i++];
      field += trimBlanks ? rp::trimBlanks(after) : after;
    } else {
      while (i < line.size() && line[i] != ',') field += line[i++];
      if (trimBlanks) field = rp::trimBlanks(field);
    }
    fields.push_back(std::move(field));
    // Tested after the field is stored, so a trailing comma still gives a last empty field: "a,"
    // ends its first turn at index 1, steps to 2 and stores an empty second field.
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

}  // namespace rp
