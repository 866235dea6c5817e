// Whole-file reading and atomic whole-file replacement.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vesmarel {

// Reads the whole file. On failure returns false and sets `error` to the
// system's reason ("No such file or directory").
bool readFileBytes(const char* path, std::vector<std::uint8_t>& bytes, std::string& error);

// Replaces `path` with `bytes` so that it is never seen half-written: writes a
// temporary file in the same folder, flushes it to disk, then renames it over
// the target. On failure returns false, leaves the target as it was, removes
// the temporary file and sets `error` to the reason.
bool replaceFileAtomically(const char* path, std::span<const std::uint8_t> bytes, std::string& error);

// The stages of a replacement. Tests make one of them fail through the hook.
enum class ReplaceStage { Open, Write, Flush, Sync, Close, Rename };
// Called before each stage (before each chunk for Write); returning true makes
// that stage fail as if the system had refused it. Null in normal runs.
using ReplaceFaultHook = bool (*)(ReplaceStage stage);
void setReplaceFaultHook(ReplaceFaultHook hook);

}  // namespace vesmarel
