#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <vector>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "builder/installer_build.h"
#include "builder/product_flags.h"
#include "builder/project_schema.h"
#include "tests/support/pe_test_image.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"

using namespace rp::builder;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A project that sets every field once: every object, every list with one element (time stamps
// in their object form), so that reading it asks the reader for its whole field table.
json everyField() {
  // Used for the file properties, the uninstaller and the project itself, so the members of a time
  // stamp turn up under several paths.
  const json stamp = {{"year", 2024}, {"month", 1}, {"day", 2}, {"hour", 3}, {"minute", 4}, {"second", 5}};
  // The properties that a single file and a folder of files have in common.
  json fileProperties = {{"kind", "program"}, {"flags", 0}, {"desktopShortcut", false}, {"startMenuShortcut", false},
                         {"overwrite", 0}, {"noUninstall", false}, {"toUninstallFolder", false},
                         {"removePackageOnUninstall", false}, {"attributes", "archive"}, {"time", stamp},
                         {"info", ""}, {"shortcutName", ""}, {"fontFace", ""}, {"fileVersion", ""},
                         {"appletName", ""}, {"icon", ""}, {"arguments", ""}, {"destination", ""},
                         {"workingFolder", ""}, {"classId", ""}, {"packageUiLevel", 0}};
  // Assigning a json value copies it whole, so source and name added to the file do not appear in
  // the folder, which starts again from fileProperties.
  json file = fileProperties;
  file["source"] = "src/a.txt";
  file["name"] = "a.txt";
  json folder = fileProperties;
  folder["source"] = "more";
  folder["prefix"] = "more";
  folder["recursive"] = true;
  folder["include"] = json::array({"*"});
  folder["exclude"] = json::array({"*.bak"});
  json options = {{"flags", 0}, {"flagsHigh", 0}, {"flags2", 0}, {"startMode", "default"},
                  {"shortcutsForAllUsers", false}, {"statusPause", 0}, {"excludedSystems", 0}, {"extraSpace", 0}};
  // The switches come from namedFlags(), so a flag added there enters the fixture without an edit
  // here, and the tests then expect the reader to ask for it.
  for (const NamedFlag& flag : namedFlags()) options[flag.name] = false;
  // nlohmann turns a brace list into an object if each element is a pair that starts with a
  // string, and into an array otherwise; json::array fixes the kind of the lists instead of
  // leaving it to that rule. Licences and readmes have two elements, one with file and one with
  // text, so that both paths occur. The string key 49 stands for any number and is compared as
  // languages[].strings.{n}.
  return {
      {"$schema", "../docs/project.schema.json"},
      {"coding",
       {{"cipher", "blowfish"}, {"key", "0011223344556677"}, {"compress", true}, {"archiveInFile", false},
        {"stubChecksum", false}, {"uninstallerImage", false}, {"blockSize", 65536}, {"level", 6}, {"threads", 1}}},
      {"product",
       {{"name", "Every Field"}, {"company", "c"}, {"description", "d"}, {"version", "1.0"}, {"uninstallKey", "k"},
        {"registryKey", "r"}, {"startMenuFolder", "s"}, {"installFolder", "i"}, {"installFolderRegistryValue", ""},
        {"sharedFolder", ""}, {"portableSharedFolder", ""}, {"sharedFolderBase", 0}, {"bitness", "any"},
        {"desktopFolder", ""}, {"desktopFolderIcon", "src/a.txt"}, {"icon", "src/a.txt"}, {"supportOffer", ""}}},
      {"options", options},
      {"wizard",
       {{"headerText", ""}, {"greetingLink", ""}, {"password", ""},
        {"licences", json::array({{{"file", "src/a.txt"}}, {{"text", "t"}}})}, {"readmes", json::array({{{"file", "src/a.txt"}}, {{"text", "t"}}})},
        {"pageStyle", 0},
        {"pageStyles",
         {{"greeting", 0}, {"language", 0}, {"licence", 0}, {"readme", 0}, {"destination", 0}, {"startMenu", 0},
          {"progress", 0}, {"summary", 0}}},
        {"dialogTransition", 0}, {"progressPosition", 0}, {"endProgram", ""}, {"endFile1", ""}, {"endFile2", ""}}},
      {"background",
       {{"taskbarText", ""}, {"title", ""}, {"titleSize", 1.0}, {"titleColor", "#FFFFFF"}, {"titleShadow", 1},
        {"titlePosition", 0}, {"titleFont", ""}, {"topColor", "#000000"}, {"bottomColor", "#000000"},
        {"bitmap", ""}, {"bitmapTpi", -1}, {"bitmapSize", 0}, {"stretchMode", 0}, {"startSound", ""},
        {"copyright", {{"position", 1}, {"color", "#FFFFFF"}, {"size", 1.0}, {"text", ""}, {"font", ""}}}}},
      {"uninstall",
       {{"folder", ""}, {"program", "uninstall.exe"}, {"time", stamp}, {"icon", ""}, {"batchBefore", ""},
        {"batchAfter", ""}, {"notifyUrl", ""}, {"values", json::array({{{"name", "n"}, {"type", 1}, {"data", ""}}})}}},
      {"batches", {{"preInstall", ""}, {"postInstall", ""}, {"exit", ""}, {"upgrade", ""}, {"reinstall", ""}}},
      {"notifications",
       {{"start", ""}, {"install", ""}, {"newInstall", ""}, {"upgrade", ""}, {"downgrade", ""}, {"reinstall", ""},
        {"link", ""}}},
      {"versions", {{"upgradeQuestionBelow", ""}, {"noDowngradeBelow", ""}, {"mustUninstallBelow", ""}}},
      {"master", {{"uninstallKey", "m"}, {"name", "m"}, {"minVersion", "1"}}},
      {"registry", {{"entries", ""}, {"entriesFile", "src/a.txt"}, {"mergeFile", ""}}},
      {"firewall", ""},
      {"addToPath", ""},
      {"fileDeletions", json::array({{{"path", "x"}, {"condition", 0}, {"value", ""}, {"flags", 0}}})},
      {"associations", json::array({{{"kind", 1}, {"extension", ".x"}, {"label", ""}, {"description", ""},
                                     {"verb", ""}, {"verbText", ""}, {"command", ""}, {"language", ""}, {"icon", ""}}})},
      {"shortcuts", json::array({{{"target", "t"}, {"name", ""}, {"icon", ""}, {"arguments", ""},
                                  {"workingFolder", ""}, {"desktop", false}, {"startMenu", false}, {"startup", false},
                                  {"extraFolder", ""}, {"showMode", 0}, {"noUninstallEntries", false}}})},
      {"rootShortcut", {{"target", ""}, {"name", ""}}},
      {"taskbarPin", {{"target", ""}, {"name", ""}}},
      {"autoClose", json::array({{{"windowClass", ""}, {"windowTitle", ""}, {"program", "p.exe"}, {"action", 0},
                                  {"option", 0}}})},
      {"languages", json::array({{{"name", "English"}, {"file", "strings.json"}, {"strings", {{"49", "Cancel"}}}}})},
      {"time", stamp},
      {"files", json::array({file})},
      {"folders", json::array({folder})},
  };
}

json readJson(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // With exceptions switched off, a missing or malformed file gives a discarded value instead of a
  // throw, so callers have to test is_discarded() before they use the result.
  return json::parse(in, nullptr, false);
}

// Every object key of `doc` (a project) with its path, in the reader's path form.
void collectKeys(const json& doc, const std::string& path, std::set<std::string>& out) {
  // Walks depth first. A list adds its own name when its parent object is visited, and its
  // elements add theirs below it: files gives "files", then "files[].time", then
  // "files[].time.year". Plain values add nothing.
  if (doc.is_object()) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      // Keys made of digits are string numbers, not field names. They fold into one {n}, so "49"
      // and "50" yield the same path.
      const bool number = it.key().find_first_not_of("0123456789") == std::string::npos;
      const std::string p = (path.empty() ? "" : path + ".") + (number ? "{n}" : it.key());
      out.insert(p);
      collectKeys(it.value(), p, out);
    }
  } else if (doc.is_array()) {
    // The index is left out of the path, so the elements of a list share their paths and the set
    // keeps each path once.
    for (const json& e : doc) collectKeys(e, path + "[]", out);
  }
}

