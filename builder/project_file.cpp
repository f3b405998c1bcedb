#include "builder/project_file.h"

#include <chrono>
#include <fstream>
#include <map>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "builder/default_strings.h"
#include "core/file_name_rules.h"
#include "core/text.h"
#include "builder/file_collection.h"
#include "builder/product_flags.h"

namespace rp::builder {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Gives "file: field: message", or "file: message" when the error belongs to no single field, as
// with a syntax error or an unreadable file.
std::string ProjectError::text() const {
  std::string t = file;
  if (!field.empty()) t += ": " + field;
  return t + ": " + message;
}

namespace {

// Thrown inside the reader only; turned into a ProjectError at the top.
struct Failure {
  // Path in the form built by join and Obj::list, for example "files[2].name".
  std::string field;
  std::string message;
};

// Ends the whole read, so the first broken rule met is the one reported. Because it never returns,
// the checks below can go on using a value right after the test, without an else branch.
[[noreturn]] void failAt(const std::string& field, const std::string& message) { throw Failure{field, message}; }

// The wording completes messages of the form "must be a list, not an object", hence the articles.
// Both integer types of the library read the same to the user.
std::string typeName(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a true/false value";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

// The top level has an empty path, so its keys get no leading dot: "product" first, then
// "product.name".
std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// While projectFieldsRead runs: every field the reader asks for, by its path with list positions
// as "[]" and string numbers as "{n}", and how it was read.
std::map<std::string, ProjectField>* gFieldNotes = nullptr;

// Folds concrete paths into one pattern, so that list elements share an entry:
// "languages[0].strings.12" becomes "languages[].strings.{n}". A part that consists of digits
// alone counts as a string number.
std::string notePath(const std::string& field) {
  std::string out;
  std::size_t i = 0;
  while (i < field.size()) {
    if (field[i] == '[') {
      out += "[]";
      i = field.find(']', i);
      // Without a closing bracket the rest of the path is skipped, which also guarantees that the
      // loop ends.
      i = i == std::string::npos ? field.size() : i + 1;
      continue;
    }
    // The search starts one past i because a part after the first begins with its own dot;
    // starting at i would find that dot again and never advance.
    const std::size_t end = std::min(field.find_first_of(".[", i + 1), field.size());
    const std::string part = field.substr(i, end - i);
    const std::string name = part[0] == '.' ? part.substr(1) : part;
    const bool number = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    out += (part[0] == '.' ? "." : "") + (number ? std::string("{n}") : name);
    i = end;
  }
  return out;
}

void noteField(const std::string& field, const ProjectField& how) {
  if (!gFieldNotes || field.find('(') != std::string::npos) return;  // texts of a language file are no fields
  ProjectField& f = (*gFieldNotes)[notePath(field)];
  if (f.kind.empty() || f.kind == "any") f = how;
}

void noteField(const std::string& field, const char* kind, std::optional<std::pair<long long, long long>> range = {},
               std::string defaultValue = {}) {
  noteField(field, ProjectField{kind, range, {}, {}, false, std::move(defaultValue)});
}

// A field that takes one of a few names (or numbers): the schema lists them.
void noteChoice(const std::string& field, const json& defaultValue, std::vector<std::string> names,
                std::vector<long long> numbers = {}, std::optional<std::pair<long long, long long>> range = {},
                bool nameList = false) {
  noteField(field, ProjectField{"choice", range, std::move(names), std::move(numbers), nameList, defaultValue.dump()});
}

// Parses "123", "0x1F" or a JSON integer.
bool integerValue(const json& j, long long& out) {
  // The library keeps non-negative literals as unsigned, so one above the long long maximum has to
  // be refused before the conversion, which would otherwise change its value.
  if (j.is_number_integer() || j.is_number_unsigned()) {
    if (j.is_number_unsigned() && j.get<unsigned long long>() > static_cast<unsigned long long>(
                                      std::numeric_limits<long long>::max()))
      return false;
    out = j.get<long long>();
    return true;
  }
  if (!j.is_string()) return false;
  const std::string s = j.get<std::string>();
  if (s.empty()) return false;
  // stoull and stoll throw on text without digits and on overflow; both end as "not an integer".
  // They also stop quietly at the first foreign character, so the count used is compared with the
  // length: "12ab" uses 2 of 4 characters and is refused.
  try {
    std::size_t used = 0;
    // The size test leaves a bare "0x" to the decimal branch, where one character is used out of
    // two and the text is refused. "0x1F" parses "1F" and gives 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      const unsigned long long v = std::stoull(s.substr(2), &used, 16);
      if (used != s.size() - 2) return false;
      out = static_cast<long long>(v);
    } else {
      out = std::stoll(s, &used, 10);
      if (used != s.size()) return false;
    }
  } catch (...) {
    return false;
  }
  return true;
}

// A JSON object being read: remembers the keys asked for so that unknown (misspelt) keys are
// reported, and gives typed access with the field path for messages.
class Obj {
 public:
  // Checking the type here means the getters can look up keys without testing for an object again.
  // Derived objects get the same base, so relative file names resolve alike at any depth.
  Obj(const json& j, std::string path, const fs::path& base) : j_(j), path_(std::move(path)), base_(base) {
    if (!j_.is_object()) failAt(path_.empty() ? "(top level)" : path_, "must be an object, not " + typeName(j_));
  }

  const std::string& path() const { return path_; }
  std::string field(const char* key) const { return join(path_, key); }
  const fs::path& base() const { return base_; }

  // A key set to null is treated as absent, but it still counts as asked for, so done accepts it.
  // The pointer refers into the document and lives as long as that does.
  const json* find(const char* key) {
    used_.insert(key);
    noteField(field(key), "any");
    auto it = j_.find(key);
    return it == j_.end() || it->is_null() ? nullptr : &*it;
  }
  // Unlike find, this says yes to a key whose value is null, and it makes no field note. Sections
  // whose mere presence has an effect are tested this way.
  bool has(const char* key) {
    used_.insert(key);
    return j_.contains(key);
  }

