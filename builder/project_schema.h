#pragma once
// The JSON Schema of the project file (docs/project.schema.json), made from the reader's own
// field table (projectFieldsRead), so that editors complete and check exactly the fields the
// builder takes.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "builder/project_file.h"

namespace rp::builder {

nlohmann::json projectSchema(const std::map<std::string, ProjectField>& fields);

}  // namespace rp::builder
