// What `light` changed, as text and as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/pipeline/light_run.h"

namespace vesmarel::cli {

// "5 rooms lit, 1 empty slot skipped, 11 statics lit, 9 changed colour,
// 2 outside rooms received light from room 2"; the outside rooms only when
// the run updated them (`updateOutside`).
std::string lightSummary(const LightReport& report, bool updateOutside);

// The rooms of the report as a JSON array (see the README for the schema).
nlohmann::ordered_json lightChangesJson(const LightReport& report);

}  // namespace vesmarel::cli