  // Call it after the last getter: a key not asked for by then is reported as unknown, even if a
  // later line would read it. Each nested Obj keeps its own set of keys and needs its own call.
  void done() const {
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (!used_.count(it.key())) failAt(join(path_, it.key()), "unknown field");
  }

  bool text(const char* key, std::string& out) {
    noteField(field(key), "string", {}, out.empty() ? std::string() : json(out).dump());
    const json* v = find(key);
    if (!v) return false;
    if (!v->is_string()) failAt(field(key), "must be a text, not " + typeName(*v));
    out = v->get<std::string>();
    return true;
  }

  // `hasDefault` false: the field has no value of its own when omitted (it leaves a bit alone).
  bool flag(const char* key, bool& out, bool hasDefault = true) {
    noteField(field(key), "boolean", {}, hasDefault ? json(out).dump() : std::string());
    const json* v = find(key);
    if (!v) return false;
    if (!v->is_boolean()) failAt(field(key), "must be true or false, not " + typeName(*v));
    out = v->get<bool>();
    return true;
  }

  template <class T>
  bool integer(const char* key, T& out, long long min, long long max) {
    noteField(field(key), "integer", std::make_pair(min, max), json(static_cast<long long>(out)).dump());
    const json* v = find(key);
    if (!v) return false;
    long long n = 0;
    if (!integerValue(*v, n)) failAt(field(key), "must be an integer (decimal or \"0x\" hexadecimal), not " + typeName(*v));
    if (n < min || n > max)
      failAt(field(key), "must lie in " + std::to_string(min) + " .. " + std::to_string(max) + ", not " + std::to_string(n));
    out = static_cast<T>(n);
    return true;
  }

  bool number(const char* key, double& out) {
    noteField(field(key), "number", {}, json(out).dump());
    const json* v = find(key);
    if (!v) return false;
    if (!v->is_number()) failAt(field(key), "must be a number, not " + typeName(*v));
    out = v->get<double>();
    return true;
  }

  // "#RRGGBB" or an integer in the system's 0x00BBGGRR colour layout.
  bool color(const char* key, std::uint32_t& out) {
    noteField(field(key), "color", {}, json(out).dump());
    const json* v = find(key);
    if (!v) return false;
    if (v->is_string() && v->get<std::string>().size() == 7 && v->get<std::string>()[0] == '#') {
      const std::string s = v->get<std::string>();
      try {
        std::size_t used = 0;
        const unsigned long rgb = std::stoul(s.substr(1), &used, 16);
        if (used == 6) {
          out = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
          return true;
        }
      } catch (...) {
      }
      failAt(field(key), "must be \"#RRGGBB\" with six hexadecimal digits");
    }
    long long n = 0;
    if (!integerValue(*v, n) || n < 0 || n > 0xFFFFFFFFLL)
      failAt(field(key), "must be \"#RRGGBB\" or a 32-bit colour value");
    out = static_cast<std::uint32_t>(n);
    return true;
  }

  // Names in the document are UTF-8, hence u8path. A relative one is taken from the base folder
  // and not from the current directory of the process.
  fs::path resolve(const std::string& p) const {
    fs::path path = fs::u8path(p);
    return path.is_absolute() ? path : base_ / path;
  }

  // A file on the build machine whose bytes are stored.
  bool fileBytes(const char* key, std::vector<std::uint8_t>& out) {
    // Has to come before text, which would otherwise note the field as a plain string.
    noteField(field(key), "file");
    std::string name;
    if (!text(key, name)) return false;
    // An empty name is a valid way to ask for no content: it clears bytes set earlier and still
    // counts as given.
    if (name.empty()) {
      out.clear();
      return true;
    }
    const fs::path p = resolve(name);
    if (!readWholeFile(p, out)) failAt(field(key), "cannot read the file " + pathText(p));
    return true;
  }

  // An absent section becomes an empty object, so a reader can run its getters without a test and
  // leave the defaults in place.
  Obj child(const char* key) {
    noteField(field(key), "object");
    const json* v = find(key);
    // Static because the returned Obj holds a reference to it. Both sides of the conditional below
    // are lvalues of the same type, so no temporary copy is made that would leave that reference
    // dangling.
    static const json empty = json::object();
    return Obj(v ? *v : empty, field(key), base_);
  }

  // Calls fn(element, path) for each element of a list field.
  template <class Fn>
  void list(const char* key, Fn fn) {
    noteField(field(key), "array");
    const json* v = find(key);
    if (!v) return;
    if (!v->is_array()) failAt(field(key), "must be a list, not " + typeName(*v));
    // Positions count from 0, so the third file is reported as "files[2]".
    for (std::size_t i = 0; i < v->size(); ++i) fn((*v)[i], field(key) + "[" + std::to_string(i) + "]");
  }

 private:
  // A reference, not a copy: the JSON value has to outlive this object, so never pass it a
  // temporary.
  const json& j_;
  std::string path_;
  fs::path base_;
  // Keys asked for so far, present or not; done compares the document with this set.
  std::set<std::string> used_;
};

// ---- small value parsers --------------------------------------------------------------------

// A day the calendar has: no 31 June, no 29 February outside leap years.
bool dateExists(const StampValue& s) {
  using namespace std::chrono;
  return s.month >= 1 && s.month <= 12 && s.day >= 1 &&
         year_month_day{year{s.year}, month{static_cast<unsigned>(s.month)}, day{static_cast<unsigned>(s.day)}}.ok();
}

StampValue parseStamp(const json& v, const std::string& field, const fs::path& base) {
  StampValue s;
  if (v.is_string()) {
    const std::string t = v.get<std::string>();
    if (t == "none") {
      s.year = 0;
      s.month = 0;
      s.day = 0;
      s.hour = -1;
      return s;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char tail = 0;
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &y, &mo, &d, &h, &mi, &se, &tail) == 6 && t.back() == 'Z') {
      s = StampValue{y, mo, d, h, mi, se};
    } else if (t.size() == 10 && std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) == 3) {
      s = StampValue{y, mo, d, -1, 0, 0};
    } else {
      failAt(field, "must be \"YYYY-MM-DDTHH:MM:SSZ\", \"YYYY-MM-DD\", \"none\" or an object");
    }
  } else {
    Obj o(v, field, base);
    o.integer("year", s.year, 0, 9999);
    o.integer("month", s.month, 0, 12);
    o.integer("day", s.day, 0, 31);
    o.integer("hour", s.hour, -1, 23);
    o.integer("minute", s.minute, 0, 59);
    o.integer("second", s.second, 0, 59);
    o.done();
    if (s.month != 0 && !dateExists(s)) failAt(field, "is not a valid date (" + std::to_string(s.year) + "-" +
                                                   std::to_string(s.month) + "-" + std::to_string(s.day) + ")");
    return s;
  }
  if (!dateExists(s) || s.hour > 23 || s.minute > 59 || s.second > 59) failAt(field, "is not a valid date and time");
  return s;
}

