// Shared pieces of the lighting tests: decoding builder output and comparing
// whole projects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "project/loader.h"
#include "project/saver.h"
#include "tests/builder/project_builder.h"

namespace vesmarel::testing {

inline LoadedProject decode(const std::vector<std::uint8_t>& bytes) {
    LoadedProject loaded;
    LoadReport report;
    EXPECT_EQ(decodeProject(bytes, loaded, report), 0) << report.error;
    return loaded;
}

inline LoadedProject decode(const ProjectBuilder& builder) { return decode(builder.build()); }

inline std::vector<std::uint8_t> encode(const LoadedProject& loaded) {
    return encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer);
}

// The file image of `project` with the blocks of `loaded`: two projects are
// equal when their images are.
inline std::vector<std::uint8_t> encode(const Project& project, const LoadedProject& loaded) {
    return encodeProject(project, *loaded.bulkTable, *loaded.trailer);
}

inline float nanWithPayload(std::uint32_t payload) { return RawFloat{0x7F800000u | payload}.value(); }

}  // namespace vesmarel::testing
