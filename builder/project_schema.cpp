#include "builder/project_schema.h"

#include <memory>
#include <vector>

namespace rp::builder {

using json = nlohmann::json;

namespace {

// One field of the tree the paths describe: its own way of reading, its named fields, the
// elements of a list ("[]") and the string numbers of a table ("{n}").
struct FieldNode {
  const ProjectField* self = nullptr;
  std::map<std::string, FieldNode> fields;
  std::unique_ptr<FieldNode> elements;
  std::unique_ptr<FieldNode> numbered;
};

// Cuts a path at dots and around list marks: "files[].source" gives files, [] and source. The
// empty checks keep the dot after a list mark from adding an empty segment.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path.compare(i, 2, "[]") == 0) {
      if (!current.empty()) out.push_back(current);
      current.clear();
      out.push_back("[]");
      ++i;
    } else if (path[i] == '.') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += path[i];
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

FieldNode& descend(FieldNode& node, const std::string& segment) {
  if (segment == "[]") {
    if (!node.elements) node.elements = std::make_unique<FieldNode>();
    return *node.elements;
  }
  if (segment == "{n}") {
    if (!node.numbered) node.numbered = std::make_unique<FieldNode>();
    return *node.numbered;
  }
  return node.fields[segment];
}

json integerSchema(const ProjectField& f) {
  json number = {{"type", "integer"}};
  if (f.range) {
    number["minimum"] = f.range->first;
    number["maximum"] = f.range->second;
  }
  // The range limits the number form. The text form is checked for its spelling, where a minus
  // sign may stand before decimal digits but not before 0x.
  return {{"anyOf", json::array({number, {{"type", "string"}, {"pattern", "^(-?[0-9]+|0[xX][0-9a-fA-F]+)$"}}})}};
}

json leafShape(const ProjectField& f) {
  if (f.kind == "string") return {{"type", "string"}};
  if (f.kind == "boolean") return {{"type", "boolean"}};
  if (f.kind == "integer") return integerSchema(f);
  if (f.kind == "number") return {{"type", "number"}};
  if (f.kind == "color")
    return {{"anyOf", json::array({{{"type", "string"}, {"pattern", "^#[0-9a-fA-F]{6}$"}},
                                   {{"type", "integer"}, {"minimum", 0}, {"maximum", 4294967295LL}}})}};
  if (f.kind == "file")
    return {{"type", "string"}, {"description", "a file on the build machine, relative to the project file"}};
  if (f.kind == "choice") {
    json alternatives = json::array();
    if (!f.names.empty()) alternatives.push_back({{"enum", f.names}});
    if (!f.numbers.empty()) alternatives.push_back({{"enum", f.numbers}});
    if (f.range) {
      const json integer = integerSchema(f);
      for (const json& a : integer["anyOf"]) alternatives.push_back(a);
    }
    if (f.nameList) alternatives.push_back({{"type", "array"}, {"items", {{"enum", f.names}}}});
    return {{"anyOf", alternatives}};
  }
  if (f.kind == "object") return {{"type", "object"}, {"additionalProperties", false}};
  if (f.kind == "array") return {{"type", "array"}};
  return json::object();  // read by a rule of its own
}

// The shape with the value an omitted field takes.
json leafSchema(const ProjectField& f) {
  json shape = leafShape(f);
  if (!f.defaultValue.empty()) shape["default"] = json::parse(f.defaultValue);
  return shape;
}

// What lies below a node decides its shape: named fields or string numbers make an object, list
// elements an array, and a node with neither falls back to its own kind. Fields win if a node has
// elements too.
json nodeSchema(const FieldNode& node) {
  const bool hasFields = !node.fields.empty() || node.numbered;
  json shape;
  if (hasFields) {
    shape = {{"type", "object"}, {"additionalProperties", false}};
    if (!node.fields.empty()) {
      json properties = json::object();
      for (const auto& [name, child] : node.fields) properties[name] = nodeSchema(child);
      shape["properties"] = properties;
    }
    if (node.numbered) shape["patternProperties"] = {{"^[0-9]+$", nodeSchema(*node.numbered)}};
  } else if (node.elements) {
    shape = {{"type", "array"}, {"items", nodeSchema(*node.elements)}};
  } else {
    return node.self ? leafSchema(*node.self) : json::object();
  }
  // A field with a reading rule of its own may also take another form (a time as text or as an
  // object); the shape binds only the form it describes.
  if (node.self && node.self->kind == "any") {
    // The first branch accepts a value that is not of the described type, the second checks one
    // that is. For a node with fields, text passes at once while an object must match the shape.
    const char* formType = hasFields ? "object" : "array";
    return {{"anyOf", json::array({{{"not", {{"type", formType}}}}, shape})}};
  }
  return shape;
}

}  // namespace

json projectSchema(const std::map<std::string, ProjectField>& fields) {
  FieldNode root;
  for (const auto& [path, field] : fields) {
    FieldNode* node = &root;
    for (const std::string& s : segments(path)) node = &descend(*node, s);
    node->self = &field;
  }
  json schema = nodeSchema(root);
  json out = {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
              {"title", "Ramparton Setup project file"},
              {"description", "The project file of ramparton-build (docs/builder.md)."}};
  out.update(schema);
  return out;
}

}  // namespace rp::builder