// Used for the lookup and also for the list of choices in the error message, so a name added here
// appears in both.
const std::vector<std::pair<std::string, FileKindValue>>& kindNames() {
  static const std::vector<std::pair<std::string, FileKindValue>> names = {
      {"program", FileKindValue::Program},
      {"shared", FileKindValue::Shared},
      {"font", FileKindValue::Font},
      {"startup", FileKindValue::Startup},
      {"system", FileKindValue::System},
      {"comServer", FileKindValue::SystemComServer},
      {"typeLibrary", FileKindValue::SystemTypeLibrary},
      {"versioned", FileKindValue::Versioned},
      {"driver", FileKindValue::Driver},
      {"msiPackage", FileKindValue::MsiPackage},
      {"controlPanelApplet", FileKindValue::ControlPanelApplet},
  };
  return names;
}

// Names are tried first, then numbers, which may also be written as text: "4" and 4 give the same
// kind. A text that is neither produces an error listing the known names.
FileKindValue parseKind(const json& v, const std::string& field) {
  long long n = 0;
  if (v.is_string()) {
    for (const auto& [name, kind] : kindNames())
      if (name == v.get<std::string>()) return kind;
    if (!integerValue(v, n)) {
      std::string all;
      for (const auto& [name, kind] : kindNames()) all += (all.empty() ? "" : ", ") + name;
      failAt(field, "unknown file kind \"" + v.get<std::string>() + "\" (one of " + all + ")");
    }
  } else if (!integerValue(v, n)) {
    failAt(field, "must be a file kind name or number, not " + typeName(v));
  }
  // The numeric form bypasses the name table, so gaps in the numbering have to be refused before
  // the cast: 0, 1 and 4 to 12 pass.
  if (n < 0 || n > 12 || n == 2 || n == 3) failAt(field, "file kind " + std::to_string(n) + " does not exist");
  return static_cast<FileKindValue>(n);
}

const std::vector<std::pair<std::string, std::int32_t>>& attributeBits() {
  static const std::vector<std::pair<std::string, std::int32_t>> names = {
      {"readonly", 0x1}, {"hidden", 0x2}, {"system", 0x4}, {"archive", 0x20}, {"normal", 0x80}};
  return names;
}

std::vector<std::string> attributeNames() {
  std::vector<std::string> out;
  for (const auto& [name, bit] : attributeBits()) out.push_back(name);
  return out;
}

std::int32_t parseAttributes(const json& v, const std::string& field) {
  long long n = 0;
  if (integerValue(v, n)) {
    if (n < -1 || n > 0x7FFFFFFF) failAt(field, "must be -1 or a set of attribute bits");
    return static_cast<std::int32_t>(n);
  }
  if (!v.is_array() && !v.is_string())
    failAt(field, "must be an attribute name, a list of them or a number, not " + typeName(v));
  const std::vector<std::pair<std::string, std::int32_t>>& names = attributeBits();
  std::int32_t bits = 0;
  const json list = v.is_string() ? json::array({v}) : v;
  for (const json& e : list) {
    bool found = false;
    for (const auto& [name, bit] : names)
      if (e.is_string() && e.get<std::string>() == name) {
        bits |= bit;
        found = true;
      }
    if (!found) failAt(field, "unknown attribute " + e.dump() + " (readonly, hidden, system, archive, normal)");
  }
  return bits;
}

// Archive names are relative paths with "\" separators that stay inside the destination folder.
std::string checkArchiveName(std::string name, const std::string& field) {
  for (char& c : name)
    if (c == '/') c = '\\';
  if (name.empty()) failAt(field, "the archive name must not be empty");
  if (name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
    failAt(field, "the archive name must be relative, not \"" + name + "\"");
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      failAt(field, "the archive name \"" + name + "\" has an empty, \".\" or \"..\" component");
    start = end + 1;
  }
  // Devices, streams, trailing dots, names too long for the installing system: the runtime refuses
  // them too. The lengths count UTF-16 units, so the name is checked in that form.
  if (const NameFault fault = checkRelativeName(std::u16string_view(utf8ToUtf16(name))); fault != NameFault::None)
    failAt(field, "the archive name \"" + name + "\" cannot be installed: " + nameFaultText(fault));
  return name;
}

