// What report writes that light --report writes too.
#pragma once

#include <ostream>
#include <string>

#include "cli/pipeline/light_run.h"
#include "project/files/expected.h"

namespace vesmarel::cli {

struct Invocation;

// light --report: the report of what lighting `path` changed in `lit`.
Expected<void> writeLightingReport(const Invocation& invocation, const std::string& path, const Project& lit,
                                   const LightReport& report, std::ostream& out);

}  // namespace vesmarel::cli