// Every field path the schema describes.
void schemaPaths(const json& s, const std::string& path, std::set<std::string>& out) {
  // The alternatives describe the same value, so their fields are collected under the unchanged
  // path and the result is the union of them.
  if (s.contains("anyOf"))
    for (const json& alternative : s["anyOf"]) schemaPaths(alternative, path, out);
  if (s.contains("properties"))
    for (auto it = s["properties"].begin(); it != s["properties"].end(); ++it) {
      const std::string p = (path.empty() ? "" : path + ".") + it.key();
      out.insert(p);
      schemaPaths(it.value(), p, out);
    }
  // The pattern itself is not looked at; whatever it says is written as {n}, the form collectKeys
  // gives to number keys.
  if (s.contains("patternProperties"))
    for (auto it = s["patternProperties"].begin(); it != s["patternProperties"].end(); ++it) {
      out.insert(path + ".{n}");
      schemaPaths(it.value(), path + ".{n}", out);
    }
  // The same "[]" as in collectKeys; if the two differed, no field inside a list would match.
  if (s.contains("items")) schemaPaths(s["items"], path + "[]", out);
}

// The parts of JSON Schema that the project schema uses, enough to check a document against it:
// the first place that does not fit, or "" when it all fits.
std::string misfit(const json& schema, const json& doc, const std::string& path) {
  if (schema.contains("anyOf")) {
    for (const json& alternative : schema["anyOf"])
      if (misfit(alternative, doc, path).empty()) return "";
    return path + ": fits none of the alternatives";
  }
  if (schema.contains("not") && misfit(schema["not"], doc, path).empty()) return path + ": has a form it must not have";
  if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), doc) == schema["enum"].end())
    return path + ": " + doc.dump() + " is not one of " + schema["enum"].dump();
  if (schema.contains("type")) {
    const std::string type = schema["type"];
    const bool fits = type == "string"    ? doc.is_string()
                      : type == "boolean" ? doc.is_boolean()
                      : type == "integer" ? doc.is_number_integer()
                      : type == "number"  ? doc.is_number()
                      : type == "object"  ? doc.is_object()
                                          : doc.is_array();
    if (!fits) return path + ": is not of type " + type;
  }
  if (schema.contains("minimum") && doc.is_number() && doc.get<double>() < schema["minimum"].get<double>())
    return path + ": below the minimum";
  if (schema.contains("maximum") && doc.is_number() && doc.get<double>() > schema["maximum"].get<double>())
    return path + ": above the maximum";
  if (schema.contains("pattern") && doc.is_string() &&
      !std::regex_search(doc.get<std::string>(), std::regex(schema["pattern"].get<std::string>())))
    return path + ": does not match " + schema["pattern"].get<std::string>();
  if (doc.is_object()) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      const std::string at = path + "." + it.key();
      const json* rule = nullptr;
      if (schema.contains("properties") && schema["properties"].contains(it.key())) rule = &schema["properties"][it.key()];
      if (schema.contains("patternProperties"))
        for (auto p = schema["patternProperties"].begin(); p != schema["patternProperties"].end(); ++p)
          if (std::regex_search(it.key(), std::regex(p.key()))) rule = &p.value();
      if (!rule && schema.value("additionalProperties", true) == false) return at + ": is not allowed";
      if (rule)
        if (std::string m = misfit(*rule, it.value(), at); !m.empty()) return m;
    }
  }
  if (doc.is_array() && schema.contains("items"))
    for (std::size_t i = 0; i < doc.size(); ++i)
      if (std::string m = misfit(schema["items"], doc[i], path + "[" + std::to_string(i) + "]"); !m.empty()) return m;
  return "";
}

