// The name that begins every message of vesmarel-cli and its usage lines.
#pragma once

namespace vesmarel::cli {

inline constexpr const char* kProgramName = "vesmarel-cli";

}  // namespace vesmarel::cli