// Properties shared by single files and folder entries.
void readFileProperties(Obj& o, ProjectFile& f) {
  if (const json* v = o.find("kind")) f.kind = parseKind(*v, o.field("kind"));
  std::vector<std::string> kinds;
  for (const auto& [name, kind] : kindNames()) kinds.push_back(name);
  noteChoice(o.field("kind"), "program", kinds, {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  o.integer("flags", f.flags, 0, 0xFFFFFFFFLL);
  bool b = false;
  if (o.flag("desktopShortcut", b)) f.flags = b ? (f.flags | 0x1) : (f.flags & ~0x1u);
  if (o.flag("startMenuShortcut", b)) f.flags = b ? (f.flags | 0x2) : (f.flags & ~0x2u);
  std::uint32_t mode = 0;
  if (o.integer("overwrite", mode, 0, 7)) f.flags = (f.flags & ~0x1Cu) | (mode << 2);
  if (o.flag("noUninstall", b)) f.flags = b ? (f.flags | 0x20) : (f.flags & ~0x20u);
  if (o.flag("toUninstallFolder", b)) f.flags = b ? (f.flags | 0x40) : (f.flags & ~0x40u);
  if (o.flag("removePackageOnUninstall", b)) f.flags = b ? (f.flags | 0x80) : (f.flags & ~0x80u);
  if (const json* v = o.find("attributes")) f.attributes = parseAttributes(*v, o.field("attributes"));
  noteChoice(o.field("attributes"), -1, attributeNames(), {}, std::make_pair(-1LL, 0x7FFFFFFFLL), true);
  if (const json* v = o.find("time")) f.stamp = parseStamp(*v, o.field("time"), o.base());
  o.text("info", f.info);
  o.text("shortcutName", f.info);
  o.text("fontFace", f.info);
  o.text("fileVersion", f.info);
  o.text("appletName", f.info);
  o.text("icon", f.icon);
  o.text("arguments", f.arguments);
  o.text("destination", f.destination);
  o.text("workingFolder", f.workingFolder);
  o.text("classId", f.workingFolder);
  o.integer("packageUiLevel", f.packageUiLevel, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max());
  // The archive keeps a file's icon only beside a shortcut flag; without one it would be lost.
  if (!f.icon.empty() && (f.flags & 0x3) == 0)
    failAt(o.field("icon"), "is kept only for a file with a shortcut (desktopShortcut or startMenuShortcut)");
}

void checkFile(const ProjectFile& f, const std::string& field) {
  if (f.kind == FileKindValue::ControlPanelApplet && f.workingFolder.empty())
    failAt(field, "a control panel applet needs its class identifier (\"classId\")");
  std::error_code ec;
  if (fs::is_directory(f.source, ec))
    failAt(field + ".source", pathText(f.source) + " is a folder, not a file (folders go in \"folders\")");
  if (!fs::is_regular_file(f.source, ec)) failAt(field + ".source", "the file " + pathText(f.source) + " does not exist");
}

void readFiles(Obj& top, Project& p) {
  top.list("files", [&](const json& v, const std::string& field) {
    Obj o(v, field, p.baseFolder);
    ProjectFile f;
    std::string source;
    if (!o.text("source", source) || source.empty()) failAt(o.field("source"), "is required");
    f.source = o.resolve(source);
    std::string name;
    if (!o.text("name", name)) name = pathText(f.source.filename());
    f.name = checkArchiveName(name, o.field("name"));
    readFileProperties(o, f);
    o.done();
    checkFile(f, field);
    f.origin = field;
    p.files.push_back(std::move(f));
  });
  top.list("folders", [&](const json& v, const std::string& field) {
    Obj o(v, field, p.baseFolder);
    std::string source, prefix;
    if (!o.text("source", source) || source.empty()) failAt(o.field("source"), "is required");
    o.text("prefix", prefix);
    bool recursive = true;
    o.flag("recursive", recursive);
    std::vector<std::string> include, exclude;
    auto patterns = [&](const char* key, std::vector<std::string>& out) {
      o.list(key, [&](const json& e, const std::string& f) {
        if (!e.is_string()) failAt(f, "must be a text pattern");
        std::string pattern = e.get<std::string>();
        for (char& c : pattern)
          if (c == '/') c = '\\';  // relative names are matched with "\" between folders
        out.push_back(pattern);
      });
    };
    patterns("include", include);
    patterns("exclude", exclude);
    ProjectFile common;
    readFileProperties(o, common);
    o.done();
    std::vector<FolderEntry> entries;
    std::string error;
    if (!listFolder(o.resolve(source), recursive, entries, error)) failAt(o.field("source"), error);
    for (const FolderEntry& e : entries) {
      auto matches = [&](const std::vector<std::string>& list) {
        for (const std::string& pat : list)
          if (wildcardMatch(pat, e.relativeName) || wildcardMatch(pat, pathText(e.source.filename()))) return true;
        return false;
      };
      if (!include.empty() && !matches(include)) continue;
      if (matches(exclude)) continue;
      ProjectFile f = common;
      f.source = e.source;
      std::string pre = prefix;
      for (char& c : pre)
        if (c == '/') c = '\\';
      if (!pre.empty() && pre.back() != '\\') pre += '\\';
      f.name = checkArchiveName(pre + e.relativeName, field);
      f.origin = field + "(" + e.relativeName + ")";
      p.files.push_back(std::move(f));
    }
  });
}

// ---- settings ------------------------------------------------------------------------------

void readProduct(Obj& top, ProjectSettings& s) {
  Obj o = top.child("product");
  o.text("name", s.productName);
  o.text("company", s.company);
  o.text("description", s.description);
  o.text("version", s.version);
  o.text("uninstallKey", s.uninstallKey);
  o.text("registryKey", s.registryKey);
  o.text("startMenuFolder", s.startMenuFolder);
  o.text("installFolder", s.installFolder);
  o.text("installFolderRegistryValue", s.installFolderRegistryValue);
  o.text("sharedFolder", s.sharedPath);
  o.text("portableSharedFolder", s.portableSharedPath);
  o.integer("sharedFolderBase", s.sharedFolderBase, 0, 255);
  const json* bitness = o.find("bitness");
  noteChoice(o.field("bitness"), "any", {"any", "64", "32"}, {64, 32});
  if (const json* v = bitness) {
    if (v->is_string() && v->get<std::string>() == "any") s.bitness = 0;
    else if ((v->is_string() && v->get<std::string>() == "64") || (v->is_number_integer() && v->get<int>() == 64)) s.bitness = 1;
    else if ((v->is_string() && v->get<std::string>() == "32") || (v->is_number_integer() && v->get<int>() == 32)) s.bitness = 2;
    else failAt(o.field("bitness"), "must be \"any\", 64 or 32");
  }
  o.text("desktopFolder", s.desktopFolder);
  o.fileBytes("desktopFolderIcon", s.desktopFolderIcon);
  o.fileBytes("icon", s.productIcon);
  o.text("supportOffer", s.supportOffer);
  o.done();
}

void readOptions(Obj& top, ProjectSettings& s) {
  Obj o = top.child("options");
  std::uint32_t low = static_cast<std::uint32_t>(s.productFlags), high = static_cast<std::uint32_t>(s.productFlags >> 32);
  o.integer("flags", low, 0, 0xFFFFFFFFLL);
  o.integer("flagsHigh", high, 0, 0xFFFFFFFFLL);
  o.integer("flags2", s.productFlags2, 0, 0xFFFFFFFFLL);
  for (const NamedFlag& nf : namedFlags()) {
    bool on = false;
    if (!o.flag(nf.name, on, false)) continue;
    std::uint32_t& word = nf.word == FlagWord::Flags ? low : nf.word == FlagWord::FlagsHigh ? high : s.productFlags2;
    word = on ? (word | nf.bit) : (word & ~nf.bit);
  }
  s.productFlags = (static_cast<std::uint64_t>(high) << 32) | low;
  const json* startMode = o.find("startMode");
  noteChoice(o.field("startMode"), "default", {"default", "automatic", "interactive"});
  if (const json* v = startMode) {
    if (v->is_string() && v->get<std::string>() == "default") s.startMode = 0;
    else if (v->is_string() && v->get<std::string>() == "automatic") s.startMode = 1;
    else if (v->is_string() && v->get<std::string>() == "interactive") s.startMode = 2;
    else failAt(o.field("startMode"), "must be \"default\", \"automatic\" or \"interactive\"");
  }
  bool allUsers = false;
  if (o.flag("shortcutsForAllUsers", allUsers)) s.shortcutMode = allUsers ? 1 : 0;
  o.integer("statusPause", s.statusPause, 0, 9999);
  o.integer("excludedSystems", s.excludedSystems, 0, 0xFFFFFFFFLL);
  o.integer("extraSpace", s.extraSpace, 0, std::numeric_limits<long long>::max());
  o.done();
}

std::vector<std::uint8_t> textBlock(const json& v, const std::string& field, const fs::path& base) {
  Obj o(v, field, base);
  std::vector<std::uint8_t> bytes;
  std::string text;
  const bool hasFile = o.fileBytes("file", bytes);
  const bool hasText = o.text("text", text);
  o.done();
  // Equal answers mean both or neither were given, and both cases are refused. An empty "file"
  // counts as given and yields an empty block.
  if (hasFile == hasText) failAt(field, "needs either \"file\" or \"text\"");
  if (hasText) bytes.assign(text.begin(), text.end());
  return bytes;
}

void readWizard(Obj& top, ProjectSettings& s) {
  Obj o = top.child("wizard");
  o.text("headerText", s.headerText);
  o.text("greetingLink", s.greetingLink);
  o.text("password", s.password);
  // Shared by both text lists. The limit is tested once the list is complete, so the message names
  // the list and not a single element.
  auto blocks = [&](const char* key, std::vector<std::vector<std::uint8_t>>& out) {
    o.list(key, [&](const json& v, const std::string& f) { out.push_back(textBlock(v, f, o.base())); });
    if (out.size() > 20) failAt(o.field(key), "at most 20 texts are allowed");
  };
  blocks("licences", s.licences);
  blocks("readmes", s.readmes);
  std::uint32_t style = 0;
  // Sets a common style first, which "pageStyles" then refines: "pageStyle": 2 with "pageStyles":
  // {"licence": 0} leaves 2 everywhere except at index 2.
  if (o.integer("pageStyle", style, 0, 3)) s.pageStyles.fill(style);
  if (o.has("pageStyles")) {
    Obj ps = o.child("pageStyles");
    // The order is the index into s.pageStyles, so moving a name here would assign styles to other
    // pages.
    const char* names[8] = {"greeting", "language", "licence", "readme", "destination", "startMenu", "progress", "summary"};
    for (int i = 0; i < 8; ++i) ps.integer(names[i], s.pageStyles[i], 0, 3);
    ps.done();
  }
  o.integer("dialogTransition", s.dialogTransition, 0, 255);
  o.integer("progressPosition", s.progressPosition, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  o.text("endProgram", s.endProgram);
  o.text("endFile1", s.endFile1);
  o.text("endFile2", s.endFile2);
  o.done();
}

void readBackground(Obj& top, ProjectSettings& s) {
  Obj o = top.child("background");
  o.text("taskbarText", s.taskbarText);
  o.text("title", s.displayTitle);
  o.number("titleSize", s.titleSize);
  o.color("titleColor", s.titleColor);
  o.integer("titleShadow", s.titleShadow, 0, 255);
  o.integer("titlePosition", s.titlePosition, 0, 255);
  o.text("titleFont", s.titleFont);
  o.color("topColor", s.topColor);
  o.color("bottomColor", s.bottomColor);
  o.fileBytes("bitmap", s.backgroundBitmap);
  o.integer("bitmapTpi", s.bitmapTpi, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  o.integer("bitmapSize", s.bitmapSize, 0, 100);
  o.integer("stretchMode", s.stretchMode, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  o.fileBytes("startSound", s.startSound);
  if (o.has("copyright")) {
    Obj c = o.child("copyright");
    s.copyrightPos = 1;  // a copyright object shows its text unless told otherwise
    c.integer("position", s.copyrightPos, 0, 255);
    c.color("color", s.copyrightColor);
    c.number("size", s.copyrightSize);
    c.text("text", s.copyrightText);
    c.text("font", s.copyrightFont);
    c.done();
  }
  o.done();
}

void readUninstall(Obj& top, ProjectSettings& s) {
  Obj o = top.child("uninstall");
  o.text("folder", s.uninstallSubdir);
  o.text("program", s.uninstallerName);
  if (const json* v = o.find("time")) s.uninstallerStamp = parseStamp(*v, o.field("time"), o.base());
  o.fileBytes("icon", s.uninstallerIcon);
  o.text("batchBefore", s.uninstallBatch1);
  o.text("batchAfter", s.uninstallBatch2);
  o.text("notifyUrl", s.uninstallUrl);
  o.list("values", [&](const json& v, const std::string& f) {
    Obj e(v, f, o.base());
    UninstallValue u;
    // A missing name and an empty one are treated alike, which is the rule for the required texts
    // of the other lists too.
    if (!e.text("name", u.name) || u.name.empty()) failAt(e.field("name"), "is required");
    e.integer("type", u.type, 0, 255);
    e.text("data", u.data);
    e.done();
    s.uninstallValues.push_back(u);
  });
  if (s.uninstallValues.size() > 1000) failAt(o.field("values"), "at most 1000 values are allowed");
  o.done();
}

void readMisc(Obj& top, ProjectSettings& s) {
  {
    Obj o = top.child("batches");
    o.text("preInstall", s.preInstallBatch);
    o.text("postInstall", s.postInstallBatch);
    o.text("exit", s.exitBatch);
    o.text("upgrade", s.upgradeBatch);
    o.text("reinstall", s.reinstallBatch);
    o.done();
  }
  {
    Obj o = top.child("notifications");
    o.text("start", s.startUrl);
    o.text("install", s.installUrl);
    o.text("newInstall", s.newInstallUrl);
    o.text("upgrade", s.upgradeUrl);
    o.text("downgrade", s.downgradeUrl);
    o.text("reinstall", s.reinstallUrl);
    o.text("link", s.linkUrl);
    o.done();
  }
  {
    Obj o = top.child("versions");
    o.text("upgradeQuestionBelow", s.upgradeQuestionBelow);
    o.text("noDowngradeBelow", s.noDowngradeBelow);
    o.text("mustUninstallBelow", s.mustUninstallBelow);
    o.done();
    if (s.noDowngradeBelow.size() > 255) failAt(o.field("noDowngradeBelow"), "at most 255 characters are allowed");
  }
  // The presence of the section matters, even if it is empty, because it sets a product flag
  // below.
  if (top.has("master")) {
    Obj o = top.child("master");
    o.text("uninstallKey", s.masterKey);
    o.text("name", s.masterName);
    o.text("minVersion", s.masterMinVersion);
    o.done();
    // Relies on readOptions having run before: a numeric "flags" field read later would overwrite
    // this bit.
    s.productFlags |= 0x10000;
  }
  {
    Obj o = top.child("registry");
    o.text("entries", s.registryEntries);
    std::vector<std::uint8_t> entriesFile;
    // The content of the file replaces the inline "entries" text when both are given; the two are
    // not joined.
    if (o.fileBytes("entriesFile", entriesFile)) s.registryEntries.assign(entriesFile.begin(), entriesFile.end());
    o.fileBytes("mergeFile", s.registryMerge);
    o.done();
  }
  // These two fields and the lists below sit at the top level, so they are read from top itself
  // and closed by its done call in readProject.
  top.text("firewall", s.firewall);
  top.text("addToPath", s.addToPath);

  top.list("fileDeletions", [&](const json& v, const std::string& f) {
    Obj o(v, f, top.base());
    FileDeletionRule r;
    if (!o.text("path", r.path) || r.path.empty()) failAt(o.field("path"), "is required");
    // The end of the list is marked by an entry with this very text, so a rule that carries it
    // would be taken for the end.
    if (r.path == "~~THE END~~") failAt(o.field("path"), "is the list's end marker and cannot be used");
    o.integer("condition", r.condition, 0, 255);
    o.text("value", r.value);
    o.integer("flags", r.flags, 0, 255);
    o.done();
    s.fileDeletions.push_back(r);
  });
  if (s.fileDeletions.size() > 1001) failAt(top.field("fileDeletions"), "at most 1001 rules are allowed");

  top.list("associations", [&](const json& v, const std::string& f) {
    Obj o(v, f, top.base());
    AssociationRecord a;
    o.integer("kind", a.kind, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!o.text("extension", a.extension) || a.extension.empty()) failAt(o.field("extension"), "is required");
    o.text("label", a.label);
    o.text("description", a.description);
    o.text("verb", a.verb);
    o.text("verbText", a.verbText);
    o.text("command", a.command);
    o.text("language", a.language);
    o.text("icon", a.icon);
    o.done();
    s.associations.push_back(a);
  });
  if (s.associations.size() > 1000) failAt(top.field("associations"), "at most 1000 associations are allowed");

  top.list("shortcuts", [&](const json& v, const std::string& f) {
    Obj o(v, f, top.base());
    ShortcutRecord r;
    if (!o.text("target", r.target) || r.target.empty()) failAt(o.field("target"), "is required");
    o.text("name", r.name);
    o.text("icon", r.icon);
    o.text("arguments", r.arguments);
    o.text("workingFolder", r.workingFolder);
    o.flag("desktop", r.desktop);
    o.flag("startMenu", r.startMenu);
    o.flag("startup", r.startup);
    o.text("extraFolder", r.extraFolder);
    o.integer("showMode", r.showMode, 0, 255);
    o.flag("noUninstallEntries", r.noUninstallEntries);
    o.done();
    s.shortcuts.push_back(r);
  });
  if (s.shortcuts.size() > 1000) failAt(top.field("shortcuts"), "at most 1000 shortcuts are allowed");

  if (top.has("rootShortcut")) {
    Obj o = top.child("rootShortcut");
    o.text("target", s.rootShortcutTarget);
    o.text("name", s.rootShortcutName);
    o.done();
  }
  if (top.has("taskbarPin")) {
    Obj o = top.child("taskbarPin");
    o.text("target", s.taskbarPinTarget);
    o.text("name", s.taskbarPinName);
    o.done();
  }
  top.list("autoClose", [&](const json& v, const std::string& f) {
    Obj o(v, f, top.base());
    AutoCloseRule r;
    o.text("windowClass", r.windowClass);
    o.text("windowTitle", r.windowTitle);
    o.text("program", r.program);
    o.integer("action", r.action, 0, 255);
    o.integer("option", r.option, 0, 255);
    o.done();
    // The same precaution as for file deletions, with the marker in the window class and spelt
    // differently.
    if (r.windowClass == "~~THE~END~~") failAt(o.field("windowClass"), "is the list's end marker and cannot be used");
    s.autoClose.push_back(r);
  });
  if (s.autoClose.size() > 1000) failAt(top.field("autoClose"), "at most 1000 rules are allowed");
}

void readCoding(Obj& top, CodingOptions& c) {
  Obj o = top.child("coding");
  const json* cipher = o.find("cipher");
  noteChoice(o.field("cipher"), "mask", {"mask", "blowfish"});
  if (const json* v = cipher) {
    if (v->is_string() && v->get<std::string>() == "mask") c.enciphered = false;
    else if (v->is_string() && v->get<std::string>() == "blowfish") c.enciphered = true;
    else failAt(o.field("cipher"), "must be \"mask\" or \"blowfish\"");
  }
  std::string key;
  if (o.text("key", key)) {
    if (key.size() != 16 || key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      failAt(o.field("key"), "must be 16 hexadecimal digits (8 bytes)");
    c.key.clear();
    for (int i = 0; i < 8; ++i) c.key.push_back(static_cast<std::uint8_t>(std::stoul(key.substr(2 * i, 2), nullptr, 16)));
  }
  o.flag("compress", c.compressed);
  o.flag("archiveInFile", c.archiveInFile);
  o.flag("stubChecksum", c.stubChecksum);
  o.flag("uninstallerImage", c.uninstallerImage);
  o.integer("blockSize", c.blockSize, 4096, 64 << 20);
  o.integer("level", c.compressionLevel, 0, 9);
  o.integer("threads", c.threads, 0, 64);
  o.done();
}

void readLanguages(Obj& top, Project& p) {
  // A table of string number -> text, at `path` in the project (or in a language file).
  auto strings = [&](const json& raw, const std::string& path, ProjectLanguage& lang) {
    // Created before the loop because its constructor refuses anything but an object, which the
    // iteration over keys depends on.
    Obj table(raw, path, p.baseFolder);
    for (auto it = raw.begin(); it != raw.end(); ++it) {
      const std::string field = table.field(it.key().c_str());
      long long n = 0;
      // Keys are texts in JSON, so the key is wrapped as a JSON string to reuse integerValue;
      // "0x10" therefore names string 16.
      if (!integerValue(json(it.key()), n) || n < 0 || n >= 10000) failAt(field, "string numbers are 0 .. 9999");
      std::string text;
      table.text(it.key().c_str(), text);
      // Where a default text exists, a translation must have the same conversions in the same
      // order, since printf-style formatting matches arguments by position and type. Numbers
      // without a default are stored without this test.
      const std::string expected = expectedConversions(static_cast<int>(n));
      if (defaultEnglishStrings().count(static_cast<int>(n)) && conversionsIn(text) != expected)
        failAt(field, expected.empty() ? std::string("must not contain printf conversions such as %s")
                                       : "must contain exactly the conversions " + expected + " in this order");
      lang.strings[static_cast<int>(n)] = text;
    }
    table.done();
  };
  const json* list = top.find("languages");
  // Without a list the project still gets one language, made from the built-in texts. An empty
  // list is an error and does not lead here.
  if (!list) {
    ProjectLanguage english;
    english.name = kDefaultLanguageName;
    english.strings = defaultEnglishStrings();
    p.languages.push_back(english);
    return;
  }
  if (!list->is_array() || list->empty()) failAt("languages", "must be a list of at least one language");
  if (list->size() > 200) failAt("languages", "at most 200 languages are allowed");
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string field = "languages[" + std::to_string(i) + "]";
    Obj o((*list)[i], field, p.baseFolder);
    ProjectLanguage lang;
    // Starting from the English texts means a translation may be partial: numbers it does not
    // mention keep their default.
    lang.strings = defaultEnglishStrings();
    if (!o.text("name", lang.name) || lang.name.empty()) failAt(o.field("name"), "is required");
    std::string file;
    if (o.text("file", file)) {
      const fs::path path = o.resolve(file);
      std::ifstream in(path, std::ios::binary);
      if (!in) failAt(o.field("file"), "cannot read the file " + pathText(path));
      // The last argument turns exceptions off, so bad syntax gives a discarded value and the
      // error can name the language's "file" field.
      json j = json::parse(in, nullptr, false);
      if (j.is_discarded()) failAt(o.field("file"), "the file " + pathText(path) + " is not valid JSON");
      // The parenthesis in this path makes noteField skip the entries, as keys of a separate file
      // are not fields of the project.
      strings(j, field + ".file(" + file + ")", lang);
    }
    // Applied after the file, so texts written in the project itself override those from the
    // language file.
    if (const json* table = o.find("strings")) strings(*table, o.field("strings"), lang);
    o.done();
    p.languages.push_back(std::move(lang));
  }
}

// The folder a file of this kind installs to, unless the uninstall-data folder is chosen (flags
// 0x40): kinds that share a folder share its names.
const char* destinationFolder(const ProjectFile& f) {
  if (f.flags & 0x40) return "uninstall";
  switch (f.kind) {
    case FileKindValue::Shared: return "shared";
    case FileKindValue::Font: return "fonts";
    case FileKindValue::System:
    case FileKindValue::SystemComServer:
    case FileKindValue::SystemTypeLibrary: return "system";
    default: return "install";
  }
}

// Two files that would land on the same destination: the second would silently replace the first.
// A destination override without a "\" is a new file name in the kind's folder, as the installer
// reads it; any other override is a place of its own (one ending in "\" a folder that takes the
// archive name's file name).
void checkDuplicates(const Project& p) {
  std::map<std::string, const ProjectFile*> seen;
  for (const ProjectFile& f : p.files) {
    std::string key = f.destination.empty() ? f.name : f.destination;
    if (f.destination.find('\\') != std::string::npos) {
      key = "=" + key;
      if (key.back() == '\\') key += f.name.substr(f.name.find_last_of('\\') + 1);
    }
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key += std::string("|") + destinationFolder(f);
    auto [it, added] = seen.emplace(key, &f);
    if (!added)
      failAt(f.origin, "installs to the same place as " + it->second->origin + " (\"" + f.name + "\")");
  }
}

// Runs the section readers on one shared top object. Readers that take a key directly from it have
// to come before top.done, or their keys would be reported as unknown.
void readProject(const json& root, Project& p) {
  Obj top(root, "", p.baseFolder);
  std::string schema;
  top.text("$schema", schema);  // the editor's reference to docs/project.schema.json
  readCoding(top, p.coding);
  readProduct(top, p.settings);
  // Has to stay ahead of readMisc, which adds a bit to the product flags that are assembled here.
  readOptions(top, p.settings);
  readWizard(top, p.settings);
  readBackground(top, p.settings);
  readUninstall(top, p.settings);
  readMisc(top, p.settings);
  readLanguages(top, p);
  if (const json* v = top.find("time")) p.defaultStamp = parseStamp(*v, "time", p.baseFolder);
  readFiles(top, p);
  top.done();
  // Needs the complete file list, from single entries and folders together.
  checkDuplicates(p);
  // Tested on the final value, so it catches an empty text in the document as well as a missing
  // default.
  if (p.settings.uninstallerName.empty()) failAt("uninstall.program", "must not be empty");
}

// A null root means that parsing has already failed and parseError holds the reason; otherwise the
// root is read and parseError is ignored.
ProjectResult finish(const std::string& name, const fs::path& base, const json* root, const std::string& parseError) {
  ProjectResult result;
  if (!root) {
    result.error = ProjectError{name, "", parseError};
    return result;
  }
  Project p;
  p.file = fs::u8path(name);
  p.baseFolder = base;
  // The project is filled in a local object and moved into the result only after success, so a
  // failed read never hands out a half-filled one. Exceptions other than Failure and the JSON
  // library's own pass through to the caller.
  try {
    readProject(*root, p);
  } catch (const Failure& f) {
    result.error = ProjectError{name, f.field, f.message};
    return result;
  } catch (const json::exception& e) {
    result.error = ProjectError{name, "", e.what()};
    return result;
  }
  result.project = std::move(p);
  return result;
}

// Follows the parser through the document so that a value it rejects can be named by its field
// path ("files[2].size"), in the form the reader's own messages use.
class JsonPosition {
 public:
  json::parser_callback_t callback() {
    // Captures this, so the JsonPosition has to stay alive until parsing ends. Returning true
    // keeps the value in the document; this callback observes and filters nothing.
    return [this](int, json::parse_event_t event, json& parsed) {
      switch (event) {
        case json::parse_event_t::object_start: levels_.push_back({false, "", 0}); break;
        case json::parse_event_t::array_start: levels_.push_back({true, "", 0}); break;
        case json::parse_event_t::key:
          if (!levels_.empty() && parsed.is_string()) levels_.back().key = parsed.get<std::string>();
          break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
          if (!levels_.empty()) levels_.pop_back();
          // A finished object or array is itself an element of the level around it, so the count
          // goes up after the pop and not before.
          valueDone();
          break;
        case json::parse_event_t::value: valueDone(); break;
      }
      return true;
    };
  }

  std::string path() const {
    std::string out;
    // Describes the value being parsed when the exception came. In {"files": [1, 2, {"size":
    // ...}]} two finished elements have moved the index to 2, and the open object has the key
    // "size", which gives "files[2].size".
    for (const Level& level : levels_)
      out = level.array ? out + "[" + std::to_string(level.index) + "]" : join(out, level.key);
    return out;
  }

 private:
  struct Level {
    bool array;
    std::string key;
    // Number of finished elements, which is also the position of the one being read; unused in
    // objects.
    std::size_t index;
  };
  void valueDone() {
    if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
  }
  std::vector<Level> levels_;
};

}  // namespace

ProjectResult parseProjectText(const std::string& jsonText, const std::string& displayName, const fs::path& baseFolder) {
  json root;
  JsonPosition position;
  try {
    // parse_error derives from json::exception, so its handler has to come first. Syntax errors
    // carry line and column in their text, while the other kind gets its place from position.
    root = json::parse(jsonText, position.callback());
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    // Drops the library's bracketed identifier. The search text has a space, so it does not match
    // the "parse_error" inside that identifier.
    if (auto at = what.find("parse error"); at != std::string::npos) what = what.substr(at);
    return finish(displayName, baseFolder, nullptr, "not valid JSON: " + what);
  } catch (const json::exception& e) {
    // A value the library cannot hold (a number beyond the double range, for example).
    std::string what = e.what();
    // These messages have no common opening word, so the cut is made after the bracketed
    // identifier.
    if (auto at = what.find("] "); at != std::string::npos) what = what.substr(at + 2);
    ProjectResult result;
    result.error = ProjectError{displayName, position.path(), "not valid JSON: " + what};
    return result;
  }
  return finish(displayName, baseFolder, &root, "");
}

std::map<std::string, ProjectField> projectFieldsRead(const std::string& jsonText, const fs::path& baseFolder,
                                                     ProjectError& error) {
  std::map<std::string, ProjectField> fields;
  // The global points at a local map, so it must be reset before this function returns. Calls must
  // not overlap with one another or with other reads, since these would write into the same map.
  gFieldNotes = &fields;
  const ProjectResult r = parseProjectText(jsonText, "(fields)", baseFolder);
  gFieldNotes = nullptr;
  // On failure the map holds the fields asked for up to that point; on success error is left
  // untouched.
  if (!r.ok()) error = r.error;
  return fields;
}

ProjectResult loadProjectFile(const fs::path& path) {
  // Binary mode hands the bytes to the parser as they are stored, without line-end translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ProjectResult r;
    r.error = ProjectError{pathText(path), "", "cannot read the project file"};
    return r;
  }
  std::stringstream text;
  text << in.rdbuf();
  fs::path base = path.parent_path();
  // A bare file name such as "app.json" has no parent path, so the current directory becomes the
  // base for relative names in the project.
  if (base.empty()) base = ".";
  return parseProjectText(text.str(), pathText(path), base);
}

}  // namespace rp::builder