// A project that gives every field with a default in the schema that default, objects walked
// through their plain properties (lists, time stamps and other forms of their own left out). The
// copyright object is left out too: giving it at all shows a copyright.
json defaultsOf(const json& schema) {
  json out = json::object();
  if (!schema.contains("properties")) return out;
  for (auto it = schema["properties"].begin(); it != schema["properties"].end(); ++it) {
    if (it.value().contains("default")) out[it.key()] = it.value()["default"];
    else if (it.key() != "copyright" && it.value().contains("properties"))
      if (json inner = defaultsOf(it.value()); !inner.empty()) out[it.key()] = inner;
  }
  return out;
}

// Every project file below examples/ (examples/upgrade holds two).
std::vector<fs::path> exampleProjects() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(rp::test::sourceDir()) / "examples"))
    if (entry.path().filename() == "project.json") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// gtest builds a new fixture object for each test, so each one has its own folder and its own
// reading of the project.
class ProjectSchema : public ::testing::Test {
 protected:
  // The files have to exist before the project is read, because everyField() refers to them by
  // these relative paths and the reader gets the folder as its base.
  void SetUp() override {
    dir_.write("src/a.txt", "a");
    dir_.write("more/b.txt", "b");
    dir_.write("strings.json", "{\"50\": \"Next\"}");
    ProjectError error;
    fields_ = projectFieldsRead(everyField().dump(), dir_.path(), error);
    // An empty message means success. A fatal failure in SetUp keeps the test body from running,
    // so no test compares a half-filled field map.
    ASSERT_TRUE(error.message.empty()) << error.text();
  }
  rp::test::TempFolder dir_{"schema"};
  std::map<std::string, ProjectField> fields_;
  // Lies in the source tree and not in the temporary folder, so an update run changes the
  // checked-out file.
  const fs::path committed_ = fs::path(rp::test::sourceDir()) / "docs/project.schema.json";
};

}  // namespace

