// What report writes that light --report writes too.
#pragma once

#include <ostream>
#include <string>

#include "cli/pipeline/light_run.h"

namespace vesmarel::cli {

struct Invocation;

// light --report: the report of what lighting `path` changed in `lit`.
bool writeLightingReport(const Invocation& invocation, const std::string& path, const Project& lit,
                         const LightReport& report, std::ostream& out, std::string& error);

}  // namespace vesmarel::cli
