// vesmarel-cli's exit codes.
#pragma once

namespace vesmarel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitDifferent = 1;  // diff: the projects differ
inline constexpr int kExitFailure = 2;    // any error, usage errors included

// A run ended by a signal exits with this plus the signal's number, as
// shells report a process killed by it (130 for SIGINT).
inline constexpr int kExitSignalBase = 128;

}  // namespace vesmarel::cli