// docs/project.schema.json is the reader's field table; RP_UPDATE_SCHEMA=1 writes it anew.
TEST_F(ProjectSchema, TheCommittedSchemaIsTheReadersFieldTable) {
  const json schema = projectSchema(fields_);
  // Only the presence of the variable counts; RP_UPDATE_SCHEMA=0 rewrites the file as well.
  if (std::getenv("RP_UPDATE_SCHEMA")) {
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // read below already sees the new text.
    std::ofstream(committed_, std::ios::binary) << schema.dump(2) << "\n";
  }
  const json onDisk = readJson(committed_);
  ASSERT_FALSE(onDisk.is_discarded()) << committed_;
  // json values are compared by content: indentation and the order of keys in the file make no
  // difference.
  EXPECT_EQ(onDisk, schema) << "the reader's fields changed: run the test with RP_UPDATE_SCHEMA=1";
}

// Comparing in both directions makes the sets equal, and the separate loops name each path that is
// missing on one side.
TEST_F(ProjectSchema, EveryFieldOfTheFixtureIsReadAndEveryFieldReadIsInTheSchema) {
  std::set<std::string> fixtureKeys, readFields, described;
  collectKeys(everyField(), "", fixtureKeys);
  for (const auto& [path, field] : fields_) readFields.insert(path);
  schemaPaths(projectSchema(fields_), "", described);
  // The fixture sets exactly the fields the reader asks for: a field added to the reader without
  // a place in the fixture, or a fixture key the reader ignores, shows here.
  for (const std::string& k : fixtureKeys) EXPECT_TRUE(readFields.count(k)) << "not read: " << k;
  for (const std::string& f : readFields) EXPECT_TRUE(fixtureKeys.count(f)) << "not in the fixture: " << f;
  // Building the schema must neither lose a field nor invent one.
  EXPECT_EQ(described, readFields);
}

TEST_F(ProjectSchema, TheExamplesUseOnlyFieldsOfTheSchema) {
  std::set<std::string> described;
  schemaPaths(projectSchema(fields_), "", described);
  const std::vector<fs::path> projects = exampleProjects();
  EXPECT_NE(std::find(projects.begin(), projects.end(),
                      fs::path(rp::test::sourceDir()) / "examples" / "upgrade" / "1.1" / "project.json"),
            projects.end());
  for (const fs::path& project : projects) {
    SCOPED_TRACE(project.string());
    const json doc = readJson(project);
    ASSERT_FALSE(doc.is_discarded());
    ASSERT_TRUE(doc.contains("$schema"));
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(project.parent_path() / doc["$schema"].get<std::string>(), committed_, ec))
        << "\"$schema\" does not lead to docs/project.schema.json";
    std::set<std::string> keys;
    collectKeys(doc, "", keys);
    for (const std::string& k : keys) EXPECT_TRUE(described.count(k)) << "not in the schema: " << k;
  }
}

