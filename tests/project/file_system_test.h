// What the file system tests share: the names they use from the builder and
// the test support.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "builder/project_builder.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace vesmarel {

using build::ProjectBuilder;
using build::readFile;
using build::writeFile;
using testing::filesIn;
using testing::PrintTo;
using testing::runProgram;
using ::testing::StartsWith;
using testing::TempDir;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

}  // namespace vesmarel
