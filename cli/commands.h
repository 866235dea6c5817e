// The four commands of vesmarel-cli. Each writes its results to `out`, its
// messages to `err`, and returns the process exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace vesmarel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFailure = 2;  // a file that cannot be read, is malformed, or cannot be written

inline constexpr const char* kProgramName = "vesmarel-cli";

struct ListOptions {
    std::string project;
    bool json = false;
};

struct LightOptions {
    std::string project;
    std::string output;
    std::optional<std::string> rooms;  // default: every slot in use
    bool lightStatics = true;
    bool updateOutside = false;
};

struct CheckOptions {
    std::string project;
};

struct RenderOptions {
    std::string project;
    std::int64_t room = 0;
    std::optional<std::string> output;  // default: standard output
};

int runList(const ListOptions& options, std::ostream& out, std::ostream& err);
int runLight(const LightOptions& options, std::ostream& err);
int runCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

// Writes "vesmarel-cli: MESSAGE" as one line and returns `exitCode`.
int fail(std::ostream& err, int exitCode, const std::string& message);

}  // namespace vesmarel::cli