// The examples validate against the committed schema and read and build with the builder; the
// schema takes what the reader takes and refuses names the reader refuses.
TEST_F(ProjectSchema, TheExamplesValidateAndBuildAndTheSchemaRefusesWhatTheReaderRefuses) {
  const json schema = readJson(committed_);
  ASSERT_FALSE(schema.is_discarded());
  EXPECT_EQ(misfit(schema, everyField(), ""), "");
  for (const fs::path& project : exampleProjects()) {
    SCOPED_TRACE(project.string());
    EXPECT_EQ(misfit(schema, readJson(project), ""), "");
    const ProjectResult read = loadProjectFile(project);
    ASSERT_TRUE(read.ok()) << read.error.text();
    const BuildOutput built = buildInstaller(*read.project, rp::test::makeTestPeImage());
    EXPECT_TRUE(built.ok) << built.error.text();
  }
  struct Case {
    json project;
    bool fits;
  };
  const Case cases[] = {
      {{{"coding", {{"cipher", "blowfish"}}}}, true},
      {{{"coding", {{"cipher", "aes"}}}}, false},
      {{{"product", {{"bitness", 64}}}}, true},
      {{{"product", {{"bitness", "64"}}}}, true},
      {{{"product", {{"bitness", 16}}}}, false},
      {{{"options", {{"startMode", "automatic"}}}}, true},
      {{{"options", {{"startMode", "quiet"}}}}, false},
      {{{"files", {{{"source", "src/a.txt"}, {"kind", "versioned"}, {"attributes", {"readonly", "hidden"}}}}}}, true},
      {{{"files", {{{"source", "src/a.txt"}, {"kind", 9}, {"attributes", "0x21"}}}}}, true},
      {{{"files", {{{"source", "src/a.txt"}, {"kind", "exe"}}}}}, false},
      {{{"files", {{{"source", "src/a.txt"}, {"kind", 3}}}}}, false},
      {{{"files", {{{"source", "src/a.txt"}, {"attributes", {"ro"}}}}}}, false},
      {{{"product", {{"nmae", "x"}}}}, false},
  };
  for (const Case& c : cases) {
    const bool fits = misfit(schema, c.project, "").empty();
    EXPECT_EQ(fits, c.fits) << c.project.dump();
    EXPECT_EQ(parseProjectText(c.project.dump(), "case.json", dir_.path()).ok(), c.fits) << c.project.dump();
  }
}

// The defaults the schema names are the builder's own: a project that spells every one of them out
// gives the installer of the empty project, byte for byte.
TEST_F(ProjectSchema, TheDefaultsOfTheSchemaAreTheBuildersDefaults) {
  const json schema = readJson(committed_);
  ASSERT_FALSE(schema.is_discarded());
  const json spelt = defaultsOf(schema);
  ASSERT_TRUE(spelt.contains("coding") && spelt["coding"].contains("blockSize")) << spelt.dump();
  ASSERT_TRUE(spelt.contains("uninstall") && spelt["uninstall"].contains("program")) << spelt.dump();
  EXPECT_EQ(misfit(schema, spelt, ""), "") << spelt.dump();
  auto build = [&](const json& project) {
    const ProjectResult read = parseProjectText(project.dump(), "defaults.json", dir_.path());
    EXPECT_TRUE(read.ok()) << read.error.text();
    return read.ok() ? buildInstaller(*read.project, rp::test::makeTestPeImage()).image : Bytes{};
  };
  const Bytes empty = build(json::object());
  ASSERT_FALSE(empty.empty());
  EXPECT_TRUE(build(spelt) == empty) << spelt.dump();
}
